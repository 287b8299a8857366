#include "render/TileGeometry.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

constexpr double kMinBaseBudget = 2097152.0;       // 2 MiB
constexpr double kMaxBaseBudget = 50331648.0;      // 48 MiB
constexpr double kMaxResumedBudget = 134217728.0;  // 128 MiB
// A resumed frame (a layer switched back on, a host that stalled) is the frame the audience
// watches most closely: it may catch up by at most this many normal frames' bytes, so the
// returning layer does not arrive with a hitch of its own.
constexpr int32_t kResumedFrames = 2;
constexpr int64_t kMinGpuBudget = 201326592;       // 192 MiB
constexpr int64_t kMaxGpuBudget = 1610612736;      // 1.5 GiB
constexpr int64_t kMinSoftwareBudget = 67108864;   // 64 MiB
constexpr int64_t kMaxSoftwareBudget = 536870912;  // 512 MiB

int32_t ceilDiv(int32_t value, int32_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

int32_t tileColumns(int32_t width) { return ceilDiv(width, kTileSize); }

int32_t tileRows(int32_t height) { return ceilDiv(height, kTileSize); }

TileRect tileRect(int32_t index, int32_t width, int32_t height) {
  int32_t columns = std::max(tileColumns(width), 1);
  TileRect t;
  t.x0 = (index % columns) * kTileSize;
  t.y0 = (index / columns) * kTileSize;
  t.x1 = std::min(t.x0 + kTileSize, width);
  t.y1 = std::min(t.y0 + kTileSize, height);
  t.x = t.x0 > 0 ? t.x0 - 1 : t.x0;
  t.y = t.y0 > 0 ? t.y0 - 1 : t.y0;
  t.w = (t.x1 - t.x0) + (t.x0 > 0 ? 1 : 0) + (t.x1 < width ? 1 : 0);
  t.h = (t.y1 - t.y0) + (t.y0 > 0 ? 1 : 0) + (t.y1 < height ? 1 : 0);
  return t;
}

bool isPoolableTile(const TileRect& t) { return t.w == kPooledTileSide && t.h == kPooledTileSide; }

int32_t offPowerOfTwo(int32_t n) {
  n = std::max(n, 1);
  while ((n & (n - 1)) == 0) ++n;
  return n;
}

int32_t textureClassSide(int32_t side) {
  if (side >= kTileSize + 1) return kPooledTileSide;
  side = std::max(side, 1);
  int32_t n = int32_t(std::floor(4.0 * std::log2(double(side))));
  int32_t c = int32_t(std::ceil(std::exp2(double(n) / 4.0) - 1e-9));
  while (c < side) c = int32_t(std::ceil(std::exp2(double(++n) / 4.0) - 1e-9));  // the step >= side
  return std::min(offPowerOfTwo(c), kPooledTileSide);
}

TextureSize tileTextureSize(const TileRect& t) {
  return TextureSize{textureClassSide(t.w), textureClassSide(t.h)};
}

TextureSize outputTextureClass(int32_t outputW, int32_t outputH) {
  auto stepUp = [](int32_t side) {
    side = std::max(side, 1);
    const int32_t n = int32_t(std::ceil(4.0 * std::log2(double(side)) - 1e-9));
    return std::max(side, int32_t(std::ceil(std::exp2(double(n) / 4.0) - 1e-9)));
  };
  // A fitted picture's longer side steps up to at most stepUp of the output side it fills;
  // its shorter side grows by the same factor, up to a quarter octave, yet stays below the
  // longer one. A 3:2 picture on a 16:9 output is 1218 x 812 at 1280 x 720: taller than the
  // output's own step (725).
  const double quarterOctave = std::exp2(0.25);
  auto side = [&](int32_t own, int32_t other) {
    const int32_t grown = int32_t(std::ceil(double(std::max(own, 1)) * quarterOctave - 1e-9));
    return std::max(stepUp(own), std::min(grown, stepUp(other)));
  };
  return tileTextureSize(tileRect(0, side(outputW, outputH), side(outputH, outputW)));
}

bool textureFits(const TextureSize& have, const TextureSize& need) {
  if (have.w < need.w || have.h < need.h) return false;
  return double(have.w) * double(have.h) <=
         kMaxPooledWaste * double(std::max(need.w, 1)) * double(std::max(need.h, 1));
}

UploadBudget frameUploadBudget(double uploadRate, bool resumed) {
  UploadBudget b;
  b.baseBytes = std::clamp(0.003 * uploadRate, kMinBaseBudget, kMaxBaseBudget);
  const double resumedBytes = std::min(kMaxResumedBudget, kResumedFrames * b.baseBytes);
  b.bytes = resumed ? std::clamp(0.01 * uploadRate, b.baseBytes, resumedBytes) : b.baseBytes;
  b.textureLimit = kTextureCreationsPerFrame;
  return b;
}

UploadBudget prefetchUploadBudget(const UploadBudget& budget) {
  UploadBudget b = budget;
  b.bytes = std::min(budget.bytes, budget.baseBytes);
  b.textureLimit = kTextureCreationsPerFrame;
  return b;
}

int32_t uploadRows(double budgetBytes, const TileRect& t, int32_t rowsDone) {
  double rows = std::floor(budgetBytes / (double(t.w) * 4.0));
  int32_t wanted = int32_t(std::clamp(rows, 1.0, double(t.h)));
  return std::min(wanted, t.h - rowsDone);
}

double updatedUploadRate(double uploadRate, double bytes, double seconds) {
  if (seconds <= 1e-5 || bytes <= 524288.0) return uploadRate;
  double measured = std::clamp(bytes / seconds, 2e8, 2e10);
  return 0.8 * uploadRate + 0.2 * measured;
}

int64_t gpuTileBudget(int32_t outputW, int32_t outputH, bool softwareDriver) {
  const int64_t pixels = int64_t(std::max(outputW, 1)) * int64_t(std::max(outputH, 1));
  if (softwareDriver) return std::clamp(24 * pixels, kMinSoftwareBudget, kMaxSoftwareBudget);
  return std::clamp(20 * pixels, kMinGpuBudget, kMaxGpuBudget);
}

double failureRetryDelay(int32_t failures) {
  return std::min(0.5 * double(failures) * double(failures), 20.0);
}

int32_t reducedMaxSharpSize(int32_t maxSharpSize) {
  return maxSharpSize < 4098 ? 2048 : maxSharpSize / 2;
}

}  // namespace vexo
