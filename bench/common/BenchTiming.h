#pragma once
// Timing helpers shared by the benchmarks (header only; bench/CMakeLists.txt skips this folder).
#include <algorithm>
#include <functional>

#include "util/Clock.h"

namespace vexo::bench {

// Shortest wall time of `runs` calls, in milliseconds (the machine's other load only ever
// adds time).
inline double bestMs(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double t0 = monotonicSeconds();
    work();
    best = std::min(best, (monotonicSeconds() - t0) * 1000.0);
  }
  return best;
}

}  // namespace vexo::bench
