#include "playback/BeatClock.h"

#include <cmath>

namespace vexo {

void applyBarPhase(BeatState& state, double barPhase) {
  if (!std::isfinite(barPhase)) return;
  double fraction = barPhase - std::floor(barPhase);
  if (state.hasBarPhase && fraction < state.lastBarPhase - 0.5) state.barCount += 1.0;
  state.lastBarPhase = static_cast<float>(fraction);
  state.hasBarPhase = true;
  state.beatClock = (fraction + state.barCount) * kBeatsPerBar;
}

int32_t beatsPerStep(float beatsValue) {
  int32_t element = static_cast<int32_t>(beatsValue + 0.5f);
  if (element <= 0) return 1;
  if (element >= 5) return 32;
  return 1 << element;
}

int64_t beatBlock(double beatClock, int32_t beatsPerStep) {
  return static_cast<int64_t>(std::floor(beatClock / beatsPerStep));
}

}  // namespace vexo
