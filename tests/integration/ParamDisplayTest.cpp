// What the host shows of a parameter: the --show options and the names of event flags.
#include "ParamDisplay.h"

#include <gtest/gtest.h>

#include "HostOptions.h"
#include "HostProfile.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

TEST(ParamDisplay, ShowOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> shown;
    std::set<int> frames;
  };
  const Case cases[] = {
      {{"p.so"}, true, {}, {}},
      {{"p.so", "--show", "Slide"}, true, {"Slide"}, {}},
      {{"p.so", "--show", "Slide", "--show", "Zoom", "--show-at", "0,30,59"},
       true, {"Slide", "Zoom"}, {0, 30, 59}},
      {{"p.so", "--show"}, false, {}, {}},
      {{"p.so", "--show-at", "x"}, false, {}, {}},
      {{"p.so", "--show-at", "-1"}, false, {}, {}},
  };
  for (const Case& c : cases) {
    HostOptions options;
    std::string error;
    const bool ok = parseHostOptions(c.args, options, error);
    EXPECT_EQ(ok, c.ok) << c.args.back() << ": " << error;
    if (!ok) continue;
    EXPECT_EQ(options.session.showParams, c.shown);
    EXPECT_EQ(options.session.showFrames, c.frames);
  }
  EXPECT_NE(hostUsage().find("--show NAME"), std::string::npos);
}

// The host's own GL state around the plugin: unpack buffer, samplers, viewport offset.
TEST(HostOptions, HostGlState) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool unpackBuffer, mipmapSamplers;
    int x, y;
  };
  const Case cases[] = {
      {{"p.so"}, true, false, false, 0, 0},
      {{"p.so", "--unpack-buffer", "--mipmap-sampler"}, true, true, true, 0, 0},
      {{"p.so", "--viewport-offset", "24,16"}, true, false, false, 24, 16},
      {{"p.so", "--viewport-offset", "0,7"}, true, false, false, 0, 7},
      {{"p.so", "--viewport-offset", "0,0"}, false, false, false, 0, 0},
      {{"p.so", "--viewport-offset", "24"}, false, false, false, 0, 0},
      {{"p.so", "--viewport-offset", "-1,4"}, false, false, false, 0, 0},
      {{"p.so", "--viewport-offset", "5000,4"}, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    HostOptions options;
    std::string error;
    const bool ok = parseHostOptions(c.args, options, error);
    EXPECT_EQ(ok, c.ok) << c.args.back() << ": " << error;
    if (!ok) continue;
    EXPECT_EQ(options.session.unpackBuffer, c.unpackBuffer) << c.args.back();
    EXPECT_EQ(options.session.mipmapSamplers, c.mipmapSamplers) << c.args.back();
    EXPECT_EQ(options.session.viewportX, c.x) << c.args.back();
    EXPECT_EQ(options.session.viewportY, c.y) << c.args.back();
  }
  const HostProfile* mixer = findHostProfile("mixer");
  ASSERT_NE(mixer, nullptr);
  EXPECT_TRUE(mixer->unpackBuffer && mixer->mipmapSamplers);
  EXPECT_GT(mixer->viewportX, 0);
  EXPECT_GT(mixer->viewportY, 0);
}

TEST(ParamDisplay, EventFlagNames) {
  EXPECT_EQ(eventFlagNames(0), "none");
  EXPECT_EQ(eventFlagNames(ffgl::kEventValue), "value");
  EXPECT_EQ(eventFlagNames(ffgl::kEventValue | ffgl::kEventDisplayName), "display name+value");
  EXPECT_EQ(eventFlagNames(ffgl::kEventVisibility | ffgl::kEventElements),
            "visibility+elements");
}

TEST(ParamDisplay, FindsParametersByName) {
  std::vector<ParamInfo> params(2);
  params[0].index = 0;
  params[0].name = "File";
  params[1].index = 1;
  params[1].name = "Slide";
  EXPECT_EQ(findParam(params, "Slide"), 1);
  EXPECT_EQ(findParam(params, "File"), 0);
  EXPECT_EQ(findParam(params, "slide"), -1);
}

}  // namespace
}  // namespace vexo::tools
