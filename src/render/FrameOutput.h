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
};

// Reads the current viewport; a side below 1 is replaced by the fallback's (the size the host
// gave at InitGL or with its last resize). Disables scissor test, depth test and face culling,
// enables writing of all colour channels and clears the colour buffer to (0, 0, 0, 0); these
// changes are left for the enclosing HostGlScope to undo. Returns the size to draw at; a side
// may still be 0 when the fallback's is.
FrameSize beginFrameOutput(FrameSize fallback);

}  // namespace vexo
