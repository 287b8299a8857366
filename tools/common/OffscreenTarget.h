#pragma once
// The RGBA8 framebuffer object an offscreen GL context draws into, and its read-back. Shared
// by the EGL and the WGL context; every call needs the owning context current.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::tools {

struct OffscreenTarget {
  // (Re)creates the framebuffer at width x height, binds it and sets the viewport. Empty
  // when it worked, else the reason.
  std::string create(int width, int height);
  // Deletes the GL objects (context current) and zeroes the ids.
  void release();
  // Reads the framebuffer as RGBA8, rows top to bottom.
  std::vector<uint8_t> readPixels() const;

  unsigned fbo = 0;
  unsigned colour = 0;
  int width = 0;
  int height = 0;
};

// What the EGL and the WGL context share: the framebuffer they draw into and the last error.
// Used, like the contexts, by the one thread that owns them, with the context current.
class OffscreenContext {
 public:
  // Re-creates the framebuffer at a new size and binds it (the viewport follows).
  bool resize(int width, int height);

  int width() const { return target_.width; }
  int height() const { return target_.height; }
  unsigned framebuffer() const { return target_.fbo; }
  const std::string& error() const { return error_; }
  std::string rendererName() const;  // GL_RENDERER / GL_VERSION

  // Reads the framebuffer as RGBA8, rows top to bottom.
  std::vector<uint8_t> readPixels() const { return target_.readPixels(); }

 protected:
  OffscreenContext() = default;
  ~OffscreenContext() = default;

  OffscreenTarget target_;
  std::string error_;
};

// Writes RGBA8 rows (top to bottom) as a PNG file; false on failure.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace vexo::tools
