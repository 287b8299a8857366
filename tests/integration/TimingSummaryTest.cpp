// The summary's percentiles at both ends and in the middle of small and large series.
#include "TimingSummary.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vexo::tools {
namespace {

struct Case {
  std::vector<double> samples;
  double median, p99, max;
};

TEST(TimingSummary, MedianP99AndMax) {
  std::vector<double> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1.0);  // 1..100
  std::vector<double> thousand(1000);
  std::iota(thousand.rbegin(), thousand.rend(), 1.0);  // 1000..1, unsorted input
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{7}, 7, 7, 7},
      {{3, 1}, 2, 3, 3},
      {{5, 1, 3}, 3, 5, 5},
      {hundred, 50.5, 99, 100},
      {thousand, 500.5, 990, 1000},
  };
  for (const Case& c : cases) {
    const TimingSummary s = summariseTimes(c.samples);
    EXPECT_EQ(s.count, c.samples.size());
    EXPECT_DOUBLE_EQ(s.median, c.median) << c.samples.size();
    EXPECT_DOUBLE_EQ(s.p99, c.p99) << c.samples.size();
    EXPECT_DOUBLE_EQ(s.max, c.max) << c.samples.size();
  }
}

}  // namespace
}  // namespace vexo::tools
