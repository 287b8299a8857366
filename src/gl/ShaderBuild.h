#pragma once
// Compiling GLSL sources into a program, with compile and link errors sent to the host's
// log (one line per failure, no newline added). Host drawing thread only, context current.
// Does NOT initialise GLEW and reads no GL error beyond the compile and link status.
#include <GL/glew.h>

namespace vexo {

// Both attribute bindings that every program of the plugin gets before linking, whether
// or not its vertex stage declares them.
constexpr GLuint kAttribPos = 0;  // "aPos"
constexpr GLuint kAttribUV = 1;   // "aUV"

// Size of the buffer the driver's info log is read into; longer logs are cut to fit.
constexpr GLsizei kInfoLogBufferSize = 4096;

// Compiles one shader (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) from a NUL-terminated source.
// Returns the shader, or 0 after logging "Vexo shader error (<name>): <log>" and deleting it.
GLuint compileShader(GLenum type, const char* source, const char* name);

// Compiles both stages (always both, so a broken pair logs twice, vertex first), binds aPos
// to 0 and aUV to 1, links and deletes the shaders. Returns the program, or 0 with nothing
// left behind; a link failure logs "Vexo link error (<name>): <log>".
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, const char* name);

}  // namespace vexo
