#pragma once
// A GL-free handle to one player's GpuPrograms, so that code outside the GL layers (the
// plugin's Player) can own, build and release them without including a GL header. The
// drawing half of the frame (render/) reaches the programs themselves through programs().
//
// Host drawing thread only, under the player's paramLock and inside a HostGlScope, like the
// GpuPrograms calls it forwards to. Destroying the handle deletes no GL object (there may be
// no current context then): release() first, in DeInitGL.
#include <memory>

namespace vexo {

struct GpuPrograms;

class GpuProgramsHandle {
 public:
  GpuProgramsHandle();
  ~GpuProgramsHandle();
  GpuProgramsHandle(const GpuProgramsHandle&) = delete;
  GpuProgramsHandle& operator=(const GpuProgramsHandle&) = delete;

  // GpuPrograms::init: builds the three programs, the text renderer, the uniform table and
  // the shared quad. False when anything failed (logged once by the shader build); then
  // nothing is left behind. Meant to run once per InitGL, never per frame.
  bool init();
  bool ready() const;
  // Draws every program variant once offscreen and waits for the GPU (see GpuPrograms).
  void warmUpPipeline();
  // Deletes every GL object and zeroes the ids; a later init() works again.
  void release();

  GpuPrograms& programs() { return *programs_; }
  const GpuPrograms& programs() const { return *programs_; }

 private:
  std::unique_ptr<GpuPrograms> programs_;
};

}  // namespace vexo
