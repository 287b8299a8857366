// The host's GL state check must notice a change to any single tracked value, name it, and
// tell the plugin's GL errors apart from one the host left pending itself.
#include "GlStateProbe.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>

#include "EglContext.h"

namespace vexo::tools {
namespace {

// Each test starts with a new 16 by 16 context.
class GlStateProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(context_.create(16, 16)) << context_.error(); }
  EglContext context_;
};

// Shaders are deleted once attached; GL keeps them alive while the program holds them.
GLuint makeProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint program = glCreateProgram();
  for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  return program;
}

// Only a name is generated; the caller's bind creates the object.
GLuint makeBuffer() {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  return buffer;
}

GLuint makeTexture() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  return texture;
}

struct ChangeCase {
  const char* expected;  // the one value the change must be reported under
  std::function<void()> change;
};

// Each change moves exactly one tracked value away from a fresh context's defaults. Each
// blend-function call differs from the default ONE, ZERO, ONE, ZERO in one factor only. The two
// framebuffer cases bind 0, so they report a change only if the context starts with another
// framebuffer bound.
const ChangeCase kChanges[] = {
    {"GL_CURRENT_PROGRAM", [] { glUseProgram(makeProgram()); }},
    {"GL_VERTEX_ARRAY_BINDING",
     [] {
       GLuint v = 0;
       glGenVertexArrays(1, &v);
       glBindVertexArray(v);
     }},
    {"GL_ARRAY_BUFFER_BINDING", [] { glBindBuffer(GL_ARRAY_BUFFER, makeBuffer()); }},
    {"GL_ACTIVE_TEXTURE", [] { glActiveTexture(GL_TEXTURE2); }},
    {"GL_PIXEL_UNPACK_BUFFER_BINDING", [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, makeBuffer()); }},
    {"GL_TEXTURE_BINDING_2D[unit 0]", [] { glBindTexture(GL_TEXTURE_2D, makeTexture()); }},
    {"GL_TEXTURE_BINDING_2D[unit 3]",
     [] {
       // The bind happens on unit 3, then unit 0 is made active again so GL_ACTIVE_TEXTURE is not
       // reported as a second change.
       glActiveTexture(GL_TEXTURE3);
       glBindTexture(GL_TEXTURE_2D, makeTexture());
       glActiveTexture(GL_TEXTURE0);
     }},
    {"GL_SAMPLER_BINDING[unit 1]",
     [] {
       GLuint sampler = 0;
       glGenSamplers(1, &sampler);
       glBindSampler(1, sampler);
     }},
    {"GL_BLEND", [] { glEnable(GL_BLEND); }},
    {"GL_SCISSOR_TEST", [] { glEnable(GL_SCISSOR_TEST); }},
    {"GL_DEPTH_TEST", [] { glEnable(GL_DEPTH_TEST); }},
    {"GL_CULL_FACE", [] { glEnable(GL_CULL_FACE); }},
    {"GL_BLEND_SRC_RGB", [] { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO); }},
    {"GL_BLEND_DST_RGB", [] { glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO); }},
    {"GL_BLEND_SRC_ALPHA", [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO); }},
    {"GL_BLEND_DST_ALPHA", [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE); }},
    {"GL_BLEND_EQUATION_RGB", [] { glBlendEquationSeparate(GL_MAX, GL_FUNC_ADD); }},
    {"GL_BLEND_EQUATION_ALPHA", [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); }},
    {"GL_UNPACK_ALIGNMENT", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }},
    {"GL_UNPACK_ROW_LENGTH", [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, 7); }},
    {"GL_UNPACK_SKIP_ROWS", [] { glPixelStorei(GL_UNPACK_SKIP_ROWS, 2); }},
    {"GL_UNPACK_SKIP_PIXELS", [] { glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3); }},
    {"GL_VIEWPORT", [] { glViewport(1, 2, 3, 4); }},
    {"GL_SCISSOR_BOX", [] { glScissor(1, 2, 3, 4); }},
    {"GL_COLOR_CLEAR_VALUE", [] { glClearColor(0.f, 0.f, 0.f, 0.5f); }},
    {"GL_COLOR_WRITEMASK", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }},
    {"GL_DRAW_FRAMEBUFFER_BINDING", [] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }},
    {"GL_READ_FRAMEBUFFER_BINDING", [] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }},
};

TEST_F(GlStateProbeTest, EachSingleChangeIsReportedUnderItsName) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.expected);
    // Recreating the context before each case stops earlier changes from showing up in this case's
    // diff.
    context_.destroy();
    ASSERT_TRUE(context_.create(16, 16)) << context_.error();  // a fresh default state
    const GlState before = readGlState();
    c.change();
    const std::vector<std::string> diff = diffGlState(before, readGlState());
    // Exactly one difference must be reported per change.
    ASSERT_EQ(diff.size(), 1u) << (diff.empty() ? "nothing reported" : diff[0]);
    // rfind with position 0 checks that the report starts with "NAME:".
    EXPECT_EQ(diff[0].rfind(std::string(c.expected) + ":", 0), 0u) << diff[0];
  }
}

TEST_F(GlStateProbeTest, ReadingTwiceChangesNothingEvenWithAnotherUnitActive) {
  // Leaving unit 2 active with a texture bound on unit 1 checks that reading restores the active
  // unit and raises no error.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, makeTexture());
  glActiveTexture(GL_TEXTURE2);
  const GlState first = readGlState();
  EXPECT_TRUE(diffGlState(first, readGlState()).empty());
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE2);
  EXPECT_TRUE(drainGlErrors().empty());
}

TEST_F(GlStateProbeTest, ReportsTheOldAndNewValue) {
  const GlState before = readGlState();
  glEnable(GL_BLEND);
  // Reports take the form "NAME: old -> new".
  EXPECT_EQ(diffGlState(before, readGlState()), std::vector<std::string>{"GL_BLEND: 0 -> 1"});
}

// The mixer profile leaves GL_INVALID_ENUM pending by enabling a capability that does not
// exist; the driver must really raise it for that profile to mean anything.
TEST_F(GlStateProbeTest, EnablingANonCapabilityLeavesInvalidEnumPending) {
  glEnable(0xFFFF);
  // Draining returns every pending error and clears them, so the second call finds none.
  EXPECT_EQ(drainGlErrors(), std::vector<unsigned>{GL_INVALID_ENUM});
  EXPECT_TRUE(drainGlErrors().empty());
}

// hostPending is the error the host left before the call (0 for none), errorsAfter is what was
// drained after it, and problems is the expected count.
struct ErrorCase {
  const char* what;
  unsigned hostPending;
  std::vector<unsigned> errorsAfter;
  size_t problems;
};

TEST(GlCallCheck, TellsThePluginsErrorsFromTheHostsPendingOne) {
  const ErrorCase cases[] = {
      {"no errors", 0, {}, 0},
      {"the plugin left an error", 0, {GL_INVALID_OPERATION}, 1},
      {"host error still pending", GL_INVALID_ENUM, {GL_INVALID_ENUM}, 0},
      {"host error drained by the plugin", GL_INVALID_ENUM, {}, 0},
      {"plugin error after the host's", GL_INVALID_ENUM, {GL_INVALID_ENUM, GL_INVALID_VALUE}, 1},
      {"the host's kind, twice", GL_INVALID_ENUM, {GL_INVALID_ENUM, GL_INVALID_ENUM}, 1},
      {"the host left none, the plugin the same kind", 0, {GL_INVALID_ENUM}, 1},
  };
  const GlState state = {{"GL_BLEND", {0}}};
  for (const ErrorCase& c : cases) {
    // Before and after states are identical, so only errors are judged. One error of the host's
    // pending kind is excused once, but a second of that kind, or any other error, counts.
    EXPECT_EQ(checkGlCall(state, state, c.errorsAfter, c.hostPending).size(), c.problems) << c.what;
  }
}

TEST(GlCallCheck, NamesTheErrorLeftBehind) {
  const GlState state = {{"GL_BLEND", {0}}};
  const auto problems = checkGlCall(state, state, {GL_INVALID_OPERATION}, 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("GL_INVALID_OPERATION"), std::string::npos);
}

}  // namespace
}  // namespace vexo::tools
