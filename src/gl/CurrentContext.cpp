#include "gl/CurrentContext.h"

#include <GL/glew.h>

#include "util/System.h"

namespace vexo {

namespace {

using CurrentContextFn = void*(GLAPIENTRY*)();

CurrentContextFn lookUp(const char* name) {
  return reinterpret_cast<CurrentContextFn>(findLoadedSymbol(name));
}

}  // namespace

const void* currentGlContext() {
#ifdef _WIN32
  static const CurrentContextFn wgl = lookUp("wglGetCurrentContext");
  return wgl ? wgl() : nullptr;
#else
  // A host draws through one of them; the other reports no context of its own.
  static const CurrentContextFn egl = lookUp("eglGetCurrentContext");
  static const CurrentContextFn glx = lookUp("glXGetCurrentContext");
  if (const void* context = egl ? egl() : nullptr) return context;
  return glx ? glx() : nullptr;
#endif
}

}  // namespace vexo
