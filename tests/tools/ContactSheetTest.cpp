/*
 * Checks the contact-sheet composer against its own layout object. Tiles must land where
 * SheetGeometry places them and wrap within a row. Labels and titles must leave ink, transparent
 * pixels must show a two-tone checkerboard, and an empty image must be marked. fitText must lower
 * the scale before it cuts the text.
 */
#include "ContactSheet.h"

#include <gtest/gtest.h>

namespace vexo::tools {
namespace {

bool isColour(const Image& image, int x, int y, Colour c) {
  const uint8_t* p = image.at(x, y);
  return p[0] == c.r && p[1] == c.g && p[2] == c.b;
}

// Pixels in the rectangle that differ from its top-left pixel.
int inkIn(const Image& image, const Rect& r) {
  // Only the first three bytes (RGB) are compared, so a rectangle of one flat colour counts 0
  // whatever its alpha.
  const uint8_t* ref = image.at(r.x, r.y);
  int count = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) count += !std::equal(ref, ref + 3, image.at(x, y));
  return count;
}

SheetTile solid(Colour c, const char* label) { return {Image(40, 20, c), label}; }

TEST(ContactSheet, TilesGoWhereTheGeometrySaysAndRowsWrap) {
  const Colour red{200, 0, 0, 255}, green{0, 200, 0, 255}, blue{0, 0, 200, 255};
  std::vector<SheetRow> rows = {{"Show", {solid(red, "a"), solid(green, "b"), solid(blue, "c")}},
                                {"Fade", {solid(blue, "d")}}};
  const SheetOptions options{2, 80, 40, "Title"};
  const SheetGeometry geometry(rows, options);
  const Image sheet = composeSheet(rows, options);
  ASSERT_EQ(sheet.width, geometry.width());
  ASSERT_EQ(sheet.height, geometry.height());
  const Rect a = geometry.tile(0, 0), b = geometry.tile(0, 1), c = geometry.tile(0, 2);
  const Rect d = geometry.tile(1, 0);
  EXPECT_EQ(b.y, a.y);
  // Greater than a.x + a.width - 1 means b may start right at a's right edge: touching tiles pass,
  // overlapping ones fail.
  EXPECT_GT(b.x, a.x + a.width - 1);
  EXPECT_EQ(c.x, a.x);  // the third tile wraps under the first
  EXPECT_GT(c.y, a.y + a.height);
  EXPECT_GT(d.y, c.y + c.height);
  EXPECT_TRUE(isColour(sheet, a.x + a.width / 2, a.y + a.height / 2, red));
  EXPECT_TRUE(isColour(sheet, b.x + b.width / 2, b.y + b.height / 2, green));
  EXPECT_TRUE(isColour(sheet, c.x + c.width / 2, c.y + c.height / 2, blue));
  EXPECT_TRUE(isColour(sheet, d.x + d.width / 2, d.y + d.height / 2, blue));
  EXPECT_GT(inkIn(sheet, geometry.label(0, 0)), 5);  // labels and titles are drawn
  EXPECT_GT(inkIn(sheet, geometry.rowTitle(1)), 5);
  EXPECT_GT(inkIn(sheet, geometry.sheetTitle()), 5);
  // The row title must end at or before the first tile's left edge, so row titles sit in a column
  // to the left of the tiles.
  EXPECT_LT(geometry.rowTitle(0).x + geometry.rowTitle(0).width, a.x + 1);
}

TEST(ContactSheet, TransparentPixelsShowACheckerboardAndMissingTilesAreMarked) {
  std::vector<SheetRow> rows = {{"", {{Image(64, 32, Colour{0, 0, 0, 0}), "clear"},
                                      {Image(), "gone"}}}};
  const SheetOptions options{2, 64, 32, ""};
  const SheetGeometry geometry(rows, options);
  const Image sheet = composeSheet(rows, options);
  const Rect clear = geometry.tile(0, 0);
  // Offsets 2 and 10 from the tile's corner must fall in different checker squares, one light grey
  // and one darker grey.
  EXPECT_TRUE(isColour(sheet, clear.x + 2, clear.y + 2, {0x99, 0x99, 0x99, 255}));
  EXPECT_TRUE(isColour(sheet, clear.x + 10, clear.y + 2, {0x66, 0x66, 0x66, 255}));
  const Rect gone = geometry.tile(0, 1);
  EXPECT_TRUE(isColour(sheet, gone.x + 1, gone.y + 1, {0x60, 0x18, 0x18, 255}));
}

TEST(ContactSheet, LongTextIsShrunkThenCut) {
  int scale = 3;
  EXPECT_EQ(fitText("ab", 100, scale), "ab");
  EXPECT_EQ(scale, 3);
  const std::string longText(60, 'x');
  scale = 3;
  const std::string cut = fitText(longText, 50, scale);
  // Sixty characters do not fit 50 pixels at any scale, so the scale drops to 1 and the text is
  // cut to at most 50 pixels, ending in two dots.
  EXPECT_EQ(scale, 1);
  EXPECT_LE(textWidth(cut, 1), 50);
  EXPECT_EQ(cut.substr(cut.size() - 2), "..");
}

}  // namespace
}  // namespace vexo::tools
