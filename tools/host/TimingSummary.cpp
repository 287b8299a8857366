/*
 * Sorts its own copy of the samples and reads the statistics by index; an empty series returns a
 * zero count and zero values.
 */
#include "TimingSummary.h"

#include <algorithm>
#include <cmath>

namespace vexo::tools {

TimingSummary summariseTimes(std::vector<double> samples) {
  TimingSummary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  s.median = n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
  // Nearest rank: for n = 50, ceil(49.5) = 50, so p99 is samples[49], the maximum.
  const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
  s.p99 = samples[std::max<size_t>(rank, 1) - 1];
  s.max = samples.back();
  return s;
}

}  // namespace vexo::tools
