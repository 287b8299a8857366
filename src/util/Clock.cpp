/*
 * Returns steady-clock seconds unless a test source is installed, which then answers every call.
 * The pointer is atomic, so a test may swap it while other threads read.
 */
#include "util/Clock.h"

#include <atomic>
#include <chrono>

namespace vexo {
namespace {
std::atomic<ClockSource> gClockSource{nullptr};
}

double monotonicSeconds() {
  if (ClockSource source = gClockSource.load(std::memory_order_acquire)) return source();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<double>(ns) * 1e-9;
}

void setClockSourceForTesting(ClockSource source) {
  gClockSource.store(source, std::memory_order_release);
}

}  // namespace vexo
