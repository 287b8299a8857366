/*
 * Manages the texture-backed RGBA8 framebuffer an offscreen context draws into and returns its
 * pixels top to bottom, plus a PNG writer for them. OffscreenContext::resize delegates to
 * OffscreenTarget::create and keeps its reason string as error_.
 */
#include "OffscreenTarget.h"

#include <GL/glew.h>

#include <algorithm>

#include "stb_image_write.h"

namespace vexo::tools {

bool OffscreenContext::resize(int width, int height) {
  // Success is an empty string, so a successful resize also clears an earlier error.
  error_ = target_.create(width, height);
  return error_.empty();
}

std::string OffscreenContext::rendererName() const {
  const GLubyte* renderer = glGetString(GL_RENDERER);
  const GLubyte* version = glGetString(GL_VERSION);
  std::string out = renderer ? reinterpret_cast<const char*>(renderer) : "?";
  if (version) out += std::string(" / ") + reinterpret_cast<const char*>(version);
  return out;
}

std::string OffscreenTarget::create(int w, int h) {
  if (w < 1 || h < 1) return "bad framebuffer size";
  // Deleting the previous objects first keeps repeated resizes from piling up textures and
  // framebuffers.
  release();
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return "offscreen framebuffer incomplete";
  // The new framebuffer stays bound to GL_FRAMEBUFFER, so later draws land in it.
  glViewport(0, 0, w, h);
  width = w;
  height = h;
  return {};
}

void OffscreenTarget::release() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (colour) glDeleteTextures(1, &colour);
  fbo = colour = 0;
}

std::vector<uint8_t> OffscreenTarget::readPixels() const {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // The caller's read binding and pack alignment are saved and restored around glReadPixels,
  // leaving GL state as it was.
  GLint readFbo = 0, packAlign = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
  // GL rows run bottom to top; flip to top to bottom.
  const size_t row = static_cast<size_t>(width) * 4;
  // Swaps row y with row height-1-y; for height 3 only rows 0 and 2 trade places.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = rgba.data() + y * row;
    uint8_t* b = rgba.data() + (height - 1 - y) * row;
    std::swap_ranges(a, a + row, b);
  }
  return rgba;
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // The stride given to stb is width*4; a larger buffer is accepted and its tail ignored.
  if (width < 1 || height < 1 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace vexo::tools
