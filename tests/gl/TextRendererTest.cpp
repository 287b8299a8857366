/*
 * Pixel tests for the text renderer, run against a kW by kH target. Each TextDraw test clears the
 * target, draws a string with premultiplied blending and reads the whole picture back. inkBox and
 * inkCount reduce a picture to a covered box or a count of covered pixels. outlineBox predicts the
 * box from each glyph record's offsets, cell size and advance. expectSamePicture compares two
 * pictures channel by channel. SetUp creates the renderer before any draw and TearDown releases
 * it, even in tests that have already released it themselves.
 */
#include "gl/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GlTestSupport.h"

namespace vexo {
namespace {

// Size of the render target in pixels. It is used as the suite's template arguments and as the
// target size passed to drawText.
constexpr int kW = 160, kH = 48;

struct Box {
  // The edges start inverted, with right below left, so the first add sets all four edges and a
  // box that never had an add reports empty().
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  bool empty() const { return right < left; }
  void add(float l, float t, float r, float b) {
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  }
};

// Pixels whose centre the fill covers (alpha above one half); edges in pixel units.
Box inkBox(const test::Image& image, int alphaAbove = 127) {
  Box box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Pixel (x, y) covers the square from x to x + 1, so a single covered pixel at (5, 3) gives
      // left 5, top 3, right 6 and bottom 4.
      if (image.at(x, y).a > alphaAbove) box.add(x, y, x + 1, y + 1);
    }
  }
  return box;
}

// Looks only at alpha, which is every fourth byte of the RGBA buffer starting at offset 3.
int inkCount(const test::Image& image, int alphaAbove) {
  int n = 0;
  for (size_t i = 3; i < image.rgba.size(); i += 4) n += image.rgba[i] > alphaAbove;
  return n;
}

// The glyph outlines' bounding box: the cells without their margin.
Box outlineBox(const char* text, float x, float baseline, float size) {
  // Scale from design units to pixels, so a glyph's advance in pixels is its design advance times
  // size / kFontDesignSize.
  const float g = size / kFontDesignSize;
  Box box;
  for (const char* p = text; *p; ++p) {
    const GlyphRecord& r = *findGlyph(static_cast<unsigned char>(*p));
    // A record with zero cell width adds nothing to the box, but its advance still moves x.
    if (r.cellW > 0) {
      // Each cell carries kFontCellMargin design units on every side. Adding the margin to the
      // offset and taking it twice off the cell size leaves just the outline.
      const float l = x + (r.offsetX + kFontCellMargin) * g;
      const float t = baseline + (r.offsetY + kFontCellMargin) * g;
      box.add(l, t, l + (r.cellW - 2 * kFontCellMargin) * g,
              t + (r.cellH - 2 * kFontCellMargin) * g);
    }
    x += r.advance * g;
  }
  return box;
}

class TextDraw : public test::GlSuite<kW, kH> {
 protected:
  void SetUp() override {
    GlSuite::SetUp();
    // A failed init stops the test here, before any draw uses the renderer.
    ASSERT_TRUE(initTextRenderer(renderer_));
  }
  void TearDown() override { releaseTextRenderer(renderer_); }

  test::Image draw(std::string_view text, float x, float baseline, const TextStyle& style) {
    // Each draw starts from a cleared target with premultiplied-alpha blending for both colour and
    // alpha. This keeps pictures from different draws comparable.
    clear();
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawText(renderer_, text, x, baseline, style, kW, kH);
    return read();
  }

  // Only size and alignment are set; every other TextStyle field keeps its default.
  static TextStyle style(float size, TextAlign align = TextAlign::Left) {
    TextStyle s;
    s.size = size;
    s.align = align;
    return s;
  }

  TextRenderer renderer_;
};

// Largest channel difference; on failure both pictures are written for a person to look at.
void expectSamePicture(const test::Image& actual, const test::Image& expected,
                       const std::string& name, int tolerance = 0) {
  // Indexes expected with actual's byte count, so both pictures must come from the same kW by kH
  // target.
  int worst = 0;
  for (size_t i = 0; i < actual.rgba.size(); ++i) {
    worst = std::max(worst, std::abs(int(actual.rgba[i]) - int(expected.rgba[i])));
  }
  if (worst > tolerance) {
    ADD_FAILURE() << name << ": pictures differ by " << worst << "; see "
                  << test::savePicture(name + "_actual", actual) << " and "
                  << test::savePicture(name + "_expected", expected);
  }
}

TEST_F(TextDraw, InkLiesWhereTheAdvancesAndOffsetsPutIt) {
  // The fractional x puts the left edge of the text between pixel columns.
  const float size = 28.f, g = size / kFontDesignSize, x = 10.3f, baseline = 34.f;
  const test::Image image = draw("Hi", x, baseline, style(size));
  const Box ink = inkBox(image);
  const Box outline = outlineBox("Hi", x, baseline, size);
  ASSERT_FALSE(ink.empty()) << test::savePicture("text_hi", image);
  // FreeType's box is the outline rounded outwards to whole design pixels.
  const float slack = g + 1.f;
  // inkBox counts a pixel only when its centre is covered, so the ink edges are expected half a
  // design pixel inside the outline. The slack is one design pixel for rounding plus one screen
  // pixel for the centre sampling.
  EXPECT_NEAR(ink.left, outline.left + g / 2, slack) << test::savePicture("text_hi", image);
  EXPECT_NEAR(ink.right, outline.right - g / 2, slack) << test::savePicture("text_hi", image);
  EXPECT_NEAR(ink.top, outline.top + g / 2, slack) << test::savePicture("text_hi", image);
  EXPECT_NEAR(ink.bottom, outline.bottom - g / 2, slack) << test::savePicture("text_hi", image);
}

TEST_F(TextDraw, CentreAndRightAlignmentShiftByTheMeasuredWidth) {
  // Centring at left + width/2 or right-aligning at left + width must put the ink where left
  // alignment at left does. Each comparison allows 2 levels per channel.
  const float size = 24.f, width = measureText("Hi", size), left = 40.f;
  const test::Image reference = draw("Hi", left, 30.f, style(size));
  expectSamePicture(draw("Hi", left + width / 2, 30.f, style(size, TextAlign::Center)), reference,
                    "text_center", 2);
  expectSamePicture(draw("Hi", left + width, 30.f, style(size, TextAlign::Right)), reference,
                    "text_right", 2);
  // Right aligned at the right edge: the last advance ends there, the ink before it.
  const test::Image atEdge = draw("Hi", kW, 30.f, style(size, TextAlign::Right));
  expectSamePicture(atEdge, draw("Hi", kW - width, 30.f, style(size)), "text_right_edge", 2);
  // At the edge, the ink must stay inside the target and end within the last glyph's advance of
  // kW.
  EXPECT_LE(inkBox(atEdge).right, float(kW));
  EXPECT_GT(inkBox(atEdge).right, kW - findGlyph('i')->advance * size / kFontDesignSize);
}

// what names the test instance and its saved pictures. The test draws text and requires its pixels
// to match those of drawnLike.
struct SameGlyphCase {
  const char* what;
  const char* text;
  const char* drawnLike;
};

class DrawnLike : public TextDraw, public ::testing::WithParamInterface<SameGlyphCase> {};

TEST_P(DrawnLike, DrawsTheSamePixels) {
  const SameGlyphCase& c = GetParam();
  const test::Image expected = draw(c.drawnLike, 20.f, 34.f, style(32.f));
  // Requiring more than 20 covered pixels keeps two empty pictures from passing as equal.
  ASSERT_GT(inkCount(expected, 127), 20);
  expectSamePicture(draw(c.text, 20.f, 34.f, style(32.f)), expected,
                    std::string("text_like_") + c.what);
}

// The name generator returns what, so each what must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnLike,
    ::testing::Values(SameGlyphCase{"eCircumflexAcute", "a\xE1\xBA\xBF", "ae"},
                      SameGlyphCase{"capitalDStroke", "\xC4\x90x", "Dx"},
                      SameGlyphCase{"euro", "1\xE2\x82\xAC", "1?"},
                      SameGlyphCase{"latin1Byte", "x\xE9", "x?"}),
    [](const ::testing::TestParamInfo<SameGlyphCase>& info) { return info.param.what; });

TEST_F(TextDraw, OutlineWidthZeroDrawsNoOutline) {
  // zeroWidth only raises outlineOpacity and leaves outlineWidth at its default, so it must draw
  // exactly what plain does.
  TextStyle plain = style(28.f);
  TextStyle zeroWidth = plain;
  zeroWidth.outlineOpacity = 1.f;
  expectSamePicture(draw("IO", 20.f, 34.f, zeroWidth), draw("IO", 20.f, 34.f, plain),
                    "text_outline_zero");

  TextStyle outlined = zeroWidth;
  outlined.outlineWidth = 3.f;
  const test::Image withOutline = draw("IO", 20.f, 34.f, outlined);
  const test::Image without = draw("IO", 20.f, 34.f, plain);
  // With width 3, the outline must add more than 20 covered pixels to the fill.
  EXPECT_GT(inkCount(withOutline, 127), inkCount(without, 127) + 20)
      << test::savePicture("text_outline", withOutline);
  // The ring beneath the fill is near-black.
  int darkRing = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const test::Rgba o = withOutline.at(x, y), p = without.at(x, y);
      // Counts pixels that are empty without the outline but nearly opaque with it and have a red
      // channel under 30.
      if (p.a == 0 && o.a > 200) darkRing += o.r < 30;
    }
  }
  EXPECT_GT(darkRing, 20) << test::savePicture("text_outline", withOutline);
}

TEST_F(TextDraw, WeightThickensStrokesOnBothSides) {
  TextStyle heavy = style(40.f);
  heavy.weight = 0.05f;  // 2 px at size 40
  const Box thin = inkBox(draw("l", 40.f, 40.f, style(40.f)));
  const Box thick = inkBox(draw("l", 40.f, 40.f, heavy));
  // The stroke should grow by weight times size, 0.05 × 40 = 2 px, on each side, within 1 px.
  EXPECT_NEAR(thin.left - thick.left, 2.f, 1.f);
  EXPECT_NEAR(thick.right - thin.right, 2.f, 1.f);
}

TEST_F(TextDraw, NothingToDrawMakesNoGlCall) {
  // Binding program 0 first means any program the renderer leaves bound shows up in
  // GL_CURRENT_PROGRAM.
  glUseProgram(0);
  const test::Image image = draw("   ", 10.f, 30.f, style(30.f));
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  // With a threshold of 0, any trace of alpha counts as ink.
  EXPECT_EQ(inkCount(image, 0), 0);
  draw("abc", 10.f, 30.f, style(30.f));  // must not crash either
  clear();
  // A target width of 0 must leave the cleared target without any ink.
  drawText(renderer_, "abc", 10.f, 30.f, style(30.f), 0.f, kH);
  EXPECT_EQ(inkCount(read(), 0), 0);
}

TEST_F(TextDraw, AReleasedRendererDrawsNothing) {
  // After release, both handles must read 0 and drawing must leave the target untouched. TearDown
  // then releases the renderer a second time.
  releaseTextRenderer(renderer_);
  EXPECT_EQ(renderer_.program, 0u);
  EXPECT_EQ(renderer_.atlasTexture, 0u);
  EXPECT_EQ(inkCount(draw("abc", 10.f, 30.f, style(30.f)), 0), 0);
}

// A host that leaves an unpack buffer bound and rows skipped must not corrupt the atlas.
TEST_F(TextDraw, TheAtlasUploadIgnoresTheHostsUnpackState) {
  // The reference is drawn with the context's default unpack state, before the renderer is
  // recreated under the host's state.
  const test::Image expected = draw("Ag", 20.f, 34.f, style(30.f));
  releaseTextRenderer(renderer_);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  // A 256-byte unpack buffer plus skip and row-length settings would redirect or offset any upload
  // that honoured them.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 256, nullptr, GL_STREAM_DRAW);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 7);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 2000);
  ASSERT_TRUE(initTextRenderer(renderer_));
  // The host state is restored before drawing, so only the atlas upload in init sees it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Init must raise no GL error under the host's unpack state.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expectSamePicture(draw("Ag", 20.f, 34.f, style(30.f)), expected, "text_host_unpack");
}

}  // namespace
}  // namespace vexo
