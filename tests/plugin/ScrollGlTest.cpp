// Continuous scrolling through a real Player on the test's clock: five flat-coloured pictures
// of the output's aspect (200 x 100) in "Scroll Horizontal" run past the last picture into the
// first with Loop and stop on the last without it, and the host's "Slide" display follows.
// Also: motion never moves the scroll layouts.
#include <cmath>
#include <string>
#include <vector>

#include "ShowGlFixture.h"

namespace vexo {
namespace {

using test::Image;
using test::Pixel;
using test::Rgb;

class Scrolling : public test::ShowGl<200, 100> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    writeShow(dir_, 5, kWidth, kHeight);
  }

  static Rgb colour(int slide) { return test::showColours()[size_t(slide)]; }

  // What the host reads for the position: "i / 5" with i = floor(position + 0.0001) + 1.
  static std::string expectedDisplay(double position) {
    return std::to_string(int(std::floor(position + 0.0001)) + 1) + " / 5";
  }

  test::TempDir dir_;
};

// Along the strip each picture is 200 px long (fitted to the 100 px height) with a gap of
// Spacing 0.02 x 100 = 2 px; at position x picture floor(x) starts at -(x - floor(x)) x 202.
TEST_F(Scrolling, ScrollHorizontalRunsIntoTheFirstPictureOnlyWithLoop) {
  struct Case {
    float loop;
    int seconds;
    std::vector<std::string> displays;  // the "Slide" display, in the order shown
  };
  const Case cases[] = {
      {1, 8, {"4 / 5", "5 / 5", "1 / 5"}},
      {0, 12, {"4 / 5", "5 / 5"}},
  };
  set(ParamId::Layout, 3);  // "Scroll Horizontal"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop > 0.5f ? "Loop" : "no Loop");
    set(ParamId::ScrollSpeed, 0.0f);
    set(ParamId::Loop, c.loop);
    showFolder(dir_, c.loop > 0.5f ? "d.png" : "c.png");
    if (c.loop < 0.5f) {  // start on slide 4 as well
      press(ParamId::Next);
      frames(1);
    }
    ASSERT_EQ(position().scrollPosition, 3.0);
    ASSERT_EQ(display(), "4 / 5");
    set(ParamId::ScrollSpeed, 0.5f);  // 0.3 output widths a second: about 0.3 pictures

    // About 0.3 pictures a second: 8 s run from 3 past 5 into the first picture with Loop;
    // without, 12 s reach 4 (after about 3.4 s) and hold there.
    std::vector<std::string> seen = {display()};
    bool wrapped = false, checkedSeam = false;
    for (int frame = 0; frame < c.seconds * 60; ++frame) {
      const double before = position().scrollPosition;
      frames(1);
      const double x = position().scrollPosition;
      ASSERT_EQ(display(), expectedDisplay(x)) << "at position " << x;
      ASSERT_EQ(player_->GetFloatParameter(index(ParamId::Slide)),
                float(std::floor(x + 0.0001) / 4.0))
          << "at position " << x;
      if (display() != seen.back()) seen.push_back(display());
      if (x < before) wrapped = true;
      ASSERT_GE(x, 0.0);
      ASSERT_LE(x, c.loop > 0.5f ? 5.0 : 4.0);

      // Half way through the last picture: with Loop the first follows it on the right.
      if (c.loop > 0.5f && !checkedSeam && x >= 4.4) {
        checkedSeam = true;
        const double seam = kWidth - (x - 4.0) * 202.0;  // end of the last picture
        const int lastX = int(seam) - 20, firstX = int(seam) + 22;
        ASSERT_TRUE(lastX > 0 && firstX < kWidth) << "position " << x;
        const bool drawn = waitForColours({{{lastX, 50}, colour(4)}, {{firstX, 50}, colour(0)}});
        EXPECT_TRUE(drawn) << "at position " << x << " the last picture should end at x = "
                           << seam << " and the first follow; frame written to "
                           << test::savePicture("scroll_seam", grab());
      }
    }
    EXPECT_EQ(seen, c.displays);
    if (c.loop > 0.5f) {
      EXPECT_TRUE(wrapped);
      EXPECT_TRUE(checkedSeam);
      EXPECT_LT(position().scrollPosition, 1.0);
    } else {
      EXPECT_FALSE(wrapped);
      EXPECT_EQ(position().scrollPosition, 4.0);
      EXPECT_EQ(player_->GetFloatParameter(index(ParamId::Slide)), 1.0f);
      // Held on the last picture: it fills the output.
      const bool drawn = waitForColours(
          {{{10, 50}, colour(4)}, {{100, 50}, colour(4)}, {{190, 50}, colour(4)}});
      EXPECT_TRUE(drawn) << "frame written to " << test::savePicture("scroll_end", grab());
    }
  }
}

// Motion acts only in the paged layouts: a scroll layout draws the same frame before and
// after the whole motion period (10.8 s with Auto Play off).
TEST_F(Scrolling, MotionDoesNotMoveTheScrollLayouts) {
  struct Case {
    const char* name;
    float layout;
    float motion;
    const char* picked;  // each case another picture: the same path sends nothing
  };
  const Case cases[] = {
      {"Vertical, Slow Zoom In", 2, 1, "a.png"},
      {"Vertical, Ken Burns", 2, 3, "b.png"},
      {"Horizontal, Slow Zoom Out", 3, 2, "c.png"},
      {"Horizontal, Ken Burns", 3, 3, "d.png"},
  };
  set(ParamId::ScrollSpeed, 0.0f);
  set(ParamId::MotionAmount, 1.0f);
  set(ParamId::Margin, 0.2f);  // a page box inside the output, so growth would show
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(ParamId::Layout, c.layout);
    set(ParamId::Motion, c.motion);
    showFolder(dir_, c.picked);
    // Wait for every picture in view (Loop is on: picture 1 has picture 5 before it). The
    // strip's pages are 120 x 60 (horizontal) or 160 x 80 (vertical) with the margin of 20 px.
    const int k = c.picked[0] - 'a';
    const Rgb before = colour((k + 4) % 5), shown = colour(k), after = colour((k + 1) % 5);
    const bool horizontal = c.layout > 2.5f;
    const bool drawn =
        horizontal ? waitForColours({{{10, 50}, before}, {{100, 50}, shown}, {{170, 50}, after}})
                   : waitForColours({{{100, 10}, before}, {{100, 50}, shown}});
    ASSERT_TRUE(drawn) << "frame written to " << test::savePicture(c.name, grab());
    const double shownAt = position().lastChangeTime;
    runTo(shownAt + 0.01);
    const Image start = grab();
    runTo(shownAt + 10.8);
    const Image end = grab();
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!test::closeTo(start.at(x, y), end.at(x, y), 2)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "frames written to " << test::savePicture(c.name, start)
                            << " and " << test::savePicture(std::string(c.name) + "_end", end);
  }
}

}  // namespace
}  // namespace vexo
