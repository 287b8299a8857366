// The real plugin library in the project's host: identity, the 37-row parameter table, a
// first frame under every host profile with the GL state handed back, and bad input through
// plugMain refused with a failure answer instead of a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "EglContext.h"
#include "HostTestSupport.h"
#include "PluginLibrary.h"
#include "Session.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

const std::string kSlidesPlugin = VEXO_SLIDES_PLUGIN_PATH;

TEST(SlidesPluginHost, Identity) {
  test::expectIdentity(kSlidesPlugin, "KPLV", "Vexo Slides",
                       "Pick any picture: every picture in that folder becomes a slide. "
                       "Transitions, auto play, BPM, live folder watch.");
}

const std::vector<test::ParamRow> kRows = {
    {1, "Prev Slide", ffgl::kTypeEvent, "Slides", 0, 0, 1, 0},
    {3, "Slide", ffgl::kTypeStandard, "Slides", 0, 0, 1, 0},
    {6, "Order", ffgl::kTypeOption, "Slides", 0, 0, 3, 4},
    {7, "Watch Folder", ffgl::kTypeBoolean, "Slides", 1, 0, 1, 0},
    {9, "Transition", ffgl::kTypeOption, "Transition", 1, 0, 8, 9},
    {10, "Duration", ffgl::kTypeStandard, "Transition", 0.8f, 0, 3, 0},
    {14, "Seconds", ffgl::kTypeStandard, "Auto Play", 5, 0.5f, 60, 0},
    {15, "Beats", ffgl::kTypeOption, "Auto Play", 3, 0, 5, 6},
    {19, "Zoom", ffgl::kTypeStandard, "Layout", 1, 1, 8, 0},
    {20, "Pan X", ffgl::kTypeStandard, "Layout", 0, -1, 1, 0},
    {28, "Background", ffgl::kTypeOption, "Look", 2, 0, 2, 3},
    {29, "BG Color", ffgl::kTypeHue, "Look", 0, 0, 1, 0},
    {32, "BG Color_Alpha", ffgl::kTypeAlpha, "Look", 1, 0, 1, 0},
    {36, "Quality", ffgl::kTypeOption, "Look", 0, 0, 1, 2},
};

TEST(SlidesPluginHost, ParameterTable) {
  SessionResult scanned;
  ASSERT_TRUE(test::scanLibrary(kSlidesPlugin, scanned));
  const auto& params = scanned.params;
  test::expectParamRows(params, kRows);
  ASSERT_EQ(params.size(), 37u);
  const ParamInfo& file = params[0];
  EXPECT_EQ(file.name, "File");
  EXPECT_EQ(file.type, ffgl::kTypeFile);
  EXPECT_EQ(file.defaultText, "");
  EXPECT_EQ(file.extensions,
            (std::vector<std::string>{"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tga", "psd", "webp", "heic", "heif", "hif", "avif"}));
  EXPECT_EQ(params[6].elements[3].name, "Shuffle");
  EXPECT_EQ(params[15].elements[3].name, "8");
}

class SlidesPluginProfiles : public ::testing::TestWithParam<std::string> {};

TEST_P(SlidesPluginProfiles, FirstFramesAreClearedAndTheStateCheckIsClean) {
  test::expectFirstFramesCleared(kSlidesPlugin, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Profiles, SlidesPluginProfiles, ::testing::Values("conformant", "mixer"));

// Bad input straight through plugMain, with one live instance in a GL context.
class SlidesPluginBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context_.create(32, 32)) << context_.error();
    ASSERT_TRUE(library_.open(kSlidesPlugin)) << library_.error();
    calls_ = HostCalls(library_.plugMain(), false);
    ASSERT_TRUE(succeeded(calls_.integer(ffgl::kInitialiseV2, 0)));
    const ffgl::Viewport viewport{0, 0, 32, 32};
    const ffgl::Mixed answer = calls_.pointer(ffgl::kInstantiateGL, &viewport);
    ASSERT_NE(answer.ui, ffgl::kFail);
    instance_ = answer.ptr;
  }
  void TearDown() override {
    if (instance_) {
      EXPECT_TRUE(succeeded(calls_.integer(ffgl::kDeinstantiateGL, 0, instance_)));
    }
  }

  EglContext context_;
  PluginLibrary library_;
  HostCalls calls_;
  void* instance_ = nullptr;
};

bool failed(ffgl::Mixed m) { return m.ui == ffgl::kFail || m.ptr == nullptr; }

// One bad call; runs in a child process so that a crash is reported as such.
struct BadCall {
  std::string what;
  std::function<ffgl::Mixed()> call;
};

void expectRefused(const std::vector<BadCall>& calls) {
  for (const BadCall& c : calls) {
    const std::string outcome =
        test::inChildProcess([&] { return failed(c.call()) ? "" : "answered success"; });
    EXPECT_EQ(outcome, "") << c.what;
  }
}

std::string code(uint32_t c) { return "code " + std::to_string(c); }
ffgl::Mixed answerOf(bool accepted) { return mixedFromU32(accepted ? ffgl::kSuccess : ffgl::kFail); }

TEST_F(SlidesPluginBadInput, UnknownInstanceIdsAreRefused) {
  alignas(16) static unsigned char notAnInstance[256] = {};
  static const ffgl::Viewport viewport{0, 0, 32, 32};
  static const ffgl::ProcessOpenGLStruct process{};
  static const double time = 1.0;
  static const ffgl::BeatInfo beat{120.f, 0.5f};
  static ffgl::SetParameterStruct set{14, mixedFromFloat(10.f)};
  const std::pair<uint32_t, ffgl::Mixed> inputs[] = {
      {ffgl::kGetParameterDisplay, mixedFromU32(14)},
      {ffgl::kSetParameter, mixedFromPtr(&set)},
      {ffgl::kGetParameter, mixedFromU32(14)},
      {ffgl::kProcessOpenGL, mixedFromPtr(&process)},
      {ffgl::kSetTime, mixedFromPtr(&time)},
      {ffgl::kResize, mixedFromPtr(&viewport)},
      {ffgl::kSetBeatInfo, mixedFromPtr(&beat)},
      {ffgl::kDeinstantiateGL, mixedFromU32(0)},
  };
  std::vector<BadCall> calls;
  for (void* id : {static_cast<void*>(notAnInstance), static_cast<void*>(nullptr)}) {
    for (const auto& [c, input] : inputs) {
      calls.push_back({code(c) + (id ? " on a stray id" : " on a null id"),
                       [this, c = c, input = input, id] { return calls_.raw(c, input, id); }});
    }
  }
  expectRefused(calls);
}

TEST_F(SlidesPluginBadInput, NullStructsAreRefused) {
  std::vector<BadCall> calls;
  for (uint32_t c : {ffgl::kSetParameter, ffgl::kProcessOpenGL, ffgl::kSetTime, ffgl::kResize,
                     ffgl::kSetBeatInfo, ffgl::kGetParameterEvents, ffgl::kGetParamDisplayName}) {
    calls.push_back({code(c) + " on the instance",
                     [this, c] { return calls_.pointer(c, nullptr, instance_); }});
  }
  for (uint32_t c : {ffgl::kInstantiateGL, ffgl::kGetRange, ffgl::kGetParamGroup,
                     ffgl::kGetParameterElementName, ffgl::kGetParameterElementValue,
                     ffgl::kGetFileParameterExtension}) {
    calls.push_back(
        {code(c) + " without instance", [this, c] { return calls_.pointer(c, nullptr); }});
  }
  expectRefused(calls);
}

TEST_F(SlidesPluginBadInput, OutOfRangeParameterNumbersAreRefused) {
  std::vector<BadCall> calls;
  for (uint32_t index : {37u, 64u, 1000u, 0xFFFFFFFFu}) {
    const std::string n = " of parameter " + std::to_string(index);
    calls.push_back(
        {"name" + n, [this, index] { return calls_.integer(ffgl::kGetParameterName, index); }});
    calls.push_back({"default" + n,
                     [this, index] { return calls_.integer(ffgl::kGetParameterDefault, index); }});
    calls.push_back(
        {"type" + n, [this, index] { return calls_.integer(ffgl::kGetParameterType, index); }});
    calls.push_back({"float set" + n, [this, index] {
                       return answerOf(calls_.setFloat(instance_, index, 0.5f));
                     }});
    calls.push_back({"text set" + n, [this, index] {
                       return answerOf(calls_.setText(instance_, index, "x"));
                     }});
  }
  expectRefused(calls);
}

// A refused set must also leave the value as it was.
ffgl::Mixed refusedAndUnchanged(const HostCalls& calls, void* instance, uint32_t index,
                                const ffgl::SetParameterStruct& set) {
  const float before = calls.getFloat(instance, index);
  const ffgl::Mixed answer = calls.pointer(ffgl::kSetParameter, &set, instance);
  const float after = calls.getFloat(instance, index);
  return before == after ? answer : mixedFromU32(ffgl::kSuccess);
}

ffgl::SetParameterStruct setOf(uint32_t index, ffgl::Mixed value) {
  ffgl::SetParameterStruct set{};
  set.index = index;
  set.value = value;
  return set;
}

TEST_F(SlidesPluginBadInput, WrongValuesAndTypesAreRefused) {
  constexpr uint32_t kSeconds = 14;
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto unchanged = [this](uint32_t index, ffgl::Mixed value) {
    return refusedAndUnchanged(calls_, instance_, index, setOf(index, value));
  };
  // Through plugMain a value's kind follows the parameter's declared type (a pointer for
  // file and text parameters, float bits otherwise), so a float sent to a text parameter
  // cannot be told apart from a pointer here; the setters' own type checks are tested on
  // Player directly.
  const std::vector<BadCall> calls = {
      {"NaN on Seconds", [=] { return unchanged(kSeconds, mixedFromFloat(kNan)); }},
      {"-inf on Seconds", [=] { return unchanged(kSeconds, mixedFromFloat(-kInf)); }},
  };
  expectRefused(calls);
}

}  // namespace
}  // namespace vexo::tools
