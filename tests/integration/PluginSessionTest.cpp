// The real plugin library in the project's host, in the platform's own GL context (EGL on
// Linux, WGL on Windows, where this test runs under Wine): the identity and parameter table
// the host reads, and frames drawn with and without a chosen picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Session.h"
#include "TempDir.h"
#include "ffgl/FfglAbi.h"
#include "stb_image_write.h"

namespace vexo::tools {
namespace {

const std::string kSlidesPlugin = VEXO_SLIDES_PLUGIN_PATH;

SessionOptions shortSession(int frames, double fps) {
  SessionOptions o;
  o.pluginPath = kSlidesPlugin;
  o.profile = "conformant";
  o.width = 64;
  o.height = 48;
  o.frames = frames;
  o.fps = fps;
  o.outDir.clear();
  o.keepCaptures = true;
  o.pngFrames = {frames - 1};
  return o;
}

const uint8_t* pixel(const FrameCapture& c, int x, int y) {
  return c.rgba.data() + (static_cast<size_t>(y) * c.width + x) * 4;
}

TEST(PluginSession, IdentityAndParameterTable) {
  Session session(shortSession(1, 0));
  ASSERT_TRUE(session.load() && session.scan()) << session.result().error;
  const PluginIdentity& id = session.result().identity;
  EXPECT_EQ(id.uniqueId, "KPLV");
  EXPECT_EQ(id.name, "Vexo Slides");
  EXPECT_EQ(id.type, ffgl::kPluginTypeSource);
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 3u);
  EXPECT_EQ(id.versionMajor, 1u);
  EXPECT_EQ(id.versionMinor, 0u);
  EXPECT_EQ(id.thumbnailWidth, 160u);
  EXPECT_EQ(id.thumbnailHeight, 120u);

  const std::vector<ParamInfo>& params = session.result().params;
  ASSERT_EQ(params.size(), 37u);
  EXPECT_EQ(params[0].name, "File");
  EXPECT_EQ(params[0].type, ffgl::kTypeFile);
  EXPECT_EQ(params[0].extensions,
            (std::vector<std::string>{"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tga", "psd", "webp", "heic", "heif", "hif", "avif"}));
  EXPECT_EQ(params[3].name, "Slide");
  EXPECT_EQ(params[6].name, "Order");
  ASSERT_EQ(params[6].elements.size(), 4u);
  EXPECT_EQ(params[6].elements[3].name, "Shuffle");
  EXPECT_EQ(params[9].name, "Transition");
  EXPECT_EQ(params[14].name, "Seconds");
  EXPECT_FLOAT_EQ(params[14].defaultValue, 5.f);
  EXPECT_EQ(params[36].name, "Quality");
}

// With no picture chosen every frame covers the whole output and the corners are
// transparent black; the host finds its GL state as it left it.
TEST(PluginSession, FramesWithoutAPicture) {
  Session session(shortSession(3, 0));
  EXPECT_TRUE(session.run()) << session.result().error;
  const SessionResult& r = session.result();
  EXPECT_TRUE(r.clean()) << (r.stateProblems.empty() ? "" : r.stateProblems[0].problem)
                         << (r.refusals.empty() ? "" : r.refusals[0]);
  EXPECT_EQ(r.framesRendered, 3);
  ASSERT_EQ(r.captures.size(), 1u);
  const FrameCapture& c = r.captures[0];
  ASSERT_EQ(c.rgba.size(), size_t(64) * 48 * 4);
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}}) {
    const uint8_t* p = pixel(c, x, y);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0) << x << "," << y;
  }
}

// A red picture chosen through "File" (a UTF-8 path with a non-ASCII folder name) shows up
// in the frames once the loader has read it.
TEST(PluginSession, AChosenPictureIsDrawn) {
  test::TempDir dir;
  const std::string folder = dir.makeFolder("Bilder-\xC3\xA9");
  std::vector<uint8_t> red(32 * 24 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
  }
  const std::string picture = folder + "/red.png";
  ASSERT_NE(stbi_write_png(picture.c_str(), 32, 24, 4, red.data(), 32 * 4), 0);

  SessionOptions o = shortSession(90, 30);
  o.changes.push_back({0, ParamAssignment{"File", picture}});
  Session session(o);
  EXPECT_TRUE(session.run()) << session.result().error;
  ASSERT_EQ(session.result().captures.size(), 1u);
  const FrameCapture& c = session.result().captures[0];
  ASSERT_EQ(c.rgba.size(), size_t(64) * 48 * 4);
  const uint8_t* centre = pixel(c, 32, 24);
  EXPECT_GT(centre[0], 200) << "centre " << int(centre[0]) << "," << int(centre[1]) << ","
                            << int(centre[2]) << "," << int(centre[3]);
  EXPECT_LT(centre[1], 60);
  EXPECT_LT(centre[2], 60);
  EXPECT_GT(centre[3], 200);
}

}  // namespace
}  // namespace vexo::tools
