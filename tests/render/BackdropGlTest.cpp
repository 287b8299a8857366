#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../gl/GlTestSupport.h"
#include "gl/ShaderBuild.h"
#include "render/Backdrop.h"
#include "render/ShaderSources.h"

namespace vexo {
namespace {

using test::expectPixels;
using test::PixelCase;

// ---- shadows (no GL) ----

struct ShadowCase {
  const char* name;
  ViewItem item;
  DrawParams d;
  float shadow, corners;
  ShadowDraw expected;
};

DrawParams moved(float scale, float ox, float oy, float weight = 1.0f) {
  DrawParams d;
  d.scaleX = d.scaleY = scale;
  d.offsetX = ox;
  d.offsetY = oy;
  d.weight = weight;
  return d;
}

TEST(Shadow, FollowsTheTransformedPageBox) {
  const float W = 800, H = 600;
  const ShadowCase cases[] = {
      // Shadow 1 on a 400 x 300 box: blur 15.75, expand 34.65, drop 8.1, alpha 0.62.
      {"shadow 1",
       {0, 100, 50, 400, 300},
       DrawParams{},
       1.0f,
       0.0f,
       {100, 58.1f, 400, 300, 0, 15.75f, 34.65f, {0, 0, 0, 0.62f}}},
      // Corners 1: the page's own radius, 12 % of the smaller side.
      {"corners 1",
       {0, 100, 50, 400, 300},
       DrawParams{},
       1.0f,
       1.0f,
       {100, 58.1f, 400, 300, 36, 15.75f, 34.65f, {0, 0, 0, 0.62f}}},
      // Half size about the centre, then moved; half weight halves the alpha.
      {"scaled",
       {0, 100, 100, 400, 300},
       moved(0.5f, 10, -20, 0.5f),
       1.0f,
       0.0f,
       {260, 184.05f, 200, 150, 0, 7.875f, 17.325f, {0, 0, 0, 0.31f}}},
      // A small box gets the smallest soft edge: blur 2, expand 4.4.
      {"small",
       {0, 10, 10, 40, 30},
       DrawParams{},
       0.2f,
       0.0f,
       {10, 10.378f, 40, 30, 0, 2, 4.4f, {0, 0, 0, 0.124f}}},
  };
  for (const ShadowCase& c : cases) {
    ShadowDraw s{};
    ASSERT_TRUE(shadowFor(c.item, c.d, W, H, c.shadow, c.corners, s)) << c.name;
    const ShadowDraw& e = c.expected;
    const float got[] = {s.x, s.y, s.w, s.h, s.radius, s.blur, s.expand, s.colour.r, s.colour.a};
    const float want[] = {e.x, e.y, e.w, e.h, e.radius, e.blur, e.expand, e.colour.r, e.colour.a};
    for (size_t i = 0; i < std::size(got); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-3) << c.name << " #" << i;
  }
}

TEST(Shadow, NoneWithoutShadowOrForFlippingAndCurlingPages) {
  const ViewItem item{0, 100, 50, 400, 300};
  DrawParams flip, curl, invisible;
  flip.flipAngle = 0.3f;
  curl.curl = true;
  invisible.weight = 0.001f;
  const struct {
    const char* name;
    DrawParams d;
    float shadow;
  } cases[] = {{"shadow 0", DrawParams{}, 0.0f},
               {"shadow 0.001", DrawParams{}, 0.001f},
               {"flip", flip, 1.0f},
               {"curl", curl, 1.0f},
               {"weight 0.001", invisible, 1.0f}};
  for (const auto& c : cases) {
    ShadowDraw s{};
    EXPECT_FALSE(shadowFor(item, c.d, 800, 600, c.shadow, 1.0f, s)) << c.name;
  }
}

// ---- colours and cover mapping (no GL) ----

TEST(BackgroundColour, HsbaToPremultiplied) {
  const struct {
    float h, s, v, a;
    Rgba expected;
  } cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f, {1, 1, 1, 1}},              // saturation 0, brightness 1: white
      {0.3f, 0.0f, 1.0f, 1.0f, {1, 1, 1, 1}},              // any hue
      {0.0f, 1.0f, 1.0f, 1.0f, {1, 0, 0, 1}},              // red
      {1.0f, 1.0f, 1.0f, 1.0f, {1, 0, 0, 1}},              // hue wraps
      {1.0f / 3, 1.0f, 1.0f, 1.0f, {0, 1, 0, 1}},          // green
      {2.0f / 3, 1.0f, 1.0f, 1.0f, {0, 0, 1, 1}},          // blue
      {0.5f, 0.5f, 1.0f, 1.0f, {0.5f, 1, 1, 1}},           // pale cyan
      {0.0f, 1.0f, 0.5f, 1.0f, {0.5f, 0, 0, 1}},           // dark red
      {0.0f, 0.0f, 1.0f, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},  // alpha 0.5, premultiplied
      {0.0f, 0.0f, 0.0f, 1.0f, {0, 0, 0, 1}},              // black
  };
  for (const auto& c : cases) {
    const Rgba got = backgroundColour(c.h, c.s, c.v, c.a);
    EXPECT_NEAR(got.r, c.expected.r, 1e-5) << c.h << " " << c.s << " " << c.v << " " << c.a;
    EXPECT_NEAR(got.g, c.expected.g, 1e-5) << c.h << " " << c.s << " " << c.v << " " << c.a;
    EXPECT_NEAR(got.b, c.expected.b, 1e-5) << c.h << " " << c.s << " " << c.v << " " << c.a;
    EXPECT_NEAR(got.a, c.expected.a, 1e-5) << c.h << " " << c.s << " " << c.v << " " << c.a;
  }
}

// On a 200 x 150 output (ratio 4:3) the picture covers the output: the screen spans 0.92 of
// the picture along the side where it is tighter, less along the other.
TEST(BlurCoverMap, CoversTheOutput) {
  const struct {
    const char* name;
    float pw, ph;
    int rotate;
    float W, H;
    float scaleX, scaleY;
  } cases[] = {
      {"same shape", 400, 300, 0, 200, 150, 0.92f, 0.92f},
      {"landscape", 800, 200, 0, 200, 150, 0.30667f, 0.92f},
      {"portrait", 300, 600, 0, 200, 150, 0.92f, 0.345f},
      {"landscape turned 90", 800, 200, 1, 200, 150, 0.92f, 0.1725f},
      {"landscape turned 180", 800, 200, 2, 200, 150, 0.30667f, 0.92f},
      {"portrait turned 270", 300, 600, 3, 200, 150, 0.61333f, 0.92f},
      {"zero output height", 100, 100, 0, 10, 0, 0.92f, 0.092f},
  };
  for (const auto& c : cases) {
    float map[4] = {-1, -1, -1, -1};
    blurCoverMap(c.pw, c.ph, c.rotate, c.W, c.H, map);
    EXPECT_NEAR(map[0], c.scaleX, 1e-4) << c.name;
    EXPECT_NEAR(map[1], c.scaleY, 1e-4) << c.name;
    EXPECT_EQ(map[2], 0.0f) << c.name;
    EXPECT_EQ(map[3], 0.0f) << c.name;
  }
}

// ---- drawing ----

constexpr int kW = 200, kH = 150;

std::string fail(const std::string& name, const test::Image& image) {
  return "see " + test::savePicture(name, image);
}

std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return rgba;
}

class BackdropDraw : public test::GlSuite<kW, kH> {
 protected:
  void SetUp() override {
    GlSuite::SetUp();
    ASSERT_TRUE(gpu_.init());
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    setBlend(BlendSetup::Over);
  }
  void TearDown() override {
    gpu_.release();
    for (GLuint t : textures_) glDeleteTextures(1, &t);
  }
  GLuint texture(const std::vector<uint8_t>& rgba) {
    textures_.push_back(test::makeTexture(4, 4, rgba));
    return textures_.back();
  }

  GpuPrograms gpu_;
  std::vector<GLuint> textures_;
};

const Rgba kWhite{1, 1, 1, 1};
const test::Rgba kOpaque{255, 255, 255, 255}, kEmpty{0, 0, 0, 0};

// Box (40, 30, 120, 90), radius 20: the box's corner pixels lie outside the arcs; pixels along
// the straight edges and inside the arcs are covered; nothing outside the box.
TEST_F(BackdropDraw, RoundedRectCoversTheBoxWithRoundedCorners) {
  drawRoundedRect(gpu_, kW, kH, 40, 30, 120, 90, 20, 0, 0, kWhite);
  expectPixels(read(),
               {{100, 75, kOpaque},
                {40, 75, kOpaque},
                {159, 75, kOpaque},
                {100, 30, kOpaque},
                {100, 119, kOpaque},
                {46, 36, kOpaque},
                {153, 113, kOpaque},
                {40, 30, kEmpty},
                {159, 30, kEmpty},
                {40, 119, kEmpty},
                {159, 119, kEmpty},
                {39, 75, kEmpty},
                {160, 75, kEmpty},
                {100, 29, kEmpty},
                {100, 120, kEmpty}},
               "rounded_rect", 2);
}

// Blur 6 with room of 13.2 px: along the middle row the edge at x = 40 is the middle of a ramp
// about 12 px wide that rises monotonically into the box.
TEST_F(BackdropDraw, RoundedRectBlurSoftensTheEdge) {
  drawRoundedRect(gpu_, kW, kH, 40, 30, 120, 90, 0, 6, 13.2f, kWhite);
  const test::Image image = read();
  const auto gray = [](int v) { return test::Rgba{v, v, v, v}; };
  expectPixels(image,
               {{40, 75, gray(143)},
                {39, 75, gray(112)},
                {33, 75, gray(0)},
                {47, 75, kOpaque},
                {100, 75, kOpaque},
                {26, 75, kEmpty}},
               "rect_blur", 3);
  for (int x = 27; x <= 53; ++x) {
    EXPECT_LE(image.at(x - 1, 75).a, image.at(x, 75).a) << x << " " << fail("rect_blur", image);
  }
}

// A page drawn over, then a half-transparent colour background under: the background shows
// only where the frame is transparent, and beneath a half-transparent page in proportion.
TEST_F(BackdropDraw, UnderBlendPutsTheBackgroundBeneathThePages) {
  drawRoundedRect(gpu_, kW, kH, 50, 40, 100, 70, 0, 0, 0, Rgba{1, 0, 0, 1});
  drawRoundedRect(gpu_, kW, kH, 0, 0, 20, 20, 0, 0, 0, Rgba{0, 0.5f, 0, 0.5f});
  setBlend(BlendSetup::Under);
  drawRoundedRect(gpu_, kW, kH, 0, 0, kW, kH, 0, 0, 0, backgroundColour(2.0f / 3, 1, 1, 0.5f));
  expectPixels(read(),
               {{100, 75, {255, 0, 0, 255}},
                {50, 40, {255, 0, 0, 255}},
                {180, 130, {0, 0, 128, 128}},
                {0, 149, {0, 0, 128, 128}},
                {10, 10, {0, 128, 64, 191}}},
               "under_background", 2);
}

// ---- Blur Fill ----

TEST(BackdropSize, BlurOfTwoAndAHalfTexelsAndNoPowerOfTwoSide) {
  const struct {
    float W, H;
    int w, h;
    float sigma;
  } cases[] = {
      {1920, 1080, 167, 94, 2.505f},   // 28.8 px blur on texels of 11.5 px
      {3840, 2160, 167, 94, 2.505f},   // the same texture at 4K
      {1280, 720, 167, 94, 2.505f},
      {1080, 1920, 94, 167, 2.505f},   // portrait
      {2500, 2500, 167, 167, 2.505f},  // 166.67 -> 167
      {200, 150, 167, 125, 2.505f},
      {64, 64, 64 + 1, 64 + 1, 0.975f},  // never larger than the output, 64 moved off 2^6
      {1, 1, 3, 3, 0.045f},              // 1 and 2 are powers of two too
      {0, 0, 3, 3, 0.045f},              // a zero output counts as 1 x 1
  };
  for (const auto& c : cases) {
    const BackdropSize s = backdropSize(c.W, c.H);
    EXPECT_EQ(s.w, c.w) << c.W << " x " << c.H;
    EXPECT_EQ(s.h, c.h) << c.W << " x " << c.H;
    EXPECT_NEAR(s.sigma, c.sigma, 0.01) << c.W << " x " << c.H;
    EXPECT_EQ(s.radius, std::max(1, int(std::ceil(3 * c.sigma)))) << c.W << " x " << c.H;
  }
}

TEST(BackdropTaps, TwoPerPictureTexelOfTheFootprint) {
  const BackdropSize s = backdropSize(1920, 1080);  // 167 x 94
  const struct {
    const char* name;
    int texelsW, texelsH, rotate;
    int taps;
  } cases[] = {
      {"320 x 180 thumbnail", 320, 180, 0, 4},  // 294 texels over 167: 1.76 per texel
      {"turned: the 180 side across", 320, 180, 1, 2},  // 0.99 texels each way
      {"small picture, magnified", 40, 30, 0, 1},
      {"huge picture: capped", 4000, 3000, 0, 8},
  };
  for (const auto& c : cases) {
    BlurPicture p;
    p.texture = 1;
    p.pageW = float(c.texelsW);
    p.pageH = float(c.texelsH);
    p.texelsW = c.texelsW;
    p.texelsH = c.texelsH;
    float map[4];
    blurCoverMap(p.pageW, p.pageH, c.rotate, 1920, 1080, map);
    EXPECT_EQ(backdropTaps(p, c.rotate, map, s), c.taps) << c.name;
  }
}

// A Blur Fill test draws through a BackdropCache the way frames do.
class BlurFillDraw : public BackdropDraw {
 protected:
  void SetUp() override {
    BackdropDraw::SetUp();
    backdrops_.init();
  }
  void TearDown() override {
    backdrops_.release();
    BackdropDraw::TearDown();
  }
  BlurPicture picture(int w, int h, const std::vector<uint8_t>& rgba, float pageW, float pageH) {
    textures_.push_back(test::makeTexture(w, h, rgba));
    BlurPicture p;
    p.texture = textures_.back();
    p.page = int32_t(textures_.size());
    p.serial = uint64_t(textures_.size());
    p.pageW = pageW;
    p.pageH = pageH;
    p.texelsW = w;
    p.texelsH = h;
    return p;
  }
  // The frame's order: backdrops first, then blending on with the under setup, then the fill.
  void fill(const BlurPicture& a, const BlurPicture& b, float mix, int rotate) {
    const GLuint ta = backdrops_.backdrop(gpu_, a, kW, kH, rotate, 1.0);
    const GLuint tb = backdrops_.backdrop(gpu_, b, kW, kH, rotate, 1.0);
    glEnable(GL_BLEND);
    setBlend(BlendSetup::Under);
    drawBlurFill(gpu_, ta, tb, mix);
  }
  // Mean absolute difference of horizontally and vertically neighbouring pixels (RGB).
  static double neighbourDifference(const test::Image& image) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y + 1 < image.height; ++y) {
      for (int x = 0; x + 1 < image.width; ++x) {
        const test::Rgba p = image.at(x, y), r = image.at(x + 1, y), d = image.at(x, y + 1);
        sum += std::abs(p.r - r.r) + std::abs(p.g - r.g) + std::abs(p.b - r.b);
        sum += std::abs(p.r - d.r) + std::abs(p.g - d.g) + std::abs(p.b - d.b);
        n += 6;
      }
    }
    return sum / double(n);
  }

  BackdropCache backdrops_;
};

std::vector<uint8_t> pattern(int w, int h, bool (*on)(int x, int y)) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t v = on(x, y) ? 255 : 0;
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
  }
  return rgba;
}

// Solid red A and solid green B: the fill mixes them by mix and dims the colour (not the
// alpha) by 0.55; a picture missing on one side is replaced by the other; none, no fill.
TEST_F(BlurFillDraw, CrossFadesAndDims) {
  const BlurPicture red = picture(4, 4, solid(255, 0, 0, 255), 400, 300);
  const BlurPicture green = picture(4, 4, solid(0, 255, 0, 255), 300, 600);
  const BlurPicture grey = picture(4, 4, solid(128, 128, 128, 128), 1, 1);
  const BlurPicture none{};
  const struct {
    const char* name;
    BlurPicture a, b;
    float mix;
    test::Rgba expected;
  } cases[] = {
      {"mix_0", red, green, 0.0f, {140, 0, 0, 255}},
      {"mix_1", red, green, 1.0f, {0, 140, 0, 255}},
      {"mix_half", red, green, 0.5f, {70, 70, 0, 255}},
      {"only_a", red, none, 0.7f, {140, 0, 0, 255}},
      {"only_b", none, green, 0.2f, {0, 140, 0, 255}},
      {"neither", none, none, 0.5f, {0, 0, 0, 0}},
      {"translucent", grey, grey, 0.5f, {70, 70, 70, 128}},
  };
  for (const auto& c : cases) {
    clear();
    fill(c.a, c.b, c.mix, 1);
    expectPixels(read(), {{0, 0, c.expected}, {100, 75, c.expected}, {199, 149, c.expected}},
                 std::string("blur_fill_") + c.name, 2);
  }
}

// A picture red on its left half and green on its right, on an output of the same shape:
// the fill keeps the picture upright (left red, right green) and turns it with "Rotate"
// (a quarter turn clockwise puts its left side at the top).
TEST_F(BlurFillDraw, KeepsThePictureUprightAndTurnsIt) {
  std::vector<uint8_t> rgba(40 * 30 * 4);
  for (int i = 0; i < 40 * 30; ++i) {
    const bool left = i % 40 < 20;
    rgba[size_t(i) * 4 + 0] = left ? 255 : 0;
    rgba[size_t(i) * 4 + 1] = left ? 0 : 255;
    rgba[size_t(i) * 4 + 3] = 255;
  }
  const BlurPicture redGreen = picture(40, 30, rgba, 400, 300);
  const test::Rgba red{140, 0, 0, 255}, green{0, 140, 0, 255};
  const struct {
    int rotate;
    test::Rgba left, right, top, bottom;
  } cases[] = {
      {0, red, green, {70, 70, 0, 255}, {70, 70, 0, 255}},
      {1, {70, 70, 0, 255}, {70, 70, 0, 255}, red, green},
      {2, green, red, {70, 70, 0, 255}, {70, 70, 0, 255}},
      {3, {70, 70, 0, 255}, {70, 70, 0, 255}, green, red},
  };
  for (const auto& c : cases) {
    clear();
    fill(redGreen, BlurPicture{}, 0.0f, c.rotate);
    expectPixels(read(),
                 {{"left", 5, 75, c.left},
                  {"right", 194, 75, c.right},
                  {"top", 100, 3, c.top},
                  {"bottom", 100, 146, c.bottom}},
                 "blur_fill_turn_" + std::to_string(c.rotate), 12);
  }
}

// The blur the fill replaced: 5 x 5 taps 0.012 apart in thumbnail UV, straight from the
// thumbnail, every frame. Kept here as the yardstick of the lattice it drew.
const char* const kTapBlurSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uA;
uniform vec4 uMapA;
void main() {
  vec2 a = clamp((vUV - 0.5) * uMapA.xy + 0.5, 0.0, 1.0);
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int y = -2; y <= 2; ++y) {
    for (int x = -2; x <= 2; ++x) {
      float w = exp(-0.35 * float(x * x + y * y));
      sum += textureLod(uA, clamp(a + vec2(x, y) * 0.012, 0.0, 1.0), 0.0) * w;
      total += w;
    }
  }
  vec4 c = sum / total;
  fragColor = vec4(c.rgb * 0.55, c.a);
}
)";

// High-contrast fine detail on a 320 x 240 thumbnail (stripes, a checker): the fill is a
// smooth wash, with neighbouring pixels a small fraction of a level apart, far below the
// lattice of the tap blur it replaced.
TEST_F(BlurFillDraw, FineDetailLeavesNoLattice) {
  const GLuint tapBlur = buildProgram(kSharedVertexSource, kTapBlurSource, "tap blur");
  ASSERT_NE(tapBlur, 0u);
  const struct {
    const char* name;
    bool (*on)(int x, int y);
  } cases[] = {
      {"stripes_3", [](int x, int) { return (x / 3) % 2 == 0; }},
      {"checker_2", [](int x, int y) { return (x / 2 + y / 2) % 2 == 0; }},
      {"checker_5", [](int x, int y) { return (x / 5 + y / 5) % 2 == 0; }},
  };
  for (const auto& c : cases) {
    const BlurPicture p = picture(320, 240, pattern(320, 240, c.on), 320, 240);
    clear();
    fill(p, BlurPicture{}, 0.0f, 0);
    const test::Image smooth = read();

    clear();
    glDisable(GL_BLEND);
    glUseProgram(tapBlur);
    glUniform4fv(glGetUniformLocation(tapBlur, "uP"), 4, kFullOutputQuad);
    glUniform2fv(glGetUniformLocation(tapBlur, "uUV"), 4, kUnitUV);
    glUniform4f(glGetUniformLocation(tapBlur, "uMapA"), 0.92f, 0.92f, 0.f, 0.f);
    bindTextureUnit(GL_TEXTURE0, p.texture);
    gpu_.drawQuad();
    const test::Image lattice = read();

    const double was = neighbourDifference(lattice), now = neighbourDifference(smooth);
    EXPECT_LT(now, 0.5) << c.name << " (tap blur " << was << ") "
                        << fail(std::string("blur_smooth_") + c.name, smooth);
    EXPECT_LT(now * 8, was) << c.name << " " << fail(std::string("blur_lattice_") + c.name, lattice);
    // Still the picture's mean grey, dimmed: 0.55 x 127.5.
    expectPixels(smooth, {{100, 75, {70, 70, 70, 255}}}, std::string("blur_mean_") + c.name, 4);
  }
  glDeleteProgram(tapBlur);
}

// A backdrop is built once and drawn from then on; a new thumbnail, another output size or
// rotation builds again; at most four are kept (the least recently used goes); a forgotten
// picture's texture is deleted. A build leaves the framebuffers and the viewport as it found
// them.
TEST_F(BlurFillDraw, BuildsOncePerPictureSizeAndRotation) {
  BlurPicture p = picture(4, 4, solid(255, 0, 0, 255), 400, 300);
  glViewport(3, 4, 150, 100);
  const GLuint first = backdrops_.backdrop(gpu_, p, kW, kH, 0, 1.0);
  ASSERT_NE(first, 0u);
  GLint draw = -1, readFb = -1, viewport[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(draw, GLint(framebuffer()));
  EXPECT_EQ(readFb, GLint(framebuffer()));
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 150, 100}));

  EXPECT_EQ(backdrops_.backdrop(gpu_, p, kW, kH, 0, 2.0), first);
  EXPECT_EQ(backdrops_.builds(), 1);
  BlurPicture replaced = p;
  replaced.serial += 100;
  const struct {
    const char* name;
    BlurPicture picture;
    int W, H, rotate;
  } changes[] = {
      {"output size", p, kW - 1, kH, 0},
      {"rotation", p, kW, kH, 1},
      {"new thumbnail", replaced, kW, kH, 0},
  };
  int builds = 1;
  for (const auto& c : changes) {
    EXPECT_NE(backdrops_.backdrop(gpu_, c.picture, c.W, c.H, c.rotate, 3.0), 0u) << c.name;
    EXPECT_EQ(backdrops_.builds(), ++builds) << c.name;
  }
  EXPECT_EQ(backdrops_.live(), 4);
  // A fifth takes the slot of the least recently used (the first, last used at 2.0).
  BlurPicture fifth = p;
  fifth.serial += 200;
  backdrops_.backdrop(gpu_, fifth, kW, kH, 0, 4.0);
  EXPECT_EQ(backdrops_.live(), 4);
  backdrops_.backdrop(gpu_, p, kW, kH, 0, 5.0);
  EXPECT_EQ(backdrops_.builds(), builds + 2) << "the first was dropped and built again";

  // Held now: the fifth, p again, p turned, the new thumbnail. p's two go.
  backdrops_.forgetStale([&](int32_t, uint64_t serial) { return serial != p.serial; });
  EXPECT_EQ(backdrops_.live(), 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vexo
