#pragma once
// The frame's GL bracket for code outside the GL layers: save and restore the host's GL state
// around a scope, and the first GL work of every frame (the size to draw at and a clean,
// transparent output). Host drawing thread only, with the context current. Callers need no GL
// header.
#include <cstddef>

namespace vexo {

// Saves the host's GL state on construction and restores it on destruction (saveGlState and
// restoreGlState of the gl layer; see GlStateGuard there for what is covered). The saved
// state lives inside the scope: a frame allocates nothing for it.
class HostGlScope {
 public:
  HostGlScope();
  ~HostGlScope();
  HostGlScope(const HostGlScope&) = delete;
  HostGlScope& operator=(const HostGlScope&) = delete;

  static constexpr size_t kStateBytes = 256;  // checked against the snapshot's size

 private:
  alignas(std::max_align_t) unsigned char state_[kStateBytes];
};

struct FrameSize {
  int width = 0;
  int height = 0;
  int x = 0;  // the viewport's lower-left corner in the host's framebuffer (window pixels)
  int y = 0;
};

// Reads the current viewport; a side below 1 is replaced by the fallback's (the size the host
// gave at InitGL or with its last resize). Binds sampler 0 on the units the plugin samples,
// disables depth test and face culling, enables writing of all colour channels and clears the
// viewport, and only the viewport, to (0, 0, 0, 0): a host may draw the layer into a
// sub-rectangle of a larger framebuffer, so the clear goes through a scissor box equal to the
// viewport; scissor test is off again afterwards. These changes are left for the enclosing
// HostGlScope to undo. Returns the size to draw at with the viewport's origin; a side may
// still be 0 when the fallback's is.
FrameSize beginFrameOutput(FrameSize fallback);

}  // namespace vexo
