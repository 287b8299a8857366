#pragma once
// The beat clock fed by the host's bar phase (SetBeatInfo), four beats per bar. The tempo
// the host reports is not used: beat timing follows the bar phase alone.
//
// Threads: SetBeatInfo may arrive on any host thread, often an audio thread while a frame
// runs. It only posts the phase into a BeatInbox, without a lock, so it never waits for the
// frame that holds paramLock. The frame (paramLock held) takes the latest phase from the
// inbox and applies it with applyBarPhase; the controls step reads the state under the same
// lock. The state changes only there and is never reset during an instance's life.
#include <atomic>
#include <cstdint>

namespace vexo {

struct BeatState {
  double beatClock = 0.0;    // beats counted from the bar phase, four per bar
  double barCount = 0.0;     // whole bars counted from wrap-arounds of the phase
  float lastBarPhase = 0.0f; // fractional bar phase of the previous call, 0..1
  bool hasBarPhase = false;  // at least one bar phase has been received
};

constexpr double kBeatsPerBar = 4.0;

// One bar phase. A bar phase that is not finite is ignored. A fall of the fractional phase
// by more than half a bar counts as the start of a new bar; a rise by more than half a bar
// as a step back over the bar line (a phase jittering around the bar line would otherwise
// count a new bar at every fall), so the beat clock follows the nearest way round.
void applyBarPhase(BeatState& state, double barPhase);

// The latest bar phase a host sent, handed from any host thread to the frame as one atomic
// word: no lock, no allocation. Phases posted between two takes are replaced by the latest;
// the beat clock only needs where the bar stands each frame.
class BeatInbox {
 public:
  // Any thread. A phase that is not finite is not posted.
  void post(double barPhase);
  // The frame's thread (paramLock held): true with the latest phase when one was posted
  // since the previous take.
  bool take(double& barPhase);

 private:
  // High 32 bits: count of posts (0: none yet); low 32 bits: the phase as float bits.
  std::atomic<uint64_t> latest_{0};
  uint32_t takenCount_ = 0;  // the frame's: count of the last post taken
};

// Beats per auto-play step from the "Beats" element (value + 0.5, truncated):
// 0 or less -> 1, 1 -> 2, 2 -> 4, 3 -> 8, 4 -> 16, 5 or more -> 32.
int32_t beatsPerStep(float beatsValue);

// Index of the block of `beatsPerStep` beats that `beatClock` lies in.
int64_t beatBlock(double beatClock, int32_t beatsPerStep);

}  // namespace vexo
