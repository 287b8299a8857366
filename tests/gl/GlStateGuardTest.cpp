// The host must find its context exactly as it left it after everything the plugin does.
#include "gl/GlStateGuard.h"

#include <stdexcept>

#include "GlTestSupport.h"
#include "gl/ShaderBuild.h"
#include "render/Programs.h"
#include "render/ShaderSources.h"

namespace vexo {
namespace {

using Suite = test::GlSuite<32, 16>;

// What an untidy host leaves behind; every value differs from GL's defaults and from what
// the plugin sets.
struct HostState {
  // Zero until create fills them in; destroy deletes each of these objects.
  GLuint program = 0, vertexArray = 0, arrayBuffer = 0, unpackBuffer = 0, readFramebuffer = 0;
  GLuint textures[4] = {0, 0, 0, 0};  // units 0..3; unit 1 keeps nothing bound
  GLuint sampler = 0;                 // mipmap filtering, on units 0 and 1

  // Binds the test's draw framebuffer and sets blend, scissor, unpack, viewport, clear and mask
  // state to distinctive values, so that a guard that fails to restore any of them shows up in
  // expectHostState.
  void create(GLuint drawFramebuffer) {
    program = buildProgram(kSharedVertexSource, kRectFragmentSource, "host");
    glUseProgram(program);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &arrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
    glGenBuffers(1, &unpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
    glGenTextures(4, textures);
    // Unit 1 is skipped on purpose. drawSomething binds the atlas there, so the guard must put
    // that unit back to texture 0.
    for (int unit : {0, 2, 3}) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Leaves unit 2 active, which is what expectHostState expects. The sampler calls below name
    // their units directly, so they do not depend on which unit is active.
    glActiveTexture(GL_TEXTURE2);
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Samplers go on units 0 and 1 only, so units 2 and 3 are expected to read back sampler 0.
    glBindSampler(0, sampler);
    glBindSampler(1, sampler);
    glEnable(GL_BLEND);
    // Four different factors and two different equations let each separately queried value catch a
    // swapped or merged restore.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_DST_ALPHA);
    glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // Alignment 2 and nonzero row length and skips differ from the values 4, 0, 0, 0 that destroy
    // resets them to.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 17);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
    // An offset, small viewport that the plugin's full-target viewport would visibly overwrite.
    glViewport(3, 4, 20, 10);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    // Alternating channels catch a restore that writes one flag to all four.
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    // A read framebuffer different from the draw one, so a swap would show.
    readFramebuffer = 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  }

  // Unbinds each object before deleting it and returns the changed state to GL defaults, so later
  // tests sharing the context start clean.
  void destroy() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glDeleteProgram(program);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &arrayBuffer);
    glDeleteBuffers(1, &unpackBuffer);
    glDeleteTextures(4, textures);
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glDeleteSamplers(1, &sampler);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
};

GLint integer(GLenum name) {
  // Starting at -1 means a query that writes nothing cannot pass as a zero binding.
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// Reads every value back with its own query; independent of the guard's snapshot code.
void expectHostState(const HostState& host, GLuint drawFramebuffer) {
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(host.program));
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), GLint(host.vertexArray));
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), GLint(host.arrayBuffer));
  EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), GLint(host.unpackBuffer));
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
  for (int unit = 0; unit < 4; ++unit) {
    // Bindings are per unit, so each unit has to be made active before its texture and sampler can
    // be queried.
    glActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), unit == 1 ? 0 : GLint(host.textures[unit]))
        << "unit " << unit;
    EXPECT_EQ(integer(GL_SAMPLER_BINDING), unit < 2 ? GLint(host.sampler) : 0) << "unit " << unit;
  }
  // Puts unit 2 back so the check leaves the active unit as the host set it, and later checks in
  // the same test still hold.
  glActiveTexture(GL_TEXTURE2);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_COLOR);
  EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_ZERO);
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_DST_ALPHA);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_MAX);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 2);
  EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 17);
  EXPECT_EQ(integer(GL_UNPACK_SKIP_ROWS), 3);
  EXPECT_EQ(integer(GL_UNPACK_SKIP_PIXELS), 5);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[1], 4);
  EXPECT_EQ(viewport[2], 20);
  EXPECT_EQ(viewport[3], 10);
  GLint scissor[4];
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  EXPECT_EQ(scissor[0], 1);
  EXPECT_EQ(scissor[1], 2);
  EXPECT_EQ(scissor[2], 3);
  EXPECT_EQ(scissor[3], 4);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.1f);
  EXPECT_FLOAT_EQ(clear[1], 0.2f);
  EXPECT_FLOAT_EQ(clear[2], 0.3f);
  EXPECT_FLOAT_EQ(clear[3], 0.4f);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0]);
  EXPECT_FALSE(mask[1]);
  EXPECT_TRUE(mask[2]);
  EXPECT_FALSE(mask[3]);
  // Not the guard's: the warm-up puts these back itself.
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), GLint(drawFramebuffer));
  EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), GLint(host.readFramebuffer));
  // Also catches any error raised by the guarded work or by these queries.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A frame's worth of the plugin's GL work with state that differs from the host's.
void drawSomething(GpuPrograms& programs) {
  // Changes most of what the host set: viewport, scissor, sampler bindings, unpack buffer,
  // enables, write mask, blending, clear color and program.
  glViewport(0, 0, Suite::kWidth, Suite::kHeight);
  glScissor(0, 0, Suite::kWidth, Suite::kHeight);
  bindDefaultSamplers();
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(programs.rect);
  glUniform4fv(programs.rectU.p, 4, kFullOutputQuad);
  glUniform2fv(programs.rectU.uv, 4, kUnitUV);
  glUniform4f(programs.rectU.color, 0.f, 0.f, 0.5f, 0.5f);
  glUniform2f(programs.rectU.size, 32.f, 16.f);
  programs.drawQuad();
  // Ends with the atlas bound on unit 1 and unit 3 active, both different from the host's state.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, programs.text.atlasTexture);
  glActiveTexture(GL_TEXTURE3);
  TextStyle style;
  style.size = 12.f;
  drawText(programs.text, "Ok", 2.f, 12.f, style, Suite::kWidth, Suite::kHeight);
}

// Each phase runs in its own scope, so the guard restores state when it is destroyed at the
// closing brace, and the host state is checked after each phase.
TEST_F(Suite, InitDrawWarmUpAndReleaseHandTheHostItsStateBack) {
  HostState host;
  host.create(framebuffer());
  GpuPrograms programs;
  {
    // Constructed before the work, so its snapshot holds the host's values rather than the
    // plugin's.
    GlStateGuard guard;
    ASSERT_TRUE(programs.init());
  }
  expectHostState(host, framebuffer());
  {
    GlStateGuard guard;
    programs.warmUpPipeline();
  }
  expectHostState(host, framebuffer());
  {
    GlStateGuard guard;
    drawSomething(programs);
  }
  expectHostState(host, framebuffer());
  {
    GlStateGuard guard;
    programs.release();
  }
  expectHostState(host, framebuffer());
  host.destroy();
}

// Stack unwinding runs the guard's destructor, so the restore has to happen there and not in a
// call the exception would skip.
TEST_F(Suite, AnExceptionInsideTheGuardStillRestores) {
  HostState host;
  host.create(framebuffer());
  GpuPrograms programs;
  {
    GlStateGuard guard;
    ASSERT_TRUE(programs.init());
  }
  try {
    GlStateGuard guard;
    drawSomething(programs);
    // Thrown only after drawSomething has changed the state, so an unwind that skipped the restore
    // would fail the checks below.
    throw std::runtime_error("mid-frame failure");
  } catch (const std::runtime_error&) {
  }
  // Checked outside the try block, after the guard has already been destroyed.
  expectHostState(host, framebuffer());
  {
    GlStateGuard guard;
    // Release still runs under a guard so the shared context is tidy before host.destroy.
    programs.release();
  }
  host.destroy();
}

}  // namespace
}  // namespace vexo
