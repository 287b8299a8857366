#pragma once
// Pixel sizes of the pictures the player asks the loader for: a small thumbnail of every
// page, and a sharp picture at the size the page occupies on screen, rounded up to
// quarter-octave steps (2^(n/4)) and capped.
//
// Pure functions in single precision; the request records themselves are built elsewhere.
#include <cstdint>

#include "render/Layout.h"

namespace vexo {

constexpr float kThumbnailSide = 320.0f;
constexpr float kMaxSharpPixels = 67108864.0f;  // 2^26

struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The longer side becomes 320, the shorter one keeps the aspect; both at least 8 and none an
// exact power of two (moved one pixel up).
PixelSize thumbnailSize(PageSize page);
// thumbnailSize of page p, or 320 x 320 when p is outside the list.
PixelSize thumbnailSizeOfPage(const std::vector<PageSize>& sizes, int32_t page);

struct SharpSizeInput {
  PageSize page{1.0f, 1.0f};    // natural size; (1, 1) when the page is outside the list
  PageRegion region;            // wanted part of the upright page
  float boxW = 0.0f;            // item box in output pixels, zoom included
  float boxH = 0.0f;
  int32_t rotate = 0;           // quarter turns; odd swaps the box
  bool fast = false;            // "Quality" is "Fast": half the resolution
  int32_t maxSharpSize = 8192;  // the player's current cap on either side
  // The page size is the picture's own upright size in pixels (Slides mode; not PDF pages,
  // whose sizes are points): never ask for more pixels than the region has. The GPU
  // magnifies beyond that.
  bool capAtPage = false;
};

// Size of the sharp picture of an item (at least 16 x 16).
PixelSize sharpSize(const SharpSizeInput& in);

// The thumbnail stands in for the sharp picture: within 1.05 of it on both sides, and the
// sharp picture would show the whole page.
bool thumbnailGoodEnough(PixelSize thumb, PixelSize sharp, const PageRegion& sharpRegion);

}  // namespace vexo
