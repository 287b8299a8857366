#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <cmath>
#include <limits>
#include <set>

#include "PlaybackFixture.h"
#include "playback/BeatClock.h"
#include "playback/FrameClock.h"

namespace vexo::test {
namespace {

TEST(BeatClock, BarPhaseCountsBarsAndIgnoresNonFinite) {
  struct Case {
    double phase;
    double beatClock;  // after the call
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.25, 1.0}, {0.75, 3.0},
      {0.1, 4.4},        // fell by more than half a bar: a new bar
      {nan, 4.4},  {inf, 4.4}, {-inf, 4.4},
      {0.0, 4.0},        // fell by 0.1 only: same bar (a small jitter back)
      {2.5, 6.0},        // only the fraction counts
      {-0.25, 7.0},      // fraction of a negative phase: 0.75
      {0.2, 8.8},
      {0.95, 7.8},       // rose by more than half a bar: back over the bar line
      {0.05, 8.2},       // and forward again: the same bar as before, not a third one
      {0.97, 7.88},
  };
  BeatState state;
  for (const Case& c : cases) {
    applyBarPhase(state, c.phase);
    EXPECT_NEAR(state.beatClock, c.beatClock, 1e-6) << c.phase;
  }
  EXPECT_TRUE(state.hasBarPhase);
}

// The host's thread posts, the frame takes: only the latest phase, once, never a value that
// was not posted, also while two threads post at once.
TEST(BeatInbox, TakesTheLatestPostOnce) {
  BeatInbox inbox;
  double phase = -1.0;
  EXPECT_FALSE(inbox.take(phase));
  inbox.post(0.25);
  inbox.post(1.5);  // the fraction is kept
  ASSERT_TRUE(inbox.take(phase));
  EXPECT_EQ(phase, 0.5);
  EXPECT_FALSE(inbox.take(phase));
  inbox.post(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(inbox.take(phase));

  std::atomic<bool> stop{false};
  auto poster = [&](double value) {
    while (!stop.load()) inbox.post(value);
  };
  std::thread a(poster, 0.25), b(poster, 0.75);
  int taken = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (taken < 1000 && std::chrono::steady_clock::now() < deadline) {
    if (!inbox.take(phase)) continue;
    ++taken;
    if (phase != 0.25 && phase != 0.75) break;
  }
  stop.store(true);
  a.join();
  b.join();
  EXPECT_TRUE(phase == 0.25 || phase == 0.75) << phase;
  EXPECT_EQ(taken, 1000);
}

TEST(BeatClock, NonFiniteFirstPhaseLeavesNoBarPhase) {
  BeatState state;
  applyBarPhase(state, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(state.hasBarPhase);
}

TEST(BeatClock, BeatsPerStepFromTheElement) {
  const float values[] = {-2.0f, 0.0f, 0.4f, 0.6f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 9.0f};
  const int32_t beats[] = {1, 1, 1, 2, 2, 4, 8, 16, 32, 32};
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(beatsPerStep(values[i]), beats[i]) << values[i];
  }
}

TEST(FrameClock, StepsAndPauses) {
  struct Case {
    double gap;  // since the previous frame
    double dt;
    bool resumed;
    bool restart;
  };
  const Case cases[] = {
      {1.0 / 60.0, 1.0 / 60.0, false, false}, {0.25, 0.25, false, false},
      {0.29, 0.25, false, false},            {0.31, 0.25, true, false},
      {0.99, 0.25, true, false},             {1.01, 0.25, true, true},
      {5.0, 0.25, true, true},
      {-0.5, 0.0, false, false},  // a clock that went back never moves the show back
  };
  FrameClock clock;
  FrameTime first = clock.tick(50.0);
  EXPECT_EQ(first.dt, 0.0);
  EXPECT_TRUE(first.resumed);
  double now = 50.0;
  for (const Case& c : cases) {
    now += c.gap;
    FrameTime t = clock.tick(now);
    EXPECT_NEAR(t.dt, c.dt, 1e-12) << c.gap;
    EXPECT_EQ(t.resumed, c.resumed) << c.gap;
    EXPECT_EQ(t.restartAutoTimer, c.restart) << c.gap;
  }
}

class AutoPlay : public PlaybackTest {
 protected:
  AutoPlay() { params.autoPlay = 1.0f; }

  // Plays the host's bar phase forward to beat b (four per bar), a beat at a time at most,
  // as a host running its clock would.
  void beat(double b) {
    while (lastBeat + 1.0 < b) {
      lastBeat += 1.0;
      playback.setBeatInfo(120.0, lastBeat / 4.0);
    }
    lastBeat = b;
    playback.setBeatInfo(120.0, b / 4.0);
  }

  double lastBeat = 0.0;
};

class BeatTempo : public AutoPlay, public ::testing::WithParamInterface<double> {};

TEST_F(AutoPlay, SecondsWithoutLoopStopsAtTheEndAndResumesAfterPrev) {
  open("/pics/p00.jpg", pictureNames(10));
  run(9 * 5.0 + 1.0);
  EXPECT_EQ(shown(), 10);
  run(20.0);
  EXPECT_EQ(shown(), 10);
  press(kButtonPrev);
  EXPECT_EQ(shown(), 9);
  run(4.9);
  EXPECT_EQ(shown(), 9);
  run(0.2);
  EXPECT_EQ(shown(), 10);
}

// A slide showing only cards of pictures that cannot be shown is left after 1.5 s, not the
// full interval; a spread with one good picture keeps the full interval.
TEST_F(AutoPlay, SlidesOfFailedPicturesArePassedQuickly) {
  struct Case {
    LayoutMode layout;
    std::set<int32_t> failed;
    double wait;  // after the first advance
    int shown;    // first picture in view then
  };
  const Case cases[] = {
      {LayoutMode::Single, {1, 2}, 1.45, 2},  // not before 1.5 s
      {LayoutMode::Single, {1, 2}, 1.55, 3},
      {LayoutMode::Single, {1, 2}, 3.1, 4},   // two failed slides in a row
      {LayoutMode::Single, {1, 2}, 7.9, 4},   // a good picture keeps its 5 s
      {LayoutMode::Single, {}, 4.9, 2},
      {LayoutMode::TwoUp, {2, 3}, 1.55, 5},
      {LayoutMode::TwoUp, {2}, 4.9, 3},
  };
  for (const Case& c : cases) {
    params.layoutMode = c.layout;
    host.failedPages = c.failed;
    open(c.layout == LayoutMode::Single ? "/a/p00.jpg" : "/b/p00.jpg", pictureNames(6));
    run(5.02);
    run(c.wait);
    EXPECT_EQ(shown(), c.shown) << int(c.layout) << " after " << c.wait;
    source.file = "";
    frame();
  }
}

TEST_F(AutoPlay, WaitsWhileAnotherDocumentOpens) {
  open("/a/p00.jpg", pictureNames(10));
  source.file = "/b/p00.jpg";
  run(12.0);
  EXPECT_EQ(shown(), 1) << "the show the user left moved on";
  publish(pictureNames(4));
  run(4.9);
  EXPECT_EQ(shown(), 1);
  run(0.2);
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, SecondsWithLoopWrapsToTheFirst) {
  params.loop = 1.0f;
  open("/pics/p00.jpg", pictureNames(3));
  run(3 * 5.0 + 0.5);
  EXPECT_EQ(shown(), 1);
}

TEST_F(AutoPlay, TwoFramesPerSecondTakeTwentyFramesForFiveSeconds) {
  open("/pics/p00.jpg", pictureNames(10));
  for (int i = 0; i < 19; ++i) frame(0.5);
  EXPECT_EQ(shown(), 1);
  frame(0.5);
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, LongPauseRestartsTheSecondsCount) {
  open("/pics/p00.jpg", pictureNames(10));
  run(4.9);
  frame(3.0);  // counts 0.25 s after restarting, not 3 s
  EXPECT_EQ(shown(), 1);
  run(4.7);
  EXPECT_EQ(shown(), 1);
  run(0.1);
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, ManualNextRestartsTheSecondsCount) {
  open("/pics/p00.jpg", pictureNames(10));
  run(4.0);
  press(kButtonNext);
  EXPECT_EQ(shown(), 2);
  run(4.9);
  EXPECT_EQ(shown(), 2);
  run(0.2);
  EXPECT_EQ(shown(), 3);
}

TEST_F(AutoPlay, SwitchingOnStartsAFullInterval) {
  params.autoPlay = 0.0f;
  open("/pics/p00.jpg", pictureNames(10));
  run(30.0);
  EXPECT_EQ(shown(), 1);
  params.autoPlay = 1.0f;
  run(4.9);
  EXPECT_EQ(shown(), 1);
  run(0.2);
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, ShortSecondsReadAsHalfASecond) {
  params.seconds = 0.0f;  // also what an unregistered Seconds reads as
  open("/pics/p00.jpg", pictureNames(10));
  run(0.45);
  EXPECT_EQ(shown(), 1);
  run(0.1);
  EXPECT_EQ(shown(), 2);
}

TEST_P(BeatTempo, BeatsEightAdvancesEveryTwoBars) {
  params.timing = 1.0f;
  params.loop = 1.0f;
  const double beatsPerFrame = GetParam() / 60.0 / 60.0;  // host frames at 60 per second
  double beats = 0.05;
  auto runBars = [&](double bars) {
    for (double end = beats + bars * 4.0; beats < end; beats += beatsPerFrame) {
      beat(beats);
      frame();
    }
  };
  open("/pics/p00.jpg", pictureNames(10));
  runBars(1.9);
  EXPECT_EQ(shown(), 1);
  runBars(0.2);
  EXPECT_EQ(shown(), 2);
  runBars(1.8);
  EXPECT_EQ(shown(), 2);
  runBars(0.2);
  EXPECT_EQ(shown(), 3);
}

INSTANTIATE_TEST_SUITE_P(HostTempos, BeatTempo, ::testing::Values(60.0, 128.0, 174.0));

TEST_F(AutoPlay, BeatsBeforeAnyBarPhaseRunAsSeconds) {
  params.timing = 1.0f;
  open("/pics/p00.jpg", pictureNames(10));
  run(4.9);
  EXPECT_EQ(shown(), 1);
  run(0.2);
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, ChangingBeatsRealignsWithoutAdvancing) {
  params.timing = 1.0f;
  beat(0.5);
  open("/pics/p00.jpg", pictureNames(10));
  beat(5.0);  // block 0 of 8 beats, block 1 of 4
  frame();
  params.beats = 2.0f;  // "4"
  frame();
  EXPECT_EQ(shown(), 1);
  beat(7.9);
  frame();
  EXPECT_EQ(shown(), 1);
  beat(8.1);  // the next 4-beat boundary
  frame();
  EXPECT_EQ(shown(), 2);
}

TEST_F(AutoPlay, BeatsIgnoreManualMovesAndStepOnlyForward) {
  params.timing = 1.0f;
  params.beats = 0.0f;  // every beat
  beat(0.5);
  open("/pics/p00.jpg", pictureNames(10));
  beat(0.9);
  press(kButtonNext);  // the beat count is not restarted
  EXPECT_EQ(shown(), 2);
  beat(1.1);
  frame();
  EXPECT_EQ(shown(), 3);
  beat(4.5);  // several beats between two frames: one advance
  frame();
  EXPECT_EQ(shown(), 4);
  beat(7.5);
  frame();
  EXPECT_EQ(shown(), 5);
  playback.setBeatInfo(120.0, 1.4);  // the host jumps back in its bar: beat 5.6
  lastBeat = 5.6;
  frame();
  EXPECT_EQ(shown(), 5);
  beat(7.9);  // coming forward again through blocks already stepped
  frame();
  EXPECT_EQ(shown(), 5);
  beat(8.1);
  frame();
  EXPECT_EQ(shown(), 6);
}

// A host's bar phase that jitters back and forth over a block boundary (or over the bar line,
// which is one) steps once there; the next boundary steps again.
struct JitterCase {
  const char* name;
  float beats;  // element
  double start;
  std::vector<double> jitter;  // beats, one frame each
  double next;                 // just past the following boundary
};

class BeatJitter : public AutoPlay, public ::testing::WithParamInterface<JitterCase> {};

TEST_P(BeatJitter, StepsOnceAtTheBoundary) {
  const JitterCase& c = GetParam();
  params.timing = 1.0f;
  params.beats = c.beats;
  beat(c.start);
  open("/pics/p00.jpg", pictureNames(10));
  ASSERT_EQ(shown(), 1);
  for (double b : c.jitter) {
    beat(b);
    frame();
  }
  EXPECT_EQ(shown(), 2);
  beat(c.next);
  frame();
  EXPECT_EQ(shown(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, BeatJitter,
    ::testing::Values(
        JitterCase{"BeatsTwoMidBar", 1.0f, 1.5, {1.95, 2.05, 1.95, 2.05, 1.97, 2.1}, 4.02},
        JitterCase{"BeatsFourBarLine", 2.0f, 3.5, {3.95, 4.05, 3.95, 4.05, 3.99, 4.2}, 8.1},
        JitterCase{"BeatsOneBarLine", 0.0f, 3.5, {3.98, 4.01, 3.98, 4.01, 3.99}, 5.01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoPlay, BeatsAtTheEndWithoutLoopStay) {
  params.timing = 1.0f;
  params.beats = 0.0f;
  beat(0.5);
  open("/pics/p09.jpg", pictureNames(10));
  ASSERT_EQ(shown(), 10);
  beat(1.5);
  frame();
  EXPECT_EQ(shown(), 10);
}

TEST_F(AutoPlay, ContinuousScrollingTakesOverFromAutoPlay) {
  struct Case {
    bool loop;
    double seconds;
    double expected;  // scroll position
  };
  // The injected step moves two pictures a second.
  const Case cases[] = {{false, 1.0, 2.0}, {false, 10.0, 4.0}, {true, 3.0, 1.0}};
  params.layoutMode = LayoutMode::ScrollHorizontal;
  params.seconds = 0.5f;  // auto play would step every half second
  scrollStep = [](double x, double dt) { return x + 2.0 * dt; };
  for (const Case& c : cases) {
    params.loop = c.loop ? 1.0f : 0.0f;
    params.scrollSpeed = 0.0f;
    open("/pics/p00.jpg", pictureNames(5));
    params.scrollSpeed = 0.5f;
    for (int i = 0; i < static_cast<int>(c.seconds * 4.0); ++i) frame(0.25);
    EXPECT_NEAR(scroll(), c.expected, 1e-9) << c.loop << " " << c.seconds;
    EXPECT_EQ(host.displayName, "Slide " + std::to_string(int(c.expected) + 1) + " / 5");
  }
}

TEST_F(AutoPlay, BeatsResumeAtTheNextBlockAfterScrolling) {
  params.layoutMode = LayoutMode::ScrollVertical;
  params.timing = 1.0f;
  params.beats = 0.0f;  // every beat
  params.scrollSpeed = 0.5f;
  scrollStep = [](double x, double dt) { return x; };  // a strip that does not move
  beat(0.5);
  open("/pics/p00.jpg", pictureNames(10));
  beat(3.5);
  frame();
  params.scrollSpeed = 0.0f;  // the blocks that passed while scrolling do not count
  frame();
  EXPECT_EQ(scroll(), 0.0);
  beat(4.5);
  frame();
  EXPECT_EQ(scroll(), 1.0);
}

TEST_F(AutoPlay, ScrollSpeedInTheDeadZoneLeavesAutoPlay) {
  params.layoutMode = LayoutMode::ScrollVertical;
  params.scrollSpeed = -0.002f;
  scrollStep = [](double x, double dt) { return x - 100.0; };
  open("/pics/p00.jpg", pictureNames(5));
  run(5.1);
  EXPECT_EQ(scroll(), 1.0);
}

}  // namespace
}  // namespace vexo::test
