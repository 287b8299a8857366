// A Player's frames in a real GL context, built directly (not through the plugin library) so
// the process-wide output size it records can be read.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "EglContext.h"
#include "plugin/Player.h"
#include "plugin/ProductConfig.h"
#include "render/OutputSize.h"
#include "util/Clock.h"

namespace vexo {
namespace {

// Frames 1/60 s apart, whatever the machine's speed: "resumed after a pause" depends on it.
double gNow = 100.0;
double testClock() { return gNow += 1.0 / 60.0; }

struct TestClock {
  TestClock() { setClockSourceForTesting(testClock); }
  ~TestClock() { setClockSourceForTesting(nullptr); }
};

TEST(PlayerFrames, RecordTheSizeTheyDrawAt) {
  TestClock clock;
  tools::EglContext context;
  ASSERT_TRUE(context.create(64, 48)) << context.error();
  const ffgl::ProcessOpenGLStruct gl{0, nullptr, context.framebuffer()};
  auto expectRecorded = [](int width, int height) {
    EXPECT_EQ(lastOutputSize().width, width);
    EXPECT_EQ(lastOutputSize().height, height);
  };

  {
    // Neither the viewport nor InitGL gave a size: the frame only clears.
    Player player(kSlidesProductConfig);
    const ffgl::Viewport none{0, 0, 0, 0};
    ASSERT_EQ(player.InitGL(&none), ffgl::kSuccess);
    glViewport(0, 0, 0, 0);
    EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
    expectRecorded(1920, 1080);
    player.DeInitGL();
  }

  Player player(kSlidesProductConfig);
  const ffgl::Viewport initial{0, 0, 640, 360};
  ASSERT_EQ(player.InitGL(&initial), ffgl::kSuccess);
  expectRecorded(640, 360);

  glViewport(0, 0, 64, 48);
  EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
  expectRecorded(64, 48);

  // A zero-sized viewport falls back on the size the host gave last, here by a resize.
  ASSERT_EQ(player.Resize(ffgl::Viewport{0, 0, 1280, 720}), ffgl::kSuccess);
  glViewport(0, 0, 0, 0);
  EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
  expectRecorded(1280, 720);

  // Another instance records its own size; this one records again only on a change of its
  // size or after a pause.
  recordOutputSize(800, 600);
  EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
  expectRecorded(800, 600);
  glViewport(0, 0, 64, 48);
  EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
  expectRecorded(64, 48);
  recordOutputSize(800, 600);
  gNow += 0.5;
  EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
  expectRecorded(64, 48);
  EXPECT_EQ(player.DeInitGL(), ffgl::kSuccess);
}

}  // namespace
}  // namespace vexo
