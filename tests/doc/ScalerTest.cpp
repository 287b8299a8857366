#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
