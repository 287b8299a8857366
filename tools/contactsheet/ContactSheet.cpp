/*
 * Lays out and draws a contact sheet. SheetGeometry works out every position once in its
 * constructor: the title column width, the header height, the line height and each row's top.
 * composeSheet then draws the sheet title, the row titles, the tiles and their labels into those
 * rectangles. Text that is too wide is shrunk and then cut by fitText. Each picture is fitted into
 * its tile, backed with a checkerboard and scaled and composited from the Canvas functions.
 */
#include "ContactSheet.h"

#include <algorithm>

namespace vexo::tools {

namespace {
const Colour kBackground{0x1c, 0x1c, 0x20, 255};
const Colour kTileBackground{0x2a, 0x2a, 0x30, 255};
const Colour kText{0xe8, 0xe8, 0xe8, 255};
const Colour kTitleText{0xff, 0xd0, 0x60, 255};
const Colour kMissing{0x60, 0x18, 0x18, 255};
constexpr int kCheckerCell = 8;
// Caps the row title column; longer titles are cut by fitText.
constexpr int kMaxTitleColumn = 240;

// The lines a row occupies: the ceiling of tiles / columns, at least 1, so a row without tiles
// still takes one line. For example, 9 tiles in 4 columns take 3 lines.
int linesOf(const SheetRow& row, int columns) {
  const int n = static_cast<int>(row.tiles.size());
  return std::max(1, (n + columns - 1) / columns);
}

// The picture's rectangle inside its tile: fitted, aspect kept, centred.
Rect fittedRect(const Rect& tile, const Image& image) {
  // The smaller ratio wins. Fitting 1000x1000 into 320x180 gives s = 0.18, a 180x180 picture
  // offset (320-180)/2 = 70. The image must be non-empty; drawTile checks first.
  const double sx = static_cast<double>(tile.width) / image.width;
  const double sy = static_cast<double>(tile.height) / image.height;
  const double s = std::min(sx, sy);
  const int w = std::clamp(static_cast<int>(image.width * s + 0.5), 1, tile.width);
  const int h = std::clamp(static_cast<int>(image.height * s + 0.5), 1, tile.height);
  return {tile.x + (tile.width - w) / 2, tile.y + (tile.height - h) / 2, w, h};
}

void drawTile(Image& sheet, const Rect& tile, const Image& image) {
  fillRect(sheet, tile.x, tile.y, tile.width, tile.height, kTileBackground);
  if (image.empty()) {
    // Covers the tile background. The word is fitted to the width less 4 px on each side.
    fillRect(sheet, tile.x, tile.y, tile.width, tile.height, kMissing);
    int scale = 2;
    const std::string text = fitText("missing", tile.width - 8, scale);
    drawText(sheet, tile.x + (tile.width - textWidth(text, scale)) / 2,
             tile.y + (tile.height - textHeight(scale)) / 2, text, scale, kText);
    return;
  }
  const Rect fit = fittedRect(tile, image);
  // The checkerboard sits only under the fitted picture, so it shows through wherever the scaled
  // image has alpha below 255.
  fillChecker(sheet, fit.x, fit.y, fit.width, fit.height, kCheckerCell);
  compositeOver(sheet, scaleBox(image, fit.width, fit.height), fit.x, fit.y);
}

void drawCentred(Image& sheet, const Rect& band, const std::string& text, int maxScale,
                 Colour colour) {
  // Starts at maxScale and lets fitText lower it.
  int scale = maxScale;
  const std::string fitted = fitText(text, band.width, scale);
  drawText(sheet, band.x + (band.width - textWidth(fitted, scale)) / 2,
           band.y + (band.height - textHeight(scale)) / 2, fitted, scale, colour);
}
}  // namespace

std::string fitText(const std::string& text, int maxWidth, int& scale) {
  // Tries scale, scale-1, down to 2 and returns at the first that fits. A scale of 1 or less skips
  // the loop and is set to 1.
  for (; scale > 1; --scale) {
    if (textWidth(text, scale) <= maxWidth) return text;
  }
  scale = 1;
  if (textWidth(text, 1) <= maxWidth) return text;
  std::string cut = text;
  while (!cut.empty() && textWidth(cut + "..", 1) > maxWidth) cut.pop_back();
  // An empty string means even ".." alone does not fit.
  return cut.empty() ? cut : cut + "..";
}

SheetGeometry::SheetGeometry(const std::vector<SheetRow>& rows, const SheetOptions& options)
    : options_(options) {
  // Forcing at least one column keeps the divisions in tile() and linesOf valid.
  options_.columns = std::max(options_.columns, 1);
  for (const SheetRow& row : rows) {
    if (row.title.empty()) continue;
    // The widest title at label scale plus a margin on each side; untitled rows are ignored, so
    // the width stays 0 when no row has a title.
    titleColumn_ = std::max(titleColumn_, textWidth(row.title, kLabelScale) + 2 * kMargin);
  }
  titleColumn_ = std::min(titleColumn_, kMaxTitleColumn);
  headerHeight_ = options_.title.empty() ? 0 : textHeight(kTitleScale) + kMargin;
  // With the defaults: 180 + 20 + 16 = 216.
  lineHeight_ = options_.tileHeight + textHeight(kLabelScale) + 2 * kGap;
  int y = kMargin + headerHeight_;
  for (const SheetRow& row : rows) {
    rowTop_.push_back(y);
    y += linesOf(row, options_.columns) * lineHeight_ + kGap;
  }
  // With the defaults and no titles: 32 + 4*320 + 3*8 = 1336.
  width_ = 2 * kMargin + titleColumn_ + options_.columns * options_.tileWidth +
           (options_.columns - 1) * kGap;
  // The trailing gap after the last row is taken off, and the max covers no rows. One untitled row
  // with the defaults gives y = 16 + 216 + 8 = 240, so the height is 240 + 16 - 8 = 248.
  height_ = std::max(y, kMargin + headerHeight_) + kMargin - (rows.empty() ? 0 : kGap);
}

Rect SheetGeometry::tile(int row, int index) const {
  const int line = index / options_.columns;
  const int column = index % options_.columns;
  return {kMargin + titleColumn_ + column * (options_.tileWidth + kGap),
          rowTop_[row] + line * lineHeight_, options_.tileWidth, options_.tileHeight};
}

Rect SheetGeometry::label(int row, int index) const {
  const Rect t = tile(row, index);
  // The band runs from 4 px below the tile to tile + 28, inside the tile + 36 that each line
  // reserves.
  return {t.x, t.y + t.height + kGap / 2, t.width, textHeight(kLabelScale) + kGap / 2};
}

Rect SheetGeometry::rowTitle(int row) const {
  // As tall as a tile, so a title centred in it sits level with the row's first line.
  return {kMargin, rowTop_[row], std::max(titleColumn_ - kMargin, 0), options_.tileHeight};
}

Rect SheetGeometry::sheetTitle() const {
  return {kMargin, kMargin, width_ - 2 * kMargin, textHeight(kTitleScale)};
}

Image composeSheet(const std::vector<SheetRow>& rows, const SheetOptions& options) {
  // Built from the same rows, so the row and tile indices below match its rectangles.
  const SheetGeometry geometry(rows, options);
  Image sheet(geometry.width(), geometry.height(), kBackground);
  if (!options.title.empty()) {
    const Rect t = geometry.sheetTitle();
    int scale = SheetGeometry::kTitleScale;
    drawText(sheet, t.x, t.y, fitText(options.title, t.width, scale), scale, kText);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const int row = static_cast<int>(r);
    if (!rows[r].title.empty()) {
      const Rect t = geometry.rowTitle(row);
      int scale = SheetGeometry::kLabelScale;
      const std::string title = fitText(rows[r].title, t.width, scale);
      // Vertically centred in the row title band.
      drawText(sheet, t.x, t.y + (t.height - textHeight(scale)) / 2, title, scale, kTitleText);
    }
    for (size_t i = 0; i < rows[r].tiles.size(); ++i) {
      const int index = static_cast<int>(i);
      drawTile(sheet, geometry.tile(row, index), rows[r].tiles[i].image);
      drawCentred(sheet, geometry.label(row, index), rows[r].tiles[i].label,
                  SheetGeometry::kLabelScale, kText);
    }
  }
  return sheet;
}

}  // namespace vexo::tools
