/*
 * Checks the pure spread arithmetic: how many spreads a layout makes of n pictures, which picture
 * indices each spread holds, which spread a picture falls in, and a cubic ease. Single and both
 * scroll layouts give one picture per spread, TwoUp pairs from the start, and TwoUpCover shows
 * picture 0 alone and pairs the rest. Out-of-range spreads and pictures clamp to the nearest end,
 * and counts of zero or less give nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "playback/Spreads.h"

namespace vexo {
namespace {

// Copies the SpreadPages range into a vector so gtest can compare it with a list and print it on
// failure.
std::vector<int32_t> pagesOf(LayoutMode mode, int32_t n, int32_t s) {
  SpreadPages pages = pagesOfSpread(mode, n, s);
  return std::vector<int32_t>(pages.begin(), pages.end());
}

using Pages = std::vector<int32_t>;

TEST(Spreads, CountPerLayout) {
  struct Case { LayoutMode mode; int32_t n; int32_t spreads; };
  // TwoUp makes ceil(n/2) spreads, so 5 gives 3. TwoUpCover makes 1 + ceil((n-1)/2), so 6 gives 1
  // + 3 = 4 and 2 gives 2. Negative counts give 0.
  const Case cases[] = {
      {LayoutMode::Single, -3, 0},        {LayoutMode::Single, 0, 0},
      {LayoutMode::Single, 1, 1},         {LayoutMode::Single, 10, 10},
      {LayoutMode::ScrollVertical, 7, 7}, {LayoutMode::ScrollHorizontal, 7, 7},
      {LayoutMode::TwoUp, 0, 0},          {LayoutMode::TwoUp, 1, 1},
      {LayoutMode::TwoUp, 5, 3},          {LayoutMode::TwoUp, 6, 3},
      {LayoutMode::TwoUpCover, 0, 0},     {LayoutMode::TwoUpCover, 1, 1},
      {LayoutMode::TwoUpCover, 2, 2},     {LayoutMode::TwoUpCover, 5, 3},
      {LayoutMode::TwoUpCover, 6, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spreadCount(c.mode, c.n), c.spreads) << int(c.mode) << " n=" << c.n;
  }
}

TEST(Spreads, TwoUpWithOddCountEndsWithOnePicture) {
  EXPECT_EQ(pagesOf(LayoutMode::TwoUp, 5, 0), (Pages{0, 1}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUp, 5, 1), (Pages{2, 3}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUp, 5, 2), (Pages{4}));
}

TEST(Spreads, CoverStandsAloneThenPairs) {
  EXPECT_EQ(pagesOf(LayoutMode::TwoUpCover, 5, 0), (Pages{0}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUpCover, 5, 1), (Pages{1, 2}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUpCover, 5, 2), (Pages{3, 4}));
  // With four pictures the cover leaves an odd rest, so the last spread holds picture 3 alone.
  EXPECT_EQ(pagesOf(LayoutMode::TwoUpCover, 4, 2), (Pages{3}));
}

TEST(Spreads, PagesOfSpreadClampsAndEmpties) {
  EXPECT_EQ(pagesOf(LayoutMode::Single, 0, 0), Pages{});
  EXPECT_EQ(pagesOf(LayoutMode::TwoUp, -1, 0), Pages{});
  // Spread numbers clamp: -2 gives the first spread, and 9 or 7 give the last.
  EXPECT_EQ(pagesOf(LayoutMode::Single, 4, -2), (Pages{0}));
  EXPECT_EQ(pagesOf(LayoutMode::Single, 4, 9), (Pages{3}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUp, 5, 7), (Pages{4}));
  EXPECT_EQ(pagesOf(LayoutMode::TwoUpCover, 5, -1), (Pages{0}));
  EXPECT_EQ(pagesOf(LayoutMode::ScrollVertical, 3, 1), (Pages{1}));
}

TEST(Spreads, SpreadOfPageIsInverseAndClamps) {
  const LayoutMode modes[] = {LayoutMode::Single, LayoutMode::TwoUp, LayoutMode::TwoUpCover,
                              LayoutMode::ScrollVertical, LayoutMode::ScrollHorizontal};
  // Every picture of every spread, for one to six pictures, must map back to that spread.
  for (LayoutMode mode : modes) {
    for (int32_t n = 1; n <= 6; ++n) {
      for (int32_t s = 0; s < spreadCount(mode, n); ++s) {
        for (int32_t p : pagesOfSpread(mode, n, s)) {
          EXPECT_EQ(spreadOfPage(mode, n, p), s) << int(mode) << " n=" << n << " p=" << p;
        }
      }
    }
  }
  // Pictures outside 0..n-1 clamp: picture 99 of six in TwoUpCover falls in the last spread, 3.
  // With no pictures the answer is 0.
  EXPECT_EQ(spreadOfPage(LayoutMode::TwoUp, 5, -4), 0);
  EXPECT_EQ(spreadOfPage(LayoutMode::TwoUp, 5, 99), 2);
  EXPECT_EQ(spreadOfPage(LayoutMode::TwoUpCover, 6, 99), 3);
  EXPECT_EQ(spreadOfPage(LayoutMode::Single, 0, 3), 0);
}

TEST(Spreads, EveryPictureBelongsToExactlyOneSpread) {
  const LayoutMode modes[] = {LayoutMode::Single, LayoutMode::TwoUp, LayoutMode::TwoUpCover};
  for (LayoutMode mode : modes) {
    for (int32_t n = 1; n <= 7; ++n) {
      // Counts how often each index appears across all spreads; each must appear exactly once, and
      // no spread may be empty.
      std::vector<int> seen(n, 0);
      for (int32_t s = 0; s < spreadCount(mode, n); ++s) {
        SpreadPages pages = pagesOfSpread(mode, n, s);
        EXPECT_GE(pages.count, 1);
        for (int32_t p : pages) ++seen[p];
      }
      for (int32_t p = 0; p < n; ++p) EXPECT_EQ(seen[p], 1) << int(mode) << " n=" << n;
    }
  }
}

TEST(Spreads, EaseInOutCubic) {
  struct Case { double t; double e; };
  // Outside 0..1 the ease clamps. 0.25 gives 4 × 0.25³ = 0.0625, and 0.75 gives 1 − 0.0625 =
  // 0.9375.
  const Case cases[] = {{-1.0, 0.0}, {0.0, 0.0},    {0.25, 0.0625}, {0.5, 0.5},
                        {0.75, 0.9375}, {1.0, 1.0}, {3.0, 1.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(easeInOutCubic(c.t), c.e, 1e-12) << c.t;
    // The float overload must agree to float precision.
    EXPECT_NEAR(easeInOutCubic(float(c.t)), float(c.e), 1e-6f) << c.t;
  }
  // Symmetric about the middle.
  for (double t = 0.0; t <= 1.0; t += 0.05) {
    EXPECT_NEAR(easeInOutCubic(t) + easeInOutCubic(1.0 - t), 1.0, 1e-12) << t;
  }
}

}  // namespace
}  // namespace vexo
