/*
 * Tests the built-in text layout. It covers UTF-8 decoding one code point at a time, including
 * malformed input, and glyph lookup with its fallbacks. It also checks that measured width is the
 * scaled sum of advances, and that the compiled font table and its distance-field atlas agree. The
 * parameterised suites name each case after its `what` field. The atlas checks walk every glyph
 * cell: cells must stay inside the atlas, stay apart from each other and have empty borders.
 */
#include "gl/TextLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vexo {
namespace {

struct DecodeCase {
  const char* what;
  std::string bytes;
  uint32_t codePoint;
  size_t next;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// pos is read and written: decodeUtf8 starts at pos and moves it past the bytes it consumed.
TEST_P(Decode, ReadsOneCodePointAndAdvances) {
  const DecodeCase& c = GetParam();
  size_t pos = 0;
  EXPECT_EQ(decodeUtf8(c.bytes, pos), c.codePoint);
  EXPECT_EQ(pos, c.next);
}

// In the malformed cases the expected values fix the behaviour: bad input still yields a code
// point and moves pos forward at least one byte, so a decoding loop cannot stall.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(DecodeCase{"ascii", "Ab", 'A', 1},
                      DecodeCase{"twoBytes", "\xC3\xA9x", 0xE9, 2},
                      DecodeCase{"threeBytes", "\xE1\xBA\xBF", 0x1EBF, 3},
                      DecodeCase{"fourBytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
                      DecodeCase{"strayContinuation", "\xBFz", 0x3F, 1},
                      // A Latin-1 "é" in text that is not UTF-8, at the end of the text.
                      DecodeCase{"loneLeadAtEnd", "\xE9", 0x09, 1},
                      DecodeCase{"cutSequence", "\xE1\xBA", 64 * 1 + 0x3A, 2},
                      // Continuation bytes are not checked: the next letter is swallowed.
                      DecodeCase{"uncheckedContinuation", "\xC3" "A", 0xC1, 2}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.what; });

// At the end, decodeUtf8 returns 0 and leaves pos where it was, so a loop has to compare pos with
// the length itself.
TEST(DecodeUtf8, AtTheEndReadsNothing) {
  size_t pos = 3;
  EXPECT_EQ(decodeUtf8("abc", pos), 0u);
  EXPECT_EQ(pos, 3u);
}

struct GlyphCase {
  const char* what;
  uint32_t codePoint;
  uint32_t drawnAs;
};

class Lookup : public ::testing::TestWithParam<GlyphCase> {};

// The record's codePoint is the glyph actually drawn. Per the cases, accented letters map to their
// base letter and anything unknown maps to '?'; a null result fails the case.
TEST_P(Lookup, FindsTheGlyphItIsDrawnWith) {
  const GlyphRecord* g = findGlyph(GetParam().codePoint);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(g->codePoint), GetParam().drawnAs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(GlyphCase{"letter", 'A', 'A'}, GlyphCase{"space", ' ', ' '},
                      GlyphCase{"arrow", 0x2192, 0x2192}, GlyphCase{"degree", 0xB0, 0xB0},
                      GlyphCase{"eCircumflexAcute", 0x1EBF, 'e'},
                      GlyphCase{"dStroke", 0x111, 'd'}, GlyphCase{"capitalDStroke", 0x110, 'D'},
                      GlyphCase{"uHornHookAbove", 0x1EED, 'u'},
                      GlyphCase{"capitalYTilde", 0x1EF8, 'Y'},
                      GlyphCase{"euro", 0x20AC, '?'}, GlyphCase{"tab", 0x09, '?'},
                      GlyphCase{"latinEAcute", 0xE9, 'e'}, GlyphCase{"nul", 0, '?'}),
    [](const ::testing::TestParamInfo<GlyphCase>& info) { return info.param.what; });

// Advances are in units at size 56: at size 56 a single space measures exactly its advance. The
// lookup goes byte by byte, so this only works for ASCII text.
float sumOfAdvances(const std::string& text, float size) {
  float sum = 0.f;
  for (char c : text) sum += findGlyph(static_cast<unsigned char>(c))->advance * size / 56.f;
  return sum;
}

TEST(MeasureText, IsTheSumOfTheAdvances) {
  const std::string text = "Loading...";
  EXPECT_FLOAT_EQ(measureText(text, 56.f), sumOfAdvances(text, 56.f));
  EXPECT_FLOAT_EQ(measureText(text, 28.f), measureText(text, 56.f) / 2.f);
  EXPECT_FLOAT_EQ(measureText(" ", 56.f), findGlyph(' ')->advance);
  EXPECT_GT(findGlyph(' ')->advance, 0.f);
  EXPECT_EQ(measureText("", 40.f), 0.f);
  EXPECT_FLOAT_EQ(measureText("\xE1\xBA\xBF", 40.f), measureText("e", 40.f));
  EXPECT_FLOAT_EQ(measureText("\xE2\x82\xAC", 40.f), measureText("?", 40.f));
}

// The set holding kFontGlyphCount entries shows there are no duplicates. Code points 0x20 and 0x7E
// at indices 0 and 94 place printable ASCII in the first 95 entries.
TEST(FontTable, HoldsTheListedCodePointsInOrder) {
  std::set<int32_t> seen;
  for (int i = 0; i < kFontGlyphCount; ++i) {
    EXPECT_EQ(kFontGlyphs[i].codePoint, fontCodePointAt(i)) << i;
    seen.insert(kFontGlyphs[i].codePoint);
  }
  EXPECT_EQ(seen.size(), size_t(kFontGlyphCount));
  EXPECT_EQ(kFontGlyphs[0].codePoint, 0x20);
  EXPECT_EQ(kFontGlyphs[94].codePoint, 0x7E);
  EXPECT_EQ(kFontGlyphs[99].codePoint, 0xB0);
}

// Each extent is widened by one texel, so cells that merely touch also count. For example, a at x
// 0 width 10 and b at x 10: 0 < 10 + w + 1 and 10 < 0 + 10 + 1, so they overlap along x.
bool overlapsWithGap(const GlyphRecord& a, const GlyphRecord& b) {
  return a.cellX < b.cellX + b.cellW + 1 && b.cellX < a.cellX + a.cellW + 1 &&
         a.cellY < b.cellY + b.cellH + 1 && b.cellY < a.cellY + a.cellH + 1;
}

// Only the space has an empty cell. Every other glyph must be wider and taller than two margins,
// and comparing with j < i checks each pair once.
TEST(FontTable, CellsLieInTheAtlasApartFromEachOther) {
  for (int i = 0; i < kFontGlyphCount; ++i) {
    const GlyphRecord& g = kFontGlyphs[i];
    if (g.codePoint == ' ') {
      EXPECT_EQ(g.cellW, 0);
      EXPECT_EQ(g.cellH, 0);
      continue;
    }
    EXPECT_GT(g.cellW, 2 * kFontCellMargin) << g.codePoint;
    EXPECT_GT(g.cellH, 2 * kFontCellMargin) << g.codePoint;
    EXPECT_GE(g.cellX, 0);
    EXPECT_GE(g.cellY, 0);
    EXPECT_LE(g.cellX + g.cellW, kFontAtlasWidth);
    EXPECT_LE(g.cellY + g.cellH, kFontAtlasHeight);
    for (int j = 0; j < i; ++j) {
      if (kFontGlyphs[j].cellW == 0) continue;
      EXPECT_FALSE(overlapsWithGap(g, kFontGlyphs[j])) << g.codePoint << " / "
                                                       << kFontGlyphs[j].codePoint;
    }
  }
}

// The atlas holds one byte per texel in row-major order.
int texel(int x, int y) { return kFontAtlas[y * kFontAtlasWidth + x]; }

// The 10-pixel margin is wider than the 8-pixel distance range, so every cell's border is
// empty and linear filtering never pulls in a neighbour.
TEST(FontAtlas, CellBordersAreEmptyAndStrokesAreInside) {
  // The border value is the largest texel on the top and bottom rows and the left and right
  // columns of the cell.
  for (const GlyphRecord& g : kFontGlyphs) {
    if (g.cellW == 0) continue;
    int border = 0;
    for (int x = g.cellX; x < g.cellX + g.cellW; ++x) {
      border = std::max({border, texel(x, g.cellY), texel(x, g.cellY + g.cellH - 1)});
    }
    for (int y = g.cellY; y < g.cellY + g.cellH; ++y) {
      border = std::max({border, texel(g.cellX, y), texel(g.cellX + g.cellW - 1, y)});
    }
    EXPECT_EQ(border, 0) << "glyph " << g.codePoint;
  }
  // The middle of the bar of "I" lies inside: more than the edge value, rising inwards.
  const GlyphRecord& bar = *findGlyph('I');
  // Samples the cell centre, and a point 4 texels in from the edge that still lies inside the
  // margin.
  const int midX = bar.cellX + bar.cellW / 2, midY = bar.cellY + bar.cellH / 2;
  EXPECT_GT(texel(midX, midY), 160);
  EXPECT_LT(texel(bar.cellX + kFontCellMargin - 4, midY), 100);
}

}  // namespace
}  // namespace vexo
