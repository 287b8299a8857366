// naturalCompare: the input is split at its first two 0 bytes into three names a, b, c
// (missing parts are empty). The order must be a strict total order, as std::sort needs:
// antisymmetric, 0 only for equal strings, transitive.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "doc/FolderScan.h"

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexo::naturalCompare;
  std::string parts[3];
  int k = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && k < 2) {
      ++k;
      continue;
    }
    parts[k].push_back(static_cast<char>(data[i]));
  }
  const std::string& a = parts[0];
  const std::string& b = parts[1];
  const std::string& c = parts[2];
  const int ab = sign(naturalCompare(a, b));
  if (ab != -sign(naturalCompare(b, a))) vexo::fuzz::fail("not antisymmetric");
  if ((ab == 0) != (a == b)) vexo::fuzz::fail("0 for different strings, or not 0 for equal");
  if (naturalCompare(a, a) != 0) vexo::fuzz::fail("not 0 for a string and itself");
  const int bc = sign(naturalCompare(b, c));
  const int ac = sign(naturalCompare(a, c));
  if (ab < 0 && bc < 0 && ac >= 0) vexo::fuzz::fail("not transitive (<)");
  if (ab > 0 && bc > 0 && ac <= 0) vexo::fuzz::fail("not transitive (>)");
  std::vector<std::string> names = {a, b, c, a + b, b + c};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return naturalCompare(x, y) < 0; });
  for (size_t i = 1; i < names.size(); ++i)
    if (naturalCompare(names[i - 1], names[i]) > 0) vexo::fuzz::fail("sort left an inversion");
  return 0;
}
