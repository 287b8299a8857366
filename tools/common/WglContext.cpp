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

#include "stb_image_write.h"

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
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
}  // namespace

WglContext::~WglContext() { destroy(); }

bool WglContext::fail(const std::string& why) {
  error_ = why;
  destroy();
  return false;
}

bool WglContext::create(int width, int height) {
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
  if (!context) return fail("cannot create an OpenGL 4.1 core context (wglCreateContextAttribsARB)");
  context_ = context;
  if (!::wglMakeCurrent(dc, context)) return fail("wglMakeCurrent failed");

  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return fail("glewInit failed");
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!makeFramebuffer(width, height)) {
    std::string why = error_;
    return fail(why);
  }
  return true;
}

bool WglContext::makeFramebuffer(int width, int height) {
  if (width < 1 || height < 1) { error_ = "bad framebuffer size"; return false; }
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (colour_) glDeleteTextures(1, &colour_);
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "offscreen framebuffer incomplete";
    return false;
  }
  glViewport(0, 0, width, height);
  width_ = width;
  height_ = height;
  return true;
}

bool WglContext::resize(int width, int height) { return makeFramebuffer(width, height); }

void WglContext::destroy() {
  if (context_) {
    if (::wglGetCurrentContext() == static_cast<HGLRC>(context_)) {
      if (fbo_) glDeleteFramebuffers(1, &fbo_);
      if (colour_) glDeleteTextures(1, &colour_);
    }
    ::wglMakeCurrent(nullptr, nullptr);
    ::wglDeleteContext(static_cast<HGLRC>(context_));
    context_ = nullptr;
  }
  fbo_ = colour_ = 0;
  if (dc_) {
    ::ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(dc_));
    dc_ = nullptr;
  }
  if (window_) {
    ::DestroyWindow(static_cast<HWND>(window_));
    window_ = nullptr;
  }
}

std::string WglContext::rendererName() const {
  const GLubyte* renderer = glGetString(GL_RENDERER);
  const GLubyte* version = glGetString(GL_VERSION);
  std::string out = renderer ? reinterpret_cast<const char*>(renderer) : "?";
  if (version) out += std::string(" / ") + reinterpret_cast<const char*>(version);
  return out;
}

std::vector<uint8_t> WglContext::readPixels() const {
  std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
  GLint readFbo = 0, packAlign = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
  // GL rows run bottom to top; flip to top to bottom.
  const size_t row = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = rgba.data() + y * row;
    uint8_t* b = rgba.data() + (height_ - 1 - y) * row;
    std::swap_ranges(a, a + row, b);
  }
  return rgba;
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  if (width < 1 || height < 1 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace vexo::tools
