// The real plugin library in the project's host, showing a folder the test made: the "Slide"
// parameter's display text, display name and events as a host sees them, while the host
// presses the buttons, lets auto play run by seconds or by its bar clock, and a picture is
// dropped into the watched folder. The loaded library keeps its own clock, so time is real
// here: waits have generous deadlines, and time is only checked from below.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PictureFolder.h"
#include "ShowHostTest.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

const std::string kSlidesPlugin = VEXO_SLIDES_PLUGIN_PATH;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class SlidesShowHost : public test::ShowHostTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::writePictures(dir_.path(), {"a.png", "b.png", "c.png", "d.png", "e.png"}))
        << "cannot write the pictures";
  }

  // A running session at 60 fps with "Slide" shown; `sets` are applied before frame 0.
  void start(const std::string& profile, const std::vector<std::string>& sets, double bpm = 0) {
    SessionOptions o = showSession(kSlidesPlugin, profile, "Slide", sets);
    o.bpm = bpm;
    o.keepCaptures = false;
    ShowHostTest::start(o);
  }

  void waitForDisplay(const std::string& text) {
    const bool shown = drawUntil([&](const ParamShow& s) { return s.display == text; });
    ASSERT_TRUE(shown) << "\"Slide\" still reads \"" << shown_.display << "\" after "
                       << kWaitSeconds << " s; expected \"" << text << "\"";
  }
  // Collects every event of "Slide" from here on.
  uint64_t eventsUntilDisplay(const std::string& text) {
    uint64_t events = 0;
    drawUntil([&](const ParamShow& s) {
      events |= s.events;
      return s.display == text;
    });
    EXPECT_EQ(shown_.display, text);
    return events;
  }

  std::string file(const std::string& name) const { return "File=" + dir_.file(name); }
};

TEST_F(SlidesShowHost, ThePickedPictureAndTheButtons) {
  start("conformant", {file("c.png"), "Auto Play=off"});
  ASSERT_EQ(session_->result().shown.size(), 0u);
  uint64_t events = eventsUntilDisplay("3 / 5");
  EXPECT_EQ(shown_.displayName, "Slide 3 / 5");
  EXPECT_FLOAT_EQ(shown_.value, 0.5f);
  // The session's own record of frame 0 (what vexo-host --show prints) took the events of
  // that frame.
  ASSERT_EQ(session_->result().shown.size(), 1u);
  EXPECT_EQ(session_->result().shown[0].frame, 0);
  EXPECT_EQ(session_->result().shown[0].name, "Slide");
  events |= session_->result().shown[0].events;
  EXPECT_TRUE(events & ffgl::kEventValue) << eventFlagNames(events);
  EXPECT_TRUE(events & ffgl::kEventDisplayName) << eventFlagNames(events);

  struct Step {
    const char* button;
    const char* display;
    float value;
  };
  const Step steps[] = {{"Next Slide", "4 / 5", 0.75f},
                        {"Prev Slide", "3 / 5", 0.5f},
                        {"Last Slide", "5 / 5", 1.f},
                        {"Next Slide", "1 / 5", 0.f},  // Loop is on by default
                        {"Prev Slide", "5 / 5", 1.f},
                        {"First Slide", "1 / 5", 0.f}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button);
    press(step.button);
    const uint64_t moved = eventsUntilDisplay(step.display);
    EXPECT_EQ(shown_.displayName, std::string("Slide ") + step.display);
    EXPECT_FLOAT_EQ(shown_.value, step.value);
    EXPECT_TRUE(moved & ffgl::kEventDisplayName) << eventFlagNames(moved);
  }
  finish();
}

// Users paste or type a folder path as File: with or without a trailing separator, that
// folder plays (3 pictures), not the folder it is in (5 pictures).
TEST_F(SlidesShowHost, AFolderPathPlaysThatFolder) {
  const std::string samples = dir_.makeFolder("samples");
  ASSERT_TRUE(test::writePictures(samples, {"x.png", "y.png", "z.png"}));
  for (const std::string& path : {samples, samples + "/"}) {
    SCOPED_TRACE(path);
    frame_ = 0;
    start("conformant", {"File=" + path, "Auto Play=off"});
    waitForDisplay("1 / 3");
    finish();
  }
}

// The mixer profile re-sends the File text every frame and beat information from a thread.
TEST_F(SlidesShowHost, AutoPlayAdvancesAfterTheSeconds) {
  start("mixer", {file("a.png"), "Seconds=0.5"});
  waitForDisplay("1 / 5");
  const auto loaded = Clock::now();
  waitForDisplay("2 / 5");
  EXPECT_GE(secondsSince(loaded), 0.4) << "advanced before 0.5 s";
  waitForDisplay("3 / 5");
  finish();
}

TEST_F(SlidesShowHost, BeatsFollowTheHostsBarClock) {
  // 240 BPM: a beat every 0.25 s; a step per beat. Seconds timing would wait a minute.
  start("conformant",
        {file("b.png"), "Timing=Beats (BPM)", "Beats=1", "Seconds=60"}, 240.0);
  waitForDisplay("2 / 5");
  waitForDisplay("3 / 5");
  const auto firstStep = Clock::now();
  waitForDisplay("4 / 5");
  waitForDisplay("5 / 5");
  EXPECT_GE(secondsSince(firstStep), 0.2) << "two steps came faster than one beat apart";
  finish();
}

TEST_F(SlidesShowHost, APictureDroppedIntoTheFolderIsShownWithJumpToNew) {
  start("conformant", {file("c.png"), "Auto Play=off", "Jump To New=on"});
  waitForDisplay("3 / 5");
  ASSERT_TRUE(test::writePicture(dir_.file("0.png"), 64, 48, 7));
  waitForDisplay("1 / 6");
  EXPECT_EQ(shown_.displayName, "Slide 1 / 6");
  finish();
}

}  // namespace
}  // namespace vexo::tools
