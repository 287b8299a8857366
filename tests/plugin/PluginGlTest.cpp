// Instances of the built plugin library in a real GL context, driven through plugMain.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EglContext.h"
#include "PluginLoader.h"

namespace vexo::test {
namespace {

// This is the size of the offscreen context. create() also uses it as each instance's default
// viewport.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The host state a frame must hand back, a few pieces set away from their defaults.
struct HostState {
  GLboolean blend, scissor, depth, cull;
  GLint blendSrc, blendDst, scissorBox[4], viewport[4], program, activeTexture;
  GLfloat clearColour[4];
  GLboolean colourMask[4];

  // The pieces are captured through glIsEnabled and glGet, so the state before and after a frame
  // can be compared field by field.
  static HostState read() {
    HostState s{};
    s.blend = glIsEnabled(GL_BLEND);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
    return s;
  }
};

// Every piece is checked with its own EXPECT, so one run reports all the state a frame failed to
// restore.
void expectSame(const HostState& a, const HostState& b) {
  EXPECT_EQ(a.blend, b.blend);
  EXPECT_EQ(a.scissor, b.scissor);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_EQ(a.cull, b.cull);
  EXPECT_EQ(a.blendSrc, b.blendSrc);
  EXPECT_EQ(a.blendDst, b.blendDst);
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.activeTexture, b.activeTexture);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.scissorBox[i], b.scissorBox[i]);
    EXPECT_EQ(a.viewport[i], b.viewport[i]);
    EXPECT_EQ(a.clearColour[i], b.clearColour[i]);
    EXPECT_EQ(a.colourMask[i], b.colourMask[i]);
  }
}

// All tests share one GL context, created once per suite. If creation fails, context_ becomes
// null, and each test's SetUp stops with "no GL context" instead of using it. Each test gets its
// own PluginLoader.
class SlidesInstance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = std::make_unique<tools::EglContext>();
    if (!context_->create(kWidth, kHeight)) context_.reset();
  }
  static void TearDownTestSuite() { context_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(context_) << "no GL context";
    ASSERT_TRUE(plugin_.ok()) << plugin_.error();
    // Every test starts bound to the context's framebuffer with the full viewport, because some
    // tests change the viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    glViewport(0, 0, kWidth, kHeight);
  }

  void* create(uint32_t width = kWidth, uint32_t height = kHeight) {
    ffgl::Viewport viewport{0, 0, width, height};
    ffgl::Mixed result = plugin_.call(ffgl::kInstantiateGL, &viewport);
    EXPECT_NE(result.ui, ffgl::kFail);
    // A kFail result is recorded as a test failure and returned as nullptr, so the caller's
    // ASSERT_NE stops the test.
    return result.ui == ffgl::kFail ? nullptr : result.ptr;
  }

  uint32_t process(void* instance) {
    // The context's framebuffer is passed as the host's output, with zero input textures.
    ffgl::ProcessOpenGLStruct gl{0, nullptr, context_->framebuffer()};
    return plugin_.call(ffgl::kProcessOpenGL, &gl, instance).ui;
  }

  static void fillRed() {
    // Opaque red is a value a cleared output cannot hold, so any pixel the frame left alone is
    // detectable.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Nothing of the host's red is left: the output was cleared everywhere, and the corners,
  // outside the centred status card an instance without a file draws, are transparent.
  static bool clearedEverywhere() {
    const std::vector<uint8_t> rgba = context_->readPixels();
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      if (rgba[i] == 255 && rgba[i + 1] == 0 && rgba[i + 2] == 0 && rgba[i + 3] == 255)
        return false;
    const size_t w = static_cast<size_t>(context_->width()), h = static_cast<size_t>(context_->height());
    // These indices are the four corner pixels. For the 64x48 context they are 0, 63, 3008 and
    // 3071, and each is multiplied by 4 to reach its RGBA bytes.
    for (size_t corner : {size_t{0}, w - 1, (h - 1) * w, h * w - 1})
      for (size_t c = 0; c < 4; ++c)
        if (rgba[corner * 4 + c] != 0) return false;
    return true;
  }

  static std::unique_ptr<tools::EglContext> context_;
  PluginLoader plugin_;
};

std::unique_ptr<tools::EglContext> SlidesInstance::context_;

TEST_F(SlidesInstance, CreatedWithDefaultsInOwnUnits) {
  void* instance = create();
  ASSERT_NE(instance, nullptr);
  // Host indices are used raw here. Seconds at 14 reads 5, and the File text at 0 starts empty.
  EXPECT_EQ(PluginLoader::asFloat(plugin_.call(ffgl::kGetParameter, 14u, instance)), 5.0f);
  EXPECT_EQ(PluginLoader::asFloat(plugin_.call(ffgl::kGetParameter, 19u, instance)), 1.0f);
  EXPECT_EQ(PluginLoader::asFloat(plugin_.call(ffgl::kGetParameter, 28u, instance)), 2.0f);
  EXPECT_STREQ(PluginLoader::asText(plugin_.call(ffgl::kGetParameter, 0u, instance)), "");
  EXPECT_STREQ(PluginLoader::asText(plugin_.call(ffgl::kGetParameterDisplay, 14u, instance)),
               "5.0 s");

  ffgl::SetParameterStruct transition{9, {}};
  float sent = 1.6f;
  // The parameter value travels as a 32-bit word, so the float's bits are copied into value.ui.
  // The Transition value 1.6 then reads back as 2.
  std::memcpy(&transition.value.ui, &sent, sizeof sent);
  EXPECT_EQ(plugin_.call(ffgl::kSetParameter, &transition, instance).ui, ffgl::kSuccess);
  EXPECT_EQ(PluginLoader::asFloat(plugin_.call(ffgl::kGetParameter, 9u, instance)), 2.0f);

  const char* path = "/nowhere/pic.jpg";
  ffgl::SetParameterStruct file{0, {}};
  file.value.ptr = const_cast<char*>(path);
  EXPECT_EQ(plugin_.call(ffgl::kSetParameter, &file, instance).ui, ffgl::kSuccess);
  EXPECT_STREQ(PluginLoader::asText(plugin_.call(ffgl::kGetParameter, 0u, instance)), path);
  EXPECT_EQ(plugin_.call(ffgl::kDeinstantiateGL, 0u, instance).ui, ffgl::kSuccess);
}

TEST_F(SlidesInstance, FrameClearsToTransparentAndRestoresHostState) {
  void* instance = create();
  ASSERT_NE(instance, nullptr);
  fillRed();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glScissor(4, 4, 8, 8);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  // The host state is set away from its defaults before the snapshot. Three frames in a row must
  // leave every captured piece unchanged.
  const HostState before = HostState::read();

  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(process(instance), ffgl::kSuccess);
  expectSame(HostState::read(), before);

  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  EXPECT_TRUE(clearedEverywhere());  // the whole output, not only the host's scissor box
  EXPECT_EQ(plugin_.call(ffgl::kDeinstantiateGL, 0u, instance).ui, ffgl::kSuccess);
}

TEST_F(SlidesInstance, ZeroSizedViewportStillClears) {
  void* instance = create();
  ASSERT_NE(instance, nullptr);
  fillRed();
  // A zero-sized host viewport gives the frame nothing to draw into, yet the whole output must
  // still be cleared.
  glViewport(0, 0, 0, 0);
  EXPECT_EQ(process(instance), ffgl::kSuccess);
  glViewport(0, 0, kWidth, kHeight);
  EXPECT_TRUE(clearedEverywhere());
  EXPECT_EQ(plugin_.call(ffgl::kDeinstantiateGL, 0u, instance).ui, ffgl::kSuccess);
}

TEST_F(SlidesInstance, ManyInstancesComeAndGo) {
  const auto* info = static_cast<const ffgl::PluginInfo*>(plugin_.call(ffgl::kGetInfo, 0u).ptr);
  ASSERT_NE(info, nullptr);
  void* kept = create();
  ASSERT_NE(kept, nullptr);
  // Twenty instances of different sizes are each resized and processed next to one long-lived
  // instance, then destroyed. A destroyed handle must be refused afterwards.
  for (int i = 0; i < 20; ++i) {
    void* instance = create(320 + i, 200);
    ASSERT_NE(instance, nullptr);
    ffgl::Viewport resized{0, 0, 640, 400};
    EXPECT_EQ(plugin_.call(ffgl::kResize, &resized, instance).ui, ffgl::kSuccess);
    EXPECT_EQ(process(instance), ffgl::kSuccess);
    EXPECT_EQ(process(kept), ffgl::kSuccess);
    EXPECT_EQ(plugin_.call(ffgl::kDeinstantiateGL, 0u, instance).ui, ffgl::kSuccess);
    EXPECT_EQ(process(instance), ffgl::kFail);  // a dead id is refused, not used
  }
  EXPECT_EQ(plugin_.call(ffgl::kDeinstantiateGL, 0u, kept).ui, ffgl::kSuccess);
  // The info pointer stays the same across calls, even after every instance has gone.
  EXPECT_EQ(static_cast<const ffgl::PluginInfo*>(plugin_.call(ffgl::kGetInfo, 0u).ptr), info);
  EXPECT_EQ(std::string(info->uniqueId, 4), "KPLV");
  EXPECT_EQ(plugin_.call(ffgl::kGetNumParameters, 0u).ui, 37u);
}

}  // namespace
}  // namespace vexo::test
