/*
 * Checks PSD and PSB decoding end to end: each test builds a file with the PSD fixtures, writes it
 * to one shared scratch folder and sends it through decodeBytes, which probes it two ways and then
 * decodes it. The decoded pixels are compared with an expected picture, within a tolerance set by
 * bit depth. The tests cover colour modes, depths, compression, PSB, when alpha is taken, Lab and
 * CMYK conversion, when the ICC profile is handed on, damaged and unsupported headers, cut files
 * and cancellation. Because every test goes through decodeBytes, the stream probe and the folder
 * probe must agree on every file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PictureFixtures.h"
#include "PsdFixtures.h"
#include "TempDir.h"
#include "doc/PictureDecoder.h"

namespace vexo {
namespace {

using test::Bytes;
using test::PsdLayout;
using test::PsdTransparency;
using test::Rgba;

// Result of one decodeBytes pass: the probe sizes mean something only when probed is true, and
// image and color only when decoded is true.
struct Decoded {
  bool probed = false;
  bool decoded = false;
  int probeWidth = 0, probeHeight = 0;
  Rgba image;
  PictureColor color;
};

// Created on first use and shared by every test, so each decodeBytes call overwrites the same
// picture.psd.
const test::TempDir& scratch() {
  static const test::TempDir dir;
  return dir;
}

// Probes (through a stream and through the folder probe's head read) and decodes.
Decoded decodeBytes(const Bytes& bytes, const DecodeRequest& request = {}) {
  // The same name is written on every call, so a test cannot rely on an earlier file still being
  // there.
  const std::string path = scratch().write("picture.psd", bytes);
  Decoded d;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // If fopen fails, probed stays false and the later checks report it.
    d.probed = probePicture(f, d.probeWidth, d.probeHeight);
    std::fclose(f);
  }
  int w = 0, h = 0;
  // The folder probe is given the file size and must reach the stream probe's verdict; sizes are
  // compared only when both succeed.
  EXPECT_EQ(probePictureFile(path, static_cast<int64_t>(bytes.size()), w, h), d.probed);
  if (d.probed) {
    EXPECT_EQ(w, d.probeWidth);
    EXPECT_EQ(h, d.probeHeight);
  }
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // A fresh stream is opened so the decode starts at byte 0, whatever the probe read.
    d.decoded = decodePicture(f, d.image.pixels, d.image.width, d.image.height, request, nullptr,
                              &d.color);
    std::fclose(f);
  }
  return d;
}

int maxDifference(const Rgba& a, const Rgba& b) {
  // 256 is larger than any channel difference, so a size mismatch fails every tolerance.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  return worst;
}

PsdLayout layout(int mode, int depth, int compression = 0, int version = 1) {
  PsdLayout l;
  l.mode = mode;
  l.depth = depth;
  l.compression = compression;
  l.version = version;
  return l;
}

PsdLayout marked(PsdLayout l, PsdTransparency t, int spotChannels) {
  l.transparency = t;
  l.spotChannels = spotChannels;
  return l;
}

// Builds the expected output of modes that decode to grey.
Rgba greyOf(Rgba image) {  // the red channel as grey
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    image.pixels[i + 1] = image.pixels[i + 2] = image.pixels[i];
  return image;
}

Rgba blackAndWhite(int width, int height) {
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The pattern repeats every 5 steps of 3x + y: (0,0) gives 0, black; (1,0) gives 3, white;
      // (0,1) gives 1, black.
      const uint8_t v = (x * 3 + y) % 5 < 2 ? 0 : 255;
      image.set(x, y, v, v, v);
    }
  return image;
}

// Every mode at every depth Photoshop writes it, raw and PackBits, PSD and PSB. An odd
// width gives 1-bit rows a padded last byte.
TEST(DecodePsd, EveryModeDepthAndCompression) {
  // Width 13 gives 1-bit rows of 2 bytes, 3 bits of them padding.
  const Rgba colour = test::gradientPicture(13, 9);
  const Rgba grey = greyOf(colour);
  const Rgba bw = blackAndWhite(13, 9);
  struct Mode { const char* name; int mode; std::vector<int> depths; Rgba expected; };
  const Mode modes[] = {
      {"RGB", 3, {8, 16, 32}, colour},        {"greyscale", 1, {8, 16, 32}, grey},
      {"duotone", 8, {8, 16}, grey},          {"multichannel", 7, {8, 16}, grey},
      {"CMYK without black", 4, {8, 16}, colour}, {"bitmap", 0, {1}, bw},
      {"indexed", 2, {8}, colour},
  };
  for (const Mode& m : modes)
    for (int depth : m.depths)
      for (int compression : {0, 1})
        for (int version : {1, 2}) {
          const std::string what = std::string(m.name) + " " + std::to_string(depth) +
                                   (compression ? " PackBits" : " raw") +
                                   (version == 2 ? " PSB" : "");
          // Bitmap mode is fed the black-and-white picture; every other mode is fed the colour
          // gradient and judged against its own expected picture.
          const Rgba& source = m.mode == 0 ? bw : colour;
          Decoded d = decodeBytes(
              test::encodePsdLayout(source, layout(m.mode, depth, compression, version)));
          EXPECT_TRUE(d.probed) << what;
          EXPECT_EQ(d.probeWidth, 13) << what;
          EXPECT_EQ(d.probeHeight, 9) << what;
          ASSERT_TRUE(d.decoded) << what;
          // Depths above 8 are scaled back to 8 bits, so one step of rounding is allowed.
          EXPECT_LE(maxDifference(d.image, m.expected), depth <= 8 ? 0 : 1) << what;
        }
}

// Alpha comes from the merged transparency channel only when the layer and mask section
// says the composite has one; a saved selection or spot channel is never alpha.
TEST(DecodePsd, TransparencyOnlyWhereTheFileSaysSo) {
  // Partial alpha over colours of 0 and 255, whose white blend Photoshop wrote is undone
  // exactly; transparent pixels keep the white of the blend.
  Rgba picture = test::gradientPicture(9, 7);
  // Edge alphas: fully transparent white, half alpha over pure primaries, and alpha 51 (0.2) over
  // black.
  picture.set(0, 0, 255, 255, 255, 0);
  picture.set(1, 0, 0, 255, 0, 128);
  picture.set(2, 0, 255, 0, 255, 128);
  picture.set(3, 3, 0, 0, 0, 51);
  // The same picture fully opaque: expected wherever the file carries no alpha, so extra channels
  // must be ignored.
  const Rgba solid = [&] {
    Rgba s = picture;
    for (std::size_t i = 3; i < s.pixels.size(); i += 4) s.pixels[i] = 255;
    return s;
  }();
  struct Case { const char* what; PsdLayout layout; Rgba source; Rgba expected; int tolerance; };
  const Case cases[] = {
      {"RGB with a spot channel", marked(layout(3, 8), PsdTransparency::None, 1), solid, solid, 0},
      {"RGB, 16 bits, PackBits, two spot channels",
       marked(layout(3, 16, 1), PsdTransparency::None, 2), solid, solid, 0},
      {"RGB, negative layer count, a spot channel",
       marked(layout(3, 8), PsdTransparency::NegativeCount, 1), picture, picture, 0},
      {"RGB, 16 bits, PackBits, negative count in Lr16",
       marked(layout(3, 16, 1), PsdTransparency::Lr16Count, 0), picture, picture, 1},
      {"RGB, PSB, PackBits, Mtrn block",
       marked(layout(3, 8, 1, 2), PsdTransparency::MergedBlock, 1), picture, picture, 0},
      {"RGB, 32 bits, Mtrn block", marked(layout(3, 32), PsdTransparency::MergedBlock, 0),
       picture, picture, 1},
      {"greyscale, negative count", marked(layout(1, 8), PsdTransparency::NegativeCount, 0),
       greyOf(picture), greyOf(picture), 0},
      {"CMYK, negative count, a spot channel",
       marked(layout(4, 8, 1), PsdTransparency::NegativeCount, 1), picture, picture, 0},
      {"multichannel: every channel is an ink",
       marked(layout(7, 8), PsdTransparency::None, 1), solid, greyOf(solid), 0},
  };
  // Multichannel expects greyOf(solid), so only the first channel is read as grey and the spot
  // channel is dropped.
  for (const Case& c : cases) {
    Decoded d = decodeBytes(test::encodePsdLayout(c.source, c.layout));
    ASSERT_TRUE(d.decoded) << c.what;
    EXPECT_LE(maxDifference(d.image, c.expected), c.tolerance) << c.what;
  }
}

TEST(DecodePsd, IndexedTransparentIndex) {
  const Rgba picture = test::gradientPicture(13, 9);
  PsdLayout l = layout(2, 8, 1);
  l.transparentIndex = 0;  // the first colour met: that of the top left pixel
  Decoded d = decodeBytes(test::encodePsdLayout(picture, l));
  ASSERT_TRUE(d.decoded);
  Rgba expected = picture;
  // Every pixel whose RGB equals the top-left pixel's becomes transparent; the others keep the
  // gradient's full alpha.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x)
      if (std::equal(picture.at(x, y), picture.at(x, y) + 3, picture.at(0, 0)))
        expected.at(x, y)[3] = 0;
  EXPECT_EQ(maxDifference(d.image, expected), 0);
  EXPECT_EQ(d.image.at(0, 0)[3], 0);
  EXPECT_EQ(d.image.at(1, 0)[3], 255);
}

// Hand-made samples. Lab: D50 codes and their sRGB by the textbook path (XYZ, Bradford to
// D65, the sRGB matrix and curve; Little CMS agrees within 1 inside the gamut). CMYK: stored
// as 255 - ink; R = (1 - C)(1 - K) as Pillow does.
TEST(DecodePsd, LabAndCmykColours) {
  struct Sample { const char* what; int mode; std::vector<int> codes; std::vector<int> rgb; };
  const Sample samples[] = {
      {"Lab white", 9, {255, 128, 128}, {255, 255, 255}},
      {"Lab black", 9, {0, 128, 128}, {0, 0, 0}},
      {"Lab L 50", 9, {128, 128, 128}, {119, 119, 119}},
      {"Lab sRGB red", 9, {138, 209, 198}, {255, 0, 0}},
      {"Lab blue", 9, {82, 207, 20}, {89, 0, 255}},
      {"Lab green", 9, {180, 60, 200}, {0, 201, 0}},
      {"CMYK no ink", 4, {255, 255, 255, 255}, {255, 255, 255}},
      {"CMYK black only", 4, {255, 255, 255, 0}, {0, 0, 0}},
      {"CMYK magenta, half black", 4, {255, 0, 255, 128}, {128, 0, 128}},
      {"CMYK mixed", 4, {200, 100, 50, 200}, {157, 78, 39}},
  };
  for (const Sample& s : samples)
    for (int depth : {8, 16})
      for (int compression : {0, 1}) {
        std::vector<std::vector<double>> planes;
        // Each plane holds 3 x 2 = 6 equal samples, given as a fraction of full scale, e.g. code
        // 128 as 128/255.
        for (int code : s.codes) planes.push_back(std::vector<double>(6, code / 255.0));
        if (s.mode == 9 && depth == 16) {  // 16-bit a and b have their zero at 32768
          // Example: a = 209 at 16 bits gives 32768 + 81 * 256 = 53504, stored as 53504 / 65535.
          planes[1].assign(6, (32768 + (s.codes[1] - 128) * 256) / 65535.0);
          planes[2].assign(6, (32768 + (s.codes[2] - 128) * 256) / 65535.0);
        }
        const PsdLayout l = layout(s.mode, depth, compression);
        Decoded d = decodeBytes(test::encodePsdPlanes(3, 2, planes, l));
        ASSERT_TRUE(d.decoded) << s.what;
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(d.image.at(2, 1)[c], s.rgb[static_cast<std::size_t>(c)], depth == 8 ? 2 : 3)
              << s.what << " " << depth << " channel " << c;
        EXPECT_EQ(d.image.at(2, 1)[3], 255) << s.what;
      }
}

// The embedded profile describes the decoded numbers of an RGB or greyscale file of 8 or 16
// bits; CMYK and Lab are converted here and 32-bit files re-encoded, so theirs is not.
TEST(DecodePsd, ColourProfileHandedOnWhereItDescribesThePixels) {
  Bytes icc(300);
  // Arbitrary profile bytes: they are only compared, never parsed.
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 7);
  struct Case { const char* what; PsdLayout layout; bool handedOn; };
  const Case cases[] = {
      {"RGB", layout(3, 8), true},         {"RGB 16 PackBits", layout(3, 16, 1), true},
      {"greyscale", layout(1, 8), true},   {"RGB 32", layout(3, 32), false},
      {"CMYK", layout(4, 8), false},       {"Lab", layout(9, 8), false},
      {"indexed", layout(2, 8), false},
  };
  // Taken by value so the profile can be set on this case's layout.
  for (Case c : cases) {
    c.layout.icc = icc;
    Decoded d = decodeBytes(test::encodePsdLayout(test::gradientPicture(5, 4), c.layout));
    ASSERT_TRUE(d.decoded) << c.what;
    // Where the profile does not describe the decoded numbers, decodePicture must leave it empty.
    EXPECT_EQ(d.color.icc, c.handedOn ? icc : Bytes{}) << c.what;
  }
}

// Overwrites bytes in place from `at`; the size is unchanged, so the replacement must fit.
Bytes patched(Bytes bytes, std::size_t at, const Bytes& replacement) {
  std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

TEST(DecodePsd, DamagedLyingAndUnsupportedFilesFail) {
  const Rgba picture = test::gradientPicture(13, 9);
  const Bytes raw = test::encodePsdLayout(picture, layout(3, 8));
  // One colour: every PackBits row is a single run, 2 bytes (F4 = 13 repeats, value).
  const Bytes runs = test::encodePsdLayout(Rgba(13, 9, 0xFF336699u), layout(3, 8, 1));
  // The pixel data is 3 channels x 9 rows x 2 bytes = 54 bytes at the end; the 27 two-byte row
  // counts sit just before it.
  const std::size_t firstRow = runs.size() - 3 * 9 * 2, table = firstRow - 3 * 9 * 2;
  // 0xF4 is -12 as a signed byte, a run of 1 + 12 = 13 bytes, exactly one row.
  ASSERT_EQ(runs[firstRow], 0xF4);
  auto compression = [&](int code) {
    PsdLayout l = layout(3, 8);
    l.compression = code;
    return test::encodePsdLayout(picture, l);
  };
  struct Case { const char* what; Bytes bytes; bool probes; };
  // Faults in the header make the probe refuse too; faults found only in the data let the file
  // probe but not decode.
  const Case cases[] = {
      {"ZIP", compression(2), true},
      {"ZIP with prediction", compression(3), true},
      {"unknown compression", compression(4), true},
      {"30000 x 5000 header on a small file",
       patched(raw, 14, {0, 0, 0x13, 0x88, 0, 0, 0x75, 0x30}), true},
      {"PackBits row running over", patched(runs, firstRow, {0x81}), true},
      {"PackBits row ending short", patched(runs, firstRow, {0xF5}), true},
      {"PackBits literal past its count", patched(runs, firstRow, {0x05}), true},
      {"row count past the end of the file", patched(runs, table, {0x00, 0x1A}), true},
      {"row count beyond any row's need", patched(runs, table, {0x7F, 0xFF}), true},
      {"image resources past the end", patched(raw, 30, {0x7F, 0, 0, 0}), true},
      {"indexed without a palette",
       test::encodePsdPlanes(2, 2, {std::vector<double>(4, 0)}, layout(2, 8)), true},
      {"CMYK at 32 bits", patched(raw, 22, {0, 32, 0, 4}), false},
      {"mode 5", patched(raw, 24, {0, 5}), false},
      {"no channels", patched(raw, 12, {0, 0}), false},
      {"2 channels for RGB", patched(raw, 12, {0, 2}), false},
      {"version 3", patched(raw, 4, {0, 3}), false},
      {"PSD 30001 wide", patched(raw, 18, {0, 0, 0x75, 0x31}), false},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_EQ(d.probed, c.probes) << c.what;
    EXPECT_FALSE(d.decoded) << c.what;
  }
  // The undamaged PackBits file decodes, so each failure above comes from its patch alone.
  EXPECT_TRUE(decodeBytes(runs).decoded);  // the file the PackBits cases damage
}

TEST(DecodePsd, CutFilesAreRefused) {
  const Rgba picture = test::gradientPicture(7, 5);
  PsdLayout alpha = marked(layout(3, 16, 1, 2), PsdTransparency::NegativeCount, 1);
  for (const PsdLayout& l : {layout(3, 8, 1), layout(1, 16), alpha}) {
    const Bytes whole = test::encodePsdLayout(picture, l);
    ASSERT_TRUE(decodeBytes(whole).decoded);
    // Every prefix of the file, from empty to one byte short, must fail to decode.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      const Bytes cutFile(whole.begin(), whole.begin() + static_cast<long>(cut));
      EXPECT_FALSE(decodeBytes(cutFile).decoded) << l.mode << " " << l.depth << " cut at " << cut;
    }
  }
}

TEST(DecodePsd, CancelBetweenBands) {
  const Bytes psd = test::encodePsdLayout(Rgba(1100, 300, 0xFF204060u), layout(3, 8, 1));
  // Decodes once with a cancel callback that always answers no and once with one that always
  // answers yes; the callback must be asked at least once in both.
  for (bool stop : {false, true}) {
    int questions = 0;
    DecodeRequest request;
    request.cancel = [&] {
      ++questions;
      return stop;
    };
    Decoded d = decodeBytes(psd, request);
    EXPECT_EQ(d.decoded, !stop);
    EXPECT_GE(questions, 1);
  }
}

}  // namespace
}  // namespace vexo
