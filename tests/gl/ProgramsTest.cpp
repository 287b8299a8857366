#include "render/Programs.h"

#include <cmath>

#include "GlTestSupport.h"
#include "render/ShaderSources.h"

namespace vexo {
namespace {

constexpr int kW = 40, kH = 20;

class ProgramDraw : public test::GlSuite<kW, kH> {
 protected:
  void SetUp() override {
    GlSuite::SetUp();
    ASSERT_TRUE(programs_.init());
    glEnable(GL_BLEND);
    blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  void TearDown() override {
    programs_.release();
    for (GLuint t : textures_) glDeleteTextures(1, &t);
  }

  static void blend(GLenum src, GLenum dst) { glBlendFuncSeparate(src, dst, src, dst); }

  GLuint texture(int w, int h, const std::vector<uint8_t>& rgba) {
    textures_.push_back(test::makeTexture(w, h, rgba));
    return textures_.back();
  }

  // A page program over the whole output with a neutral setup: no rotation, the whole page,
  // weight 1, no thumbnail, no rounding, no wipe.
  void usePage(GLuint tex, PageVariant variant = PageVariant::Full) {
    const PageUniforms& u = programs_.pageUniforms(variant);
    glUseProgram(programs_.pageProgram(variant));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform4fv(u.p, 4, kFullOutputQuad);
    glUniform2fv(u.uv, 4, kUnitUV);
    glUniform1i(u.tex, 0);
    glUniform1i(u.thumb, 1);
    glUniform4f(u.texReg, 0.f, 0.f, 1.f, 1.f);
    glUniform2f(u.texMax, 1.f, 1.f);
    glUniform4f(u.view, 0.f, 0.f, 1.f, 1.f);
    glUniform1i(u.rot, 0);
    glUniform1f(u.weight, 1.f);
    glUniform1f(u.thumbMix, 0.f);
    glUniform1i(u.paper, 0);
    glUniform2f(u.size, kW, kH);
    glUniform1f(u.radius, 0.f);
    glUniform1i(u.wipeMode, 0);
    glUniform2f(u.out, kW, kH);
    glUniform1i(u.curlPart, 0);
  }

  void useRect(float w, float h, float radius, float blur, float expand) {
    const RectUniforms& u = programs_.rectU;
    glUseProgram(programs_.rect);
    glUniform4fv(u.p, 4, kFullOutputQuad);
    glUniform2fv(u.uv, 4, kUnitUV);
    glUniform4f(u.color, 1.f, 1.f, 1.f, 1.f);
    glUniform2f(u.size, w, h);
    glUniform1f(u.radius, radius);
    glUniform1f(u.blur, blur);
    glUniform1f(u.expand, expand);
  }

  GpuPrograms programs_;
  std::vector<GLuint> textures_;
};

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return rgba;
}

std::string fail(const std::string& name, const test::Image& image) {
  return "see " + test::savePicture(name, image);
}

struct PixelCase {
  int x, y;
  int alpha;  // expected, +-2
};

// A 40 x 20 rectangle filling the output, radius 8: the corner pixel lies outside the arc,
// pixels along the straight edges and inside the arc are covered.
TEST_F(ProgramDraw, RectRoundsItsCornersWithACrispEdge) {
  useRect(kW, kH, 8.f, 0.f, 0.f);
  programs_.drawQuad();
  const test::Image image = read();
  const PixelCase cases[] = {{0, 0, 0},   {1, 1, 0},     {20, 0, 255}, {0, 10, 255},
                             {39, 19, 0}, {20, 10, 255}, {3, 3, 255},  {39, 10, 255},
                             {1, 2, 0}};
  for (const PixelCase& c : cases) {
    EXPECT_NEAR(image.at(c.x, c.y).a, c.alpha, 2) << c.x << "," << c.y << " " << fail("rect", image);
  }
  // Pixel (2, 2): its centre (2.5, 2.5) lies 0.22 px inside the arc around (8, 8).
  EXPECT_NEAR(image.at(2, 2).a, 255 * (0.5 - (std::hypot(5.5, 5.5) - 8.0)), 3)
      << fail("rect", image);
}

TEST_F(ProgramDraw, RectWithRadiusZeroHasSquareCorners) {
  useRect(kW, kH, 0.f, 0.f, 0.f);
  programs_.drawQuad();
  const test::Image image = read();
  EXPECT_EQ(image.at(0, 0).a, 255) << fail("rect_square", image);
  EXPECT_EQ(image.at(39, 19).a, 255) << fail("rect_square", image);
}

// Along the middle row: a crisp edge changes within one pixel, a soft one over about 2 x blur,
// and both fall monotonically from the centre outwards.
TEST_F(ProgramDraw, RectSoftEdgeSpreadsOverTheBlurWidth) {
  const float expand = 8.f, blur = 4.f;
  for (const float edgeBlur : {0.f, blur}) {
    clear();
    useRect(kW - 2 * expand, kH - 2 * expand, 2.f, edgeBlur, expand);
    programs_.drawQuad();
    const test::Image image = read();
    int partial = 0;
    for (int x = kW / 2; x < kW; ++x) {
      const int a = image.at(x, kH / 2).a;
      if (x > kW / 2) {
        EXPECT_LE(a, image.at(x - 1, kH / 2).a) << x << " " << fail("rect_soft", image);
      }
      partial += a > 5 && a < 250;
    }
    if (edgeBlur == 0.f) {
      EXPECT_LE(partial, 1) << fail("rect_crisp", image);
    } else {
      EXPECT_GE(partial, 5) << fail("rect_soft", image);
      // The rectangle's edge (x = 32) sits in the middle of the ramp.
      EXPECT_NEAR(image.at(32, kH / 2).a, 128, 40) << fail("rect_soft", image);
    }
  }
}

// A zero-width texture region must not divide by zero: each pixel shows one of the texture's
// two edge columns, never a NaN or a blend of garbage.
TEST_F(ProgramDraw, PageWithAZeroWidthTextureRegionStaysFinite) {
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};
  usePage(texture(2, 2, rgba));
  glUniform4f(programs_.pageU.texReg, 0.5f, 0.f, 0.5f, 0.f);
  programs_.drawQuad();
  const test::Image image = read();
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const test::Rgba p = image.at(x, y);
      const bool red = p.r == 255 && p.g == 0, green = p.r == 0 && p.g == 255;
      ASSERT_TRUE((red || green) && p.b == 0 && p.a == 255)
          << x << "," << y << " " << fail("page_zero_region", image);
      EXPECT_EQ(red, x < kW / 2) << x << "," << y << " " << fail("page_zero_region", image);
    }
  }
}

// Quarter turns clockwise: what shows at the top-left of the box for each rotation.
TEST_F(ProgramDraw, PageRotationTurnsClockwise) {
  // Texel colours: top-left red, top-right green, bottom-left blue, bottom-right white.
  const std::vector<uint8_t> rgba = {255, 0, 0,   255, 0,   255, 0,   255,
                                     0,   0, 255, 255, 255, 255, 255, 255};
  const GLuint tex = texture(2, 2, rgba);
  const test::Rgba expected[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255},
                                  {0, 255, 0, 255}};
  for (int rot = 0; rot < 4; ++rot) {
    clear();
    usePage(tex);
    glUniform1i(programs_.pageU.rot, rot);
    programs_.drawQuad();
    const test::Image image = read();
    const test::Rgba p = image.at(0, 0);
    EXPECT_TRUE(p.r == expected[rot].r && p.g == expected[rot].g && p.b == expected[rot].b)
        << "rotation " << rot << " " << fail("page_rotation", image);
  }
}

// Incoming (mode 1) and outgoing (mode 2) halves of a wipe, drawn additively, cover exactly.
TEST_F(ProgramDraw, WipeModesAreExactComplements) {
  const GLuint white = texture(1, 1, solid(1, 1, 255, 255, 255, 255));
  blend(GL_ONE, GL_ONE);
  const float direction[2][2] = {{1.f, 0.f}, {0.6f, 0.8f}};
  for (const auto& n : direction) {
    for (const float softness : {6.f, 0.f}) {
      clear();
      usePage(white);
      glUniform4f(programs_.pageU.wipe, n[0], n[1], 18.f, softness);
      glUniform1i(programs_.pageU.wipeMode, 1);
      programs_.drawQuad();
      const test::Image incoming = read();
      glUniform1i(programs_.pageU.wipeMode, 2);
      programs_.drawQuad();
      const test::Image both = read();
      for (size_t i = 0; i < both.rgba.size(); ++i) {
        ASSERT_GE(both.rgba[i], 254) << "pixel " << i / 4 << " " << fail("wipe_sum", both);
      }
      // The incoming page shows behind the edge only.
      EXPECT_EQ(incoming.at(0, 0).a, 255) << fail("wipe_in", incoming);
      EXPECT_EQ(incoming.at(kW - 1, kH - 1).a, 0) << fail("wipe_in", incoming);
    }
  }
}

class CurlDraw : public ProgramDraw {
 protected:
  // Page box 24 x 12 at (8, 4) in the 40 x 20 output, a flat orange page.
  test::Image drawCurl(float fold, float radius, float side, float tilt) {
    if (page_ == 0) page_ = texture(1, 1, solid(1, 1, 200, 100, 50, 255));
    clear();
    usePage(page_, PageVariant::Curl);
    const float box[4] = {8.f, 4.f, 24.f, 12.f};
    glUniform4fv(programs_.pageCurlU.curlBox, 1, box);
    glUniform4f(programs_.pageCurlU.curlP, fold, radius, side, tilt);
    programs_.drawQuad();
    return read();
  }
  GLuint page_ = 0;
};

bool isPage(const test::Rgba& p) { return p.r == 200 && p.g == 100 && p.b == 50 && p.a == 255; }

// Before the starting edge there is no sheet: whatever the fold, nothing is drawn on that
// side of the box (the sheet's own points before the edge, Xo < 0, contribute nothing).
TEST_F(CurlDraw, NothingShowsBeyondTheStartingEdge) {
  for (const float fold : {-6.f, 1.f, 4.f, 9.f, 16.f, 30.f}) {
    for (const float side : {1.f, -1.f}) {
      const test::Image image = drawCurl(fold, 3.f, side, 0.f);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const bool beyondStart = side > 0 ? x >= 32 : x < 8;
          if (beyondStart || y < 4 || y >= 16) {
            ASSERT_EQ(image.at(x, y).a, 0)
                << x << "," << y << " fold " << fold << " " << fail("curl_start", image);
          }
        }
      }
    }
  }
}

// With the tilted fold line wholly before the starting edge nothing is lifted yet.
TEST_F(CurlDraw, AFoldBeforeTheBoxIsTheFlatPage) {
  const test::Image image = drawCurl(-3.f, 3.f, 1.f, 0.14f);
  EXPECT_TRUE(isPage(image.at(20, 10))) << fail("curl_flat", image);
  EXPECT_TRUE(isPage(image.at(31, 4))) << fail("curl_flat", image);
  EXPECT_EQ(image.at(5, 10).a, 0) << fail("curl_flat", image);
}

// Fold 14, radius 2, from the right edge (x = 32): the sheet's back lies on top from the
// fold out to its tip at 2F - pi r = 21.7 px from the right edge; beyond the tip the page
// shows unchanged, and the left edge region of the box the fold has not reached is flat.
TEST_F(CurlDraw, TheFoldedBackSheetEndsAtItsTip) {
  const test::Image image = drawCurl(14.f, 2.f, 1.f, 0.f);
  EXPECT_TRUE(isPage(image.at(8, 10))) << fail("curl_tip", image);   // 23.5 px from the edge
  const test::Rgba back = image.at(13, 10);                         // 18.5 px: the back
  EXPECT_EQ(back.a, 255) << fail("curl_tip", image);
  EXPECT_GT(back.g, 180) << "the back is light grey " << fail("curl_tip", image);
  EXPECT_LT(image.at(26, 10).a, 255) << "the uncovered area is shadow only "
                                     << fail("curl_tip", image);
}

TEST_F(CurlDraw, ARadiusBelowOnePixelIsOnePixel) {
  const test::Image tiny = drawCurl(12.f, 0.2f, -1.f, 0.14f);
  const test::Image one = drawCurl(12.f, 1.f, -1.f, 0.14f);
  EXPECT_TRUE(tiny.rgba == one.rgba) << fail("curl_radius", tiny);
}

// A blur pass of the backdrop program over a row with one white texel: each output pixel is
// the Gaussian weight of its distance over the sum of the weights, times the dim factor; the
// pass reads and writes texture coordinates (the flipped table), so the row stays in place.
TEST_F(ProgramDraw, BackdropBlurPassSpreadsATexelIntoANormalisedGaussian) {
  std::vector<uint8_t> row = solid(kW, 1, 0, 0, 0, 255);
  row[size_t(kW / 2) * 4 + 0] = 255;
  const GLuint tex = texture(kW, 1, row);
  glDisable(GL_BLEND);
  const BackdropUniforms& u = programs_.backdropU;
  glUseProgram(programs_.backdrop);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kFlippedUV);
  glUniform1i(u.src, 0);
  glUniform1i(u.step, 1);
  glUniform2f(u.dir, 1.0f / kW, 0.0f);
  glUniform1f(u.sigma, 2.0f);
  glUniform1i(u.radius, 6);
  glUniform1f(u.dim, 0.5f);
  programs_.drawQuad();
  const test::Image image = read();

  double total = 1;
  for (int i = 1; i <= 6; ++i) total += 2 * std::exp(-i * i / 8.0);
  for (int d = -8; d <= 8; ++d) {
    const double want = std::abs(d) > 6 ? 0 : 0.5 * 255 * std::exp(-d * d / 8.0) / total;
    for (int y : {0, kH - 1}) {
      EXPECT_NEAR(image.at(kW / 2 + d, y).r, want, 1.0) << d << " " << fail("blur_pass", image);
    }
  }
  EXPECT_EQ(image.at(kW / 2, 0).a, 255);
}

TEST_F(ProgramDraw, ReleaseDeletesEverythingAndInitWorksAgain) {
  const GLuint page = programs_.page, pageSimple = programs_.pageSimple,
               pageCurl = programs_.pageCurl, blurMix = programs_.blurMix,
               buffer = programs_.vertexBuffer, atlas = programs_.text.atlasTexture;
  programs_.release();
  EXPECT_FALSE(programs_.ready());
  EXPECT_EQ(programs_.page | programs_.pageSimple | programs_.pageCurl | programs_.rect |
                programs_.blur | programs_.blurMix | programs_.backdrop |
                programs_.vertexArray | programs_.vertexBuffer | programs_.text.program,
            0u);
  EXPECT_FALSE(glIsProgram(page));
  EXPECT_FALSE(glIsProgram(pageSimple));
  EXPECT_FALSE(glIsProgram(pageCurl));
  EXPECT_FALSE(glIsProgram(blurMix));
  EXPECT_FALSE(glIsBuffer(buffer));
  EXPECT_FALSE(glIsTexture(atlas));
  programs_.release();  // twice is harmless

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(programs_.init());
    EXPECT_TRUE(programs_.ready());
    EXPECT_NE(programs_.pageCurlU.curlPart, -1);
    // Only the curl program carries the curl code, and the simple one none of what it leaves
    // out.
    EXPECT_EQ(programs_.pageU.curlP, -1);
    EXPECT_NE(programs_.pageU.radius, -1);
    for (GLint left : {programs_.pageSimpleU.curlP, programs_.pageSimpleU.thumbMix,
                       programs_.pageSimpleU.paper, programs_.pageSimpleU.radius,
                       programs_.pageSimpleU.wipeMode}) {
      EXPECT_EQ(left, -1);
    }
    EXPECT_NE(programs_.pageSimpleU.texReg, -1);
    EXPECT_NE(programs_.rectU.expand, -1);
    EXPECT_NE(programs_.blurMixU.mix, -1);
    EXPECT_EQ(programs_.blurU.mix, -1) << "the one-backdrop fill reads no second texture";
    EXPECT_NE(programs_.backdropU.dim, -1);
    programs_.warmUpPipeline();
    clear();
    useRect(kW, kH, 0.f, 0.f, 0.f);
    programs_.drawQuad();
    EXPECT_EQ(read().at(5, 5).a, 255);
    programs_.release();
  }
  // A deleted program lives on while it is current; the caller's guard unbinds it.
  glUseProgram(0);
  const test::LiveObjects live = test::liveObjects();
  EXPECT_TRUE(live.programs.empty()) << live.programs.size() << " programs, first "
                                     << (live.programs.empty() ? 0 : live.programs[0]);
  EXPECT_TRUE(live.shaders.empty());
  ASSERT_TRUE(programs_.init());  // for TearDown
}

// Stands in for glGetProgramiv through GLEW's entry-point variable: the n-th link of the
// build reports failure, so every point where the build can stop is reached.
struct FailingLink {
  static inline int linksLeft = 0;
  static inline PFNGLGETPROGRAMIVPROC real = nullptr;
  static void GLAPIENTRY getProgramiv(GLuint program, GLenum name, GLint* value) {
    real(program, name, value);
    if (name == GL_LINK_STATUS && --linksLeft == 0) *value = GL_FALSE;
  }
  explicit FailingLink(int n) {
    linksLeft = n;
    real = __glewGetProgramiv;
    __glewGetProgramiv = &getProgramiv;
  }
  ~FailingLink() { __glewGetProgramiv = real; }
};

TEST_F(ProgramDraw, AnyFailedBuildLeavesNothingBehind) {
  programs_.release();
  glUseProgram(0);
  const test::LiveObjects before = test::liveObjects();
  // The build order.
  const char* const names[] = {"page", "page simple", "page curl", "rect",
                               "blur", "blur mix",    "backdrop",  "text"};
  for (int n = 1; n <= 8; ++n) {
    test::LogCapture log;
    {
      FailingLink failing(n);
      EXPECT_FALSE(programs_.init()) << names[n - 1];
    }
    EXPECT_FALSE(programs_.ready());
    EXPECT_EQ(programs_.page | programs_.pageSimple | programs_.pageCurl | programs_.rect |
                  programs_.blur | programs_.blurMix |
                  programs_.backdrop | programs_.vertexArray | programs_.vertexBuffer |
                  programs_.text.atlasTexture,
              0u);
    EXPECT_TRUE(test::liveObjects() == before) << names[n - 1] << " left objects behind";
    ASSERT_EQ(log.captured().size(), 1u);
    EXPECT_EQ(log.captured()[0].rfind(std::string("Vexo link error (") + names[n - 1] + "): ", 0),
              0u)
        << log.captured()[0];
  }
  ASSERT_TRUE(programs_.init());  // for TearDown
}

TEST_F(ProgramDraw, WarmUpPutsTheFramebuffersAndViewportBack) {
  glViewport(1, 2, 30, 10);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  programs_.warmUpPipeline();
  GLint draw = -1, readFb = -1, viewport[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(draw, GLint(framebuffer()));
  EXPECT_EQ(readFb, 0);
  EXPECT_EQ(viewport[0], 1);
  EXPECT_EQ(viewport[1], 2);
  EXPECT_EQ(viewport[2], 30);
  EXPECT_EQ(viewport[3], 10);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vexo
