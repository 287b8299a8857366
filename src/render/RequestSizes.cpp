#include "render/RequestSizes.h"

#include <algorithm>
#include <cmath>

#include "render/TileGeometry.h"

namespace vexo {

namespace {

constexpr float kMinThumbSide = 8.0f;
constexpr float kMinSharpSide = 16.0f;
constexpr float kThumbSlack = 1.05f;

// Nearest integer, halves away from zero. A degenerate page (0 x 0 gives NaN) yields 0, so
// the minimum side applies instead of an undefined conversion.
int32_t nearest(float v) {
  if (!(v >= 0.0f)) return 0;
  return int32_t(std::min(std::round(v), 2147483520.0f));
}

// Output pixels per page unit, rounded up so the longer side lands on a step 2^(n/4).
float steppedScale(float rw, float rh, float sw, float sh, bool fast) {
  float k = std::max(sh / std::max(rh, 0.001f), sw / std::max(rw, 0.001f));
  if (fast) k *= 0.5f;
  float t = std::max(std::max(rw, rh) * k, kMinSharpSide);
  float stepped = std::exp2(std::ceil(4.0f * std::log2(t)) / 4.0f);
  return stepped / t * k;
}

struct SizeF {
  float w = 0.0f;
  float h = 0.0f;
};

// Neither side above maxSide, then at most 2^26 pixels; the aspect is kept.
SizeF capSize(SizeF s, int32_t maxSide) {
  float cap = float(maxSide);
  if (s.w > cap || s.h > cap) {
    float shrink = std::min(cap / s.h, cap / s.w);
    s = {s.w * shrink, s.h * shrink};
  }
  if (s.w * s.h > kMaxSharpPixels) {
    float shrink = std::sqrt(kMaxSharpPixels / (s.w * s.h));
    s = {s.w * shrink, s.h * shrink};
  }
  return s;
}

}  // namespace

PixelSize thumbnailSize(PageSize page) {
  float pw = page.width;
  float ph = page.height;
  float s = ph > pw ? kThumbnailSide / ph : kThumbnailSide / pw;
  // No side an exact power of two, like every texture the frames sample (a thumbnail 256
  // pixels high becomes 257: invisible, and no shader variant of its own on a software driver).
  return PixelSize{offPowerOfTwo(std::max(int32_t(kMinThumbSide), nearest(pw * s))),
                   offPowerOfTwo(std::max(int32_t(kMinThumbSide), nearest(ph * s)))};
}

PixelSize thumbnailSizeOfPage(const std::vector<PageSize>& sizes, int32_t page) {
  if (page < 0 || page >= int32_t(sizes.size())) {
    return PixelSize{int32_t(kThumbnailSide), int32_t(kThumbnailSide)};
  }
  return thumbnailSize(sizes[page]);
}

PixelSize sharpSize(const SharpSizeInput& in) {
  float rw = (in.region.x1 - in.region.x0) * in.page.width;
  float rh = (in.region.y1 - in.region.y0) * in.page.height;
  float sw = in.rotate % 2 != 0 ? in.boxH : in.boxW;
  float sh = in.rotate % 2 != 0 ? in.boxW : in.boxH;
  float f = steppedScale(rw, rh, sw, sh, in.fast);
  SizeF size = capSize(SizeF{rw * f, rh * f}, in.maxSharpSize);
  if (in.capAtPage && (size.w > rw || size.h > rh)) {
    float shrink = std::min(rw / std::max(size.w, 0.001f), rh / std::max(size.h, 0.001f));
    size = {size.w * shrink, size.h * shrink};
  }
  return PixelSize{std::max(int32_t(kMinSharpSide), nearest(size.w)),
                   std::max(int32_t(kMinSharpSide), nearest(size.h))};
}

bool thumbnailGoodEnough(PixelSize thumb, PixelSize sharp, const PageRegion& sharpRegion) {
  bool wholePage = sharpRegion.x0 == 0.0f && sharpRegion.y0 == 0.0f && sharpRegion.x1 == 1.0f &&
                   sharpRegion.y1 == 1.0f;
  return wholePage && float(thumb.width) * kThumbSlack >= float(sharp.width) &&
         float(thumb.height) * kThumbSlack >= float(sharp.height);
}

}  // namespace vexo
