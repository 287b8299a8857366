#include "render/FrameOutput.h"

#include <GL/glew.h>

#include "gl/GlStateGuard.h"

namespace vexo {

HostGlScope::HostGlScope() : guard_(std::make_unique<GlStateGuard>()) {}

HostGlScope::~HostGlScope() = default;

FrameSize beginFrameOutput(FrameSize fallback) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  FrameSize size{viewport[2], viewport[3]};
  if (size.width < 1) size.width = fallback.width;
  if (size.height < 1) size.height = fallback.height;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return size;
}

}  // namespace vexo
