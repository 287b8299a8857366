#pragma once
// The beat clock fed by the host's bar phase (SetBeatInfo), four beats per bar. The tempo
// the host reports is not used: beat timing follows the bar phase alone.
//
// Threads: SetBeatInfo may arrive on any host thread; the Player calls applyBarPhase with
// paramLock held, and the controls step reads the state under the same lock. The state
// changes only here and is never reset during an instance's life.
#include <cstdint>

namespace vexo {

struct BeatState {
  double beatClock = 0.0;    // beats counted from the bar phase, four per bar
  double barCount = 0.0;     // whole bars counted from wrap-arounds of the phase
  float lastBarPhase = 0.0f; // fractional bar phase of the previous call, 0..1
  bool hasBarPhase = false;  // at least one bar phase has been received
};

constexpr double kBeatsPerBar = 4.0;

// One SetBeatInfo call. A bar phase that is not finite is ignored. A fall of the fractional
// phase by more than half a bar counts as the start of a new bar.
void applyBarPhase(BeatState& state, double barPhase);

// Beats per auto-play step from the "Beats" element (value + 0.5, truncated):
// 0 or less -> 1, 1 -> 2, 2 -> 4, 3 -> 8, 4 -> 16, 5 or more -> 32.
int32_t beatsPerStep(float beatsValue);

// Index of the block of `beatsPerStep` beats that `beatClock` lies in.
int64_t beatBlock(double beatClock, int32_t beatsPerStep);

}  // namespace vexo
