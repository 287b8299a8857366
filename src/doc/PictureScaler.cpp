#include "doc/PictureScaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#define STBIR_ASSERT(x) ((void)0)
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include "stb_image_resize.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vexo {
namespace {

double srgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Steps of the coarse table: finer than the closest two boundaries (1 / 255 / 12.92 apart, at
// the dark end), so that at most one boundary lies between a step and the value.
constexpr int kLinearSteps = 4096;

struct SrgbTables {
  std::array<float, 256> toLinear;
  // toSrgb boundary v: the linear value halfway (in sRGB terms) between codes v and v + 1.
  std::array<float, 255> boundaries;
  // The code of linear value i / kLinearSteps: the number of boundaries at or below it.
  std::array<uint8_t, kLinearSteps + 1> coarse;
};

const SrgbTables& srgbTables() {
  static const SrgbTables tables = [] {
    SrgbTables t{};
    for (int v = 0; v < 256; ++v) t.toLinear[v] = static_cast<float>(srgbToLinear(v / 255.0));
    for (int v = 0; v < 255; ++v)
      t.boundaries[v] = static_cast<float>(srgbToLinear((v + 0.5) / 255.0));
    for (int i = 0; i <= kLinearSteps; ++i) {
      const float linear = static_cast<float>(i) / kLinearSteps;
      auto it = std::upper_bound(t.boundaries.begin(), t.boundaries.end(), linear);
      t.coarse[static_cast<std::size_t>(i)] = static_cast<uint8_t>(it - t.boundaries.begin());
    }
    return t;
  }();
  return tables;
}

// The number of boundaries at or below `linear`, from the coarse table and the boundaries
// after its step: a search of all 255 for every colour of every box was most of the box
// stage's time.
uint8_t linearToSrgb(const SrgbTables& t, float linear) {
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  int code = t.coarse[static_cast<std::size_t>(linear * kLinearSteps)];
  while (code < 255 && t.boundaries[static_cast<std::size_t>(code)] <= linear) ++code;
  return static_cast<uint8_t>(code);
}

// Sums of one box row: colour weighted by alpha in linear light, and alpha.
struct BoxSums {
  std::vector<float> colour;  // 3 per box
  std::vector<float> alpha;   // 1 per box
};

void addSourceRow(const SrgbTables& t, const uint8_t* row, int width, int kx, BoxSums& sums) {
  float* colour = sums.colour.data();
  float* alpha = sums.alpha.data();
  for (int x0 = 0; x0 < width; x0 += kx, colour += 3, ++alpha) {
    const uint8_t* p = row + 4 * static_cast<std::size_t>(x0);
    const uint8_t* end = row + 4 * static_cast<std::size_t>(std::min(width, x0 + kx));
    float r = 0, g = 0, b = 0, a = 0;
    for (; p < end; p += 4) {
      float w = p[3];
      r += t.toLinear[p[0]] * w;
      g += t.toLinear[p[1]] * w;
      b += t.toLinear[p[2]] * w;
      a += w;
    }
    colour[0] += r;
    colour[1] += g;
    colour[2] += b;
    *alpha += a;
  }
}

void writeBoxRow(const SrgbTables& t, const BoxSums& sums, int width, int kx, int rows,
                 uint8_t* out) {
  int boxes = static_cast<int>(sums.alpha.size());
  for (int b = 0; b < boxes; ++b) {
    int columns = std::min(kx, width - b * kx);
    float alphaSum = sums.alpha[b];
    float count = static_cast<float>(columns * rows);
    uint8_t* p = out + 4 * static_cast<std::size_t>(b);
    for (int c = 0; c < 3; ++c)
      p[c] = alphaSum > 0 ? linearToSrgb(t, sums.colour[3 * b + c] / alphaSum) : 0;
    p[3] = static_cast<uint8_t>(std::lround(std::min(255.0f, alphaSum / count)));
  }
}

// Work between two questions to the cancel check, in pixels read or written. Each call of
// stb_image_resize sets up its filters again (about 12 ms for a 6000-pixel-wide input on
// the 2-core test machine), so its bands are larger.
constexpr int64_t kBandPixels = 1 << 20;
constexpr double kFilterBandPixels = 2.0 * (1 << 20);

bool stopNow(const std::function<bool()>& cancel) { return cancel && cancel(); }

// Averages kx x ky boxes; the last box of a row or column takes the pixels that are left.
// Empty when `cancel` said stop.
std::vector<uint8_t> boxReduce(const RgbaView& s, int kx, int ky, int& outW, int& outH,
                               const std::function<bool()>& cancel) {
  const SrgbTables& t = srgbTables();
  outW = (s.width + kx - 1) / kx;
  outH = (s.height + ky - 1) / ky;
  std::vector<uint8_t> out(static_cast<std::size_t>(outW) * outH * 4);
  BoxSums sums;
  int64_t sinceCheck = 0;
  for (int by = 0; by < outH; ++by) {
    sums.colour.assign(3 * static_cast<std::size_t>(outW), 0.0f);
    sums.alpha.assign(static_cast<std::size_t>(outW), 0.0f);
    int y0 = by * ky, y1 = std::min(s.height, y0 + ky);
    for (int y = y0; y < y1; ++y) addSourceRow(t, s.pixels + y * s.stride, s.width, kx, sums);
    writeBoxRow(t, sums, s.width, kx, y1 - y0, out.data() + 4 * static_cast<std::size_t>(by) * outW);
    sinceCheck += int64_t{s.width} * (y1 - y0);
    if (sinceCheck >= kBandPixels && by + 1 < outH) {
      sinceCheck = 0;
      if (stopNow(cancel)) return {};
    }
  }
  return out;
}

// stb_image_resize over the region [0, s1) x [t0, t1) of the input (fractions of its size).
bool filterStrip(const RgbaView& s, float s1, float t0, float t1, uint8_t* dst, int dstW,
                 int dstH) {
  int ok = stbir_resize_region(s.pixels, s.width, s.height, static_cast<int>(s.stride), dst, dstW,
                               dstH, dstW * 4, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT,
                               STBIR_COLORSPACE_SRGB, nullptr, 0.0f, t0, s1, t1);
  return ok != 0;
}

// stb_image_resize over the region [0, s1) x [0, t1) of the input, in bands of output rows
// with a question to `cancel` between them. A band's filter still reads the input rows
// beyond its own region (edges clamp only at the picture's edges), so bands join seamlessly.
bool filterRegion(const RgbaView& s, float s1, float t1, uint8_t* dst, int dstW, int dstH,
                  const std::function<bool()>& cancel = {}) {
  // The work per output row grows with the input rows behind it.
  double inputRowsPerRow = std::max(1.0, static_cast<double>(s.height) * t1 / dstH);
  double perRow = std::max<double>(dstW, s.width * static_cast<double>(s1)) * inputRowsPerRow;
  int band = static_cast<int>(std::max(16.0, kFilterBandPixels / perRow));
  if (band >= dstH) return filterStrip(s, s1, 0.0f, t1, dst, dstW, dstH);
  for (int y0 = 0; y0 < dstH; y0 += band) {
    int y1 = std::min(dstH, y0 + band);
    float t0 = static_cast<float>(static_cast<double>(t1) * y0 / dstH);
    float tEnd = static_cast<float>(static_cast<double>(t1) * y1 / dstH);
    if (!filterStrip(s, s1, t0, tEnd, dst + static_cast<std::size_t>(y0) * dstW * 4, dstW, y1 - y0))
      return false;
    if (y1 < dstH && stopNow(cancel)) return false;
  }
  return true;
}

bool validSizes(const RgbaView& s, const uint8_t* dst, int dstW, int dstH) {
  return s.pixels && dst && s.width > 0 && s.height > 0 && dstW > 0 && dstH > 0 &&
         s.stride >= 4 * static_cast<std::size_t>(s.width);
}

void copyRows(const RgbaView& s, uint8_t* dst) {
  std::size_t rowBytes = 4 * static_cast<std::size_t>(s.width);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(dst + y * rowBytes, s.pixels + y * s.stride, rowBytes);
}

}  // namespace

bool scaleRgbaDirect(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight) {
  if (!validSizes(source, dst, dstWidth, dstHeight)) return false;
  return filterStrip(source, 1.0f, 0.0f, 1.0f, dst, dstWidth, dstHeight);
}

bool scaleRgba(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight,
               const std::function<bool()>& cancel) {
  if (!validSizes(source, dst, dstWidth, dstHeight)) return false;
  if (source.width == dstWidth && source.height == dstHeight) {
    copyRows(source, dst);  // what an interpolating filter gives; the default one would blur
    return true;
  }
  int kx = std::max(1, source.width / (2 * dstWidth));
  int ky = std::max(1, source.height / (2 * dstHeight));
  if (kx == 1 && ky == 1)
    return filterRegion(source, 1.0f, 1.0f, dst, dstWidth, dstHeight, cancel);
  int boxW = 0, boxH = 0;
  std::vector<uint8_t> reduced = boxReduce(source, kx, ky, boxW, boxH, cancel);
  if (reduced.empty()) return false;
  RgbaView view{reduced.data(), boxW, boxH, 4 * static_cast<std::size_t>(boxW)};
  // The last box may be partial: the source edge lies inside the last reduced pixel.
  float s1 = static_cast<float>(static_cast<double>(source.width) / kx / boxW);
  float t1 = static_cast<float>(static_cast<double>(source.height) / ky / boxH);
  return filterRegion(view, s1, t1, dst, dstWidth, dstHeight, cancel);
}

uint8_t srgbCodeOfLinear(float linear) { return linearToSrgb(srgbTables(), linear); }

void premultiplyPixels(uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + 4 * i;
    unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
  }
}

}  // namespace vexo
