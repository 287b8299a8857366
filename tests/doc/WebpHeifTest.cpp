#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "CodecFixtures.h"
#include "TempDir.h"
#include "doc/Orientation.h"
#include "doc/PictureDecoder.h"

namespace vexo {
namespace {

using test::Bytes;
using test::HeifCodec;
using test::HeifOptions;
using test::Rgba;

struct Decoded {
  bool probed = false;
  int probeWidth = 0, probeHeight = 0, probeOrientation = 0;
  bool decoded = false;
  Rgba image;
  PictureColor color;
};

const test::TempDir& scratch() {
  static const test::TempDir dir;
  return dir;
}

Decoded decodeBytes(const Bytes& bytes, const std::string& name = "picture") {
  // A new file each time: rewriting one in place makes ext4 flush it to disk on close.
  std::remove(scratch().file(name).c_str());
  const std::string path = scratch().write(name, bytes);
  Decoded d;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    d.probed = probePicture(f, d.probeWidth, d.probeHeight, &d.probeOrientation);
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    d.decoded = decodePicture(f, d.image.pixels, d.image.width, d.image.height, {}, nullptr, &d.color);
    std::fclose(f);
  }
  if (d.decoded) {
    EXPECT_EQ(d.image.pixels.size(), static_cast<std::size_t>(d.image.width) * d.image.height * 4);
  }
  return d;
}

// Mean and largest difference over colour and alpha (the colour of pixels transparent in
// both does not count); 256 when the sizes differ.
struct Difference {
  double mean = 256;
  int worst = 256;
};

Difference difference(const Rgba& a, const Rgba& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return d;
  double sum = 0;
  d.worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    bool hidden = i % 4 != 3 && a.pixels[i | 3] == 0 && b.pixels[i | 3] == 0;
    int delta = hidden ? 0 : std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    sum += delta;
    d.worst = std::max(d.worst, delta);
  }
  d.mean = sum / static_cast<double>(a.pixels.size());
  return d;
}

Rgba smoothPicture(int width, int height, bool alpha = false) {
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, static_cast<uint8_t>(40 + x * 3), static_cast<uint8_t>(220 - y * 3), 128,
                alpha ? static_cast<uint8_t>(x < width / 2 ? 255 : 60) : 255);
  return image;
}

Rgba withAlpha(Rgba image) {
  image.at(0, 0)[3] = 0;
  image.at(1, 0)[3] = 128;
  image.at(2, 0)[3] = 1;
  return image;
}

struct FormatCase {
  const char* name;
  std::function<Bytes()> file;
  Rgba expected;
  double meanTolerance;
  int worstTolerance;
};

std::vector<FormatCase> formatCases() {
  const Rgba sharp = withAlpha(test::gradientPicture(9, 7));
  const Rgba smooth = smoothPicture(40, 24);
  const Rgba smoothAlpha = smoothPicture(40, 24, true);
  Rgba canvas(30, 20, 0);  // the animation's first frame at (4, 6) on a transparent canvas
  for (int y = 0; y < sharp.height; ++y)
    std::memcpy(canvas.at(4, 6 + y), sharp.at(0, y), static_cast<std::size_t>(sharp.width) * 4);
  std::vector<FormatCase> cases = {
      {"webp lossless", [=] { return test::encodeWebp(sharp, true); }, sharp, 0, 0},
      {"webp lossy", [=] { return test::encodeWebp(smooth, false, 95); }, smooth, 2.0, 16},
      {"webp lossy alpha", [=] { return test::encodeWebp(smoothAlpha, false, 95); }, smoothAlpha, 2.0, 16},
      {"webp animated", [=] { return test::encodeAnimatedWebp(30, 20, sharp, 4, 6, 0xFF0000FFu); },
       canvas, 0, 0},
  };
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    if (!test::canEncodeHeif(codec)) continue;
    bool hevc = codec == HeifCodec::Hevc;
    HeifOptions alpha;
    alpha.alpha = true;
    cases.push_back({hevc ? "heic" : "avif", [=] { return test::encodeHeif(smooth, codec); },
                     smooth, 3.0, 24});
    cases.push_back({hevc ? "heic alpha" : "avif alpha",
                     [=] { return test::encodeHeif(smoothAlpha, codec, alpha); }, smoothAlpha, 3.0, 24});
  }
  return cases;
}

TEST(WebpHeif, DecodeMatchesTheSourceWithinTheCodecsLoss) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    Decoded d = decodeBytes(c.file());
    ASSERT_TRUE(d.probed);
    ASSERT_TRUE(d.decoded);
    EXPECT_EQ(d.probeWidth, c.expected.width);
    EXPECT_EQ(d.probeHeight, c.expected.height);
    EXPECT_EQ(d.probeOrientation, 1);
    Difference diff = difference(d.image, c.expected);
    EXPECT_LE(diff.mean, c.meanTolerance);
    EXPECT_LE(diff.worst, c.worstTolerance);
  }
}

// irot/imir give the orientation: the pixels come out upright, exactly the reference decode
// of the same coded picture turned by the EXIF code of the same meaning; an EXIF block that
// says otherwise is ignored.
TEST(WebpHeif, HeifTransformationsTurnThePictureUpright) {
  const Rgba stored = test::gradientPicture(24, 16);
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    if (!test::canEncodeHeif(codec)) continue;
    Decoded reference = decodeBytes(test::encodeHeif(stored, codec));
    ASSERT_TRUE(reference.decoded);
    for (int code = 1; code <= 8; ++code) {
      for (int exif : {0, 6}) {
        SCOPED_TRACE(std::string(codec == HeifCodec::Hevc ? "heic" : "avif") + " orientation " +
                     std::to_string(code) + " exif " + std::to_string(exif));
        HeifOptions options;
        options.orientation = code;
        options.exifOrientation = exif;
        Decoded d = decodeBytes(test::encodeHeif(stored, codec, options), "turned.jpg");
        ASSERT_TRUE(d.decoded);
        bool swap = orientationSwapsAxes(code);
        EXPECT_EQ(d.probeWidth, swap ? 16 : 24);
        EXPECT_EQ(d.probeHeight, swap ? 24 : 16);
        EXPECT_EQ(d.probeOrientation, 1);
        Rgba expected;
        expected.width = swap ? reference.image.height : reference.image.width;
        expected.height = swap ? reference.image.width : reference.image.height;
        expected.pixels = uprightPixels(reference.image.pixels, reference.image.width,
                                        reference.image.height, code);
        EXPECT_EQ(difference(d.image, expected).worst, 0);
      }
    }
  }
}

TEST(WebpHeif, TruncatedFilesAreRefused) {
  for (const FormatCase& c : formatCases()) {
    Bytes whole = c.file();
    for (std::size_t cut = 0; cut < whole.size(); cut += 1 + cut / 16) {
      Decoded d = decodeBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      EXPECT_FALSE(d.decoded) << c.name << " cut at " << cut << " of " << whole.size();
    }
  }
}

TEST(WebpHeif, FlippedBytesNeverCrash) {
  for (const FormatCase& c : formatCases()) {
    Bytes whole = c.file();
    // Every byte of the headers, then a sample of the coded data (the fuzz targets go on).
    for (std::size_t at = 0; at < whole.size(); at += at < 256 ? 1 : 1 + at / 32) {
      Bytes damaged = whole;
      damaged[at] ^= 0xFF;
      Decoded d = decodeBytes(damaged);
      if (d.decoded) {
        EXPECT_LE(int64_t{d.image.width} * d.image.height, kMaxPicturePixels) << c.name;
      }
    }
  }
}

// Overwrites every box of `type` (its payload after version and flags) with `payload`.
// (libheif writes even a small picture as a grid of one tile: both have a size property.)
Bytes patchedBoxes(Bytes bytes, const char* type, const Bytes& payload) {
  int patched = 0;
  for (std::size_t i = 4; i + 4 + 4 + payload.size() <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, type, 4) != 0) continue;
    std::copy(payload.begin(), payload.end(), bytes.begin() + static_cast<long>(i + 8));
    ++patched;
  }
  EXPECT_GT(patched, 0) << "no " << type << " box";
  return bytes;
}

// Every box of `type` renamed to `to`, a type no reader knows: the file stays valid.
Bytes renamedBoxes(Bytes bytes, const char* type, const char* to) {
  int renamed = 0;
  for (std::size_t i = 4; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, type, 4) != 0) continue;
    std::memcpy(bytes.data() + i, to, 4);
    ++renamed;
  }
  EXPECT_GT(renamed, 0) << "no " << type << " box";
  return bytes;
}

// Some encoders leave out the size property: the size comes from the coded picture then,
// already for the folder listing, and the picture decodes.
TEST(WebpHeif, HeifWithoutASizePropertyDecodes) {
  const Rgba smooth = smoothPicture(40, 24);
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    if (!test::canEncodeHeif(codec)) continue;
    SCOPED_TRACE(codec == HeifCodec::Hevc ? "heic" : "avif");
    for (int orientation : {1, 6}) {
      HeifOptions options;
      options.orientation = orientation;
      Decoded d = decodeBytes(renamedBoxes(test::encodeHeif(smooth, codec, options), "ispe", "xspe"));
      const bool swap = orientationSwapsAxes(orientation);
      EXPECT_TRUE(d.probed) << orientation;
      EXPECT_EQ(d.probeWidth, swap ? 24 : 40) << orientation;
      EXPECT_EQ(d.probeHeight, swap ? 40 : 24) << orientation;
      ASSERT_TRUE(d.decoded) << orientation;
      Rgba expected;
      expected.width = swap ? 24 : 40;
      expected.height = swap ? 40 : 24;
      expected.pixels = uprightPixels(smooth.pixels, 40, 24, orientation);
      EXPECT_LE(difference(d.image, expected).mean, 3.0) << orientation;
    }
  }
}

// A request for a small picture takes the file's embedded thumbnail when it is large enough
// (made from a blue picture here, the file's picture is red) and says at which scale.
TEST(WebpHeif, HeifThumbnailServesSmallRequests) {
  if (!test::canEncodeHeif(HeifCodec::Hevc)) GTEST_SKIP() << "no HEVC encoder";
  const Rgba red(256, 128, 0xFF2020E0u), blue(256, 128, 0xFFE02020u);
  struct Case { int orientation; int denominator; bool thumbnail; int reported; };
  const Case cases[] = {
      {1, 1, false, 1}, {1, 2, false, 1},  // the 64 x 32 thumbnail is too small for 1/2
      {1, 4, true, 4},  {1, 8, true, 4},  {1, 64, true, 4},
      {6, 4, true, 4},  {6, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", 1/" + std::to_string(c.denominator));
    HeifOptions options;
    options.orientation = c.orientation;
    options.thumbnailSize = 64;
    options.thumbnailSource = blue;
    const std::string path = scratch().write("t.heic", test::encodeHeif(red, HeifCodec::Hevc, options));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    DecodeRequest request;
    request.denominator = c.denominator;
    Rgba image;
    int reported = 0;
    const bool ok = decodePicture(f, image.pixels, image.width, image.height, request, &reported);
    std::fclose(f);
    ASSERT_TRUE(ok);
    const bool swap = orientationSwapsAxes(c.orientation);
    const int scale = c.thumbnail ? 4 : 1;
    EXPECT_EQ(image.width, (swap ? 128 : 256) / scale);
    EXPECT_EQ(image.height, (swap ? 256 : 128) / scale);
    EXPECT_EQ(reported, c.reported);
    const uint8_t* middle = image.at(image.width / 2, image.height / 2);
    EXPECT_NEAR(middle[c.thumbnail ? 2 : 0], 0xE0, 12);
    EXPECT_NEAR(middle[c.thumbnail ? 0 : 2], 0x20, 12);
  }
}

TEST(WebpHeif, LyingSizesFailBeforeDecoding) {
  const Rgba smooth = smoothPicture(40, 24);
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    if (!test::canEncodeHeif(codec)) continue;
    // 20000 x 20000 in the image's size property: 400 million pixels.
    Bytes huge = patchedBoxes(test::encodeHeif(smooth, codec), "ispe",
                            {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20});
    Decoded d = decodeBytes(huge);
    EXPECT_TRUE(d.probed);
    EXPECT_EQ(d.probeWidth, 20000);
    EXPECT_FALSE(d.decoded);
    // Size properties smaller than the grid they describe: the decoded picture would not
    // be the size the folder listing announced.
    Decoded small = decodeBytes(patchedBoxes(test::encodeHeif(smooth, codec), "ispe",
                                             {0, 0, 0, 8, 0, 0, 0, 8}));
    EXPECT_TRUE(small.probed);
    EXPECT_EQ(small.probeWidth, 8);
    EXPECT_FALSE(small.decoded);
  }
  // A WebP canvas of 16000 x 16000 around a small frame.
  Bytes webp = test::encodeWebp(smoothPicture(40, 24, true), false);
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  const Bytes canvas = {0x7F, 0x3E, 0x00, 0x7F, 0x3E, 0x00};  // 15999 + 1 each way
  std::copy(canvas.begin(), canvas.end(), webp.begin() + 24);
  EXPECT_FALSE(decodeBytes(webp).decoded);
}

TEST(WebpHeif, EmbeddedColourDescriptionsAreReported) {
  const Bytes icc = {1, 2, 3, 4, 5, 6, 7, 8};  // carried, not interpreted, by the decoders
  const Rgba smooth = smoothPicture(16, 16);
  Decoded webp = decodeBytes(test::encodeWebp(smooth, false, 90, icc));
  ASSERT_TRUE(webp.decoded);
  EXPECT_EQ(webp.color.icc, icc);
  Decoded plain = decodeBytes(test::encodeWebp(smooth, false, 90));
  EXPECT_TRUE(plain.color.empty());
  for (HeifCodec codec : {HeifCodec::Hevc, HeifCodec::Av1}) {
    if (!test::canEncodeHeif(codec)) continue;
    SCOPED_TRACE(codec == HeifCodec::Hevc ? "heic" : "avif");
    HeifOptions withIcc;
    withIcc.iccProfile = icc;
    Decoded profiled = decodeBytes(test::encodeHeif(smooth, codec, withIcc));
    ASSERT_TRUE(profiled.decoded);
    EXPECT_EQ(profiled.color.icc, icc);
    HeifOptions p3;
    p3.primaries = 12;
    p3.transfer = 13;
    Decoded coded = decodeBytes(test::encodeHeif(smooth, codec, p3));
    ASSERT_TRUE(coded.decoded);
    EXPECT_TRUE(coded.color.icc.empty());
    EXPECT_EQ(coded.color.primaries, 12);
    EXPECT_EQ(coded.color.transfer, 13);
  }
}

// Four flat quadrants: lossy codecs keep them, and any turn or mirror moves them.
Rgba quadrants(bool translucentRight) {
  Rgba image(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      bool right = x >= 16, bottom = y >= 8;
      uint8_t a = translucentRight && right ? 128 : 255;
      if (!bottom && !right) image.set(x, y, 200, 40, 40, a);
      if (!bottom && right) image.set(x, y, 40, 200, 60, a);
      if (bottom && !right) image.set(x, y, 50, 60, 210, a);
      if (bottom && right) image.set(x, y, 230, 230, 220, a);
    }
  return image;
}

// Files kept in the repository, so that systems whose libheif cannot encode (the Windows
// build has decoders only) decode real HEIC and AVIF files too. VEXO_WRITE_FIXTURES=1 writes
// them again from the encoders.
struct KeptFile {
  const char* name;
  HeifCodec codec;
  bool alpha;
  int orientation;
  int primaries;
};
const KeptFile kKeptFiles[] = {
    {"quadrants-turned-alpha.heic", HeifCodec::Hevc, true, 6, 0},
    {"quadrants-upside-down-p3.avif", HeifCodec::Av1, false, 3, 12},
};

std::string keptPath(const char* name) {
  const char* root = std::getenv("VEXO_SOURCE_DIR");
  return (root ? std::string(root) + "/tests/doc/data" : std::string(VEXO_TEST_DATA_DIR)) + "/" + name;
}

TEST(WebpHeif, KeptHeicAndAvifFilesDecodeUpright) {
  for (const KeptFile& k : kKeptFiles) {
    SCOPED_TRACE(k.name);
    const Rgba source = quadrants(k.alpha);
    if (std::getenv("VEXO_WRITE_FIXTURES") && test::canEncodeHeif(k.codec)) {
      HeifOptions options;
      options.alpha = k.alpha;
      options.orientation = k.orientation;
      options.primaries = k.primaries;
      options.transfer = k.primaries ? 13 : 0;
      options.quality = 80;
      Bytes bytes = test::encodeHeif(source, k.codec, options);
      std::FILE* f = std::fopen(keptPath(k.name).c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    Bytes bytes = test::readFileBytes(keptPath(k.name));
    ASSERT_FALSE(bytes.empty()) << keptPath(k.name);
    Decoded d = decodeBytes(bytes, k.name);
    ASSERT_TRUE(d.decoded);
    bool swap = orientationSwapsAxes(k.orientation);
    EXPECT_EQ(d.probeWidth, swap ? 16 : 32);
    EXPECT_EQ(d.probeHeight, swap ? 32 : 16);
    Rgba expected;
    expected.width = d.probeWidth;
    expected.height = d.probeHeight;
    expected.pixels = uprightPixels(source.pixels, 32, 16, k.orientation);
    EXPECT_LE(difference(d.image, expected).mean, 4.0);
    EXPECT_EQ(d.color.primaries, k.primaries);
  }
}

}  // namespace
}  // namespace vexo
