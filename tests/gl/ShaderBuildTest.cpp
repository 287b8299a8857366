/*
 * Tests buildProgram and compileShader on a 4 x 4 context. A working pair must put aPos at
 * location 0 and aUV at location 1, and must leave its shaders flagged for deletion so they go
 * with the program. Each failing compile or link must return 0, leave no shader or program behind,
 * and write one host log line per failing stage. Fake info-log functions are swapped into GLEW's
 * entry-point variable to show what an empty or an overlong driver log turns into. Each test opens
 * its LogCapture before building, so it counts only its own lines.
 */
#include "gl/ShaderBuild.h"

#include <cstring>

#include "GlTestSupport.h"

namespace vexo {
namespace {

using Suite = test::GlSuite<4, 4>;

// aUV is declared before aPos, the reverse of the locations the first test expects.
const char* const kVertex = R"(#version 410 core
in vec2 aUV;
in vec2 aPos;
out vec2 vUV;
void main() { vUV = aUV; gl_Position = vec4(aPos, 0.0, 1.0); }
)";
const char* const kFragment = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
void main() { fragColor = vec4(vUV, 0.0, 1.0); }
)";
// Each broken stage uses an undeclared name found only in that stage, so a log line shows which
// stage it came from.
const char* const kBrokenVertex = R"(#version 410 core
void main() { gl_Position = vertexOnlyTypo; }
)";
const char* const kBrokenFragment = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = fragmentOnlyTypo; }
)";
// Compiles, but its input does not match the vertex stage's output type.
const char* const kMismatchedFragment = R"(#version 410 core
in vec3 vUV;
out vec4 fragColor;
void main() { fragColor = vec4(vUV, 1.0); }
)";

// If the text is shorter than the prefix, the compared part is shorter and the result is non-zero,
// so this returns false.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(Suite, BindsBothAttributesWhateverTheDeclarationOrder) {
  test::LogCapture log;
  const GLuint program = buildProgram(kVertex, kFragment, "ok");
  ASSERT_NE(program, 0u);
  EXPECT_EQ(glGetAttribLocation(program, "aPos"), 0);
  EXPECT_EQ(glGetAttribLocation(program, "aUV"), 1);
  EXPECT_TRUE(log.captured().empty());
  // The shaders are already flagged for deletion and go with the program.
  const test::LiveObjects live = test::liveObjects();
  // Exactly two shaders among ids 1..256 means the program still holds its pair; their delete flag
  // means deleting the program frees them, as the last check shows.
  ASSERT_EQ(live.shaders.size(), 2u);
  for (GLuint shader : live.shaders) {
    GLint flagged = GL_FALSE;
    glGetShaderiv(shader, GL_DELETE_STATUS, &flagged);
    EXPECT_EQ(flagged, GL_TRUE);
  }
  glDeleteProgram(program);
  EXPECT_TRUE(test::liveObjects().shaders.empty());
}

struct FailureCase {
  const char* what;
  const char* vertex;
  const char* fragment;
  // The number of prefixes is the exact number of lines expected.
  std::vector<std::string> prefixes;  // expected lines, in order
  // Indexed alongside prefixes, so it needs the same length; find("") matches at 0 in any line.
  std::vector<std::string> mentions;  // a word each line must contain ("" = any)
};

class BuildFailure : public Suite, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BuildFailure, LogsOnceAPerStageAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  test::LogCapture log;
  const test::LiveObjects before = test::liveObjects();
  EXPECT_EQ(buildProgram(c.vertex, c.fragment, "page"), 0u);
  EXPECT_TRUE(test::liveObjects() == before) << "a shader or program was left behind";
  // Asserted before the loop so that indexing captured() by i stays in range.
  ASSERT_EQ(log.captured().size(), c.prefixes.size());
  for (size_t i = 0; i < c.prefixes.size(); ++i) {
    const std::string& line = log.captured()[i];
    EXPECT_TRUE(startsWith(line, c.prefixes[i])) << line;
    EXPECT_NE(line.find(c.mentions[i]), std::string::npos) << line;
    EXPECT_GT(line.size(), c.prefixes[i].size()) << "Mesa always explains a failure";
  }
}

// Each case's test name comes from `what`, so these must stay unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFailure,
    ::testing::Values(
        FailureCase{"fragment", kVertex, kBrokenFragment, {"Vexo shader error (page): "},
                    {"fragmentOnlyTypo"}},
        FailureCase{"vertex", kBrokenVertex, kFragment, {"Vexo shader error (page): "},
                    {"vertexOnlyTypo"}},
        FailureCase{"both",
                    kBrokenVertex,
                    kBrokenFragment,
                    {"Vexo shader error (page): ", "Vexo shader error (page): "},
                    {"vertexOnlyTypo", "fragmentOnlyTypo"}},
        FailureCase{"link", kVertex, kMismatchedFragment, {"Vexo link error (page): "}, {""}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.what; });

// Drivers differ in what they say; these stand in for glGetShaderInfoLog through GLEW's
// entry-point variable to show what reaches the host log.
void GLAPIENTRY emptyInfoLog(GLuint, GLsizei bufSize, GLsizei* length, GLchar* log) {
  // Reports zero length and writes a terminator only when there is room; the test expects the line
  // to end right after the colon.
  if (length) *length = 0;
  if (bufSize > 0) log[0] = '\0';
}

void GLAPIENTRY endlessInfoLog(GLuint, GLsizei bufSize, GLsizei* length, GLchar* log) {
  // Fills all but the last byte of whatever buffer it is given. With a buffer of
  // kInfoLogBufferSize, the line holds kInfoLogBufferSize - 1 'x' characters.
  const GLsizei n = bufSize > 0 ? bufSize - 1 : 0;
  std::memset(log, 'x', static_cast<size_t>(n));
  if (bufSize > 0) log[n] = '\0';
  if (length) *length = n;
}

class FakeShaderInfoLog {
 public:
  // Keeps the current pointer and puts it back on destruction, so tests that run later use the
  // real function again.
  explicit FakeShaderInfoLog(PFNGLGETSHADERINFOLOGPROC fake) : saved_(__glewGetShaderInfoLog) {
    __glewGetShaderInfoLog = fake;
  }
  ~FakeShaderInfoLog() { __glewGetShaderInfoLog = saved_; }

 private:
  PFNGLGETSHADERINFOLOGPROC saved_;
};

TEST_F(Suite, AnEmptyDriverLogEndsTheLineAfterTheColon) {
  test::LogCapture log;
  FakeShaderInfoLog fake(&emptyInfoLog);
  EXPECT_EQ(compileShader(GL_FRAGMENT_SHADER, kBrokenFragment, "rect"), 0u);
  ASSERT_EQ(log.captured().size(), 1u);
  EXPECT_EQ(log.captured()[0], "Vexo shader error (rect): ");
}

TEST_F(Suite, ALongDriverLogIsCutToTheBuffer) {
  test::LogCapture log;
  FakeShaderInfoLog fake(&endlessInfoLog);
  EXPECT_EQ(compileShader(GL_FRAGMENT_SHADER, kBrokenFragment, "blur"), 0u);
  ASSERT_EQ(log.captured().size(), 1u);
  const std::string prefix = "Vexo shader error (blur): ";
  EXPECT_EQ(log.captured()[0], prefix + std::string(kInfoLogBufferSize - 1, 'x'));
}

// There is no LogCapture and no callback here: a failed build must still return 0 with nowhere to
// log.
TEST_F(Suite, WithoutAHostCallbackAFailureIsStillZero) {
  setHostLogCallback(nullptr);
  EXPECT_EQ(buildProgram(kVertex, kBrokenFragment, "text"), 0u);
}

}  // namespace
}  // namespace vexo
