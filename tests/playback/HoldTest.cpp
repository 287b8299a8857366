// A change of spread waits for the incoming pages: the spread on screen stays until every
// incoming page can be drawn, then the transition runs from its start.
#include <gtest/gtest.h>

#include <set>

#include "PlaybackFixture.h"

namespace vexo::test {
namespace {

class Hold : public PlaybackTest {
 protected:
  Hold() {
    playback.setPageReady([this](int32_t page) { return ready.count(page) > 0; });
    ready.insert(0);
  }
  const PlaybackPosition& pos() const { return playback.position(); }

  std::set<int32_t> ready;  // pages with pixels
};

TEST_F(Hold, TheSpreadOnScreenStaysUntilTheIncomingPageArrives) {
  struct Case {
    const char* name;
    float transition;  // element
    bool animates;
  };
  const Case cases[] = {{"Fade", 1.0f, true}, {"Cut", 0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ready = {0};
    params.transition = c.transition;
    params.duration = 0.5f;
    open("/pics/p00.jpg", pictureNames(5));
    press(kButtonNext);
    // The host's "Slide" follows the target at once; the screen does not.
    EXPECT_EQ(spread(), 1);
    EXPECT_EQ(host.displayName, "Slide 2 / 5");
    EXPECT_TRUE(pos().holdActive);
    EXPECT_EQ(pos().holdFrom, 0);
    EXPECT_FALSE(pos().transitionActive);
    run(1.0);
    EXPECT_TRUE(pos().holdActive);

    ready.insert(1);
    frame();
    EXPECT_FALSE(pos().holdActive);
    EXPECT_EQ(pos().transitionActive, c.animates);
    EXPECT_EQ(pos().transitionFrom, 0);
    EXPECT_EQ(pos().transitionTo, 1);
    EXPECT_DOUBLE_EQ(pos().transitionStart, now);  // from its start, not 1 s into it
    EXPECT_DOUBLE_EQ(pos().lastChangeTime, now);
  }
}

TEST_F(Hold, AReadyPageChangesAtOnce) {
  params.transition = 1.0f;
  params.duration = 0.5f;
  open("/pics/p00.jpg", pictureNames(5));
  ready.insert(1);
  press(kButtonNext);
  EXPECT_FALSE(pos().holdActive);
  EXPECT_TRUE(pos().transitionActive);
  EXPECT_DOUBLE_EQ(pos().transitionStart, now);
}

TEST_F(Hold, NavigationWhileWaitingRetargetsTheWait) {
  params.transition = 1.0f;
  params.duration = 0.5f;
  open("/pics/p00.jpg", pictureNames(5));
  press(kButtonNext);
  run(2.0);
  press(kButtonNext);  // 2 -> 3 while 2 never arrived
  EXPECT_EQ(spread(), 2);
  EXPECT_EQ(pos().holdFrom, 0);
  run(2.0);  // 4 s after the first press, 2 s after the retarget: still waiting
  EXPECT_TRUE(pos().holdActive);
  ready.insert(2);
  frame();
  EXPECT_TRUE(pos().transitionActive);
  EXPECT_EQ(pos().transitionFrom, 0);  // from what was on screen, not from slide 2
  EXPECT_EQ(pos().transitionTo, 2);

  // Back to the spread on screen while waiting: the wait ends and nothing moves.
  run(1.0);
  press(kButtonNext);
  ASSERT_TRUE(pos().holdActive);
  const double changed = pos().lastChangeTime;
  press(kButtonPrev);
  EXPECT_EQ(spread(), 2);
  EXPECT_FALSE(pos().holdActive);
  EXPECT_FALSE(pos().transitionActive);
  EXPECT_DOUBLE_EQ(pos().lastChangeTime, changed);
}

TEST_F(Hold, AWaitEndsAfterThreeSeconds) {
  params.transition = 1.0f;
  params.duration = 0.5f;
  open("/pics/p00.jpg", pictureNames(5));
  press(kButtonNext);
  const double pressed = now;
  run(2.9);
  EXPECT_TRUE(pos().holdActive);
  run(0.2);
  EXPECT_FALSE(pos().holdActive);
  EXPECT_TRUE(pos().transitionActive);
  EXPECT_GE(pos().transitionStart, pressed + kHoldSeconds);
}

TEST_F(Hold, BothPagesOfATwoUpSpreadAreWaitedFor) {
  params.layoutMode = LayoutMode::TwoUp;
  ready = {0, 1};
  open("/pics/p00.jpg", pictureNames(6));
  press(kButtonNext);  // pages 3 and 4
  EXPECT_TRUE(pos().holdActive);
  ready.insert(3);
  frame();
  EXPECT_TRUE(pos().holdActive);
  ready.insert(2);
  frame();
  EXPECT_FALSE(pos().holdActive);
}

TEST_F(Hold, AutoPlayCountsFromTheSlideBeingShown) {
  params.autoPlay = 1.0f;
  params.seconds = 1.0f;
  params.loop = 1.0f;
  open("/pics/p00.jpg", pictureNames(5));
  run(1.05);
  ASSERT_EQ(spread(), 1);
  ASSERT_TRUE(pos().holdActive);
  run(2.0);  // slide 2 arrives only now: auto play never moves past it
  EXPECT_EQ(spread(), 1);
  ready.insert(1);
  frame();
  EXPECT_FALSE(pos().holdActive);
  run(0.95);
  EXPECT_EQ(spread(), 1);  // a full interval of slide 2 on screen first
  ready.insert(2);
  run(0.1);
  EXPECT_EQ(spread(), 2);
}

TEST_F(Hold, ALayoutSwitchOrANewPageListEndsTheWait) {
  open("/pics/p00.jpg", pictureNames(5));
  press(kButtonNext);
  ASSERT_TRUE(pos().holdActive);
  params.layoutMode = LayoutMode::ScrollVertical;
  frame();
  EXPECT_FALSE(pos().holdActive);

  params.layoutMode = LayoutMode::Single;
  frame();
  press(kButtonNext);
  ASSERT_TRUE(pos().holdActive);
  publish(pictureNames(4));
  frame();
  EXPECT_FALSE(pos().holdActive);
}

// Another document taken over while a spread is on screen: that spread stays (the renderer
// keeps its textures) until the new document's first spread can be drawn; a navigation
// meanwhile retargets inside the new document, and the change is a cut, there being no spread
// of the new document to transition from.
TEST_F(Hold, AnotherDocumentWaitsForItsFirstSpread) {
  params.transition = 1.0f;
  params.duration = 0.5f;
  open("/pics/p00.jpg", pictureNames(5));
  ASSERT_FALSE(pos().holdActive);
  ready.clear();  // none of the new document's pages has pixels yet
  open("/other/q00.jpg", pictureNames(3, "q"));
  EXPECT_TRUE(pos().holdActive);
  EXPECT_TRUE(pos().holdFromOldDocument);
  EXPECT_EQ(host.displayName, "Slide 1 / 3");
  press(kButtonNext);
  EXPECT_EQ(spread(), 1);
  EXPECT_TRUE(pos().holdFromOldDocument);
  ready.insert(1);
  frame();
  EXPECT_FALSE(pos().holdActive);
  EXPECT_FALSE(pos().holdFromOldDocument);
  EXPECT_FALSE(pos().transitionActive);
  EXPECT_DOUBLE_EQ(pos().lastChangeTime, now);

  // A document that never gets its pixels is waited for 3 s at most.
  ready.clear();
  open("/third/r00.jpg", pictureNames(2, "r"));
  ASSERT_TRUE(pos().holdFromOldDocument);
  run(3.1);
  EXPECT_FALSE(pos().holdActive);
}

}  // namespace
}  // namespace vexo::test
