#pragma once
// View layout: places the pages of a spread or of a scroll position in output pixels
// (origin top-left, y down), defines the per-pass transform DrawParams and projects a page box
// to the four clip-space corners the page program takes.
//
// Pure functions on small values, recomputed every frame; no GL, no state. The caller
// (the player) reads the parameters and fills LayoutInput; nothing here reads parameters.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "loader/Channel.h"  // PageSize
#include "playback/Spreads.h"

namespace vexo {

// A part of a page in page units 0..1, y down.
struct PageRegion {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 1.0f;
  float y1 = 1.0f;
};

// One placed page: its box in output pixels and the part of the page it shows.
struct ViewItem {
  int32_t page = 0;
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 1.0f;
  float y1 = 1.0f;
};

// Pages and shadows whose weight is at or below this are not drawn.
constexpr float kMinDrawnWeight = 0.001f;
// Corner radius per unit of `Corners`, times the page's shorter side.
constexpr float kCornerRadiusFactor = 0.12f;

// Transform and effects of one list of items in one drawing pass. The defaults are the
// identity. Motion changes scale and offset; transitions set everything.
struct DrawParams {
  float scaleX = 1.0f;       // about the output centre
  float scaleY = 1.0f;
  float offsetX = 0.0f;      // output px, after scaling
  float offsetY = 0.0f;
  float flipAngle = 0.0f;    // radians about the vertical axis through the centre
  float weight = 1.0f;       // uWeight
  float thumbMix = 0.0f;     // uThumbMix
  int32_t wipeMode = 0;      // uWipeMode
  bool curl = false;         // draw as curling pages
  float foldPosition = 0.0f; // uCurlP.x, px
  float curlRadius = 0.0f;   // uCurlP.y, px
  float curlSide = 1.0f;     // uCurlP.z, +1 or -1
};

// "Fit" option elements; any other value acts as Fit.
enum class FitMode : int32_t { Fit = 0, Fill = 1, Stretch = 2, FitWidth = 3, FitHeight = 4 };

// Everything the layout reads. pageSizes is borrowed and must outlive the call; its length is
// the page count n.
struct LayoutInput {
  float outputW = 0.0f;
  float outputH = 0.0f;
  LayoutMode mode = LayoutMode::Single;
  const std::vector<PageSize>* pageSizes = nullptr;
  int32_t fit = 0;          // FitMode element
  float zoom = 1.0f;        // 1..8
  float panX = 0.0f;        // -1..1
  float panY = 0.0f;        // -1..1
  int32_t rotate = 0;       // quarter turns, 0..3; odd swaps width and height
  float margin = 0.0f;      // fraction of min(W, H)
  float spacing = 0.0f;     // fraction of the reference page height / cross size
  bool loop = false;
  // Visible page region of a page (Document mode, Auto Trim). Empty: the whole page.
  std::function<PageRegion(int32_t page)> visibleRegion;
};

// A page's size as displayed (region applied, rotation swapped, sides >= 0.001).
struct DisplayedPage {
  float w = 1.0f;
  float h = 1.0f;
  PageRegion region;
};

// The items at a scroll position and the two pages after the last placed one.
struct ScrollLayout {
  std::vector<ViewItem> items;
  int32_t nextCount = 0;
  int32_t next[2] = {0, 0};
};

// Result of one frame of continuous scrolling.
struct ScrollAdvance {
  bool moved = false;      // false: speed within the dead zone, nothing changed
  double position = 0.0;   // new scroll position, pages
  int32_t shownPage = 0;   // floor(position + 0.0001)
};

// Four clip-space vec4 for uP, divided by the perspective factor k.
struct ClipPoint {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};
using ClipCorners = std::array<ClipPoint, 4>;  // top-left, top-right, bottom-left, bottom-right

int32_t layoutPageCount(const LayoutInput& in);
DisplayedPage displayedPageSize(const LayoutInput& in, int32_t page);

// Items of spread s, left to right; empty without pages or with a side of the output below 1.
std::vector<ViewItem> layoutSpread(const LayoutInput& in, int32_t spread);

// Items at scroll position x (pages), along the main axis. Loop wraps around the ends.
ScrollLayout layoutScroll(const LayoutInput& in, double x);

// Continuous scrolling by "Scroll Speed" (-1..1) over dt seconds from position x. Scroll
// layouts only; the caller clears the glide and reports the shown page when moved.
ScrollAdvance advanceScroll(const LayoutInput& in, double x, float speed, double dt);

// Corners of box (bx, by, bw, bh) under d, in strip order, on a W x H output.
ClipCorners projectCorners(float bx, float by, float bw, float bh, const DrawParams& d,
                           float outputW, float outputH);

}  // namespace vexo
