/*
 * Tests the layout functions that turn page sizes, an output size and view settings into placed
 * page rectangles, and the projection that maps a rectangle to clip-space corners. Each test
 * builds a LayoutInput through input(), which keeps a pointer to the caller's page-size vector,
 * then changes a few fields and compares the ViewItem boxes from layoutSpread or layoutScroll with
 * pixel values worked out by hand. Paged layouts place one spread at a time. Scroll layouts take a
 * fractional page position and also report the pages that come next, and advanceScroll moves that
 * position over time. Coordinates are output pixels, with y growing downward.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/Layout.h"

namespace vexo {
namespace {

// Tolerance of a thousandth of a pixel for every box coordinate, used unless a test passes its
// own.
constexpr float kPx = 1e-3f;
constexpr float kPi = 3.14159265f;

// Expected page index and rectangle of one ViewItem in output pixels, with (x, y) its top-left
// corner.
struct Box { int32_t page; float x, y, w, h; };

// Compares items with boxes in order. ASSERT on the size returns from this helper before any index
// is read, so a count mismatch is reported once and nothing past the end is touched.
void expectItems(const std::vector<ViewItem>& items, const std::vector<Box>& boxes,
                 float tolerance = kPx) {
  ASSERT_EQ(items.size(), boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(items[i].page, boxes[i].page) << "item " << i;
    EXPECT_NEAR(items[i].x, boxes[i].x, tolerance) << "item " << i;
    EXPECT_NEAR(items[i].y, boxes[i].y, tolerance) << "item " << i;
    EXPECT_NEAR(items[i].w, boxes[i].w, tolerance) << "item " << i;
    EXPECT_NEAR(items[i].h, boxes[i].h, tolerance) << "item " << i;
  }
}

// Builds an input for an output of w × h pixels. pageSizes stores the address of sizes, so the
// vector must outlive every use of the returned LayoutInput; each test therefore declares it
// first. All other fields keep their defaults.
LayoutInput input(float w, float h, LayoutMode mode, const std::vector<PageSize>& sizes) {
  LayoutInput in;
  in.outputW = w;
  in.outputH = h;
  in.mode = mode;
  in.pageSizes = &sizes;
  return in;
}

// --- displayed size -------------------------------------------------------------------------

TEST(Layout, DisplayedSizeSwapsForOddRotationAndFallsBack) {
  // Page 1 has zero size, and pages 2 and -1 do not exist. Rotate 1 and 3 swap width and height. A
  // zero-size page reports 0.001 × 0.001, and an index outside the vector reports 1 × 1, which a
  // swap leaves unchanged.
  std::vector<PageSize> sizes = {{4000, 3000}, {0, 0}};
  LayoutInput in = input(100, 100, LayoutMode::Single, sizes);
  struct Case { int32_t page; int32_t rotate; float w, h; };
  const Case cases[] = {{0, 0, 4000, 3000}, {0, 1, 3000, 4000}, {0, 2, 4000, 3000},
                        {0, 3, 3000, 4000}, {1, 0, 0.001f, 0.001f}, {2, 0, 1, 1},
                        {-1, 1, 1, 1}};
  for (const Case& c : cases) {
    in.rotate = c.rotate;
    DisplayedPage d = displayedPageSize(in, c.page);
    EXPECT_FLOAT_EQ(d.w, c.w) << c.page << " rot " << c.rotate;
    EXPECT_FLOAT_EQ(d.h, c.h) << c.page << " rot " << c.rotate;
  }
}

TEST(Layout, VisibleRegionHookTrimsSizeAndIsCarried) {
  std::vector<PageSize> sizes = {{1000, 1000}};
  LayoutInput in = input(1000, 1000, LayoutMode::Single, sizes);
  // The hook gives a fraction of the page per axis, here x from 0.25 to 0.75. The displayed width
  // is 0.5 × 1000 = 500, which fills the height and is centred at x = (1000 − 500) / 2 = 250. The
  // item keeps the fractions in x0 and x1.
  in.visibleRegion = [](int32_t) { return PageRegion{0.25f, 0.0f, 0.75f, 1.0f}; };
  DisplayedPage d = displayedPageSize(in, 0);
  EXPECT_FLOAT_EQ(d.w, 500);
  EXPECT_FLOAT_EQ(d.h, 1000);
  std::vector<ViewItem> items = layoutSpread(in, 0);
  expectItems(items, {{0, 250, 0, 500, 1000}});
  EXPECT_FLOAT_EQ(items[0].x0, 0.25f);
  EXPECT_FLOAT_EQ(items[0].x1, 0.75f);
}

// --- paged layouts --------------------------------------------------------------------------

TEST(Layout, FitModesOnPortraitOutput) {
  std::vector<PageSize> sizes = {{4000, 3000}};
  struct Case { int32_t fit; float margin; Box box; };
  // For a 4000 × 3000 page on 1080 × 1920, Fit scales by 1080 / 4000 = 0.27 to 1080 × 810, giving
  // y = (1920 − 810) / 2 = 555. Fill scales by 1920 / 3000 = 0.64 to 2560 × 1920, giving x = (1080
  // − 2560) / 2 = −740. With margin 0.1 the area is 864 × 1704 at (108, 108). Fit then gives 864 ×
  // 648 at y = 108 + 528 = 636, and Fill gives 2272 × 1704 at x = 108 − 704 = −596.
  const Case cases[] = {
      {0, 0.0f, {0, 0, 555, 1080, 810}},         // Fit: full width, centred vertically
      {1, 0.0f, {0, -740, 0, 2560, 1920}},       // Fill: full height, cropped at the sides
      {2, 0.0f, {0, 0, 0, 1080, 1920}},          // Stretch
      {3, 0.0f, {0, 0, 555, 1080, 810}},         // Fit Width
      {4, 0.0f, {0, -740, 0, 2560, 1920}},       // Fit Height
      {9, 0.0f, {0, 0, 555, 1080, 810}},         // unknown acts as Fit
      {0, 0.1f, {0, 108, 636, 864, 648}},        // margin 108 px on every side
      {1, 0.1f, {0, -596, 108, 2272, 1704}},
  };
  for (const Case& c : cases) {
    LayoutInput in = input(1080, 1920, LayoutMode::Single, sizes);
    in.fit = c.fit;
    in.margin = c.margin;
    SCOPED_TRACE(testing::Message() << "fit " << c.fit << " margin " << c.margin);
    expectItems(layoutSpread(in, 0), {c.box});
  }
}

TEST(Layout, TwoUpPagesShareHeightAndGapFollowsFirstPage) {
  // Page 1 is scaled to page 0's height 600: width 450. Gap 0.1 x 600 = 60 before scaling.
  std::vector<PageSize> sizes = {{800, 600}, {300, 400}};
  LayoutInput in = input(2000, 1000, LayoutMode::TwoUp, sizes);
  in.spacing = 0.1f;
  // The spread is 800 + 60 + 450 = 1310 wide and 600 high. z = min(2000 / 1310, 1000 / 600) = 2000
  // / 1310 ≈ 1.527, so the spread is about 916 px high, centred at y = 500 − 300 z, and page 1
  // starts after page 0 and the gap, at 860 z.
  float z = 2000.0f / 1310.0f;
  expectItems(layoutSpread(in, 0), {{0, 0, 500 - 300 * z, 800 * z, 600 * z},
                                    {1, 860 * z, 500 - 300 * z, 450 * z, 600 * z}});
  in.fit = 2;  // Stretch: y fills the height, the gap scales with the x factor
  expectItems(layoutSpread(in, 0), {{0, 0, 0, 800 * z, 1000}, {1, 860 * z, 0, 450 * z, 1000}});
}

TEST(Layout, SinglePageSpreadHasNoGap) {
  std::vector<PageSize> sizes = {{800, 600}, {300, 400}, {1000, 500}};
  LayoutInput in = input(1000, 1000, LayoutMode::TwoUp, sizes);
  in.spacing = 0.25f;
  // In TwoUp, spread 1 holds only page 2, because pages 0 and 1 form spread 0. The lone 1000 × 500
  // page fills the width and sits at y = 250 with no spacing added.
  expectItems(layoutSpread(in, 1), {{2, 0, 250, 1000, 500}});
}

TEST(Layout, EmptyWithoutPagesOrOutput) {
  std::vector<PageSize> none;
  std::vector<PageSize> one = {{10, 10}};
  EXPECT_TRUE(layoutSpread(input(100, 100, LayoutMode::Single, none), 0).empty());
  // An output 0.5 px wide yields no items, just as an empty page list does. The scroll layout
  // likewise places nothing for a zero output height.
  EXPECT_TRUE(layoutSpread(input(0.5f, 100, LayoutMode::Single, one), 0).empty());
  EXPECT_TRUE(layoutScroll(input(100, 0, LayoutMode::ScrollVertical, one), 0).items.empty());
  EXPECT_TRUE(layoutScroll(input(100, 100, LayoutMode::ScrollVertical, none), 0).items.empty());
}

TEST(Layout, ZoomAtOrBelowOneHasNoEffect) {
  std::vector<PageSize> sizes = {{800, 600}};
  for (float zoom : {0.0f, 0.5f, 1.0f}) {
    LayoutInput in = input(1000, 1000, LayoutMode::Single, sizes);
    in.zoom = zoom;
    // Without zoom, the 800 × 600 page fits to 1000 × 750 at y = 125. Zoom 0 and 0.5 give the same
    // box, so values at or below one never shrink it.
    expectItems(layoutSpread(in, 0), {{0, 0, 125, 1000, 750}});
  }
  LayoutInput in = input(1000, 1000, LayoutMode::Single, sizes);
  in.zoom = 2.0f;  // about the centre
  // Doubling gives 2000 × 1500 with the centre kept at (500, 500), so x = 500 − 1000 = −500 and y
  // = 500 − 750 = −250.
  expectItems(layoutSpread(in, 0), {{0, -500, -250, 2000, 1500}});
}

TEST(Layout, PanMovesContentToTheEdgesInPagedLayouts) {
  // Portrait picture at Fit Height: 500 wide in a 1000 x 1000 output (smaller than the area);
  // at Zoom 3 it is larger (1500 x 3000).
  std::vector<PageSize> sizes = {{500, 1000}};
  struct Case { float zoom, panX, panY, x, y; };
  // Pan +1 lines up the content's right or top edge with the output's, and −1 its left or bottom
  // edge, whether the content is smaller or larger. At zoom 1 the 500 px wide page moves from x =
  // 250 to 500 or 0. At zoom 3 the 1500 × 3000 page, centred at (−250, −1000), moves to x = −500
  // (right edges meet at 1000) and y = 0 or −2000.
  const Case cases[] = {
      {1, 0, 0, 250, 0},    {1, 1, 0, 500, 0},        {1, -1, 0, 0, 0},
      {3, 0, 0, -250, -1000}, {3, 1, 1, -500, 0}, {3, -1, -1, 0, -2000},
  };
  for (const Case& c : cases) {
    LayoutInput in = input(1000, 1000, LayoutMode::Single, sizes);
    in.fit = 4;
    in.zoom = c.zoom;
    in.panX = c.panX;
    in.panY = c.panY;
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pan " << c.panX << "," << c.panY);
    expectItems(layoutSpread(in, 0), {{0, c.x, c.y, 500 * c.zoom, 1000 * c.zoom}});
  }
}

// --- scroll layouts -------------------------------------------------------------------------

TEST(Layout, PanInScrollLayoutsActsOnlyOnAZoomedCrossAxis) {
  std::vector<PageSize> sizes = {{1000, 500}};
  struct Case { LayoutMode mode; float zoom, panX, panY; Box box; };
  // The 10 % margin leaves an 800 px cross size, so the page is 800 × 400 at (100, 100) in the
  // vertical strip and 1600 × 800 in the horizontal one. Pan moves only the cross axis, and only
  // once zoom makes the page larger than that 800 px. At zoom 2 in the vertical strip, pan +1 puts
  // the 1600 px page at x = 900 − 1600 = −700, and −1 puts it at the margin, x = 100. The
  // horizontal strip does the same in y.
  const Case cases[] = {
      {LayoutMode::ScrollVertical, 1, 1, 1, {0, 100, 100, 800, 400}},
      {LayoutMode::ScrollVertical, 1, -1, -1, {0, 100, 100, 800, 400}},
      {LayoutMode::ScrollVertical, 2, 1, 0, {0, -700, 100, 1600, 800}},
      {LayoutMode::ScrollVertical, 2, -1, 0, {0, 100, 100, 1600, 800}},
      {LayoutMode::ScrollHorizontal, 1, 1, 1, {0, 100, 100, 1600, 800}},
      {LayoutMode::ScrollHorizontal, 2, 0, 1, {0, 100, 100, 3200, 1600}},
      {LayoutMode::ScrollHorizontal, 2, 0, -1, {0, 100, -700, 3200, 1600}},
  };
  for (const Case& c : cases) {
    LayoutInput in = input(1000, 1000, c.mode, sizes);
    in.margin = 0.1f;
    in.zoom = c.zoom;
    in.panX = c.panX;
    in.panY = c.panY;
    SCOPED_TRACE(testing::Message() << int(c.mode) << " zoom " << c.zoom << " pan " << c.panX
                                    << "," << c.panY);
    expectItems(layoutScroll(in, 0.0).items, {c.box});
  }
}

TEST(Layout, ScrollStopsAtTheEndsWithoutLoop) {
  std::vector<PageSize> sizes(3, PageSize{1000, 1000});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  // Position is counted in pages. At 0.5, page 0 is half scrolled off (y = −500) and page 1
  // follows at 500. From 2.0 on only the last page remains, and positions of 3.0 or below 0 place
  // nothing.
  expectItems(layoutScroll(in, 0.0).items, {{0, 0, 0, 1000, 1000}});
  expectItems(layoutScroll(in, 0.5).items, {{0, 0, -500, 1000, 1000}, {1, 0, 500, 1000, 1000}});
  expectItems(layoutScroll(in, 2.0).items, {{2, 0, 0, 1000, 1000}});
  expectItems(layoutScroll(in, 2.5).items, {{2, 0, -500, 1000, 1000}});
  EXPECT_TRUE(layoutScroll(in, 3.0).items.empty());
  EXPECT_TRUE(layoutScroll(in, -0.5).items.empty());
  // nextCount counts the pages after the placed ones. With the last page placed and no Loop, there
  // are none.
  EXPECT_EQ(layoutScroll(in, 2.0).nextCount, 0);
}

TEST(Layout, ScrollWithLoopWrapsPastTheLastPage) {
  std::vector<PageSize> sizes(3, PageSize{1000, 1000});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  in.loop = true;
  const std::vector<Box> endThenStart = {{2, 0, -750, 1000, 1000}, {0, 0, 250, 1000, 1000}};
  // Position 2.75 lies a quarter page before the end. Page 2 at −750 reaches down to 250, and Loop
  // brings page 0 in after it. next then lists pages 1 and 2 in order, the pages that follow page
  // 0.
  ScrollLayout s = layoutScroll(in, 2.75);  // n - 0.25
  expectItems(s.items, endThenStart);
  ASSERT_EQ(s.nextCount, 2);
  EXPECT_EQ(s.next[0], 1);
  EXPECT_EQ(s.next[1], 2);
  // Positions wrap modulo the 3 pages, so −0.25 and 5.75 land where 2.75 does.
  expectItems(layoutScroll(in, -0.25).items, endThenStart);  // same place, other side
  expectItems(layoutScroll(in, 5.75).items, endThenStart);
}

TEST(Layout, ScrollFillsBackwardIntoTheMarginAndSpacesPages) {
  std::vector<PageSize> sizes(4, PageSize{1000, 500});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollHorizontal, sizes);
  in.margin = 0.1f;  // 100 px; cross size u = 800, page length 1600, gap 0.1 x 800 = 80
  in.spacing = 0.1f;
  // Without Loop nothing precedes page 0; with Loop the last page fills the margin.
  expectItems(layoutScroll(in, 0.0).items, {{0, 100, 100, 1600, 800}});
  in.loop = true;
  // With Loop, page 3 ends at 100 − 1680 + 1600 = 20, inside the 100 px margin before page 0. Each
  // page steps by its length plus the gap, 1680.
  expectItems(layoutScroll(in, 0.0).items,
              {{3, 100 - 1680, 100, 1600, 800}, {0, 100, 100, 1600, 800}});
  in.loop = false;
  // At 1.5, page 1 is half a step back, at 100 − 0.5 × 1680 = −740, and page 2 is one full step
  // after it, at 940.
  expectItems(layoutScroll(in, 1.5).items,
              {{1, 100 - 840, 100, 1600, 800}, {2, 100 + 840, 100, 1600, 800}});
}

TEST(Layout, ScrollNextPagesAreCutAtTheEndWithoutLoop) {
  std::vector<PageSize> sizes(3, PageSize{1000, 500});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  ScrollLayout s = layoutScroll(in, 0.0);  // pages 0 and 1 fill the output
  ASSERT_EQ(s.items.size(), 2u);
  // Page 2 is not placed, but it is the only page left after them, so next holds just that page.
  // Without Loop the list stops at the last page.
  ASSERT_EQ(s.nextCount, 1);
  EXPECT_EQ(s.next[0], 2);
}

TEST(Layout, ScrollPlacesAtMost64BeforeAnd256From) {
  std::vector<PageSize> sizes(400, PageSize{1000, 1});  // 1 px long in a vertical strip
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  in.margin = 0.1f;  // cross size 800: pages 0.8 px long, 100 px margin to fill backward
  in.loop = true;
  // Filling the 100 px margin backward would take 125 pages of 0.8 px, and filling the rest of the
  // output would take far more, so both sides are capped. That gives 64 pages before page 100,
  // starting at page 36, then pages 100 to 355, and next continues at 356.
  ScrollLayout s = layoutScroll(in, 100.0);
  ASSERT_EQ(s.items.size(), 64u + 256u);
  EXPECT_EQ(s.items.front().page, 36);
  EXPECT_EQ(s.items[64].page, 100);
  EXPECT_EQ(s.items.back().page, 100 + 255);
  EXPECT_EQ(s.next[0], 100 + 256);
}

// --- scroll advance -------------------------------------------------------------------------

TEST(Layout, ScrollSpeedDeadZoneSignAndSquareLaw) {
  // Pages 1000 px long with no gap on a 1000 px high output: speed 1 moves 1.2 pages/s.
  std::vector<PageSize> sizes(3, PageSize{1000, 1000});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  struct Case { float speed; double x, dt; bool moved; double position; int32_t shown; };
  // With dt 0.25 the move is sign(speed) × speed² × 1.2 × dt pages here. So speed 1 moves 0.3,
  // speed 0.5 moves 0.075 and speed 0.01 moves 0.00003, while |speed| of 0.002 or 0 falls in the
  // dead zone and reports no move. Without Loop the result is clamped to 0 and n − 1 = 2.
  // shownPage is not plain rounding: 0.925 reports page 0, yet 1.99995 already reports page 2. A
  // dt of 0 still counts as moved.
  const Case cases[] = {
      {0.002f, 1.0, 0.25, false, 1.0, 0},   {-0.002f, 1.0, 0.25, false, 1.0, 0},
      {0.0f, 1.0, 0.25, false, 1.0, 0},     {1.0f, 1.0, 0.25, true, 1.3, 1},
      {0.5f, 1.0, 0.25, true, 1.075, 1},    {-0.5f, 1.0, 0.25, true, 0.925, 0},
      {-1.0f, 1.0, 0.25, true, 0.7, 0},     {0.01f, 1.0, 0.25, true, 1.00003, 1},
      {1.0f, 1.9, 0.25, true, 2.0, 2},      {-1.0f, 0.05, 0.25, true, 0.0, 0},
      {0.1f, 1.99995, 0.0, true, 1.99995, 2},
  };
  for (const Case& c : cases) {
    ScrollAdvance a = advanceScroll(in, c.x, c.speed, c.dt);
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " x " << c.x);
    EXPECT_EQ(a.moved, c.moved);
    // shownPage is compared only for cases expected to move.
    EXPECT_NEAR(a.position, c.position, 1e-5);
    if (c.moved) {
      EXPECT_EQ(a.shownPage, c.shown);
    }
  }
}

TEST(Layout, ScrollAdvanceWrapsWithLoop) {
  std::vector<PageSize> sizes(3, PageSize{1000, 1000});
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollHorizontal, sizes);
  in.loop = true;
  // 2.9 + 0.3 = 3.2 wraps to 0.2, and 0.05 − 0.3 = −0.25 wraps to 2.75, which shows page 2.
  EXPECT_NEAR(advanceScroll(in, 2.9, 1.0f, 0.25).position, 0.2, 1e-5);
  ScrollAdvance back = advanceScroll(in, 0.05, -1.0f, 0.25);
  EXPECT_NEAR(back.position, 2.75, 1e-5);
  EXPECT_EQ(back.shownPage, 2);
}

TEST(Layout, ScrollAdvanceUsesTheCurrentPageLength) {
  // Page 1 is half as long as page 0 in a vertical strip: the same speed covers twice the pages.
  std::vector<PageSize> sizes = {{1000, 1000}, {1000, 500}, {1000, 1000}};
  LayoutInput in = input(1000, 1000, LayoutMode::ScrollVertical, sizes);
  // The rate is 1.2 output lengths per second, so 120 px in 0.1 s, divided by the length of the
  // page under the position. That gives 120 / 1000 = 0.12 pages from page 0 and 120 / 500 = 0.24
  // from page 1. Single is not a scroll layout, so nothing moves.
  EXPECT_NEAR(advanceScroll(in, 0.0, 1.0f, 0.1).position, 0.12, 1e-5);
  EXPECT_NEAR(advanceScroll(in, 1.0, 1.0f, 0.1).position, 1.24, 1e-5);
  in.mode = LayoutMode::Single;
  EXPECT_FALSE(advanceScroll(in, 1.0, 1.0f, 0.1).moved);
}

// --- projection -----------------------------------------------------------------------------

void expectPoint(const ClipPoint& p, float x, float y, float w, float tolerance = 1e-5f) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
  EXPECT_FLOAT_EQ(p.z, 0.0f);
  EXPECT_NEAR(p.w, w, tolerance);
}

TEST(Layout, ProjectIdentityScaleAndOffset) {
  DrawParams d;
  // Corners come in the order top-left, top-right, bottom-left, bottom-right and are mapped to
  // clip space with y up. A rectangle covering the whole output reaches ±1 with w = 1.
  ClipCorners c = projectCorners(0, 0, 200, 100, d, 200, 100);
  expectPoint(c[0], -1, 1, 1);
  expectPoint(c[1], 1, 1, 1);
  expectPoint(c[2], -1, -1, 1);
  expectPoint(c[3], 1, -1, 1);
  d.scaleX = 2;
  d.scaleY = 0.5f;
  d.offsetX = 50;
  d.offsetY = -25;
  // Scale acts about the output centre, and the offset is then added in pixels, with positive
  // offsetY moving down. For the top-left corner, x = 100 + (50 − 100) × 2 + 50 = 50, which maps
  // to −0.5, and y = 50 + (25 − 50) × 0.5 − 25 = 12.5, which maps to 1 − 12.5 / 50 = 0.75.
  c = projectCorners(50, 25, 100, 50, d, 200, 100);  // the middle half of the output
  expectPoint(c[0], -0.5f, 0.75f, 1);
  expectPoint(c[3], 1.5f, 0.25f, 1);
}

TEST(Layout, ProjectFlipPerspective) {
  // 100 x 100 output: focal distance M = 240. Edge-on at a quarter turn: x collapses to the
  // centre, and each corner is divided by k = M / (M - dx).
  DrawParams d;
  d.flipAngle = kPi / 2;
  ClipCorners c = projectCorners(0, 0, 100, 100, d, 100, 100);
  float kLeft = 240.0f / 290.0f;   // dx = -50
  float kRight = 240.0f / 190.0f;  // dx = +50
  // The corner keeps y = 1 and takes w = 1 / k, so the later divide by w multiplies it by k.
  expectPoint(c[0], 0, 1, 1 / kLeft, 1e-4f);
  expectPoint(c[1], 0, 1, 1 / kRight, 1e-4f);
  // After the divide by w the right edge is taller than the left one.
  EXPECT_NEAR(c[1].y / c[1].w, kRight, 1e-4f);
  EXPECT_NEAR(c[0].y / c[0].w, kLeft, 1e-4f);
}

TEST(Layout, ProjectFlipNearTheFocalDistanceUsesM) {
  // Depth D = 240 - dx; D <= 1 falls back to k = M = 240.
  struct Case { float px; float k; };
  // dx is the corner's distance right of the output centre at 50. At 288.5, D = 240 − 238.5 = 1.5,
  // so k = 160. At 289.2, D = 0.8, and beyond that D is negative; all of these give k = 240 and
  // finite coordinates.
  const Case cases[] = {{288.5f, 160.0f}, {289.2f, 240.0f}, {291.0f, 240.0f}, {500.0f, 240.0f}};
  DrawParams d;
  d.flipAngle = kPi / 2;
  for (const Case& c : cases) {
    ClipPoint p = projectCorners(c.px, 50, 0, 0, d, 100, 100)[0];
    EXPECT_NEAR(p.w, 1.0f / c.k, 1e-6f) << c.px;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.px;
  }
}

}  // namespace
}  // namespace vexo
