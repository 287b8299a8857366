/*
 * Turns a vertex and a fragment source into a linked program, or returns 0. Each failure's driver
 * info log goes through hostLog. compileShader handles one stage. buildProgram calls it twice,
 * binds the two attribute locations, links, and cleans up on every path.
 */
#include "gl/ShaderBuild.h"

#include <string>

#include "util/Log.h"

namespace vexo {
namespace {

// The driver reports how many characters it wrote; trust it only within the buffer.
std::string logText(const GLchar* buffer, GLsizei length) {
  // A negative count becomes 0 and an oversized one becomes 4095 characters. For example, a
  // reported 5000 reads only the buffer's first 4095.
  if (length < 0) length = 0;
  if (length > kInfoLogBufferSize - 1) length = kInfoLogBufferSize - 1;
  return std::string(buffer, static_cast<size_t>(length));
}

void logFailure(const char* what, const char* name, const std::string& log) {
  // A null name prints as empty parentheses.
  std::string line = std::string(what) + " (" + (name ? name : "") + "): " + log;
  hostLog(line.c_str());
}

}  // namespace

GLuint compileShader(GLenum type, const char* source, const char* name) {
  GLuint shader = glCreateShader(type);
  // If the driver cannot create a shader, 0 is returned without any log line.
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_FALSE) return shader;

  GLchar buffer[kInfoLogBufferSize] = {};
  GLsizei length = 0;
  glGetShaderInfoLog(shader, kInfoLogBufferSize, &length, buffer);
  logFailure("Vexo shader error", name, logText(buffer, length));
  glDeleteShader(shader);
  return 0;
}

GLuint buildProgram(const char* vertexSource, const char* fragmentSource, const char* name) {
  GLuint vertex = compileShader(GL_VERTEX_SHADER, vertexSource, name);
  GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource, name);
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    return 0;
  }

  GLuint program = glCreateProgram();
  if (program != 0) {
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // The bindings take effect at the link below, so they must come before glLinkProgram.
    glBindAttribLocation(program, kAttribPos, "aPos");
    glBindAttribLocation(program, kAttribUV, "aUV");
    glLinkProgram(program);
  }
  // Attached shaders live on until the program is deleted; flagging them now means no
  // path below has to remember them.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  // Both shaders are already flagged for deletion here, so a failed glCreateProgram leaves nothing
  // behind.
  if (program == 0) return 0;

  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_FALSE) return program;

  GLchar buffer[kInfoLogBufferSize] = {};
  GLsizei length = 0;
  glGetProgramInfoLog(program, kInfoLogBufferSize, &length, buffer);
  logFailure("Vexo link error", name, logText(buffer, length));
  // Deleting the program also frees the two flagged shaders.
  glDeleteProgram(program);
  return 0;
}

}  // namespace vexo
