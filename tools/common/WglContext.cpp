/*
 * Creates an OpenGL 4.1 core context on Windows through a hidden window: class, window, pixel
 * format, a throwaway legacy context to reach wglCreateContextAttribsARB, then the core context,
 * GLEW and the offscreen framebuffer. Every failure goes through fail, whose destroy releases the
 * context, device context and window in that order.
 */
#include "WglContext.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <GL/glew.h>
#include <GL/wglew.h>
#include <windows.h>

#include <algorithm>

namespace vexo::tools {

namespace {
const wchar_t kWindowClass[] = L"VexoOffscreenGlWindow";

bool registerWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  // A class left registered by an earlier create counts as success, so create can run more than
  // once per process.
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
}  // namespace

WglContext::~WglContext() { destroy(); }

// destroy leaves error_ alone, so error() still reports the reason after cleanup.
bool WglContext::fail(const std::string& why) {
  error_ = why;
  destroy();
  return false;
}

bool WglContext::create(int width, int height) {
  // A window's pixel format can be set only once, so each create starts from a fresh window.
  destroy();
  if (!registerWindowClass()) return fail("cannot register the window class");
  HWND window = ::CreateWindowExW(0, kWindowClass, L"vexo offscreen", WS_OVERLAPPEDWINDOW, 0, 0,
                                  64, 64, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return fail("cannot create the hidden window");
  window_ = window;  // never shown
  HDC dc = ::GetDC(window);
  if (!dc) return fail("no device context");
  dc_ = dc;

  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ::ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !::SetPixelFormat(dc, format, &pfd)) return fail("no OpenGL pixel format");

  // A legacy context first, only to find wglCreateContextAttribsARB.
  HGLRC legacy = ::wglCreateContext(dc);
  if (!legacy || !::wglMakeCurrent(dc, legacy)) {
    if (legacy) ::wglDeleteContext(legacy);
    return fail("cannot create a WGL context");
  }
  // wglGetProcAddress yields extension functions only while a context is current, hence the legacy
  // context made current above.
  auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(::wglGetProcAddress("wglCreateContextAttribsARB")));
  HGLRC context = nullptr;
  if (createContextAttribs) {
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                           WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    context = createContextAttribs(dc, nullptr, attribs);
  }
  ::wglMakeCurrent(nullptr, nullptr);
  ::wglDeleteContext(legacy);
  // The legacy context is already deleted here, so a missing extension or a refused 4.1 core
  // request both end in this failure.
  if (!context) return fail("cannot create an OpenGL 4.1 core context (wglCreateContextAttribsARB)");
  context_ = context;
  if (!::wglMakeCurrent(dc, context)) return fail("wglMakeCurrent failed");

  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return fail("glewInit failed");
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!resize(width, height)) return fail(error_);
  return true;
}

void WglContext::destroy() {
  if (context_) {
    // Deleting the framebuffer and texture needs this context current; otherwise they are left to
    // go with the context.
    if (::wglGetCurrentContext() == static_cast<HGLRC>(context_)) {
      target_.release();
    }
    ::wglMakeCurrent(nullptr, nullptr);
    ::wglDeleteContext(static_cast<HGLRC>(context_));
    context_ = nullptr;
  }
  target_.fbo = target_.colour = 0;  // gone with the context
  // The device context is released before its window is destroyed.
  if (dc_) {
    ::ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(dc_));
    dc_ = nullptr;
  }
  if (window_) {
    ::DestroyWindow(static_cast<HWND>(window_));
    window_ = nullptr;
  }
}



}  // namespace vexo::tools
