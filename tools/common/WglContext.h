#pragma once
// An OpenGL 4.1 core context through WGL on a hidden window, with an RGBA8 framebuffer
// object to draw into: the Windows counterpart of EglContext (same operations; GlContext.h
// picks one at build time). Owned and used by one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "OffscreenTarget.h"

namespace vexo::tools {

class WglContext : public OffscreenContext {
 public:
  WglContext() = default;
  ~WglContext();
  WglContext(const WglContext&) = delete;
  WglContext& operator=(const WglContext&) = delete;

  // Creates the window and the context, makes it current, loads GL entry points (GLEW; on
  // Windows glewInit must succeed) and binds an offscreen framebuffer of width x height.
  // False with error() set on failure.
  bool create(int width, int height);
  void destroy();

 private:
  bool fail(const std::string& why);

  void* window_ = nullptr;   // HWND
  void* dc_ = nullptr;       // HDC
  void* context_ = nullptr;  // HGLRC
};

}  // namespace vexo::tools
