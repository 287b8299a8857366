#pragma once
// How the pictures of a show group into spreads (the units a paged layout shows at once),
// and the cubic ease-in-out shared by scroll glides and transitions.
//
// Pure functions: no state, callable from any thread.
#include <cstdint>

namespace vexo {

// The internal layout number. 0..2 are the paged layouts, 3..4 the scroll layouts.
enum class LayoutMode : int32_t {
  Single = 0,            // one picture per spread
  TwoUp = 1,             // (0,1), (2,3), ...
  TwoUpCover = 2,        // 0 alone, then (1,2), (3,4), ...
  ScrollVertical = 3,
  ScrollHorizontal = 4,
};

bool isScrollLayout(LayoutMode mode);

// The pictures of one spread: one or two indices in ascending order, or none.
struct SpreadPages {
  int32_t count = 0;
  int32_t page[2] = {0, 0};

  const int32_t* begin() const { return page; }
  const int32_t* end() const { return page + count; }
};

// Number of spreads of n pictures; 0 when n <= 0.
int32_t spreadCount(LayoutMode mode, int32_t n);
// Spread holding picture p; p is clamped to 0..n-1 first.
int32_t spreadOfPage(LayoutMode mode, int32_t n, int32_t p);
// Pictures of spread s; s is clamped to 0..last spread. Empty when n <= 0.
SpreadPages pagesOfSpread(LayoutMode mode, int32_t n, int32_t s);

// 0 for t <= 0, 1 for t >= 1, 4t^3 below one half, else 1 - (2 - 2t)^3 / 2.
double easeInOutCubic(double t);
float easeInOutCubic(float t);

}  // namespace vexo
