/*
 * Saves and restores the host's GL state around a frame, and prepares each frame's output.
 * HostGlScope builds a GL state snapshot inside its own byte buffer and restores from it when
 * destroyed. beginFrameOutput reads the viewport, replaces any empty side with the fallback's,
 * sets the state drawing needs, and clears only the viewport rectangle.
 */
#include "render/FrameOutput.h"

#include <GL/glew.h>

#include <new>
#include <type_traits>

#include "gl/GlStateGuard.h"

namespace vexo {

// The snapshot is built with placement new in state_, so it must fit that buffer's size and
// alignment.
static_assert(sizeof(GlStateSnapshot) <= HostGlScope::kStateBytes &&
                  alignof(GlStateSnapshot) <= alignof(std::max_align_t),
              "HostGlScope has no room for the saved GL state");
// The destructor restores from the snapshot but never calls its destructor, which is only sound
// when it has nothing to do.
static_assert(std::is_trivially_destructible<GlStateSnapshot>::value,
              "the saved GL state is dropped without a destructor call");

HostGlScope::HostGlScope() { new (state_) GlStateSnapshot(saveGlState()); }

HostGlScope::~HostGlScope() {
  restoreGlState(*std::launder(reinterpret_cast<GlStateSnapshot*>(state_)));
}

FrameSize beginFrameOutput(FrameSize fallback) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // GL_VIEWPORT gives x, y, width, height; FrameSize stores width and height first.
  FrameSize size{viewport[2], viewport[3], viewport[0], viewport[1]};
  if (size.width < 1 || size.height < 1) {
    // A host that reports an empty viewport still gets its frame at the size it gave last;
    // the caller's GlStateGuard puts the host's viewport back.
    if (size.width < 1) size.width = fallback.width;
    if (size.height < 1) size.height = fallback.height;
    // Example: a 0 x 600 viewport with an 800 x 600 fallback becomes 800 x 600 at the same origin.
    // When the fallback's side is also 0, the viewport is left unchanged.
    if (size.width > 0 && size.height > 0) glViewport(viewport[0], viewport[1], size.width, size.height);
  }
  bindDefaultSamplers();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (size.width > 0 && size.height > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(size.x, size.y, size.width, size.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  return size;
}

}  // namespace vexo
