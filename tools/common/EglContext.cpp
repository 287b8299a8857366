#include "EglContext.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif


namespace vexo::tools {

namespace {
#if defined(__linux__)
// Mesa: eglTerminate (and the last context's end) dlcloses the DRI driver, whose shader
// compiler keeps allocations reachable only from the driver's own globals. Once the driver is
// unloaded, LeakSanitizer reports them as leaks of an "<unknown module>" at exit. Keeping
// every loaded driver in memory for the life of the process avoids that false report.
int pinDriver(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) {
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
void pinLoadedDrivers() { dl_iterate_phdr(pinDriver, nullptr); }
#else
void pinLoadedDrivers() {}
#endif

EGLDisplay openSurfacelessDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY) return d;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}
}  // namespace

EglContext::~EglContext() { destroy(); }

bool EglContext::create(int width, int height) {
  EGLDisplay display = openSurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) { error_ = "no EGL display"; return false; }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) { error_ = "eglInitialize failed"; return false; }
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) { error_ = "eglBindAPI(OpenGL) failed"; return false; }

  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;

  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) { error_ = "cannot create an OpenGL 4.1 core context"; return false; }
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error_ = "eglMakeCurrent failed";
    return false;
  }
  pinLoadedDrivers();

  glewExperimental = GL_TRUE;
  GLenum glewStatus = glewInit();
  // Under pure EGL glewInit reports GLEW_ERROR_NO_GLX_DISPLAY (4) although every entry point
  // was loaded; what matters is that the core entry points exist.
  if (glewStatus != GLEW_OK && !(glewStatus == 4 && glCreateShader && glGenFramebuffers)) {
    error_ = "glewInit failed";
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  return resize(width, height);
}

void EglContext::destroy() {
  if (context_) {
    target_.release();
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    context_ = nullptr;
  }
  if (display_) {
    eglTerminate(display_);
    display_ = nullptr;
  }
}



}  // namespace vexo::tools
