// The host against the clear plugin, under every host profile: identity, parameter table,
// cleared frames with a clean GL state check, parameters set by name, and the ways a run can
// fail without crashing the host.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "Session.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

// The plugin path comes from a compile-time macro.
const std::string kClearPlugin = VEXO_CLEAR_PLUGIN_PATH;

// The parameter is a host profile name; the suite runs with "conformant" and "mixer".
class ClearPluginHost : public ::testing::TestWithParam<std::string> {};

TEST_P(ClearPluginHost, ReadsIdentityAndParameters) {
  Session session(test::smallSession(kClearPlugin, GetParam()));
  // && stops at the first failing step, and the result's error says why.
  ASSERT_TRUE(session.load() && session.scan()) << session.result().error;
  const PluginIdentity& id = session.result().identity;
  EXPECT_EQ(id.uniqueId, "VXCL");
  EXPECT_EQ(id.name, "Vexo Clear");
  EXPECT_EQ(id.type, ffgl::kPluginTypeSource);
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 3u);
  EXPECT_EQ(id.versionMajor, 1u);
  EXPECT_EQ(id.versionMinor, 0u);

  const auto& params = session.result().params;
  // Six parameters: index 1 is an element list, 4 has default text and 5 has file extensions.
  ASSERT_EQ(params.size(), 6u);
  EXPECT_EQ(params[0].name, "Level");
  EXPECT_EQ(params[0].defaultValue, 2.5f);
  EXPECT_EQ(params[0].max, 10.f);
  ASSERT_EQ(params[1].elements.size(), 3u);
  EXPECT_EQ(params[1].elements[2].name, "Gamma");
  EXPECT_EQ(params[4].defaultText, "hello");
  EXPECT_EQ(params[5].extensions, (std::vector<std::string>{"png", "jpg"}));
  // Only a host that passes the struct learns the group.
  EXPECT_EQ(params[0].group, session.profile().groups == GroupQuery::Struct ? "Test" : "");
}

TEST_P(ClearPluginHost, FramesAreClearedAndTheStateCheckIsClean) {
  Session session(test::smallSession(kClearPlugin, GetParam()));
  EXPECT_TRUE(session.run()) << test::describeProblems(session.result());
  const SessionResult& r = session.result();
  // smallSession's default gives 3 frames and captures only the first and last, hence 2 captures.
  EXPECT_EQ(r.framesRendered, 3);
  EXPECT_EQ(r.processWallMs.size(), 3u);
  EXPECT_EQ(r.processCpuMs.size(), 3u);
  EXPECT_GE(r.checkedCalls, 5);  // instantiate, 3 frames, deinstantiate
  ASSERT_EQ(r.captures.size(), 2u);
  for (const FrameCapture& c : r.captures) {
    // 24 by 16 is the size smallSession sets.
    EXPECT_EQ(c.width, 24);
    EXPECT_EQ(c.height, 16);
    EXPECT_TRUE(test::isTransparentBlack(c)) << "frame " << c.frame;
  }
  EXPECT_EQ(r.exitCode(), 0);
}

TEST_P(ClearPluginHost, ChangesByNameReachThePlugin) {
  SessionOptions options = test::smallSession(kClearPlugin, GetParam());
  // Changes are spread over frames 0 to 2, and values are given as text: a number, an element
  // name, a string and "off".
  options.changes = {{0, {"Level", "7"}}, {1, {"Mode", "Gamma"}}, {1, {"Label", "hi"}},
                     {2, {"Enabled", "off"}}};
  Session session(options);
  ASSERT_TRUE(session.load() && session.scan() && session.start()) << session.result().error;
  // The frames are rendered before reading values back and before finish() runs the closing
  // checks.
  session.renderFrames();
  const HostCalls& calls = session.calls();
  EXPECT_EQ(calls.getFloat(session.instance(), 0), 7.f);
  // Mode set to "Gamma", element 2, reads back as 2.
  EXPECT_EQ(calls.getFloat(session.instance(), 1), 2.f);  // by value or by index: the same
  EXPECT_EQ(calls.getText(session.instance(), 4), "hi");
  // "off" reaches the plugin as 0.
  EXPECT_EQ(calls.getFloat(session.instance(), 3), 0.f);
  session.finish();
  EXPECT_TRUE(session.result().clean()) << test::describeProblems(session.result());
}

TEST_P(ClearPluginHost, EventsAreReleasedOnlyByHostsThatReleaseThem) {
  SessionOptions options = test::smallSession(kClearPlugin, GetParam());
  options.changes = {{1, {"Trigger", "1"}}};
  Session session(options);
  ASSERT_TRUE(session.load() && session.scan() && session.start()) << session.result().error;
  session.renderFrames();
  // Trigger is set to 1 at frame 1. A profile that releases events should find parameter 2 back at
  // 0, while any other profile leaves it at 1.
  const float expected = session.profile().releaseEvents ? 0.f : 1.f;
  EXPECT_EQ(session.calls().getFloat(session.instance(), 2), expected);
}

TEST_P(ClearPluginHost, ARefusedSetFailsTheRun) {
  SessionOptions options = test::smallSession(kClearPlugin, GetParam());
  // A "nan" value for Level is expected to be refused. The run fails with exit code 1 and one
  // refusal that mentions "Level=nan".
  options.changes = {{1, {"Level", "nan"}}};
  Session session(options);
  EXPECT_FALSE(session.run());
  ASSERT_EQ(session.result().refusals.size(), 1u);
  EXPECT_NE(session.result().refusals[0].find("Level=nan"), std::string::npos);
  EXPECT_EQ(session.result().exitCode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ClearPluginHost, ::testing::Values("conformant", "mixer"));

// One bad run: the plugin, profile and changes to try, plus the failure kind and exit code
// expected.
struct BadRun {
  const char* what;
  std::string plugin;
  std::string profile;
  std::vector<ScheduledChange> changes;
  SessionFailure failure;
  int exitCode;
};

// In these rows, load failures exit with 1 and usage errors with 2.
TEST(HostBadInput, StopsWithAReasonAndTheRightExitCode) {
  const BadRun runs[] = {
      {"missing library", "/nonexistent/plugin.so", "conformant", {}, SessionFailure::Load, 1},
      {"not a plugin", "libm.so.6", "conformant", {}, SessionFailure::Load, 1},
      {"unknown profile", kClearPlugin, "resolute", {}, SessionFailure::Usage, 2},
      {"unknown parameter", kClearPlugin, "mixer", {{0, {"Nope", "1"}}}, SessionFailure::Usage, 2},
      {"unknown element",
       kClearPlugin,
       "conformant",
       {{0, {"Mode", "Delta"}}},
       SessionFailure::Usage,
       2},
  };
  for (const BadRun& run : runs) {
    // The profile passed here is overwritten on the next line by run.profile.
    SessionOptions options = test::smallSession(run.plugin, "conformant");
    options.profile = run.profile;
    options.changes = run.changes;
    Session session(options);
    EXPECT_FALSE(session.run()) << run.what;
    EXPECT_EQ(session.result().failure, run.failure) << run.what;
    EXPECT_FALSE(session.result().error.empty()) << run.what;
    EXPECT_EQ(session.result().exitCode(), run.exitCode) << run.what;
  }
}

}  // namespace
}  // namespace vexo::tools
