#pragma once
// The time step of a frame: how far the playback clocks move, and whether the frame resumes
// after a pause. One FrameClock per Player, ticked once per drawn frame on the host's
// drawing thread under paramLock. Does NOT read the clock itself: the caller passes the
// frame's monotonicSeconds().

namespace vexo {

struct FrameTime {
  double now = 0.0;  // monotonic seconds of this frame
  double dt = 0.0;   // 0 for the first frame, else the time since the last, 0..0.25 s
  // First frame, or more than 0.3 s since the last: a seek in this frame is a cut.
  bool resumed = false;
  // More than 1 s since the last frame: the Seconds count of auto play starts again.
  bool restartAutoTimer = false;
};

class FrameClock {
 public:
  static constexpr double kMaxStep = 0.25;
  static constexpr double kResumeGap = 0.3;
  static constexpr double kPauseGap = 1.0;

  FrameTime tick(double now);

  bool drawnBefore() const { return drawnBefore_; }
  double lastFrameTime() const { return lastFrameTime_; }

 private:
  bool drawnBefore_ = false;
  double lastFrameTime_ = 0.0;
};

}  // namespace vexo
