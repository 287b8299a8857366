#include "playback/BeatClock.h"

#include <cmath>
#include <cstring>

namespace vexo {

namespace {
constexpr double kBackMargin = 1e-4;  // bars
}  // namespace

void applyBarPhase(BeatState& state, double barPhase) {
  if (!std::isfinite(barPhase)) return;
  double fraction = barPhase - std::floor(barPhase);
  if (state.hasBarPhase && fraction < state.lastBarPhase - 0.5) state.barCount += 1.0;
  // Back over the bar line: a rise by more than half a bar, with a hair of margin so that a
  // move of exactly half a bar forward, which a float phase may overshoot, stays forward.
  if (state.hasBarPhase && fraction > state.lastBarPhase + 0.5 + kBackMargin) {
    state.barCount -= 1.0;
  }
  state.lastBarPhase = static_cast<float>(fraction);
  state.hasBarPhase = true;
  state.beatClock = (fraction + state.barCount) * kBeatsPerBar;
}

void BeatInbox::post(double barPhase) {
  if (!std::isfinite(barPhase)) return;
  const float phase = static_cast<float>(barPhase - std::floor(barPhase));
  uint32_t bits = 0;
  std::memcpy(&bits, &phase, sizeof bits);
  uint64_t seen = latest_.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    uint32_t count = static_cast<uint32_t>(seen >> 32) + 1;
    if (count == 0) count = 1;  // 0 means "nothing posted"
    next = (static_cast<uint64_t>(count) << 32) | bits;
  } while (!latest_.compare_exchange_weak(seen, next, std::memory_order_release,
                                          std::memory_order_relaxed));
}

bool BeatInbox::take(double& barPhase) {
  const uint64_t word = latest_.load(std::memory_order_acquire);
  const auto count = static_cast<uint32_t>(word >> 32);
  if (count == 0 || count == takenCount_) return false;
  takenCount_ = count;
  const auto bits = static_cast<uint32_t>(word);
  float phase = 0.0f;
  std::memcpy(&phase, &bits, sizeof phase);
  barPhase = phase;
  return true;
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
