/*
 * Groups picture indices into spreads for each layout and back, and supplies the cubic
 * ease-in-out. For n > 0, the page that spreadOfPage maps to a spread is one of the pages that
 * pagesOfSpread lists for it.
 */
#include "playback/Spreads.h"

#include <algorithm>

namespace vexo {

namespace {

template <typename T>
T easeCubic(T t) {
  if (t <= T(0)) return T(0);
  if (t >= T(1)) return T(1);
  if (t < T(0.5)) return T(4) * t * t * t;
  // The two halves meet at t = 0.5 with value 0.5; t = 0.75 gives u = 0.5 and 1 - 0.125 / 2 =
  // 0.9375.
  T u = T(2) - T(2) * t;
  return T(1) - u * u * u / T(2);
}

}  // namespace

bool isScrollLayout(LayoutMode mode) {
  return mode == LayoutMode::ScrollVertical || mode == LayoutMode::ScrollHorizontal;
}

int32_t spreadCount(LayoutMode mode, int32_t n) {
  if (n <= 0) return 0;
  switch (mode) {
    case LayoutMode::TwoUp: return (n + 1) / 2;
    // Cover alone, then pairs: n = 5 gives 3 spreads (0), (1,2), (3,4); n = 4 also gives 3: (0),
    // (1,2), (3).
    case LayoutMode::TwoUpCover: return n / 2 + 1;
    default: return n;
  }
}

int32_t spreadOfPage(LayoutMode mode, int32_t n, int32_t p) {
  p = std::clamp(p, 0, std::max(n - 1, 0));
  switch (mode) {
    case LayoutMode::TwoUp: return p / 2;
    case LayoutMode::TwoUpCover: return (p + 1) / 2;
    default: return p;
  }
}

SpreadPages pagesOfSpread(LayoutMode mode, int32_t n, int32_t s) {
  SpreadPages pages;
  if (n <= 0) return pages;
  // With n > 0 the count is at least 1, so the range is never empty.
  s = std::clamp(s, 0, spreadCount(mode, n) - 1);
  int32_t first = s;
  int32_t last = s;
  if (mode == LayoutMode::TwoUp) {
    first = 2 * s;
    last = 2 * s + 1;
  } else if (mode == LayoutMode::TwoUpCover) {
    first = s == 0 ? 0 : 2 * s - 1;
    last = s == 0 ? 0 : 2 * s;
  }
  // The p < n test drops the second page of a last spread whose partner would lie past n-1.
  for (int32_t p = first; p <= last && p < n; ++p) pages.page[pages.count++] = p;
  return pages;
}

double easeInOutCubic(double t) { return easeCubic(t); }

float easeInOutCubic(float t) { return easeCubic(t); }

}  // namespace vexo
