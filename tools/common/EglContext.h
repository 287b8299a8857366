#pragma once
// An offscreen OpenGL 4.1 core context through EGL (Mesa, surfaceless: no X server), with an
// RGBA8 framebuffer object to draw into. Used by the FFGL host, the benchmarks and the GL
// tests. Owned and used by one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "OffscreenTarget.h"

namespace vexo::tools {

class EglContext {
 public:
  EglContext() = default;
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Creates the context, makes it current, loads GL entry points (GLEW) and binds an
  // offscreen framebuffer of width x height. False with error() set on failure.
  bool create(int width, int height);
  // Re-creates the framebuffer at a new size and binds it (the viewport follows).
  bool resize(int width, int height);
  void destroy();

  int width() const { return target_.width; }
  int height() const { return target_.height; }
  unsigned framebuffer() const { return target_.fbo; }
  const std::string& error() const { return error_; }
  std::string rendererName() const;

  // Reads the framebuffer as RGBA8, rows top to bottom.
  std::vector<uint8_t> readPixels() const { return target_.readPixels(); }

 private:
  bool makeFramebuffer(int width, int height);

  void* display_ = nullptr;
  void* context_ = nullptr;
  OffscreenTarget target_;
  std::string error_;
};

}  // namespace vexo::tools
