#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "doc/PictureScaler.h"

namespace vexo {
namespace {

using test::Rgba;

Rgba scaled(const Rgba& source, int width, int height, bool direct = false) {
  Rgba out(width, height, 0);
  RgbaView view{source.pixels.data(), source.width, source.height,
                static_cast<std::size_t>(source.width) * 4};
  bool ok = direct ? scaleRgbaDirect(view, out.pixels.data(), width, height)
                   : scaleRgba(view, out.pixels.data(), width, height);
  EXPECT_TRUE(ok);
  return out;
}

Rgba checkerboard(int width, int height) {
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t v = ((x + y) % 2) ? 255 : 0;
      image.set(x, y, v, v, v);
    }
  return image;
}

// The box stage's conversion back to sRGB gives the code whose interval holds the value, at
// every boundary between two codes and on either side of it, and across the whole range.
TEST(SrgbCodeOfLinear, MatchesTheIntervalsOfEveryCode) {
  std::vector<float> boundaries;
  for (int v = 0; v < 255; ++v) {
    const double c = (v + 0.5) / 255.0;
    boundaries.push_back(static_cast<float>(
        c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
  }
  auto reference = [&](float linear) {
    int code = 0;
    for (float b : boundaries) code += b <= linear ? 1 : 0;
    return code;
  };
  std::vector<float> values = {-1.0f, 0.0f, 1e-9f, 1.0f, 2.0f};
  for (float b : boundaries) {
    values.push_back(b);
    values.push_back(std::nextafter(b, 0.0f));
    values.push_back(std::nextafter(b, 1.0f));
  }
  for (int i = 0; i <= 100000; ++i) values.push_back(static_cast<float>(i) / 100000.0f);
  int wrong = 0;
  for (float v : values) {
    if (srgbCodeOfLinear(v) != reference(v) && ++wrong <= 5) {
      ADD_FAILURE() << "linear " << v << ": code " << int(srgbCodeOfLinear(v)) << ", want "
                    << reference(v);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Black and white averaged in linear light are 50 % light: sRGB 188, not 128. Checked for
// the filter alone (small reduction) and with the box stage first (large reduction).
TEST(ScaleRgba, AveragesInLinearLight) {
  struct Case { int source; int target; };
  const Case cases[] = {{64, 32}, {64, 16}, {640, 20}, {1000, 7}};
  for (const Case& c : cases) {
    Rgba out = scaled(checkerboard(c.source, c.source), c.target, c.target);
    double sum = 0;
    for (int i = 0; i < c.target * c.target; ++i) {
      const uint8_t* p = out.pixels.data() + 4 * i;
      EXPECT_NEAR(p[0], 188, 6) << c.source << " -> " << c.target;  // filter ringing at edges
      EXPECT_EQ(p[3], 255);
      sum += p[0];
    }
    EXPECT_NEAR(sum / (c.target * c.target), 188, 1.5) << c.source << " -> " << c.target;
  }
}

// Colour under fully transparent pixels must not bleed into visible ones.
TEST(ScaleRgba, WeightsColourByAlpha) {
  for (int source : {8, 400}) {
    Rgba image(source, source, 0x000000FFu);  // transparent red ...
    for (int y = 0; y < source; ++y)
      for (int x = 0; x < source; x += 2) image.set(x, y, 0, 0, 255, 255);  // ... and blue
    Rgba out = scaled(image, 2, 2);
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = out.pixels.data() + 4 * i;
      EXPECT_LE(p[0], 2) << source;
      EXPECT_GE(p[2], 253) << source;
      EXPECT_NEAR(p[3], 128, 2) << source;
    }
  }
}

double meanDifference(const Rgba& a, const Rgba& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

// The box stage must not move the picture: sizes that do not divide evenly (a partial last
// box) and unequal factors per axis give what the filter alone gives, within rounding.
TEST(ScaleRgba, BoxStageMatchesTheFilterAlone) {
  struct Case { int sw, sh, dw, dh; };
  const Case cases[] = {{1001, 603, 100, 60}, {997, 211, 31, 100}, {1280, 720, 320, 180},
                        {333, 4000, 40, 41}, {4000, 10, 9, 3}};
  for (const Case& c : cases) {
    Rgba source = test::gradientPicture(c.sw, c.sh);
    for (int y = 0; y < c.sh; ++y)  // a smooth picture: the reference is not a moire pattern
      for (int x = 0; x < c.sw; ++x) source.at(x, y)[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256 / 2 + 60);
    Rgba withBoxes = scaled(source, c.dw, c.dh);
    Rgba direct = scaled(source, c.dw, c.dh, true);
    EXPECT_LT(meanDifference(withBoxes, direct), 1.5) << c.sw << "x" << c.sh;
  }
}

// Large outputs are filtered in bands of rows (with a cancel check between them); the bands
// must join without a seam: the same pixels as one pass of the filter.
TEST(ScaleRgba, BandsJoinSeamlessly) {
  Rgba source(1000, 2600);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      source.set(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>((x ^ y) & 0xFF),
                 static_cast<uint8_t>(y / 6), static_cast<uint8_t>(255 - (x & 63)));
  Rgba banded = scaled(source, 900, 2400);
  Rgba whole = scaled(source, 900, 2400, true);
  int worst = 0;
  for (std::size_t i = 0; i < banded.pixels.size(); ++i)
    worst = std::max(worst, std::abs(banded.pixels[i] - whole.pixels[i]));
  EXPECT_LE(worst, 1);
  int asked = 0;
  Rgba out(900, 2400);
  RgbaView view{source.pixels.data(), source.width, source.height, source.width * 4u};
  EXPECT_FALSE(scaleRgba(view, out.pixels.data(), 900, 2400, [&] { return ++asked == 1; }));
  EXPECT_EQ(asked, 1);
}

// Test pictures for comparing the filter with the library it replaces.
enum class Content { Photo, HardEdges, AlphaEdges, Noise };

const char* contentName(Content c) {
  switch (c) {
    case Content::Photo: return "photo";
    case Content::HardEdges: return "hard edges";
    case Content::AlphaEdges: return "alpha edges";
    case Content::Noise: return "noise";
  }
  return "?";
}

Rgba contentPicture(Content content, int width, int height) {
  Rgba image(width, height);
  std::mt19937 rng(static_cast<uint32_t>(width * 7919 + height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(rng() % 17) - 8;
      const int dx = x - width / 2, dy = y - height / 3;
      const bool inside = dx * dx + dy * dy < width * height / 5;
      switch (content) {
        case Content::Photo: {  // smooth gradients, rings and grain
          const int ring = (dx * dx + dy * dy) / 40 % 64;
          image.set(x, y, static_cast<uint8_t>(std::clamp(x * 200 / width + ring + grain, 0, 255)),
                    static_cast<uint8_t>(std::clamp(y * 220 / height + grain, 0, 255)),
                    static_cast<uint8_t>(std::clamp(128 + ring * 2 - grain, 0, 255)));
          break;
        }
        case Content::HardEdges: {  // saturated blocks, one-pixel lines, black and white
          const bool line = x % 9 == 0 || y % 13 == 0;
          const bool block = (x / 5 + y / 3) % 2 != 0;
          image.set(x, y, line ? 255 : block ? 230 : 0, line ? 255 : 0, block ? 0 : 40);
          break;
        }
        case Content::AlphaEdges: {  // an opaque disc and a ramp on transparent green
          const uint8_t ramp = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
          if (inside) image.set(x, y, 250, 30, static_cast<uint8_t>(y % 256), 255);
          else image.set(x, y, 0, 255, 0, y % 7 == 0 ? ramp : 0);
          break;
        }
        case Content::Noise: {  // every channel and alpha at random: nothing is smooth
          const uint32_t v = rng();
          image.set(x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24));
          break;
        }
      }
    }
  return image;
}

// Writes the two pictures as PNG files side by side in the test's temporary folder, for a
// person to look at.
std::string writeSideBySide(const Rgba& actual, const Rgba& expected, const std::string& name) {
  Rgba both(actual.width * 2, actual.height);
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x)
      for (int c = 0; c < 4; ++c) {
        both.at(x, y)[c] = actual.at(x, y)[c];
        both.at(actual.width + x, y)[c] = expected.at(x, y)[c];
      }
  std::string file = ::testing::TempDir() + "scaler-" + name + ".png";
  for (char& ch : file) ch = ch == ' ' ? '-' : ch;
  test::Bytes png = test::encodePng(both);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return file;
}

// The filter worked out here gives what stb_image_resize gave before it: every channel within
// one code, on pictures that are smooth, sharp, half transparent or random, for reductions
// from 1.1x to 20x (with and without the box stage), enlargements, one axis growing while the
// other shrinks or keeps its size, odd and one-pixel sizes, and regions of a larger picture.
// The weights are the library's; what differs is the last rounding: the library's fast
// conversion back to sRGB can be up to 0.54 code off, ours picks the nearest code, so a few
// values in a hundred differ by one.
TEST(ScaleRgba, MatchesTheLibraryWithinOneCode) {
  struct Case { int pictureW, pictureH; int left, top, sw, sh; int dw, dh; };
  const Case cases[] = {
      {1500, 1000, 0, 0, 1500, 1000, 960, 540},  // the sharp picture's reduction
      {440, 330, 0, 0, 440, 330, 400, 300},      // 1.1x
      {600, 400, 0, 0, 600, 400, 300, 200},      // exactly 2x
      {700, 500, 0, 0, 700, 500, 190, 136},      // 3.7x: the filter alone, 17 taps
      {1001, 603, 0, 0, 1001, 603, 100, 60},     // 10x: boxes with a partial last one
      {1300, 900, 0, 0, 1300, 900, 65, 45},      // 20x
      {997, 211, 0, 0, 997, 211, 31, 100},       // shrinks across, grows down
      {200, 300, 0, 0, 200, 300, 200, 150},      // keeps its width
      {100, 70, 0, 0, 100, 70, 333, 211},        // enlarged 3.3x
      {37, 23, 0, 0, 37, 23, 74, 46},            // enlarged exactly 2x
      {1, 50, 0, 0, 1, 50, 1, 20},               // one pixel wide
      {1, 50, 0, 0, 1, 50, 7, 90},
      {50, 1, 0, 0, 50, 1, 20, 3},
      {3, 2, 0, 0, 3, 2, 1, 1},
      {400, 300, 13, 7, 301, 203, 150, 100},     // a region of a larger picture
      {900, 700, 101, 55, 641, 455, 1000, 700},  // a region enlarged
      {2000, 1400, 333, 211, 1201, 801, 97, 61}, // a region through the box stage
  };
  const Content contents[] = {Content::Photo, Content::HardEdges, Content::AlphaEdges,
                              Content::Noise};
  for (Content content : contents) {
    for (const Case& c : cases) {
      Rgba picture = contentPicture(content, c.pictureW, c.pictureH);
      RgbaView region{picture.at(c.left, c.top), c.sw, c.sh, picture.width * 4u};
      Rgba ours(c.dw, c.dh, 0), library(c.dw, c.dh, 0);
      ASSERT_TRUE(scaleRgba(region, ours.pixels.data(), c.dw, c.dh));
      ASSERT_TRUE(scaleRgbaReference(region, library.pixels.data(), c.dw, c.dh));
      int worst = 0;
      double sum = 0;
      for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
        const int d = std::abs(ours.pixels[i] - library.pixels[i]);
        worst = std::max(worst, d);
        sum += d;
      }
      const double mean = sum / static_cast<double>(ours.pixels.size());
      const std::string name = std::string(contentName(content)) + " " + std::to_string(c.sw) +
                               "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                               std::to_string(c.dh);
      EXPECT_LE(worst, 1) << name << ": ours left, the library right in "
                          << writeSideBySide(ours, library, name);
      EXPECT_LT(mean, 0.1) << name;
    }
  }
}

TEST(ScaleRgba, EdgesAndSizes) {
  Rgba one(1, 1, 0xFF336699u);
  Rgba up = scaled(one, 5, 3);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(up.pixels[4 * i + 2], 0x33);
  Rgba out(2, 2, 0);
  RgbaView view{one.pixels.data(), 1, 1, 4};
  EXPECT_FALSE(scaleRgba(view, out.pixels.data(), 0, 2));
  EXPECT_FALSE(scaleRgba(view, out.pixels.data(), 2, -1));
  EXPECT_FALSE(scaleRgba(RgbaView{}, out.pixels.data(), 2, 2));
  EXPECT_FALSE(scaleRgba(view, nullptr, 2, 2));
}

TEST(Premultiply, Table) {
  struct Case { uint8_t in[4]; uint8_t out[4]; };
  const Case cases[] = {
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      {{10, 20, 30, 255}, {10, 20, 30, 255}},
      {{255, 0, 100, 1}, {1, 0, 0, 1}},
      {{200, 100, 51, 254}, {199, 100, 51, 254}},
  };
  for (const Case& c : cases) {
    uint8_t p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    premultiplyPixels(p, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], c.out[k]) << int{c.in[0]} << "," << int{c.in[3]};
  }
}

}  // namespace
}  // namespace vexo
