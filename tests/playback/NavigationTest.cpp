/*
 * Drives Playback through the PlaybackTest fixture and checks what lands in the position and in
 * the recording host. The fixture plays the loader by publishing picture lists into the Channel,
 * and plays the Player by running one frame per call, with button presses and slider seeks passed
 * as frame controls. The cases cover buttons at the ends with and without Loop, two-up spreads,
 * scroll positions, layout switches, slider seeks, the choice between cut, transition and glide,
 * and auto play. Most tests open a list from pictureNames, then read shown(), spread() or
 * scroll(), and read host.slide and host.displayName for what the Slide parameter would carry.
 */
#include <gtest/gtest.h>

#include "PlaybackFixture.h"

namespace vexo::test {
namespace {

// Empty subclass that gives these tests their own suite name over the shared fixture.
class Navigation : public PlaybackTest {};

TEST_F(Navigation, ButtonsAtTheEndsOfTenPictures) {
  struct Case {
    bool loop;
    int startPicture;  // 1-based
    int32_t button;
    int expected;
  };
  // With ten pictures, Next at the last wraps to the first and Prev at the first wraps to the last
  // only with Loop on; without Loop they stay put. First and Last jump to the ends and are checked
  // with Loop on.
  const Case cases[] = {
      {true, 10, kButtonNext, 1},  {false, 10, kButtonNext, 10}, {true, 1, kButtonPrev, 10},
      {false, 1, kButtonPrev, 1},  {false, 4, kButtonNext, 5},   {false, 4, kButtonPrev, 3},
      {true, 4, kButtonFirst, 1},  {true, 4, kButtonLast, 10},
  };
  open("/pics/p00.jpg", pictureNames(10));
  for (const Case& c : cases) {
    params.loop = c.loop ? 1.0f : 0.0f;
    // The slider spans indices 0 to 9, so picture k is reached with (k-1)/9: picture 4 comes from
    // 3/9, about 0.333. The ASSERT stops the case if the seek lands elsewhere.
    seek(static_cast<float>(c.startPicture - 1) / 9.0f);
    ASSERT_EQ(shown(), c.startPicture);
    press(c.button);
    EXPECT_EQ(shown(), c.expected) << "loop " << c.loop << " from " << c.startPicture
                                   << " button " << c.button;
  }
}

TEST_F(Navigation, TwoPagesTextsAndSliderValues) {
  params.layoutMode = LayoutMode::TwoUp;
  open("/pics/p00.jpg", pictureNames(5));
  struct Case {
    int32_t spread;
    const char* text;
    float slide;
  };
  // Five pictures in pairs make three spreads, and the last holds picture 5 alone, hence "5 / 5".
  // The slider value is spread / (spreads - 1), so spread 1 gives 1/2.
  const Case cases[] = {{0, "1-2 / 5", 0.0f}, {1, "3-4 / 5", 0.5f}, {2, "5 / 5", 1.0f}};
  EXPECT_EQ(playback.spreadCount(), 3);
  for (const Case& c : cases) {
    playback.goToSpread(params, c.spread, true, now);
    EXPECT_EQ(playback.positionText(), c.text);
    // The display name is "Slide " followed by the same position text.
    EXPECT_EQ(host.displayName, std::string("Slide ") + c.text);
    EXPECT_FLOAT_EQ(host.slide, c.slide);
  }
}

TEST_F(Navigation, TextsWithoutPicturesAndInScrollLayouts) {
  // Before any picture list has been published, the text is "No images".
  frame();
  EXPECT_EQ(playback.positionText(), "No images");
  params.layoutMode = LayoutMode::ScrollVertical;
  open("/pics/p00.jpg", pictureNames(10));
  struct Case {
    double position;
    const char* text;
    float slide;
  };
  // The shown picture is floor(position + 0.0001), at most the last.
  const Case cases[] = {{0.0, "1 / 10", 0.0f},     {2.99995, "4 / 10", 1.0f / 3.0f},
                        {2.9998, "3 / 10", 2.0f / 9.0f}, {9.0, "10 / 10", 1.0f}};
  // In scroll layouts the slider follows the shown picture, not the raw position. For 2.99995,
  // adding 0.0001 floors to 3, so picture 4 and slider 3/9; 2.9998 floors to 2, so slider 2/9.
  for (const Case& c : cases) {
    playback.scrollTo(params, c.position, now);
    // Called so the host's slider value reflects the scrolled position before it is read.
    playback.publishPosition(params);
    EXPECT_EQ(playback.positionText(), c.text) << c.position;
    EXPECT_NEAR(host.slide, c.slide, 1e-6) << c.position;
  }
}

TEST_F(Navigation, EmptyShowReportsNoImages) {
  // A non-zero starting value shows that an empty show writes the slider back to 0.
  host.slide = 0.7f;
  frame();  // the first (empty) open request, which the loader answers
  publish({}, DocStatus::NotFound);
  frame();
  EXPECT_EQ(host.displayName, "Slide (no images)");
  EXPECT_EQ(host.slide, 0.0f);
}

// A big folder lists for a second or more: the "Slide" display and name say it is loading
// until the pictures (or the failure) arrive.
TEST_F(Navigation, ListingAFolderSaysLoading) {
  frame();
  // A file change seen in a frame requests an open, and the text already says loading before the
  // loader reports that it has started.
  source.file = "/big/p03.jpg";
  frame();
  EXPECT_EQ(playback.positionText(), "Loading...");
  publishLoading();
  frame();
  EXPECT_EQ(playback.positionText(), "Loading...");
  EXPECT_EQ(host.displayName, "Slide (loading)");
  // p03.jpg is the fourth name, so the requested file puts picture 4 of the 2000 in view.
  publish(pictureNames(2000));
  frame();
  EXPECT_EQ(playback.positionText(), "4 / 2000");
  EXPECT_EQ(host.displayName, "Slide 4 / 2000");
  // The new file will not be found, but until the loader answers, the old list stays on screen.
  source.file = "/gone/x.jpg";
  frame();
  EXPECT_EQ(playback.positionText(), "4 / 2000") << "the pictures on screen stay while loading";
  publish({}, DocStatus::NotFound);
  frame();
  EXPECT_EQ(playback.positionText(), "No images");
  EXPECT_EQ(host.displayName, "Slide (no images)");
}

TEST_F(Navigation, UnregisteredSlideReportsNothing) {
  // With Slide not registered, navigation still works, but neither a value nor a name is written
  // to the host.
  params.slideRegistered = false;
  open("/pics/p00.jpg", pictureNames(4));
  press(kButtonNext);
  EXPECT_EQ(shown(), 2);
  EXPECT_EQ(host.valueEvents, 0);
  EXPECT_EQ(host.nameEvents, 0);
}

TEST_F(Navigation, LayoutSwitchKeepsThePictureInView) {
  params.layoutMode = LayoutMode::TwoUp;
  open("/pics/p00.jpg", pictureNames(10));
  playback.goToSpread(params, 2, true, now);  // pictures 4 and 5 (indices)
  frame();
  params.layoutMode = LayoutMode::ScrollVertical;
  frame();
  // The scroll layout starts on the first picture of the spread it left, index 4. Coming back,
  // TwoUp finds the spread holding that picture, spread 2 with pictures "5-6".
  EXPECT_EQ(scroll(), 4.0);
  EXPECT_EQ(host.displayName, "Slide 5 / 10");
  params.layoutMode = LayoutMode::TwoUp;
  frame();
  EXPECT_EQ(spread(), 2);
  EXPECT_EQ(host.displayName, "Slide 5-6 / 10");
}

TEST_F(Navigation, LayoutSwitchStopsTransitionsAndGlides) {
  params.transition = 1.0f;
  params.duration = 0.8f;
  open("/pics/p00.jpg", pictureNames(10));
  press(kButtonNext);
  ASSERT_TRUE(playback.position().transitionActive);
  // A layout switch in the middle of a transition ends it at once, and the scroll starts on the
  // picture the transition was heading to, index 1.
  params.layoutMode = LayoutMode::ScrollHorizontal;
  frame();
  EXPECT_FALSE(playback.position().transitionActive);
  EXPECT_EQ(scroll(), 1.0);
  press(kButtonNext);
  ASSERT_TRUE(playback.position().glideActive);
  // The same holds for a glide: switching away from a scroll layout stops it.
  params.layoutMode = LayoutMode::Single;
  frame();
  EXPECT_FALSE(playback.position().glideActive);
}

TEST_F(Navigation, SliderSeek) {
  struct Case {
    LayoutMode layout;
    int pictures;
    float value;
    int expectedFirstPicture;  // 1-based
  };
  // Single maps 0.5 onto indices 0..10, giving index 5. TwoUp maps the value onto spreads 0..5.
  // The scroll cases floor 0.5 × 10 = 5 and 0.33 × 10 = 3.3 to the shown picture.
  const Case cases[] = {
      {LayoutMode::Single, 11, 0.5f, 6},  // picture 6 of 11
      {LayoutMode::TwoUp, 11, 0.5f, 7},   // 2.5 of six spreads rounds up: pictures 7-8
      {LayoutMode::TwoUp, 11, 1.0f, 11},
      {LayoutMode::Single, 1, 0.7f, 1},
      {LayoutMode::ScrollVertical, 11, 0.5f, 6},
      {LayoutMode::ScrollVertical, 11, 0.33f, 4},  // position 3.3
  };
  for (const Case& c : cases) {
    params.layoutMode = c.layout;
    open("/pics/other.jpg", pictureNames(c.pictures));
    seek(c.value);
    EXPECT_EQ(shown(), c.expectedFirstPicture) << int(c.layout) << " " << c.value;
  }
}

TEST_F(Navigation, SeekIsACutOnlyInAResumedFrame) {
  params.transition = 1.0f;
  params.duration = 0.8f;
  open("/pics/p00.jpg", pictureNames(11));
  seek(0.5f);
  EXPECT_TRUE(playback.position().transitionActive);
  seek(0.0f, 0.5);  // the first frame after a 0.5 s pause
  // After a pause, the same kind of seek lands on picture 1 at once and starts no transition.
  EXPECT_EQ(shown(), 1);
  EXPECT_FALSE(playback.position().transitionActive);
}

TEST_F(Navigation, SeekWithoutPicturesIsDropped) {
  // A seek made while no pictures are known is not kept for later, so the open that follows still
  // shows picture 1, not picture 6.
  seek(0.5f);
  open("/pics/p00.jpg", pictureNames(11));
  EXPECT_EQ(shown(), 1);
}

TEST_F(Navigation, CutsTransitionsAndGlides) {
  struct Case {
    float transition;
    float duration;
    bool transitionRuns;
    bool glideRuns;
    double glideDuration;
  };
  // A transition needs a non-cut kind and a duration above 0.02 s. A glide needs a non-cut kind
  // and at least 0.02 s, and it lasts the duration but never less than 0.15 s.
  const Case cases[] = {
      {0.0f, 0.8f, false, false, 0.0},   // "Cut"
      {1.0f, 0.0f, false, false, 0.0},   // Duration 0 (or not registered)
      {1.0f, 0.02f, false, true, 0.15},  // a glide needs 0.02, a transition more
      {1.0f, 0.019f, false, false, 0.0},
      {1.0f, 0.021f, true, true, 0.15},
      {8.4f, 0.1f, true, true, 0.15},    // "Blur"; glides last at least 0.15 s
      {1.0f, 0.8f, true, true, 0.8},
  };
  open("/pics/p00.jpg", pictureNames(5));
  for (const Case& c : cases) {
    params.transition = c.transition;
    params.duration = c.duration;
    params.layoutMode = LayoutMode::Single;
    // Each half starts from picture 1 and waits a second, so nothing from the previous press is
    // still running.
    press(kButtonFirst);
    frame(1.0);
    press(kButtonNext);
    EXPECT_EQ(playback.position().transitionActive, c.transitionRuns)
        << c.transition << " " << c.duration;
    params.layoutMode = LayoutMode::ScrollVertical;
    press(kButtonFirst);
    frame(1.0);
    press(kButtonNext);
    EXPECT_EQ(playback.position().glideActive, c.glideRuns) << c.transition << " " << c.duration;
    if (c.glideRuns) {
      EXPECT_NEAR(playback.position().glideDuration, c.glideDuration, 1e-6);
    }
    // Lets the last glide finish before the next case changes the parameters.
    frame(1.0);
  }
}

TEST_F(Navigation, TransitionRecordsTheJumpAndEndsByTime) {
  params.transition = 3.0f;  // "Push"
  params.duration = 0.5f;
  open("/pics/p00.jpg", pictureNames(10));
  // Time of the open, kept to compare with when the transition says its starting picture was first
  // shown.
  const double openedAt = playback.position().lastChangeTime;
  run(0.3);
  press(kButtonLast);
  // This is a reference, so the checks below read the position as it is after later presses and
  // frames.
  const PlaybackPosition& p = playback.position();
  EXPECT_TRUE(p.transitionActive);
  // The spread left has been shown since the document came: its motion continues from there.
  EXPECT_EQ(p.transitionFromShownAt, openedAt);
  EXPECT_EQ(p.transitionKind, 3);
  // Indices 0 to 9. Forward follows the direction of the jump, and lastChangeTime is the frame of
  // the press.
  EXPECT_EQ(p.transitionFrom, 0);
  EXPECT_EQ(p.transitionTo, 9);
  EXPECT_TRUE(p.transitionForward);
  EXPECT_EQ(p.lastChangeTime, now);
  const double lastAt = p.lastChangeTime;
  press(kButtonFirst);
  EXPECT_FALSE(p.transitionForward);
  EXPECT_EQ(p.transitionFromShownAt, lastAt);
  // With a 0.5 s duration the transition still runs after 0.45 s and has ended after 0.55 s.
  run(0.45);
  EXPECT_TRUE(p.transitionActive);
  run(0.1);
  EXPECT_FALSE(p.transitionActive);
}

TEST_F(Navigation, ScrollStepsToWholePictures) {
  struct Case {
    double position;
    int32_t button;
    double target;
  };
  // With the cut default these jumps are immediate. A position between pictures steps to the
  // neighbouring whole number. A position within a small tolerance of a whole number counts as on
  // it, so 2.9995 with Next goes to 4 and 3.0005 with Prev goes to 2. Without Loop the ends stay
  // put.
  const Case cases[] = {
      {2.6, kButtonNext, 3.0},    {2.6, kButtonPrev, 2.0},  {3.0005, kButtonPrev, 2.0},
      {2.9995, kButtonNext, 4.0}, {9.0, kButtonNext, 9.0},  {0.0, kButtonPrev, 0.0},
  };
  params.layoutMode = LayoutMode::ScrollVertical;
  open("/pics/p00.jpg", pictureNames(10));
  for (const Case& c : cases) {
    // The slider maps 0..1 onto positions 0..9, so position / 9 puts the scroll at the case's
    // position.
    seek(static_cast<float>(c.position / 9.0));
    ASSERT_NEAR(scroll(), c.position, 1e-5);
    press(c.button);
    EXPECT_NEAR(scroll(), c.target, 1e-5) << c.position << " button " << c.button;
  }
}

TEST_F(Navigation, ScrollWrapsWithLoop) {
  params.layoutMode = LayoutMode::ScrollVertical;
  params.loop = 1.0f;
  open("/pics/p00.jpg", pictureNames(5));
  press(kButtonPrev);  // a jump from 0 back wraps to the last picture
  EXPECT_EQ(scroll(), 4.0);
  params.transition = 1.0f;
  params.duration = 0.5f;
  press(kButtonNext);  // glides on to 5 and wraps to 0
  // The glide aims one step past the last index, at 5. When it ends, both the position and the
  // target are brought back to 0.
  EXPECT_EQ(playback.position().glideTo, 5.0);
  // Halfway through the 0.5 s glide the scroll is past 4 and not yet wrapped.
  run(0.25);
  EXPECT_GT(scroll(), 4.0);
  run(0.3);
  EXPECT_FALSE(playback.position().glideActive);
  EXPECT_EQ(scroll(), 0.0);
  EXPECT_EQ(playback.position().glideTo, 0.0);
  EXPECT_EQ(host.displayName, "Slide 1 / 5");
}

TEST_F(Navigation, GlideEasesAndStepsFromItsTarget) {
  params.layoutMode = LayoutMode::ScrollVertical;
  params.transition = 1.0f;
  params.duration = 1.0f;
  open("/pics/p00.jpg", pictureNames(10));
  press(kButtonNext);
  press(kButtonNext);  // while gliding, the step counts from the glide's target
  EXPECT_EQ(playback.position().glideTo, 2.0);
  // glideStart and glideFrom are read so that frames can be placed exactly at fractions of the 1 s
  // glide.
  const double start = playback.position().glideStart;
  const double from = playback.position().glideFrom;
  frame(start + 0.25 - now);  // a quarter: 4 t^3 = 1/16 of the way
  EXPECT_NEAR(scroll(), from + (2.0 - from) / 16.0, 1e-9);
  // Past the duration, the scroll sits on the target and the glide is over.
  frame(start + 1.01 - now);
  EXPECT_EQ(scroll(), 2.0);
  EXPECT_FALSE(playback.position().glideActive);
}

TEST_F(Navigation, SliderFollowsAutoPlay) {
  params.autoPlay = 1.0f;
  open("/pics/p00.jpg", pictureNames(10));
  // With the fixture's 5 s per picture, 15.5 s pass three changes, at about 5, 10 and 15 s. That
  // gives picture 4 and slider 3/9.
  run(15.5);
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(host.displayName, "Slide 4 / 10");
  EXPECT_FLOAT_EQ(host.slide, 3.0f / 9.0f);
}

}  // namespace
}  // namespace vexo::test
