// The Player's host calls without GL: setters, getters, display texts, beat information and
// the position report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ffgl/FfglAbi.h"
#include "plugin/Player.h"
#include "plugin/ProductConfig.h"
#include "render/OutputSize.h"

namespace vexo {
namespace {

// NaN and both infinities are the inputs the float setter refuses; the case table names them
// through these constants.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test builds its own Player from kSlidesProductConfig, so state from one test never reaches
// another. The helpers turn a ParamId into a host index with hostIndexOf, so the tests name
// parameters by id while still calling the index-based host entry points.
class PlayerCalls : public ::testing::Test {
 protected:
  uint32_t index(ParamId id) const { return static_cast<uint32_t>(player.hostIndexOf(id)); }
  uint32_t setFloat(ParamId id, float value) { return player.SetFloatParameter(index(id), value); }
  float value(ParamId id) { return player.GetFloatParameter(index(id)); }
  std::string display(ParamId id) {
    const char* text = player.GetParameterDisplay(index(id));
    // GetParameterDisplay can return null, so it is mapped to "<null>" before EXPECT_EQ compares
    // it with a std::string.
    return text ? text : "<null>";
  }

  Player player{kSlidesProductConfig};
};

TEST_F(PlayerCalls, FloatSetterRules) {
  struct Case {
    ParamId id;
    float sent;
    uint32_t result;
    float stored;
  };
  // The rows run in order on one player, so a refused row expects whatever earlier rows stored.
  // The Zoom refusals expect 2.5 because the row before them stored 2.5. File is a text parameter,
  // so a float write to it fails and it reads as 0. Transition traces: 1.6 becomes 2, 2.5 becomes
  // 3, 9 and 1e30 clamp to 8, and -3 clamps to 0.
  const Case cases[] = {
      {ParamId::Transition, 1.6f, ffgl::kSuccess, 2},  // rounded half up: "Slide"
      {ParamId::Transition, 2.5f, ffgl::kSuccess, 3},
      {ParamId::Transition, 9, ffgl::kSuccess, 8},     // clamped to the last element
      {ParamId::Transition, -3, ffgl::kSuccess, 0},
      {ParamId::Transition, 1e30f, ffgl::kSuccess, 8},
      {ParamId::Zoom, 0.2f, ffgl::kSuccess, 1},
      {ParamId::Zoom, 12, ffgl::kSuccess, 8},
      {ParamId::Zoom, 2.5f, ffgl::kSuccess, 2.5f},
      {ParamId::Margin, 0.9f, ffgl::kSuccess, 0.4f},
      {ParamId::Seconds, 0.1f, ffgl::kSuccess, 0.5f},
      {ParamId::Seconds, 30, ffgl::kSuccess, 30},
      {ParamId::PanX, -4, ffgl::kSuccess, -1},
      {ParamId::Slide, 1.5f, ffgl::kSuccess, 1},  // no own range: 0..1
      {ParamId::Loop, -1, ffgl::kSuccess, 0},
      {ParamId::BgAlpha, 0.25f, ffgl::kSuccess, 0.25f},
      {ParamId::Next, 7, ffgl::kSuccess, 7},  // events are not clamped
      // Refused: nothing changes.
      {ParamId::Zoom, kNaN, ffgl::kFail, 2.5f},
      {ParamId::Zoom, kInf, ffgl::kFail, 2.5f},
      {ParamId::Zoom, -kInf, ffgl::kFail, 2.5f},
      {ParamId::File, 1, ffgl::kFail, 0},
  };
  for (const Case& c : cases) {
    // The trace shows the parameter's numeric id and the value sent, so a failing row can be told
    // apart inside the loop.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.id)) + " <- " + std::to_string(c.sent));
    EXPECT_EQ(setFloat(c.id, c.sent), c.result);
    EXPECT_EQ(value(c.id), c.stored);
  }
  // The library reports 37 parameters, so valid indices are 0 to 36. Index 37 and the largest
  // uint32 are out of range: setting fails and getting yields 0.
  EXPECT_EQ(player.SetFloatParameter(37, 1), ffgl::kFail);
  EXPECT_EQ(player.SetFloatParameter(0xFFFFFFFFu, 1), ffgl::kFail);
  EXPECT_EQ(player.GetFloatParameter(37), 0.0f);
}

TEST_F(PlayerCalls, EventPressesAreRisingEdges) {
  // Next held at 1 over many calls: one press. Prev pressed and released twice: two.
  const std::vector<std::pair<ParamId, float>> writes = {
      {ParamId::Next, 1}, {ParamId::Next, 1}, {ParamId::Next, 0.8f}, {ParamId::Prev, 1},
      {ParamId::Prev, 0}, {ParamId::Prev, 0.6f}, {ParamId::Next, 0.5f}, {ParamId::Last, 0.4f},
      {ParamId::Next, 1}};
  for (const auto& [id, v] : writes) EXPECT_EQ(setFloat(id, v), ffgl::kSuccess);
  const std::vector<int32_t> expected = {toInt(ParamId::Next), toInt(ParamId::Prev),
                                         toInt(ParamId::Prev), toInt(ParamId::Next)};
  // takeFrameControls drains the queue. The first call returns all four presses in write order,
  // and the second returns none.
  EXPECT_EQ(player.takeFrameControls().pendingEvents, expected);
  EXPECT_TRUE(player.takeFrameControls().pendingEvents.empty());  // taken once
  // Writing 1 again while Next is already held is not a rising edge, so nothing is queued.
  EXPECT_EQ(setFloat(ParamId::Next, 1), ffgl::kSuccess);           // still held
  EXPECT_TRUE(player.takeFrameControls().pendingEvents.empty());
}

// 5000 press and release pairs would make 5000 presses. The queue stops growing at
// Player::kMaxPendingEvents, and the rest are dropped.
TEST_F(PlayerCalls, EventQueueIsBounded) {
  for (int i = 0; i < 5000; ++i) {
    setFloat(ParamId::Next, 1);
    setFloat(ParamId::Next, 0);
  }
  EXPECT_EQ(player.takeFrameControls().pendingEvents.size(), Player::kMaxPendingEvents);
}

TEST_F(PlayerCalls, SlideSeeksOnlyOnARealChange) {
  struct Step {
    float sent;
    bool seek;
    float seekValue;
  };
  // Each step's seek flag is taken and cleared before the next write. Sending 0.5 twice is no
  // change. 0.5000004 differs from 0.5 by 4e-7, which is under the tolerance. 3.0 is clamped to 1,
  // and the seek carries 1.
  const Step steps[] = {
      {0.5f, true, 0.5f},
      {0.5f, false, 0},
      {0.5000004f, false, 0},  // within 0.000001
      {0.25f, true, 0.25f},
      {3.0f, true, 1.0f},  // clamped first
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sent);
    EXPECT_EQ(setFloat(ParamId::Slide, step.sent), ffgl::kSuccess);
    FrameControls controls = player.takeFrameControls();
    EXPECT_EQ(controls.slideSeekPending, step.seek);
    if (step.seek) {
      EXPECT_EQ(controls.slideSeekValue, step.seekValue);
    }
  }
}

TEST_F(PlayerCalls, TextSetterRules) {
  const uint32_t file = index(ParamId::File);
  // A null text is accepted and stored as the empty string. A 9000-character text is cut to 8192
  // characters.
  EXPECT_EQ(player.SetTextParameter(file, "/pics/b.jpg"), ffgl::kSuccess);
  EXPECT_STREQ(player.GetTextParameter(file), "/pics/b.jpg");
  EXPECT_EQ(player.SetTextParameter(file, nullptr), ffgl::kSuccess);
  EXPECT_STREQ(player.GetTextParameter(file), "");

  const std::string longText(9000, 'x');
  EXPECT_EQ(player.SetTextParameter(file, longText.c_str()), ffgl::kSuccess);
  EXPECT_EQ(std::string(player.GetTextParameter(file)).size(), 8192u);

  // An unterminated text is read no further than the part that is kept.
  std::vector<char> unterminated(8192, 'y');
  EXPECT_EQ(player.SetTextParameter(file, unterminated.data()), ffgl::kSuccess);
  // paramText returns the whole stored text. It must be exactly the 8192 'y' bytes, with nothing
  // read past the unterminated buffer.
  EXPECT_EQ(player.paramText(ParamId::File), std::string(8192, 'y'));

  // Order takes no text. The call fails, and its float value stays at the default 0.
  EXPECT_EQ(player.SetTextParameter(index(ParamId::Order), "1"), ffgl::kFail);
  EXPECT_EQ(value(ParamId::Order), 0.0f);
  EXPECT_EQ(player.SetTextParameter(37, "x"), ffgl::kFail);
  EXPECT_EQ(player.GetTextParameter(37), nullptr);
}

TEST_F(PlayerCalls, DisplayTexts) {
  struct Case {
    ParamId id;
    float value;
    const char* text;
  };
  // The display formats differ by parameter. Duration shows two decimals with " s". Seconds shows
  // one decimal, so 12.34 becomes "12.3 s". Zoom shows two decimals with "x". Transition and Beats
  // show element names, so Beats 3 shows "8". Switches show On or Off, with 0.6 counting as On.
  // Slide shows "No images" on a player that has loaded no pictures.
  const Case cases[] = {
      {ParamId::Duration, 0.8f, "0.80 s"},   {ParamId::Seconds, 12.34f, "12.3 s"},
      {ParamId::Seconds, 0.5f, "0.5 s"},     {ParamId::Zoom, 1.5f, "1.50x"},
      {ParamId::Transition, 7, "Page Curl"}, {ParamId::Beats, 3, "8"},
      {ParamId::Timing, 1, "Beats (BPM)"},   {ParamId::Loop, 1, "On"},
      {ParamId::Loop, 0, "Off"},             {ParamId::WatchFolder, 0.6f, "On"},
      {ParamId::Shadow, 0.333f, "0.33"},     {ParamId::BgHue, 0.5f, "0.50"},
      {ParamId::PanY, -0.25f, "-0.25"},      {ParamId::Slide, 0.3f, "No images"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setFloat(c.id, c.value), ffgl::kSuccess);
    EXPECT_EQ(display(c.id), c.text);
  }
  ASSERT_EQ(player.SetTextParameter(index(ParamId::File), "/pics/a.jpg"), ffgl::kSuccess);
  EXPECT_EQ(display(ParamId::File), "/pics/a.jpg");
  EXPECT_EQ(player.GetParameterDisplay(37), nullptr);

  // A player in Document mode built by hand shows "No PDF" at host index 3 before any file is set.
  Player document(ProductConfig{PlayerMode::Document, "Vexo Pages"});
  EXPECT_STREQ(document.GetParameterDisplay(3), "No PDF");
}

TEST_F(PlayerCalls, BeatInfoCountsBarsFromThePhase) {
  struct Step {
    float phase;
    double beatClock;
  };
  // Each expected clock equals (bar count + phase fraction) × 4. Wrapping from 0.95 to 0.05 makes
  // bar 1, so the clock is (1 + 0.05) × 4 = 4.2. The fall from 0.50 to 0.20 is 0.3, which is under
  // half a bar, so the clock goes back to 4.8. The fall from 0.75 to 0.10 is 0.65, which makes bar
  // 2 and 8.4. The rise from 0.10 to 0.95 gives (1 + 0.95) × 4 = 7.8.
  const Step steps[] = {
      {0.10f, 0.4},  {0.60f, 2.4},  {0.95f, 3.8},
      {0.05f, 4.2},                  // wrapped: bar 1
      {kNaN, 4.2},   {kInf, 4.2},   // ignored
      {0.50f, 6.0},  {0.20f, 4.8},  // a fall of less than half a bar is no wrap
      {1.30f, 5.2},                  // only the fraction counts
      {0.75f, 7.0},  {0.10f, 8.4},  // wrapped: bar 2
      {0.95f, 7.8},  {0.05f, 8.2},  // back over the bar line and forward again: still bar 2
  };
  // No bar phase is known until SetBeatInfo first receives a finite phase.
  EXPECT_FALSE(player.beatState().hasBarPhase);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.phase);
    player.SetBeatInfo(std::nanf(""), step.phase);  // the tempo plays no part
    EXPECT_NEAR(player.beatState().beatClock, step.beatClock, 1e-5);
  }
  EXPECT_TRUE(player.beatState().hasBarPhase);
  EXPECT_EQ(player.beatState().barCount, 2.0);
}

TEST_F(PlayerCalls, PositionReportRaisesHostEvents) {
  const uint32_t slide = index(ParamId::Slide);
  // storeSlideValue and setSlideDisplayName report the position to the host. A repeated name and a
  // value change under the tolerance add nothing, so the four calls make one record. That record
  // flags both the value and the display name.
  player.storeSlideValue(0.5f);
  player.storeSlideValue(0.5000001f);  // no change worth telling
  player.setSlideDisplayName("Slide 3 / 12");
  player.setSlideDisplayName("Slide 3 / 12");
  EXPECT_EQ(value(ParamId::Slide), 0.5f);
  EXPECT_FALSE(player.takeFrameControls().slideSeekPending);  // reporting never seeks

  ffgl::EventRecord records[4];
  // There is room for four records, but only one comes back. This shows that the duplicate reports
  // were merged.
  ASSERT_EQ(player.takeParamEvents(records, 4), 1u);
  EXPECT_EQ(records[0].index, slide);
  EXPECT_EQ(records[0].flags, ffgl::kEventValue | ffgl::kEventDisplayName);
  char name[32] = {};
  // name is zero-filled and the call is given 31 of its 32 bytes. If the copy keeps to that
  // length, the last byte stays a terminator for EXPECT_STREQ.
  ASSERT_TRUE(player.copyParamDisplayName(slide, name, sizeof name - 1));
  EXPECT_STREQ(name, "Slide 3 / 12");
}

// Sizes are accepted only when each side is from 1 to 32768. Any other size leaves the last
// recorded one in place. For example, 0x720, 640x-1 and 32769x100 all keep 1280x720.
TEST(OutputSize, RecordsOnlyPlausibleSizes) {
  // Process-wide: the default holds until the first record in this process.
  EXPECT_EQ(lastOutputSize().width, 1920);
  EXPECT_EQ(lastOutputSize().height, 1080);
  struct Case {
    int width, height;
    int expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {1280, 720, 1280, 720}, {0, 720, 1280, 720},      {640, -1, 1280, 720},
      {32769, 100, 1280, 720}, {32768, 1, 32768, 1},    {1, 32768, 1, 32768},
  };
  for (const Case& c : cases) {
    recordOutputSize(c.width, c.height);
    EXPECT_EQ(lastOutputSize().width, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(lastOutputSize().height, c.expectedHeight) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace vexo
