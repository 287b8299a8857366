// What the host shows of a parameter: the --show options and the names of event flags.
#include "ParamDisplay.h"

#include <gtest/gtest.h>

#include "HostOptions.h"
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
