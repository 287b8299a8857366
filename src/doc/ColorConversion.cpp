#include "doc/ColorConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <lcms2.h>

namespace vexo {
namespace {

// --- Profiles ----------------------------------------------------------------------------

class Profile {
 public:
  explicit Profile(cmsHPROFILE profile = nullptr) : profile_(profile) {}
  ~Profile() {
    if (profile_) cmsCloseProfile(profile_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE get() const { return profile_; }

 private:
  cmsHPROFILE profile_;
};

class Curve {
 public:
  explicit Curve(cmsToneCurve* curve) : curve_(curve) {}
  ~Curve() {
    if (curve_) cmsFreeToneCurve(curve_);
  }
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  cmsToneCurve* get() const { return curve_; }

 private:
  cmsToneCurve* curve_;
};

// Little CMS reports damaged profiles through this handler; they are simply not used.
void quietErrors(cmsContext, cmsUInt32Number, const char*) {}

struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

// H.273 colour primaries (those with a white point and three primaries).
bool primariesOf(int code, Chromaticities& c) {
  switch (code) {
    case 1: c = {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290}; return true;  // BT.709
    case 4: c = {0.670, 0.330, 0.210, 0.710, 0.140, 0.080, 0.310, 0.316}; return true;     // BT.470 M
    case 5: c = {0.640, 0.330, 0.290, 0.600, 0.150, 0.060, 0.3127, 0.3290}; return true;  // BT.601 625
    case 6:
    case 7: c = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}; return true;  // BT.601 525
    case 9: c = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290}; return true;  // BT.2020
    case 11: c = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}; return true;   // DCI-P3
    case 12: c = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}; return true; // Display P3
    case 22: c = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290}; return true; // EBU 3213
    default: return false;
  }
}

// H.273 transfer characteristics as a Little CMS curve. The camera curves of BT.709, BT.601
// and BT.2020 are shown like sRGB, as displays do; PQ and HLG (HDR) are not tone-mapped and
// also taken as sRGB.
cmsToneCurve* transferOf(int code) {
  switch (code) {
    case 4: return cmsBuildGamma(nullptr, 2.2);
    case 5: return cmsBuildGamma(nullptr, 2.8);
    case 8: return cmsBuildGamma(nullptr, 1.0);
    default: {
      const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
  }
}

cmsHPROFILE profileFromCodePoints(int primaries, int transfer) {
  Chromaticities c;
  if (!primariesOf(primaries == 0 || primaries == 2 ? 1 : primaries, c)) return nullptr;
  cmsCIExyY white = {c.wx, c.wy, 1.0};
  cmsCIExyYTRIPLE rgb = {{c.rx, c.ry, 1.0}, {c.gx, c.gy, 1.0}, {c.bx, c.by, 1.0}};
  Curve curve(transferOf(transfer));
  if (!curve.get()) return nullptr;
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return cmsCreateRGBProfile(&white, &rgb, curves);
}

bool isIdentityLike(int primaries, int transfer) {
  bool srgbPrimaries = primaries == 0 || primaries == 1 || primaries == 2;
  bool srgbTransfer = !(transfer == 4 || transfer == 5 || transfer == 8);
  return srgbPrimaries && srgbTransfer;
}

// --- Conversions ---------------------------------------------------------------------------

// Linear light is carried in fixed point with this many steps between black and white.
constexpr double kLinearScale = 16384.0;
// Three channel sums share one 64-bit word, 21 bits each.
constexpr int kFieldBits = 21;
constexpr uint64_t kFieldMask = (uint64_t{1} << kFieldBits) - 1;

double srgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

class Conversion {
 public:
  virtual ~Conversion() = default;
  virtual void apply(uint8_t* rgba, std::size_t count) const = 0;
};

// A matrix/curve profile: each 8-bit input channel k gives, through its curve, a linear
// value that the 3 x 3 matrix (profile RGB -> PCS XYZ -> linear sRGB) spreads over the three
// output channels. table[k][v] holds those three contributions, each offset to be positive,
// packed in one word, so one pixel is three loads and two additions, then three lookups in
// the sRGB encoding table.
class MatrixConversion final : public Conversion {
 public:
  MatrixConversion(const std::array<std::array<double, 256>, 3>& linear, const double m[3][3]) {
    // Each contribution is lifted by its coefficient's negative part (and one step for
    // rounding), so that every field stays positive; base_[c] is the lift of output c.
    double lift[3][3];
    std::size_t size = 0;
    for (int c = 0; c < 3; ++c) {
      double high = 0;
      base_[c] = 0;
      for (int k = 0; k < 3; ++k) {
        lift[c][k] = std::max(0.0, -m[c][k]) * kLinearScale + 1;
        base_[c] += lift[c][k];
        high += std::max(0.0, m[c][k]) * kLinearScale + 1;
      }
      size = std::max(size, static_cast<std::size_t>(base_[c] + high) + 2);
    }
    valid_ = size < kFieldMask;
    if (!valid_) return;
    for (int k = 0; k < 3; ++k) {
      for (int v = 0; v < 256; ++v) {
        uint64_t word = 0;
        for (int c = 0; c < 3; ++c) {
          double lifted = m[c][k] * linear[k][v] * kLinearScale + lift[c][k];
          word |= static_cast<uint64_t>(std::llround(std::max(0.0, lifted))) << (kFieldBits * c);
        }
        table_[k][v] = word;
      }
    }
    for (int c = 0; c < 3; ++c) {
      encode_[c].resize(size);
      for (std::size_t i = 0; i < size; ++i)
        encode_[c][i] = static_cast<uint8_t>(
            std::lround(255.0 * srgbEncode((static_cast<double>(i) - base_[c]) / kLinearScale)));
    }
  }

  bool valid() const { return valid_; }

  void apply(uint8_t* rgba, std::size_t count) const override {
    const uint64_t* r = table_[0].data();
    const uint64_t* g = table_[1].data();
    const uint64_t* b = table_[2].data();
    const uint8_t* er = encode_[0].data();
    const uint8_t* eg = encode_[1].data();
    const uint8_t* eb = encode_[2].data();
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
      uint64_t sum = r[rgba[0]] + g[rgba[1]] + b[rgba[2]];
      rgba[0] = er[sum & kFieldMask];
      rgba[1] = eg[(sum >> kFieldBits) & kFieldMask];
      rgba[2] = eb[(sum >> (2 * kFieldBits)) & kFieldMask];
    }
  }

 private:
  bool valid_ = false;
  std::array<std::array<uint64_t, 256>, 3> table_{};
  double base_[3] = {0, 0, 0};
  std::vector<uint8_t> encode_[3];
};

// Any other RGB profile: Little CMS's own transform (slower, and rare in photos).
class CmsConversion final : public Conversion {
 public:
  explicit CmsConversion(cmsHTRANSFORM transform) : transform_(transform) {}
  ~CmsConversion() override { cmsDeleteTransform(transform_); }
  void apply(uint8_t* rgba, std::size_t count) const override {
    constexpr std::size_t kRun = 1 << 20;  // the call counts pixels in 32 bits
    for (std::size_t done = 0; done < count; done += kRun) {
      std::size_t n = std::min(kRun, count - done);
      cmsDoTransform(transform_, rgba + done * 4, rgba + done * 4, static_cast<cmsUInt32Number>(n));
    }
  }

 private:
  cmsHTRANSFORM transform_;
};

bool invert(const double a[3][3], double out[3][3]) {
  double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!(std::fabs(det) > 1e-9)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return true;
}

// Columns of the profile's colorants: its RGB -> PCS XYZ (D50) matrix.
bool colorantMatrix(cmsHPROFILE profile, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                   cmsSigBlueColorantTag};
  for (int k = 0; k < 3; ++k) {
    auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[k]));
    if (!xyz || !std::isfinite(xyz->X) || !std::isfinite(xyz->Y) || !std::isfinite(xyz->Z))
      return false;
    m[0][k] = xyz->X;
    m[1][k] = xyz->Y;
    m[2][k] = xyz->Z;
  }
  return true;
}

const double (*srgbFromXyz())[3] {
  static double inverse[3][3];
  static const bool ready = [] {
    Profile srgb(cmsCreate_sRGBProfile());
    double forward[3][3];
    return srgb.get() && colorantMatrix(srgb.get(), forward) && invert(forward, inverse);
  }();
  return ready ? inverse : nullptr;
}

// Null when the profile is sRGB already (within half a level everywhere it matters).
std::shared_ptr<const Conversion> matrixConversion(cmsHPROFILE profile, bool& usable) {
  usable = false;
  double toXyz[3][3];
  const double(*fromXyz)[3] = srgbFromXyz();
  if (!fromXyz || !colorantMatrix(profile, toXyz)) return nullptr;
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  std::array<std::array<double, 256>, 3> linear{};
  bool srgbCurves = true;
  for (int k = 0; k < 3; ++k) {
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile, trcs[k]));
    if (!curve) return nullptr;
    for (int v = 0; v < 256; ++v) {
      double x = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
      if (!std::isfinite(x)) return nullptr;
      linear[k][v] = std::clamp(x, 0.0, 1.0);
      if (std::fabs(255.0 * srgbEncode(linear[k][v]) - v) > 0.5) srgbCurves = false;
    }
  }
  double m[3][3];
  bool identity = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m[r][c] = 0;
      for (int i = 0; i < 3; ++i) m[r][c] += fromXyz[r][i] * toXyz[i][c];
      if (!std::isfinite(m[r][c]) || std::fabs(m[r][c]) > 8) return nullptr;
      if (std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) > 0.002) identity = false;
    }
  usable = true;
  if (identity && srgbCurves) return nullptr;
  auto conversion = std::make_shared<MatrixConversion>(linear, m);
  if (!conversion->valid()) {
    usable = false;
    return nullptr;
  }
  return conversion;
}

std::shared_ptr<const Conversion> conversionFor(cmsHPROFILE profile) {
  if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData) return nullptr;
  if (cmsIsMatrixShaper(profile)) {
    bool usable = false;
    auto conversion = matrixConversion(profile, usable);
    if (usable) return conversion;
  }
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb.get()) return nullptr;
  cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                               INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  if (!transform) return nullptr;
  return std::make_shared<CmsConversion>(transform);
}

std::shared_ptr<const Conversion> makeConversion(const PictureColor& color) {
  if (!color.icc.empty()) {
    Profile profile(cmsOpenProfileFromMem(color.icc.data(),
                                          static_cast<cmsUInt32Number>(color.icc.size())));
    return conversionFor(profile.get());
  }
  if (isIdentityLike(color.primaries, color.transfer)) return nullptr;
  Profile profile(profileFromCodePoints(color.primaries, color.transfer));
  return conversionFor(profile.get());
}

// --- The cache ---------------------------------------------------------------------------

struct CacheEntry {
  std::vector<uint8_t> icc;
  int primaries = 0;
  int transfer = 0;
  std::shared_ptr<const Conversion> conversion;  // null: leave the pixels as they are
};

class ConversionCache {
 public:
  std::shared_ptr<const Conversion> find(const PictureColor& color) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->icc == color.icc && it->primaries == color.primaries &&
            it->transfer == color.transfer) {
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().conversion;
        }
      }
    }
    // Made outside the lock: reading a profile takes a while, and two threads making the
    // same conversion at once only waste a little work.
    CacheEntry entry{color.icc, color.primaries, color.transfer, makeConversion(color)};
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_front(std::move(entry));
    if (entries_.size() > kColorConversionCacheEntries) entries_.pop_back();
    return entries_.front().conversion;
  }

 private:
  std::mutex mutex_;
  std::list<CacheEntry> entries_;  // most recently used first; guarded by mutex_
};

ConversionCache& cache() {
  static ConversionCache* instance = [] {
    cmsSetLogErrorHandler(quietErrors);
    return new ConversionCache();  // lives until the process ends, like the loader
  }();
  return *instance;
}

}  // namespace

bool convertToSrgb(const PictureColor& color, uint8_t* rgba, std::size_t count) {
  if (color.empty() || !rgba || count == 0) return false;
  std::shared_ptr<const Conversion> conversion = cache().find(color);
  if (!conversion) return false;
  conversion->apply(rgba, count);
  return true;
}

}  // namespace vexo
