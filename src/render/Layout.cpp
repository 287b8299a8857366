/*
 * Computes where pages land in output pixels for spread and scroll layouts, advances continuous
 * scrolling, and projects page boxes through a DrawParams transform into clip space. The layout
 * functions read only their LayoutInput and position. displayedPageSize turns a page's PageSize,
 * trim region and rotation into the size used everywhere else. Spread layouts scale one row of one
 * or two pages to fit the area inside the margin. Scroll layouts place pages outward in both
 * directions from the page under the scroll position until the output is covered or a page cap is
 * reached.
 */
#include "render/Layout.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace vexo {

namespace {

// Caps on pages placed before and from the current page, so a tiny page size or zero gap cannot
// make a scroll layout loop endlessly.
constexpr int32_t kMaxPagesBefore = 64;
constexpr int32_t kMaxPagesFrom = 256;
constexpr float kFocalFactor = 2.4f;

struct Available {
  float margin = 0.0f;
  float w = 1.0f;
  float h = 1.0f;
};

Available availableArea(const LayoutInput& in) {
  Available a;
  a.margin = std::min(in.outputW, in.outputH) * in.margin;
  a.w = std::max(in.outputW - 2.0f * a.margin, 1.0f);
  a.h = std::max(in.outputH - 2.0f * a.margin, 1.0f);
  return a;
}

bool outputTooSmall(const LayoutInput& in) { return in.outputW < 1.0f || in.outputH < 1.0f; }

struct Scales {
  float x = 1.0f;
  float y = 1.0f;
};

// sx and sy are the scales that make the row fill the area's width and height; Fill takes the
// larger, Fit (and any unknown value) the smaller, Stretch keeps both.
Scales fitScales(int32_t fit, float sx, float sy) {
  switch (static_cast<FitMode>(fit)) {
    case FitMode::Fill: return {std::max(sx, sy), std::max(sx, sy)};
    case FitMode::Stretch: return {sx, sy};
    case FitMode::FitWidth: return {sx, sx};
    case FitMode::FitHeight: return {sy, sy};
    default: return {std::min(sx, sy), std::min(sx, sy)};
  }
}

ViewItem makeItem(int32_t page, const PageRegion& r, float x, float y, float w, float h) {
  return ViewItem{page, x, y, w, h, r.x0, r.y0, r.x1, r.y1};
}

// The pages of a spread at the first page's height h0; sum includes the gap.
struct SpreadRow {
  DisplayedPage page[2];
  float width[2] = {0.0f, 0.0f};
  float h0 = 1.0f;
  float gap = 0.0f;
  float sum = 0.0f;
};

// Every page is scaled to the first page's height h0, so a second page of another aspect ratio
// keeps its shape; the gap exists only for a two-page spread.
SpreadRow measureSpread(const LayoutInput& in, const SpreadPages& pages) {
  SpreadRow row;
  row.h0 = displayedPageSize(in, pages.page[0]).h;
  for (int32_t i = 0; i < pages.count; ++i) {
    row.page[i] = displayedPageSize(in, pages.page[i]);
    row.width[i] = row.h0 / row.page[i].h * row.page[i].w;
    row.sum += row.width[i];
  }
  row.gap = pages.count == 2 ? in.spacing * row.h0 : 0.0f;
  row.sum += row.gap;
  return row;
}

// Taking the remainder twice keeps negative indices in range: i = -1, n = 5 gives 4.
int32_t wrapIndex(int64_t i, int32_t n) { return int32_t(((i % n) + n) % n); }

// Scroll layouts: sizes along the main axis (the scroll direction) and across it.
struct ScrollGeometry {
  bool vertical = true;
  Available avail;
  float cross = 1.0f;   // u: cross size of every page
  float gap = 0.0f;     // g
  float extent = 1.0f;  // E: main extent of the output
};

// Zoom below 1 is treated as 1, so pages always span at least the available cross size; the extent
// is the full output, not the area inside the margin.
ScrollGeometry scrollGeometry(const LayoutInput& in) {
  ScrollGeometry g;
  g.vertical = in.mode == LayoutMode::ScrollVertical;
  g.avail = availableArea(in);
  float zoom = std::max(in.zoom, 1.0f);
  g.cross = (g.vertical ? g.avail.w : g.avail.h) * zoom;
  g.gap = in.spacing * g.cross;
  g.extent = g.vertical ? in.outputH : in.outputW;
  return g;
}

float mainLength(const ScrollGeometry& g, const DisplayedPage& d) {
  return g.vertical ? d.h * g.cross / d.w : d.w * g.cross / d.h;
}

float mainLength(const LayoutInput& in, const ScrollGeometry& g, int32_t page) {
  return mainLength(g, displayedPageSize(in, page));
}

// Page `page`, displayed as d, placed from `start` along the main axis.
ViewItem scrollItem(const LayoutInput& in, const ScrollGeometry& g, int32_t page,
                    const DisplayedPage& d, float start) {
  // The page is centred across the axis, and pan moves it by half its overflow beyond the
  // available area: cross 2000, available 1800, pan 1 shifts it by 100 px.
  const float len = mainLength(g, d);
  if (g.vertical) {
    float x = in.outputW / 2 - g.cross / 2 - std::max(g.cross - g.avail.w, 0.0f) * in.panX * 0.5f;
    return makeItem(page, d.region, x, start, g.cross, len);
  }
  float y = in.outputH / 2 - g.cross / 2 + std::max(g.cross - g.avail.h, 0.0f) * in.panY * 0.5f;
  return makeItem(page, d.region, start, y, len, g.cross);
}

// Pages placed before page i (which starts at pos), nearest last in the returned order.
std::deque<ViewItem> fillBackward(const LayoutInput& in, const ScrollGeometry& g, int32_t i,
                                  float pos) {
  int32_t n = layoutPageCount(in);
  std::deque<ViewItem> before;
  int32_t page = i;
  float start = pos;
  // Stops once the nearest page reaches the output's start edge, at the cap, or at page 0 unless
  // looping wraps to the last page; push_front keeps the result in page order.
  while (start > 0.0f && int32_t(before.size()) < kMaxPagesBefore && (page > 0 || in.loop)) {
    page = page > 0 ? page - 1 : n - 1;
    const DisplayedPage d = displayedPageSize(in, page);
    start -= mainLength(g, d) + g.gap;
    before.push_front(scrollItem(in, g, page, d, start));
  }
  return before;
}

// Pages from page i on; returns the index after the last placed one (unwrapped).
int64_t fillForward(const LayoutInput& in, const ScrollGeometry& g, int32_t i, float pos,
                    std::vector<ViewItem>& items) {
  int32_t n = layoutPageCount(in);
  int64_t index = i;
  float start = pos;
  // The returned index is not wrapped, so setNextPages can continue counting past the end when
  // looping.
  for (int32_t placed = 0; start < g.extent && placed < kMaxPagesFrom; ++placed, ++index) {
    if (!in.loop && index >= n) break;
    int32_t page = wrapIndex(index, n);
    const DisplayedPage d = displayedPageSize(in, page);
    items.push_back(scrollItem(in, g, page, d, start));
    start += mainLength(g, d) + g.gap;
  }
  return index;
}

void setNextPages(const LayoutInput& in, int64_t after, ScrollLayout& out) {
  int32_t n = layoutPageCount(in);
  // Records up to two pages after the last placed one; without looping it stops at the last page,
  // with looping it wraps even onto pages already shown.
  for (int64_t index = after; index < after + 2; ++index) {
    if (!in.loop && index >= n) break;
    out.next[out.nextCount++] = wrapIndex(index, n);
  }
}

// Same double remainder as wrapIndex for fractional positions: -0.25 with n = 4 gives 3.75.
double wrapPosition(double x, int32_t n) { return std::fmod(std::fmod(x, double(n)) + n, double(n)); }

// Scales about the output centre and offsets, then, for a flip, turns the point about the vertical
// centre axis with a perspective factor k from a focal distance 2.4 times the larger output side.
// Dividing x and y by k and setting w to 1/k lets the GPU's perspective divide return the
// projected point while texture coordinates interpolate with perspective. Example: 1920 wide,
// angle pi/2, right edge dx 960 gives depth 4608 - 960 = 3648, k about 1.26.
ClipPoint projectPoint(float px, float py, const DrawParams& d, float W, float H) {
  float X = (px - W / 2) * d.scaleX + W / 2 + d.offsetX;
  float Y = (py - H / 2) * d.scaleY + H / 2 + d.offsetY;
  float k = 1.0f;
  if (d.flipAngle != 0.0f) {
    float M = kFocalFactor * std::max(W, H);
    float dx = X - W / 2;
    float depth = M - dx * std::sin(d.flipAngle);
    // Guards against depth at or below 1 (points at or behind the eye), where M / depth would blow
    // up or flip sign.
    k = depth > 1.0f ? M / depth : M;
    X = dx * std::cos(d.flipAngle) * k + W / 2;
    Y = (Y - H / 2) * k + H / 2;
  }
  return ClipPoint{(X / W * 2 - 1) / k, (1 - Y / H * 2) / k, 0.0f, 1.0f / k};
}

}  // namespace

int32_t layoutPageCount(const LayoutInput& in) {
  return in.pageSizes ? int32_t(in.pageSizes->size()) : 0;
}

DisplayedPage displayedPageSize(const LayoutInput& in, int32_t page) {
  DisplayedPage d;
  // A page outside the list keeps the default 1x1 size; the trim region still scales it.
  if (page >= 0 && page < layoutPageCount(in)) {
    d.w = (*in.pageSizes)[page].width;
    d.h = (*in.pageSizes)[page].height;
  }
  if (in.visibleRegion) {
    d.region = in.visibleRegion(page);
    d.w *= d.region.x1 - d.region.x0;
    d.h *= d.region.y1 - d.region.y0;
  }
  d.w = std::max(d.w, 0.001f);
  d.h = std::max(d.h, 0.001f);
  if (in.rotate % 2 != 0) std::swap(d.w, d.h);
  return d;
}

std::vector<ViewItem> layoutSpread(const LayoutInput& in, int32_t spread) {
  std::vector<ViewItem> items;
  SpreadPages pages = pagesOfSpread(in.mode, layoutPageCount(in), spread);
  if (pages.count == 0 || outputTooSmall(in)) return items;
  Available avail = availableArea(in);
  SpreadRow row = measureSpread(in, pages);
  // Fit scales come from the whole row width including the gap and from the first page's height.
  Scales z = fitScales(in.fit, avail.w / row.sum, avail.h / row.h0);
  if (in.zoom > 1.0f) z = {z.x * in.zoom, z.y * in.zoom};
  float total = row.sum * z.x;
  float height = row.h0 * z.y;
  // Centres the row; pan shifts it by half the difference between row and area, so pan 1 with a
  // 2000 px row in 1800 px moves it 100 px left.
  float x = in.outputW / 2 - (total - avail.w) * in.panX * 0.5f - total / 2;
  float y = in.outputH / 2 - height / 2 + (height - avail.h) * in.panY * 0.5f;
  for (int32_t i = 0; i < pages.count; ++i) {
    float w = row.width[i] * z.x;
    items.push_back(makeItem(pages.page[i], row.page[i].region, x, y, w, height));
    x += w + row.gap * z.x;
  }
  return items;
}

ScrollLayout layoutScroll(const LayoutInput& in, double x) {
  ScrollLayout out;
  int32_t n = layoutPageCount(in);
  if (n <= 0 || outputTooSmall(in)) return out;
  // x counts pages; its fraction is how far page floor(x) has scrolled past the margin. For x =
  // 3.5, page length 1000 and gap 20, page 3 starts at margin - 510.
  double whole = std::floor(x);
  // Without looping, positions before the first or past the last page show nothing.
  if (!in.loop && (whole < 0.0 || whole >= double(n))) return out;
  // The remainder can be negative for negative positions, which wrapIndex folds back.
  int32_t i = in.loop ? wrapIndex(int64_t(std::fmod(whole, double(n))), n) : int32_t(whole);
  ScrollGeometry g = scrollGeometry(in);
  float pos = g.avail.margin - float(x - whole) * (mainLength(in, g, i) + g.gap);
  std::deque<ViewItem> before = fillBackward(in, g, i, pos);
  out.items.assign(before.begin(), before.end());
  int64_t after = fillForward(in, g, i, pos, out.items);
  setNextPages(in, after, out);
  return out;
}

ScrollAdvance advanceScroll(const LayoutInput& in, double x, float speed, double dt) {
  ScrollAdvance result;
  result.position = x;
  int32_t n = layoutPageCount(in);
  // Speeds within 0.002 of zero are a dead zone and leave the position unmoved.
  if (!isScrollLayout(in.mode) || n <= 0 || std::fabs(speed) <= 0.002f) return result;
  ScrollGeometry g = scrollGeometry(in);
  // Speed times its absolute value keeps the sign but makes the response quadratic: on a 1080 px
  // extent, speed 0.5 gives 324 px/s.
  float pixelsPerSecond = g.extent * 1.2f * speed * std::fabs(speed);
  int32_t reference = int32_t(std::clamp(std::floor(x), 0.0, double(n - 1)));
  // Pixels become pages using the current page's length plus gap, at least 1 px; at 324 px/s, a
  // 1020 px step and 1/60 s this advances about 0.0053 pages.
  float step = mainLength(in, g, reference) + g.gap;
  x += double(pixelsPerSecond / std::max(step, 1.0f)) * dt;
  if (in.loop) {
    x = wrapPosition(x, n);
  } else {
    x = std::min(x, double(n - 1));
    if (x <= 0.0) x = 0.0;
  }
  result.moved = true;
  result.position = x;
  // The small epsilon lets a position just below a whole page, such as 2.99995, count as that
  // page.
  result.shownPage = int32_t(std::floor(x + 0.0001));
  return result;
}

ClipCorners projectCorners(float bx, float by, float bw, float bh, const DrawParams& d,
                           float outputW, float outputH) {
  // Corners in the order top-left, top-right, bottom-left, bottom-right, which draws the box as a
  // triangle strip.
  return ClipCorners{projectPoint(bx, by, d, outputW, outputH),
                     projectPoint(bx + bw, by, d, outputW, outputH),
                     projectPoint(bx, by + bh, d, outputW, outputH),
                     projectPoint(bx + bw, by + bh, d, outputW, outputH)};
}

}  // namespace vexo
