/*
 * Turns each drawn frame's monotonic time into a FrameTime, keeping the previous frame's time so
 * the gap sets dt and the resume and restart flags.
 */
#include "playback/FrameClock.h"

#include <algorithm>

namespace vexo {

FrameTime FrameClock::tick(double now) {
  FrameTime frame;
  frame.now = now;
  if (drawnBefore_) {
    double gap = now - lastFrameTime_;
    frame.resumed = gap > kResumeGap;
    frame.restartAutoTimer = gap > kPauseGap;
    frame.dt = std::clamp(gap, 0.0, kMaxStep);
  } else {
    frame.resumed = true;
  }
  drawnBefore_ = true;
  lastFrameTime_ = now;
  return frame;
}

}  // namespace vexo
