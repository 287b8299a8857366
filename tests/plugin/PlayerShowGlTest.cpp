// A show of real pictures: a SlidesPlugin linked into the test, drawing in a real GL context,
// with the process-wide loader opening a folder the test made. Time runs on the test's clock
// (the plugin's code is linked in, so the clock seam reaches it); only the waits for the
// loader use the real clock, with generous deadlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PictureFolder.h"
#include "ShowGlFixture.h"
#include "TempDir.h"
#include "ffgl/FfglAbi.h"
#include "plugin/Player.h"
#include "plugin/SlidesPlugin.h"

namespace vexo {
namespace {

using test::gShowNow;

const std::vector<std::string> kFiveNames = {"a.png", "b.png", "c.png", "d.png", "e.png"};

// The show fixture over five pictures a.png .. e.png of 64 x 48 in dir_.
class PlayerShow : public test::ShowGl<64, 48> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::writePictures(dir_.path(), kFiveNames)) << "cannot write the pictures";
  }

  // Another instance in the same context, as a host with two layers has.
  static std::unique_ptr<Player> makePlayer() {
    auto player = std::make_unique<SlidesPlugin>();
    const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
    EXPECT_EQ(player->InitGL(&viewport), ffgl::kSuccess);
    return player;
  }

  // Waits for the loader to publish a document other than the one shown now.
  void waitForNewDocument(const char* what) {
    const int32_t shownGen = document().docGen;
    const bool loaded = waitUntil([&] {
      return document().docGen != shownGen && !document().loading;
    });
    ASSERT_TRUE(loaded) << what << ": the loader published nothing new within " << kWaitSeconds
                        << " s (display \"" << display() << "\")";
  }

  std::string displayName() {
    char name[64] = {};
    player_->copyParamDisplayName(index(ParamId::Slide), name, sizeof name - 1);
    return name;
  }
  uint64_t slideEvents() {
    ffgl::EventRecord records[8];
    uint64_t flags = 0;
    const uint32_t n = player_->takeParamEvents(records, 8);
    for (uint32_t i = 0; i < n; ++i) {
      if (records[i].index == index(ParamId::Slide)) flags |= records[i].flags;
    }
    return flags;
  }

  test::TempDir dir_;
};

TEST_F(PlayerShow, ThePickedPictureIsReportedToTheHost) {
  showFolder(dir_, "c.png");
  EXPECT_EQ(display(), "3 / 5");
  EXPECT_EQ(displayName(), "Slide 3 / 5");
  EXPECT_FLOAT_EQ(player_->GetFloatParameter(index(ParamId::Slide)), 0.5f);
  const uint64_t events = slideEvents();
  EXPECT_TRUE(events & ffgl::kEventValue) << "no value-changed event for Slide";
  EXPECT_TRUE(events & ffgl::kEventDisplayName) << "no display-name event for Slide";
  EXPECT_FALSE(player_->takeFrameControls().slideSeekPending) << "the report must not seek";
}

TEST_F(PlayerShow, ThePickedPictureKeepsItsPlaceInTheChosenOrder) {
  // Modified times run against the names: e is the oldest, a the newest.
  for (size_t i = 0; i < kFiveNames.size(); ++i)
    dir_.setModified(kFiveNames[i], 1600000000 - static_cast<int64_t>(i) * 1000);
  struct Case {
    const char* order;
    float element;
    const char* picked;
    std::vector<std::string> names;  // expected order; empty: any (Shuffle)
  };
  const Case cases[] = {
      {"Name", 0, "c.png", kFiveNames},
      {"Oldest First", 1, "b.png", {"e.png", "d.png", "c.png", "b.png", "a.png"}},
      {"Newest First", 2, "d.png", kFiveNames},
      {"Shuffle", 3, "e.png", {}},
  };
  showFolder(dir_, "a.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    // A change of Order reopens the shown folder; wait for it so that the pick below is the
    // only request in flight.
    // (Each case picks another picture than the one before: the same path sends nothing.)
    const bool reorders = c.element != player_->GetFloatParameter(index(ParamId::Order));
    set(ParamId::Order, c.element);
    if (reorders) waitForNewDocument("reordering");
    showFolder(dir_, c.picked);
    std::vector<std::string> names = document().pageNames;
    if (!c.names.empty()) {
      EXPECT_EQ(names, c.names);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, kFiveNames);
    const auto place = std::find(names.begin(), names.end(), c.picked) - names.begin() + 1;
    EXPECT_EQ(display(), std::to_string(place) + " / 5");
    EXPECT_EQ(displayName(), "Slide " + std::to_string(place) + " / 5");
  }
}

TEST_F(PlayerShow, ButtonsMoveTheShow) {
  showFolder(dir_, "c.png");
  ASSERT_EQ(display(), "3 / 5");
  struct Step {
    std::vector<ParamId> presses;  // between two frames
    float loop;
    const char* shown;
  };
  const Step steps[] = {
      {{ParamId::Next}, 1, "4 / 5"},
      {{ParamId::Next}, 1, "5 / 5"},
      {{ParamId::Next}, 1, "1 / 5"},  // Loop wraps
      {{ParamId::Prev}, 1, "5 / 5"},
      {{ParamId::First}, 1, "1 / 5"},
      {{ParamId::Last}, 1, "5 / 5"},
      {{ParamId::Next}, 0, "5 / 5"},  // without Loop the end holds
      {{ParamId::First}, 0, "1 / 5"},
      {{ParamId::Prev}, 0, "1 / 5"},
      {{ParamId::Next, ParamId::Next}, 0, "3 / 5"},  // both presses, in order
      {{ParamId::Last, ParamId::Prev}, 0, "4 / 5"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    set(ParamId::Loop, step.loop);
    for (ParamId id : step.presses) press(id);
    frames(1);
    EXPECT_EQ(display(), step.shown);
    EXPECT_EQ(displayName(), std::string("Slide ") + step.shown);
  }
}

// Frames of 1/60 s until the display changes; -1 when it does not within `limit` frames.
int framesUntilChange(const std::function<void(int)>& frames,
                      const std::function<std::string()>& display, int limit) {
  const std::string before = display();
  for (int n = 1; n <= limit; ++n) {
    frames(1);
    if (display() != before) return n;
  }
  return -1;
}

TEST_F(PlayerShow, AutoPlayAdvancesAfterTheSeconds) {
  set(ParamId::Seconds, 2.0f);
  set(ParamId::Loop, 0);
  set(ParamId::AutoPlay, 1);
  showFolder(dir_, "d.png");
  ASSERT_EQ(display(), "4 / 5");
  auto run = [this](int n) { frames(n); };
  auto shown = [this] { return display(); };

  const int first = framesUntilChange(run, shown, 400);
  EXPECT_GE(first, 119) << "advanced before 2 s";
  EXPECT_LE(first, 121) << "did not advance after 2 s";
  EXPECT_EQ(display(), "5 / 5");
  // Without Loop the show stays on its last picture...
  EXPECT_EQ(framesUntilChange(run, shown, 300), -1);
  // ...and goes on once it is moved back, a full interval after the press.
  press(ParamId::Prev);
  frames(1);
  ASSERT_EQ(display(), "4 / 5");
  // The interval counts from the moment slide 4 is on screen again.
  ASSERT_TRUE(waitUntil([&] { return !position().holdActive; }));
  const int again = framesUntilChange(run, shown, 400);
  EXPECT_GE(again, 118);
  EXPECT_LE(again, 121);
  EXPECT_EQ(display(), "5 / 5");

  // A pause of the host's frames advances the clocks by 0.25 s, not by the pause.
  press(ParamId::First);
  frames(1);
  gShowNow.store(gShowNow.load() + 30.0);
  frames(1);
  EXPECT_EQ(display(), "1 / 5");
}

TEST_F(PlayerShow, BeatsFollowTheBarPhase) {
  set(ParamId::Timing, 1);  // "Beats (BPM)"
  set(ParamId::Seconds, 60);
  set(ParamId::Beats, 1);   // "2": a step every half bar
  set(ParamId::Loop, 1);
  set(ParamId::AutoPlay, 1);
  showFolder(dir_, "c.png");
  frames(5);  // before any bar phase Beats runs as Seconds timing: 60 s
  ASSERT_EQ(display(), "3 / 5");
  struct Step {
    float barPhase;
    float beats;  // element
    const char* shown;
  };
  const Step steps[] = {
      {0.00f, 1, "3 / 5"}, {0.25f, 1, "3 / 5"}, {0.50f, 1, "4 / 5"},  // beat 2: next block
      {0.75f, 1, "4 / 5"}, {0.00f, 1, "5 / 5"},                        // a new bar: beat 4
      {0.30f, 1, "5 / 5"}, {0.50f, 1, "1 / 5"},                        // beat 6, Loop wraps
      {0.50f, 2, "1 / 5"},  // Beats "4": re-aligns without a step
      {0.90f, 2, "1 / 5"}, {0.10f, 2, "2 / 5"},                        // beat 8.4: next bar
      {0.20f, 2, "2 / 5"}, {0.60f, 2, "2 / 5"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.barPhase) + " " + step.shown);
    player_->SetBeatInfo(120.0f, step.barPhase);
    set(ParamId::Beats, step.beats);
    frames(1);
    EXPECT_EQ(display(), step.shown);
    // A beat never moves past a slide nobody saw: let the loader bring it before the next.
    ASSERT_TRUE(waitUntil([&] { return !position().holdActive; }));
  }
}

// Beats "4": a step at every bar line. A host whose bar phase jitters over the bar line
// (as a clock synchronised to audio does) gets one step there, and one at the next.
TEST_F(PlayerShow, BeatsJitteringOverABoundaryStepOnce) {
  set(ParamId::Timing, 1);  // "Beats (BPM)"
  set(ParamId::Seconds, 60);
  set(ParamId::Beats, 2);   // "4"
  set(ParamId::Loop, 1);
  set(ParamId::AutoPlay, 1);
  player_->SetBeatInfo(120.0f, 0.9f);
  showFolder(dir_, "a.png");
  frames(2);
  ASSERT_EQ(display(), "1 / 5");
  struct Step {
    float barPhase;
    const char* shown;
  };
  const Step steps[] = {
      {0.99f, "1 / 5"}, {0.01f, "2 / 5"}, {0.99f, "2 / 5"}, {0.01f, "2 / 5"},
      {0.995f, "2 / 5"}, {0.02f, "2 / 5"}, {0.5f, "2 / 5"}, {0.98f, "2 / 5"},
      {0.03f, "3 / 5"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.barPhase) + " " + step.shown);
    player_->SetBeatInfo(120.0f, step.barPhase);
    frames(1);
    EXPECT_EQ(display(), step.shown);
    // A step waits for its picture; the next phase comes once it is shown.
    EXPECT_TRUE(waitUntil([&] { return !position().holdActive; }));
  }
}

TEST_F(PlayerShow, FolderWatchShowsANewPictureWithJumpToNew) {
  struct Case {
    float jumpToNew;
    const char* shown;  // after 0.png was added in front of a.png
  };
  const Case cases[] = {{1, "1 / 6"}, {0, "4 / 6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    test::TempDir folder;
    ASSERT_TRUE(test::writePictures(folder.path(), kFiveNames));
    set(ParamId::WatchFolder, 1);
    set(ParamId::JumpToNew, c.jumpToNew);
    showFolder(folder, "c.png");
    ASSERT_EQ(display(), "3 / 5");
    ASSERT_TRUE(test::writePicture(folder.file("0.png"), 64, 48, 9));
    gShowNow.store(gShowNow.load() + 2.5);  // past the loader's next rescan of the folder
    waitForNewDocument("rescanning");
    EXPECT_TRUE(document().pageNames.size() == 6 && document().pageNames[0] == "0.png");
    EXPECT_EQ(display(), c.shown);
    EXPECT_EQ(displayName(), std::string("Slide ") + c.shown);
  }
}

TEST_F(PlayerShow, ScrollSpeedMovesTheStrip) {
  set(ParamId::Layout, 2);  // "Scroll Vertical"
  set(ParamId::ScrollSpeed, 1.0f);
  set(ParamId::Loop, 0);
  showFolder(dir_, "a.png");
  const double start = player_->playback().position().scrollPosition;
  ASSERT_NEAR(start, 0.0, 1e-9);
  frames(60);
  // 1.2 output heights per second over pictures of 48 px plus a gap of 0.02 x 64 px.
  const double expected = (kHeight * 1.2) / (48.0 + 0.02f * 64.0);
  EXPECT_NEAR(player_->playback().position().scrollPosition - start, expected, 0.01);
  EXPECT_EQ(display(), "2 / 5");
}

TEST_F(PlayerShow, GlObjectsComeBackAfterDeInitGL) {
  showFolder(dir_, "b.png");
  EXPECT_EQ(player_->maxSharpSize(), Player::kMaxSharpSize);
  ASSERT_EQ(player_->DeInitGL(), ffgl::kSuccess);
  EXPECT_FALSE(player_->glReady());
  press(ParamId::Next);
  frames(2);  // frames without GL objects only clear
  EXPECT_EQ(display(), "2 / 5");
  const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
  ASSERT_EQ(player_->InitGL(&viewport), ffgl::kSuccess);
  EXPECT_TRUE(player_->glReady());
  frames(1);  // the press waited for a drawn frame
  EXPECT_EQ(display(), "3 / 5");
}

TEST_F(PlayerShow, TwoInstancesKeepTheirOwnShows) {
  test::TempDir other;
  ASSERT_TRUE(test::writePictures(other.path(), {"x.png", "y.png"}));
  std::unique_ptr<Player> second = makePlayer();
  ASSERT_EQ(second->SetTextParameter(0, (other.path() + "/y.png").c_str()), ffgl::kSuccess);
  showFolder(dir_, "e.png");
  const bool loaded = waitUntil([&] {
    draw(*second);
    return second->playback().document().pageCount == 2;
  });
  ASSERT_TRUE(loaded) << "the second folder did not open within " << kWaitSeconds << " s";
  EXPECT_EQ(display(), "5 / 5");
  EXPECT_STREQ(second->GetParameterDisplay(3), "2 / 2");
  EXPECT_NE(second->playback().document().docGen, document().docGen);
  second->DeInitGL();
}

}  // namespace
}  // namespace vexo
