#pragma once
// An offscreen OpenGL 4.1 core context through EGL (Mesa, surfaceless: no X server), with an
// RGBA8 framebuffer object to draw into. Used by the FFGL host, the benchmarks and the GL
// tests. Owned and used by one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "OffscreenTarget.h"

namespace vexo::tools {

class EglContext : public OffscreenContext {
 public:
  EglContext() = default;
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Creates the context, makes it current, loads GL entry points (GLEW) and binds an
  // offscreen framebuffer of width x height. False with error() set on failure.
  bool create(int width, int height);
  void destroy();

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace vexo::tools
