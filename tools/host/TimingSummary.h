#pragma once
// Median, 99th percentile and maximum of a series of call times.
#include <cstddef>
#include <vector>

namespace vexo::tools {

struct TimingSummary {
  size_t count = 0;
  double median = 0.0;
  double p99 = 0.0;  // nearest rank: the smallest sample with 99 % of samples at or below it
  double max = 0.0;
};

TimingSummary summariseTimes(std::vector<double> samples);

}  // namespace vexo::tools
