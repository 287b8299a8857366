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
  // Boundary v: the linear value halfway (in sRGB terms) between codes v and v + 1; the last
  // is above every value that reaches the search, so that it needs no bound check.
  std::array<float, 256> boundaries;
  // The code of linear value i / kLinearSteps: the number of boundaries at or below it (so 255
  // for 1.0).
  std::array<uint8_t, kLinearSteps + 1> coarse;
};

const SrgbTables& srgbTables() {
  static const SrgbTables tables = [] {
    SrgbTables t{};
    for (int v = 0; v < 256; ++v) t.toLinear[v] = static_cast<float>(srgbToLinear(v / 255.0));
    for (int v = 0; v < 255; ++v)
      t.boundaries[v] = static_cast<float>(srgbToLinear((v + 0.5) / 255.0));
    t.boundaries[255] = 2.0f;
    for (int i = 0; i <= kLinearSteps; ++i) {
      const float linear = static_cast<float>(i) / kLinearSteps;
      auto it = std::upper_bound(t.boundaries.begin(), t.boundaries.end() - 1, linear);
      t.coarse[static_cast<std::size_t>(i)] = static_cast<uint8_t>(it - t.boundaries.begin());
    }
    return t;
  }();
  return tables;
}

// The number of boundaries at or below `linear`, from the coarse table and the one boundary
// that may lie between its step and the value: a search of all 255 for every colour of every
// box was most of the box stage's time. The value is clamped first (NaN to 0), so that the
// index stays inside the table whatever the filter's sums were.
uint8_t linearToSrgb(const SrgbTables& t, float linear) {
  linear = linear > 0.0f ? linear : 0.0f;
  linear = linear < 1.0f ? linear : 1.0f;
  const int code = t.coarse[static_cast<std::size_t>(static_cast<int>(linear * kLinearSteps))];
  const bool above = t.boundaries[static_cast<std::size_t>(code)] <= linear;
  return static_cast<uint8_t>(code + (above ? 1 : 0));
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
                  const std::function<bool()>& cancel) {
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

// --- The resampler: stb_image_resize's default filters, computed here ---
//
// The same weights as stb_image_resize (v1) with STBIR_FILTER_DEFAULT, STBIR_EDGE_CLAMP, sRGB
// colour and a linear, weighting alpha: Mitchell-Netravali (B = C = 1/3) wherever an axis
// shrinks or keeps its size, Catmull-Rom where it grows; each output pixel's weights are
// normalised to sum to one and pixels beyond the edges repeat the edge. Colour is weighted by
// alpha plus the library's epsilon of 2^-80, so that a transparent area keeps its colour.
// Unlike the library, the weights are gathered per output pixel and stored in tables once per
// resize, the horizontal pass runs on a whole number of taps per output pixel (zeros pad the
// narrower ones), and any band of output rows can be made alone.

constexpr float kAlphaEpsilon = 1.0f / (1 << 20) / (1 << 20) / (1 << 20) / (1 << 20);

float mitchell(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return (16 + x * x * (21 * x - 36)) / 18;
  if (x < 2.0f) return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
  return 0.0f;
}

float catmullRom(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return 1 - x * x * (2.5f - 1.5f * x);
  if (x < 2.0f) return 2 - x * (4 + x * (0.5f * x - 2.5f));
  return 0.0f;
}

// The weights of one axis: output pixel i takes `taps` weights from input pixel first[i] on.
// first[i] may lie before the input and first[i] + taps beyond it: edges clamp.
struct AxisFilter {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // taps per output pixel
};

// One output pixel's weights before they are packed.
struct PixelWeights {
  int first = 0;
  std::vector<float> weights;
};

// Drops the zero weights at both ends, scales the rest to sum to one. False when none is left
// or they sum to nothing.
bool normalise(PixelWeights& p) {
  std::size_t lead = 0;
  while (lead < p.weights.size() && p.weights[lead] == 0.0f) ++lead;
  std::size_t end = p.weights.size();
  while (end > lead && p.weights[end - 1] == 0.0f) --end;
  p.weights = std::vector<float>(p.weights.begin() + static_cast<std::ptrdiff_t>(lead),
                                 p.weights.begin() + static_cast<std::ptrdiff_t>(end));
  p.first += static_cast<int>(lead);
  float total = 0.0f;
  for (float w : p.weights) total += w;
  if (!(std::fabs(total) > 1e-6f)) return false;
  const float scale = 1.0f / total;
  for (float& w : p.weights) w *= scale;
  return true;
}

// Reduction: the library visits each input pixel (and the edge margin it repeats) and gives it
// to the output pixels whose centres lie within the filter's reach, in its own float steps;
// here each output pixel collects the same input pixels with the same weights.
PixelWeights reducingWeights(int out, int inSize, float scale, float shift) {
  const float radius = 2.0f / scale;  // the kernel's reach in input pixels
  const int margin = static_cast<int>(std::ceil(2.0f * 2.0f / scale)) / 2;
  const float centre = (static_cast<float>(out) + 0.5f + shift) / scale;
  const int lo = std::max(-margin, static_cast<int>(std::floor(centre - radius)) - 2);
  const int hi = std::min(inSize + margin - 1, static_cast<int>(std::ceil(centre + radius)) + 2);
  PixelWeights p;
  p.first = lo;
  for (int n = lo; n <= hi; ++n) {
    const float inCentre = static_cast<float>(n) + 0.5f;
    const float lowerOut = (inCentre - radius) * scale - shift;
    const float upperOut = (inCentre + radius) * scale - shift;
    const double firstOut = std::floor(static_cast<double>(lowerOut) + 0.5);
    const double lastOut = std::floor(static_cast<double>(upperOut) - 0.5);
    const float outCentreOfIn = inCentre * scale - shift;
    const float x = (static_cast<float>(out) + 0.5f) - outCentreOfIn;
    const bool reaches = out >= firstOut && out <= lastOut;
    p.weights.push_back(reaches ? mitchell(x) * scale : 0.0f);
  }
  return p;
}

// Enlargement: each output pixel samples the input around its centre.
PixelWeights enlargingWeights(int out, float scale, float shift) {
  const float outCentre = static_cast<float>(out) + 0.5f;
  const float radius = 2.0f * scale;  // the kernel's reach in output pixels
  const float inCentre = (outCentre + shift) / scale;
  PixelWeights p;
  const float lower = (outCentre - radius + shift) / scale;
  const float upper = (outCentre + radius + shift) / scale;
  p.first = static_cast<int>(std::floor(static_cast<double>(lower) + 0.5));
  const int last = static_cast<int>(std::floor(static_cast<double>(upper) - 0.5));
  for (int n = p.first; n <= last; ++n)
    p.weights.push_back(catmullRom(inCentre - (static_cast<float>(n) + 0.5f)));
  return p;
}

// The weights of `outSize` pixels over `inSize` input pixels, of which the output covers the
// part [s0, s1) (fractions of the input): the library's scale and shift. False when a pixel
// has no weight (a size beyond what the filter can work with).
bool makeAxisFilter(int inSize, int outSize, float s0, float s1, AxisFilter& axis) {
  const float scale = static_cast<float>(outSize) / static_cast<float>(inSize) / (s1 - s0);
  const float shift = s0 * static_cast<float>(outSize) / (s1 - s0);
  if (!(scale > 0.0f) || !std::isfinite(scale)) return false;
  std::vector<PixelWeights> pixels(static_cast<std::size_t>(outSize));
  int taps = 1;
  for (int i = 0; i < outSize; ++i) {
    PixelWeights& p = pixels[static_cast<std::size_t>(i)];
    p = scale > 1.0f ? enlargingWeights(i, scale, shift) : reducingWeights(i, inSize, scale, shift);
    if (!normalise(p)) return false;
    taps = std::max(taps, static_cast<int>(p.weights.size()));
  }
  axis.taps = taps;
  axis.first.resize(static_cast<std::size_t>(outSize));
  axis.weights.assign(static_cast<std::size_t>(outSize) * taps, 0.0f);
  for (int i = 0; i < outSize; ++i) {
    const PixelWeights& p = pixels[static_cast<std::size_t>(i)];
    axis.first[static_cast<std::size_t>(i)] = p.first;
    std::copy(p.weights.begin(), p.weights.end(),
              axis.weights.begin() + static_cast<std::ptrdiff_t>(i) * taps);
  }
  return true;
}

// Everything a band needs, made once per resize and only read by bands.
struct ResamplePlan {
  RgbaView source;
  int width = 0;   // output size
  int height = 0;
  AxisFilter across;  // weights along a row
  AxisFilter down;    // weights along a column
  int padLeft = 0;    // pixels each linear row repeats before and after the source's row,
  int padRight = 0;   // so that every tap of `across` reads inside it
  int ringRows = 0;   // filtered rows a band keeps (see scaleBand)
};

// The plan of scaling the part [0, s1) x [0, t1) of `source` (fractions of its size) to
// width x height. False when the filter cannot work with the sizes.
bool makePlan(const RgbaView& source, float s1, float t1, int width, int height,
              ResamplePlan& plan) {
  plan.source = source;
  plan.width = width;
  plan.height = height;
  if (!makeAxisFilter(source.width, width, 0.0f, s1, plan.across) ||
      !makeAxisFilter(source.height, height, 0.0f, t1, plan.down))
    return false;
  const int taps = plan.across.taps;
  for (int first : plan.across.first) {
    plan.padLeft = std::max(plan.padLeft, -first);
    plan.padRight = std::max(plan.padRight, first + taps - source.width);
  }
  // A band filters rows up to the furthest any output row so far reaches and keeps the last
  // ringRows of them. Dropping zero weights can move an output row's first row before the one
  // of the row above it (an enlargement whose row centre falls exactly on a source row), so
  // the ring can need more rows than the taps.
  const std::vector<int>& firsts = plan.down.first;
  int reach = firsts.empty() ? 0 : firsts[0];
  plan.ringRows = plan.down.taps;
  for (int first : firsts) {
    reach = std::max(reach, first + plan.down.taps - 1);
    plan.ringRows = std::max(plan.ringRows, reach - first + 1);
  }
  return true;
}

// One source row in linear light with colour weighted by alpha, 4 floats a pixel, its edge
// pixels repeated into the padding on both sides.
[[gnu::noinline]] void linearRow(const ResamplePlan& plan, const uint8_t* row, float* out) {
  const float* toLinear = srgbTables().toLinear.data();
  float* pixel = out + 4 * static_cast<std::size_t>(plan.padLeft);
  for (int x = 0; x < plan.source.width; ++x, row += 4, pixel += 4) {
    if (row[3] == 255) {  // most pictures: alpha 1 (the epsilon is lost in rounding)
      pixel[0] = toLinear[row[0]];
      pixel[1] = toLinear[row[1]];
      pixel[2] = toLinear[row[2]];
      pixel[3] = 1.0f;
      continue;
    }
    const float alpha = static_cast<float>(row[3]) / 255.0f + kAlphaEpsilon;
    pixel[0] = toLinear[row[0]] * alpha;
    pixel[1] = toLinear[row[1]] * alpha;
    pixel[2] = toLinear[row[2]] * alpha;
    pixel[3] = alpha;
  }
  const float* left = out + 4 * static_cast<std::size_t>(plan.padLeft);
  const float* right = pixel - 4;
  for (int x = 0; x < plan.padLeft; ++x) std::copy(left, left + 4, out + 4 * x);
  for (int x = 0; x < plan.padRight; ++x) std::copy(right, right + 4, pixel + 4 * x);
}

// A pixel's four channels as one vector (GCC's vector extension; a plain array without SIMD).
// The horizontal pass is written with it rather than with loops over the channels: those
// vectorise at -O2, but -O3 (the Release build) vectorises the loop over the taps instead,
// with shuffles that made the pass three times slower.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The horizontal pass over one linear row: the taps of each output pixel, weighted and added.
// Two output pixels at a time give the processor two independent chains of additions.
[[gnu::noinline]] void filterAcross(const AxisFilter& across, int width,
                                    const float* __restrict in, float* __restrict out) {
  const int taps = across.taps;
  const int* first = across.first.data();
  const float* weights = across.weights.data();
  int x = 0;
  for (; x + 1 < width; x += 2, weights += 2 * taps) {
    Lanes left = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes right = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* a = in + 4 * static_cast<std::ptrdiff_t>(first[x]);
    const float* b = in + 4 * static_cast<std::ptrdiff_t>(first[x + 1]);
    for (int k = 0; k < taps; ++k) {
      left += weights[k] * loadLanes(a + 4 * k);
      right += weights[taps + k] * loadLanes(b + 4 * k);
    }
    std::memcpy(out + 4 * x, &left, sizeof left);
    std::memcpy(out + 4 * x + 4, &right, sizeof right);
  }
  if (x < width) {
    Lanes last = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* a = in + 4 * static_cast<std::ptrdiff_t>(first[x]);
    for (int k = 0; k < taps; ++k) last += weights[k] * loadLanes(a + 4 * k);
    std::memcpy(out + 4 * x, &last, sizeof last);
  }
}

// The vertical pass of one output row over `count` filtered rows, four rows at a time (a
// missing fourth counts its first row with no weight) so that the sums go to memory a quarter
// as often. The sums are made in blocks of eight floats: loops of a fixed length the compiler
// vectorises whole (blocks of one pixel took twice as long).
[[gnu::noinline]] void filterDown(const float* const* rows, const float* weights, int count,
                                  int width, float* __restrict sum) {
  const std::size_t floats = 4 * static_cast<std::size_t>(width);
  const std::size_t blocks = floats / 8 * 8;
  for (int k = 0; k < count; k += 4) {
    const int n = std::min(4, count - k);
    const float* __restrict r0 = rows[k];
    const float* __restrict r1 = rows[k + (n > 1 ? 1 : 0)];
    const float* __restrict r2 = rows[k + (n > 2 ? 2 : 0)];
    const float* __restrict r3 = rows[k + (n > 3 ? 3 : 0)];
    const float w0 = weights[k];
    const float w1 = n > 1 ? weights[k + 1] : 0.0f;
    const float w2 = n > 2 ? weights[k + 2] : 0.0f;
    const float w3 = n > 3 ? weights[k + 3] : 0.0f;
    auto term = [&](std::size_t i) {
      return (w0 * r0[i] + w1 * r1[i]) + (w2 * r2[i] + w3 * r3[i]);
    };
    if (k == 0) {
      for (std::size_t i = 0; i < blocks; i += 8)
        for (std::size_t c = i; c < i + 8; ++c) sum[c] = term(c);
      for (std::size_t i = blocks; i < floats; ++i) sum[i] = term(i);
    } else {
      for (std::size_t i = 0; i < blocks; i += 8)
        for (std::size_t c = i; c < i + 8; ++c) sum[c] += term(c);
      for (std::size_t i = blocks; i < floats; ++i) sum[i] += term(i);
    }
  }
}

// One row of sums back to straight-alpha sRGB as the library writes it: colour divided by
// alpha, alpha rounded.
[[gnu::noinline]] void writeRow(const float* sum, int width, uint8_t* out) {
  const SrgbTables& t = srgbTables();
  for (int x = 0; x < width; ++x, sum += 4, out += 4) {
    const float alpha = sum[3];
    const float reciprocal = alpha != 0.0f ? 1.0f / alpha : 0.0f;
    out[0] = linearToSrgb(t, sum[0] * reciprocal);
    out[1] = linearToSrgb(t, sum[1] * reciprocal);
    out[2] = linearToSrgb(t, sum[2] * reciprocal);
    float clamped = alpha > 0.0f ? alpha : 0.0f;
    clamped = clamped < 1.0f ? clamped : 1.0f;
    out[3] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(clamped * 255.0f) + 0.5));
  }
}

// Working rows of one band: reused by every band one thread makes.
struct BandScratch {
  std::vector<float> linear;  // one source row, padded
  std::size_t ringStride;     // floats from one filtered row to the next
  std::vector<float> ring;    // plan.ringRows filtered rows
  std::vector<float> sum;     // one output row
  std::vector<const float*> rows;

  // The ring's rows lie an odd number of cache lines apart: rows a multiple of 4 KiB apart
  // (1024 pixels wide, say) make the processor take loads from one row for stores to another
  // (4K aliasing), which took the vertical pass twice as long.
  explicit BandScratch(const ResamplePlan& plan)
      : linear(4 * static_cast<std::size_t>(plan.padLeft + plan.source.width + plan.padRight)),
        ringStride((4 * static_cast<std::size_t>(plan.width) + 15) / 32 * 32 + 16),
        ring(ringStride * static_cast<std::size_t>(plan.ringRows)),
        sum(4 * static_cast<std::size_t>(plan.width)),
        rows(static_cast<std::size_t>(plan.down.taps)) {}
};

// The four stages above stay out of line (gnu::noinline): inlined into the band below, the
// compiler no longer trusted their pointers not to overlap and left the vertical pass scalar,
// and at -O3 the band as a whole took a quarter longer.

// Output rows [y0, y1) of `plan` into `dst` (the first of all output rows). Bands share only
// the plan and the source, both read-only: any number may run at once, each with scratch of
// its own. A band filters the source rows it needs along the row once, in order, into a ring
// of plan.ringRows rows.
void scaleBand(const ResamplePlan& plan, BandScratch& scratch, uint8_t* dst, int y0, int y1) {
  const RgbaView& s = plan.source;
  const AxisFilter& down = plan.down;
  const std::size_t rowFloats = 4 * static_cast<std::size_t>(plan.width);
  const std::size_t rowBytes = rowFloats;  // 4 bytes a pixel out, 4 floats a pixel between
  const float* linearStart = scratch.linear.data() + 4 * static_cast<std::size_t>(plan.padLeft);
  auto ringRow = [&](int y) {
    return scratch.ring.data() + scratch.ringStride * static_cast<std::size_t>(y % plan.ringRows);
  };
  auto clampRow = [&](int y) { return std::min(s.height - 1, std::max(0, y)); };
  int filtered = -1;  // the last source row in the ring
  for (int y = y0; y < y1; ++y) {
    const int first = down.first[static_cast<std::size_t>(y)];
    const int need = clampRow(first + down.taps - 1);
    for (int row = std::max(filtered + 1, clampRow(first)); row <= need; ++row) {
      linearRow(plan, s.pixels + static_cast<std::size_t>(row) * s.stride, scratch.linear.data());
      filterAcross(plan.across, plan.width, linearStart, ringRow(row));
      filtered = row;
    }
    for (int k = 0; k < down.taps; ++k)
      scratch.rows[static_cast<std::size_t>(k)] = ringRow(clampRow(first + k));
    filterDown(scratch.rows.data(), down.weights.data() + static_cast<std::size_t>(y) * down.taps,
               down.taps, plan.width, scratch.sum.data());
    writeRow(scratch.sum.data(), plan.width, dst + rowBytes * static_cast<std::size_t>(y));
  }
}

// Output rows a band holds: about kBandPixels of source pixels filtered along the row.
int bandRows(const ResamplePlan& plan) {
  const double sourceRowsPerRow =
      std::max(1.0, static_cast<double>(plan.source.height) / plan.height);
  const double perRow = std::max<double>(plan.width, plan.source.width) * sourceRowsPerRow;
  return static_cast<int>(std::max(8.0, kBandPixels / perRow));
}

// The resampler over [0, s1) x [0, t1) of `s`, in bands with a question to `cancel` between.
bool resampleRegion(const RgbaView& s, float s1, float t1, uint8_t* dst, int dstW, int dstH,
                    const std::function<bool()>& cancel) {
  ResamplePlan plan;
  if (!makePlan(s, s1, t1, dstW, dstH, plan)) return false;
  BandScratch scratch(plan);
  const int band = bandRows(plan);
  for (int y0 = 0; y0 < dstH; y0 += band) {
    if (y0 > 0 && stopNow(cancel)) return false;
    scaleBand(plan, scratch, dst, y0, std::min(dstH, y0 + band));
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

// The filter stage over [0, s1) x [0, t1) of its input, with cancel checks between bands.
using RegionFilter = bool (*)(const RgbaView& s, float s1, float t1, uint8_t* dst, int dstW,
                              int dstH, const std::function<bool()>& cancel);

bool scaleWith(RegionFilter filter, const RgbaView& source, uint8_t* dst, int dstWidth,
               int dstHeight, const std::function<bool()>& cancel) {
  if (!validSizes(source, dst, dstWidth, dstHeight)) return false;
  if (source.width == dstWidth && source.height == dstHeight) {
    copyRows(source, dst);  // what an interpolating filter gives; the default one would blur
    return true;
  }
  int kx = std::max(1, source.width / (2 * dstWidth));
  int ky = std::max(1, source.height / (2 * dstHeight));
  if (kx == 1 && ky == 1) return filter(source, 1.0f, 1.0f, dst, dstWidth, dstHeight, cancel);
  int boxW = 0, boxH = 0;
  std::vector<uint8_t> reduced = boxReduce(source, kx, ky, boxW, boxH, cancel);
  if (reduced.empty()) return false;
  RgbaView view{reduced.data(), boxW, boxH, 4 * static_cast<std::size_t>(boxW)};
  // The last box may be partial: the source edge lies inside the last reduced pixel.
  float s1 = static_cast<float>(static_cast<double>(source.width) / kx / boxW);
  float t1 = static_cast<float>(static_cast<double>(source.height) / ky / boxH);
  return filter(view, s1, t1, dst, dstWidth, dstHeight, cancel);
}

}  // namespace

bool scaleRgba(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight,
               const std::function<bool()>& cancel) {
  return scaleWith(resampleRegion, source, dst, dstWidth, dstHeight, cancel);
}

bool scaleRgbaReference(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight,
                        const std::function<bool()>& cancel) {
  return scaleWith(filterRegion, source, dst, dstWidth, dstHeight, cancel);
}

bool scaleRgbaDirect(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight) {
  if (!validSizes(source, dst, dstWidth, dstHeight)) return false;
  return filterStrip(source, 1.0f, 0.0f, 1.0f, dst, dstWidth, dstHeight);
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
