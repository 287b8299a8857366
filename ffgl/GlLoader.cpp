#include "ffgl/GlLoader.h"

#include <GL/glew.h>

namespace ffgl {
namespace {
bool coreEntryPointsPresent() {
  return glCreateShader && glCreateProgram && glGenVertexArrays && glGenBuffers &&
         glGenFramebuffers && glActiveTexture && glBlendFuncSeparate && glBlendEquationSeparate &&
         glUseProgram && glUniform1i;
}
}  // namespace

bool loadGlEntryPoints() {
  glewExperimental = GL_TRUE;
  GLenum status = glewInit();
  if (status == GLEW_OK) return coreEntryPointsPresent();
#if defined(_WIN32)
  return false;  // with a WGL context glewInit must succeed
#else
  // Under pure EGL (no X server) glewInit reports GLEW_ERROR_NO_GLX_DISPLAY after it has
  // loaded every GL entry point; only the GLX part is missing, which the plugin never uses.
  return status == GLEW_ERROR_NO_GLX_DISPLAY && coreEntryPointsPresent();
#endif
}

}  // namespace ffgl
