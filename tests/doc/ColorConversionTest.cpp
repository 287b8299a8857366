/*
 * Tests that pictures carrying a colour description are shown converted to sRGB. Reference
 * profiles are built with Little CMS and embedded as JPEG APP2 segments, PNG iCCP or cICP chunks,
 * WebP profiles and HEIF/AVIF colr boxes. Each file is opened with openFolderDoc and rendered at 8
 * x 8. Its centre pixel is then compared with the same file without a description, converted by
 * independent reference maths. Further tests cover the profile size limit, unusable or sRGB
 * descriptions, agreement of convertToSrgb with a Little CMS transform, and convertToSrgb
 * returning false when there is nothing to convert.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lcms2.h>

#include "CodecFixtures.h"
#include "TempDir.h"
#include "doc/ColorConversion.h"
#include "doc/FolderDoc.h"
#include "doc/PictureColor.h"

// Returns a malloc'd zlib stream whose length goes to out_len; iccpBody frees it with std::free.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

namespace vexo {
namespace {

using test::Bytes;
using test::HeifCodec;
using test::HeifOptions;
using test::Rgba;

// --- Reference colour maths, independent of the product's tables --------------------------

double decodeSrgb(double v) {
  v /= 255.0;
  // The sRGB decoding curve: below 0.04045 it is linear, above it a 2.4 power; 255 gives 1.0 and 0
  // gives 0.0.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encodeSrgb(double linear) {
  // Out-of-gamut results of the P3 matrix can fall below 0 or above 1; clamping keeps the output
  // within 0 to 255. The result is not rounded, so callers compare it with a tolerance.
  linear = std::clamp(linear, 0.0, 1.0);
  return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055);
}

// Display P3 to sRGB, both D65, in linear light.
void p3ToSrgb(const uint8_t in[3], double out[3]) {
  static const double m[3][3] = {{1.2249401, -0.2249404, 0.0},
                                 {-0.0420569, 1.0420571, 0.0},
                                 {-0.0196376, -0.0786361, 1.0982735}};
  double lin[3] = {decodeSrgb(in[0]), decodeSrgb(in[1]), decodeSrgb(in[2])};
  // Each output channel is row c of the matrix applied to the linear input, then re-encoded with
  // the sRGB curve, which Display P3 shares.
  for (int c = 0; c < 3; ++c) out[c] = encodeSrgb(m[c][0] * lin[0] + m[c][1] * lin[1] + m[c][2] * lin[2]);
}

Bytes savedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call, with no buffer, only reports the size; the second call writes the profile.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  // Takes ownership of the handle: callers pass a fresh profile and must not close it again.
  cmsCloseProfile(profile);
  return bytes;
}

cmsHPROFILE rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  // The D65 white point, shared by every RGB profile built here.
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // rgbProfile owns `curve` and frees it once the profile exists, so callers pass a newly built
  // curve each time.
  cmsFreeToneCurve(curve);
  return profile;
}

cmsToneCurve* srgbCurve() {
  // Little CMS parametric type 4 with (gamma, a, b, c, d): Y = (aX + b)^gamma for X >= d, else Y =
  // cX, which is the sRGB curve.
  const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

Bytes displayP3Profile() {
  return savedProfile(rgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgbCurve()));
}

Bytes adobeRgbProfile() {
  return savedProfile(rgbProfile({{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}},
                                 cmsBuildGamma(nullptr, 563.0 / 256.0)));
}

Bytes srgbProfile() { return savedProfile(cmsCreate_sRGBProfile()); }

// --- Files with embedded descriptions --------------------------------------------------------

// APP2 "ICC_PROFILE" segments of at most `chunk` profile bytes each.
std::vector<Bytes> iccSegments(const Bytes& icc, std::size_t chunk) {
  std::vector<Bytes> segments;
  // Rounds up: a 600-byte profile in chunks of 201 gives 3 segments.
  const std::size_t count = (icc.size() + chunk - 1) / chunk;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t from = i * chunk, size = std::min(chunk, icc.size() - from);
    // The segment length counts its own 2 bytes, the 12-byte tag and the 2 sequence bytes; a
    // 65519-byte chunk gives 65535, the largest length a 16-bit field holds.
    std::size_t length = 2 + 14 + size;
    Bytes s = {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    const char tag[] = "ICC_PROFILE";
    // 12 bytes copy the tag's terminating NUL as well.
    s.insert(s.end(), tag, tag + 12);
    // The one-based sequence number and the total count are single bytes, so a profile may use at
    // most 255 segments.
    s.push_back(static_cast<uint8_t>(i + 1));
    s.push_back(static_cast<uint8_t>(count));
    s.insert(s.end(), icc.begin() + static_cast<long>(from), icc.begin() + static_cast<long>(from + size));
    segments.push_back(s);
  }
  return segments;
}

uint32_t crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // Bitwise reflected CRC-32 as PNG uses it; 0u - (crc & 1u) is all ones when the low bit is
    // set, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG with a chunk inserted after its header chunk.
Bytes withPngChunk(const Bytes& png, const char* type, const Bytes& body) {
  Bytes chunk = {static_cast<uint8_t>(body.size() >> 24), static_cast<uint8_t>(body.size() >> 16),
                 static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The CRC covers the type and the body, not the 4-byte length.
  uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<uint8_t>(crc >> s));
  Bytes out = png;
  // Offset 33 is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC), so
  // the new chunk follows the header chunk.
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());
  return out;
}

Bytes iccpBody(const Bytes& icc) {
  // iCCP body: profile name "P3", its NUL terminator, compression method 0, then the zlib stream.
  Bytes body = {'P', '3', 0, 0};
  int size = 0;
  unsigned char* z = stbi_zlib_compress(const_cast<uint8_t*>(icc.data()), static_cast<int>(icc.size()), &size, 8);
  body.insert(body.end(), z, z + size);
  std::free(z);
  return body;
}

// --- Rendering through the folder document ---------------------------------------------------

// The colour of the middle of the one picture of a folder, rendered at 8 x 8.
std::array<int, 3> renderedColor(const Bytes& file, const std::string& name) {
  test::TempDir dir;
  std::string path = dir.write(name, file);
  DocStatus status;
  DocPtr doc = openFolderDoc(path, 0, 1, status);
  if (!doc) {
    ADD_FAILURE() << name << " did not open";
    // ADD_FAILURE does not stop the test; -1 values make the caller's comparisons fail.
    return {-1, -1, -1};
  }
  DocRequest request;
  request.width = 8;
  request.height = 8;
  PageImage image;
  if (!doc->render(request, image, {})) {
    ADD_FAILURE() << name << " did not render";
    return {-1, -1, -1};
  }
  // Pixel (4, 4) of the 8-wide RGBA image: (4 * 8 + 4) * 4 = byte 144.
  const uint8_t* p = image.pixels.data() + (4 * 8 + 4) * 4;
  return {p[0], p[1], p[2]};
}

constexpr uint8_t kPatch[3] = {200, 60, 50};  // a red in Display P3

Rgba patch() {
  Rgba image(24, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) image.set(x, y, kPatch[0], kPatch[1], kPatch[2]);
  return image;
}

// The same patch as the plain file, converted from Display P3 with the reference maths.
void expectP3Converted(const std::array<int, 3>& plain, const std::array<int, 3>& got, const char* what) {
  // The plain render is the input, not kPatch, so any loss from encoding the plain file affects
  // both sides equally.
  uint8_t in[3] = {static_cast<uint8_t>(plain[0]), static_cast<uint8_t>(plain[1]), static_cast<uint8_t>(plain[2])};
  double want[3];
  p3ToSrgb(in, want);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2.0) << what << " channel " << c;
  // With kPatch red at 200, the red channel must rise after conversion.
  EXPECT_GT(got[0], plain[0]) << what << ": a P3 red is a deeper red than its numbers in sRGB";
}

TEST(ColorConversion, DisplayP3PatchesBecomeSrgbInEveryFormat) {
  const Bytes p3 = displayP3Profile();
  const Rgba red = patch();
  struct Case { const char* what; Bytes plain; Bytes described; const char* name; };
  std::vector<Case> cases = {
      {"JPEG APP2", test::encodeJpeg(red), test::spliceAfterSoi(test::encodeJpeg(red), iccSegments(p3, 65519)), "a.jpg"},
      {"JPEG APP2 in three segments", test::encodeJpeg(red),
       test::spliceAfterSoi(test::encodeJpeg(red), iccSegments(p3, p3.size() / 3 + 1)), "a.jpg"},
      {"PNG iCCP", test::encodePng(red), withPngChunk(test::encodePng(red), "iCCP", iccpBody(p3)), "a.png"},
      {"PNG cICP", test::encodePng(red), withPngChunk(test::encodePng(red), "cICP", {12, 13, 0, 1}), "a.png"},
      {"WebP ICCP", test::encodeWebp(red, true), test::encodeWebp(red, true, 100, p3), "a.webp"},
  };
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    // Codecs that are not built in are skipped, so the HEIF cases may be absent.
    if (!test::canEncodeHeif(codec)) continue;
    HeifOptions prof, nclx;
    prof.iccProfile = p3;
    nclx.primaries = 12;
    nclx.transfer = 13;
    bool hevc = codec == HeifCodec::Hevc;
    cases.push_back({hevc ? "HEIC colr prof" : "AVIF colr prof", test::encodeHeif(red, codec),
                     test::encodeHeif(red, codec, prof), hevc ? "a.heic" : "a.avif"});
    cases.push_back({hevc ? "HEIC colr nclx" : "AVIF colr nclx", test::encodeHeif(red, codec),
                     test::encodeHeif(red, codec, nclx), hevc ? "a.heic" : "a.avif"});
  }
  for (const Case& c : cases) {
    std::array<int, 3> plain = renderedColor(c.plain, c.name);
    expectP3Converted(plain, renderedColor(c.described, c.name), c.what);
  }
}

// Display P3 with a private tag of `extra` bytes that do not compress: the size of profiles
// with large lookup tables.
Bytes largeDisplayP3Profile(std::size_t extra) {
  cmsHPROFILE profile =
      rgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgbCurve());
  Bytes noise(extra);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) {
    // A linear congruential generator whose top byte is used; zlib cannot shrink the result, so
    // the iCCP chunk stays near its full size.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x76786F31), noise.data(),
                 static_cast<cmsUInt32Number>(noise.size()));
  return savedProfile(profile);
}

// Large profiles are used up to 16 MiB in every format; a larger one is ignored.
TEST(ColorConversion, LargeProfilesAreUsedInEveryFormat) {
  const Rgba red = patch();
  const Bytes mid = largeDisplayP3Profile(1500000), big = largeDisplayP3Profile(4400000);
  // Checks that the compressed 1.5 MB profile really stays above 1.1 MB.
  ASSERT_GT(iccpBody(mid).size(), std::size_t{1100000});
  struct Case { const char* what; Bytes plain; Bytes described; const char* name; };
  std::vector<Case> cases = {
      {"PNG iCCP of 1.5 MB", test::encodePng(red), withPngChunk(test::encodePng(red), "iCCP", iccpBody(mid)), "a.png"},
      {"PNG iCCP of 4.4 MB", test::encodePng(red), withPngChunk(test::encodePng(red), "iCCP", iccpBody(big)), "a.png"},
      {"JPEG APP2 of 4.4 MB", test::encodeJpeg(red), test::spliceAfterSoi(test::encodeJpeg(red), iccSegments(big, 65519)), "a.jpg"},
      {"WebP ICCP of 4.4 MB", test::encodeWebp(red, true), test::encodeWebp(red, true, 100, big), "a.webp"},
  };
  if (test::canEncodeHeif(HeifCodec::Hevc)) {
    HeifOptions prof;
    prof.iccProfile = big;
    cases.push_back({"HEIC colr prof of 4.4 MB", test::encodeHeif(red, HeifCodec::Hevc),
                     test::encodeHeif(red, HeifCodec::Hevc, prof), "a.heic"});
  }
  for (const Case& c : cases) {
    std::array<int, 3> plain = renderedColor(c.plain, c.name);
    expectP3Converted(plain, renderedColor(c.described, c.name), c.what);
  }
  const Bytes webp = test::encodeWebp(red, true);
  // The private tag alone is kMaxIccProfileBytes, so the saved profile is larger than the limit.
  // The file must then render exactly as if it had no profile.
  const Bytes tooLarge = test::encodeWebp(red, true, 100, largeDisplayP3Profile(kMaxIccProfileBytes));
  EXPECT_EQ(renderedColor(tooLarge, "a.webp"), renderedColor(webp, "a.webp"));
}

// Damaged, foreign or sRGB descriptions leave the picture as it is, and it still shows.
TEST(ColorConversion, UnusableOrSrgbDescriptionsChangeNothing) {
  const Rgba red = patch();
  const Bytes jpeg = test::encodeJpeg(red);
  const std::array<int, 3> plain = renderedColor(jpeg, "a.jpg");
  Bytes p3 = displayP3Profile();
  // The first half of the profile, which keeps its header but loses the tag data.
  Bytes cut(p3.begin(), p3.begin() + static_cast<long>(p3.size() / 2));
  Bytes scrambled = p3;
  // Starting at 128 leaves the 128-byte ICC header intact, so only the tag table and tag data are
  // damaged.
  for (std::size_t i = 128; i < scrambled.size(); i += 3) scrambled[i] ^= 0x5A;
  cmsToneCurve* grayCurve = srgbCurve();
  Bytes gray = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), grayCurve));
  // cmsCreateGrayProfile does not take ownership of the curve here, unlike rgbProfile.
  cmsFreeToneCurve(grayCurve);
  struct Case { const char* what; std::vector<Bytes> segments; };
  const Case cases[] = {
      {"sRGB profile", iccSegments(srgbProfile(), 65519)},
      {"half a profile", iccSegments(cut, 65519)},
      {"scrambled profile", iccSegments(scrambled, 65519)},
      {"random bytes", iccSegments(Bytes(300, 0xA7), 65519)},
      {"grey profile", iccSegments(gray, 65519)},
      {"second of two segments missing", {iccSegments(p3, p3.size() / 2 + 1)[0]}},
  };
  for (const Case& c : cases) {
    std::array<int, 3> got = renderedColor(test::spliceAfterSoi(jpeg, c.segments), "a.jpg");
    EXPECT_EQ(got, plain) << c.what;
  }
  // A PNG whose profile data is not zlib data.
  const Bytes png = test::encodePng(red);
  // Name "x", NUL and method 0, followed by bytes that are not a zlib stream.
  Bytes broken = {'x', 0, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(renderedColor(withPngChunk(png, "iCCP", broken), "a.png"), renderedColor(png, "a.png"));
}

// The table path agrees with Little CMS's own transform of the same profiles.
TEST(ColorConversion, MatchesLittleCmsOverEveryLevel) {
  for (const Bytes& icc : {displayP3Profile(), adobeRgbProfile()}) {
    std::vector<uint8_t> pixels;
    for (int v = 0; v < 256; ++v) {
      // Four pixels per level give a grey ramp, a red ramp, a green/blue crossing and a mixed
      // pixel, with alpha 255, 7, 128 and 0, so all 256 levels are checked and alpha must come
      // through untouched.
      const uint8_t rows[][4] = {{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255},
                                 {static_cast<uint8_t>(v), 0, 0, 7},
                                 {0, static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), 128},
                                 {static_cast<uint8_t>(v), static_cast<uint8_t>((v * 7) & 255), 30, 0}};
      for (const auto& p : rows) pixels.insert(pixels.end(), p, p + 4);
    }
    std::vector<uint8_t> reference = pixels;
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_16, out, TYPE_RGBA_16, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOOPTIMIZE);
    std::vector<uint16_t> wide(pixels.begin(), pixels.end());
    // Multiplying by 257 maps 0..255 onto 0..65535 exactly (255 * 257 = 65535).
    for (uint16_t& w : wide) w = static_cast<uint16_t>(w * 257);
    cmsDoTransform(t, wide.data(), wide.data(), static_cast<cmsUInt32Number>(wide.size() / 4));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    PictureColor color;
    color.icc = icc;
    ASSERT_TRUE(convertToSrgb(color, pixels.data(), pixels.size() / 4));
    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_EQ(pixels[i], reference[i]) << "alpha";
        continue;
      }
      // The 16-bit reference is rounded back to 8 bits; the worst channel may differ by at most
      // one level.
      worst = std::max(worst, std::abs(int{pixels[i]} - static_cast<int>(std::lround(wide[i] / 257.0))));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(ColorConversion, NothingToDoCostsNothing) {
  uint8_t pixel[4] = {10, 20, 30, 40};
  PictureColor none;
  EXPECT_FALSE(convertToSrgb(none, pixel, 1));
  PictureColor bt709;  // sRGB primaries with the BT.709 or sRGB curve: shown as they are
  bt709.primaries = 1;
  bt709.transfer = 1;
  EXPECT_FALSE(convertToSrgb(bt709, pixel, 1));
  PictureColor srgb;
  srgb.icc = srgbProfile();
  EXPECT_FALSE(convertToSrgb(srgb, pixel, 1));
  // The pixel is left as it was after every false return.
  EXPECT_EQ(pixel[0], 10);
}

}  // namespace
}  // namespace vexo
