#include <cmath>
#include <string>
#include <vector>

#include "../gl/GlTestSupport.h"
#include "render/Backdrop.h"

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

// Solid red A and solid green B: the fill mixes them by mix and dims the colour (not the
// alpha) by 0.55; a picture missing on one side is replaced by the other; none, no fill.
TEST_F(BackdropDraw, BlurFillCrossFadesAndDims) {
  const BlurPicture red{texture(solid(255, 0, 0, 255)), 400, 300};
  const BlurPicture green{texture(solid(0, 255, 0, 255)), 300, 600};
  const BlurPicture grey{texture(solid(128, 128, 128, 128)), 1, 1};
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
    drawBlurFill(gpu_, kW, kH, c.a, c.b, c.mix, 1);
    expectPixels(read(), {{0, 0, c.expected}, {100, 75, c.expected}, {199, 149, c.expected}},
                 std::string("blur_fill_") + c.name, 2);
  }
}

}  // namespace
}  // namespace vexo
