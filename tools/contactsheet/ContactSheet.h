#pragma once
// A contact sheet: rows of labelled tiles on a dark background, each row with an optional title
// in a column on the left; a row longer than the column count wraps onto more lines. Every
// picture is scaled to fit its tile (aspect kept, centred) over a checkerboard that shows
// through transparent pixels.
#include <string>
#include <vector>

#include "Canvas.h"

namespace vexo::tools {

struct SheetTile {
  Image image;  // empty: drawn as a "missing" tile
  std::string label;
};

struct SheetRow {
  std::string title;
  std::vector<SheetTile> tiles;
};

struct SheetOptions {
  int columns = 4;
  int tileWidth = 320;
  int tileHeight = 180;
  std::string title;  // drawn across the top when not empty
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where things go; computed once from the rows and options.
class SheetGeometry {
 public:
  SheetGeometry(const std::vector<SheetRow>& rows, const SheetOptions& options);
  int width() const { return width_; }
  int height() const { return height_; }
  // The tile of picture `index` of row `row`, and its label band below it.
  Rect tile(int row, int index) const;
  Rect label(int row, int index) const;
  // The title of row `row` (left column, level with its first line).
  Rect rowTitle(int row) const;
  Rect sheetTitle() const;

  static constexpr int kMargin = 16;
  static constexpr int kGap = 8;
  static constexpr int kLabelScale = 2;
  static constexpr int kTitleScale = 3;

 private:
  SheetOptions options_;
  std::vector<int> rowTop_;  // y of each row's first line
  int titleColumn_ = 0;      // width of the row title column, 0 when no row has a title
  int headerHeight_ = 0;
  int lineHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
};

Image composeSheet(const std::vector<SheetRow>& rows, const SheetOptions& options);

// `text` cut (with "..") so it fits `maxWidth` pixels at the largest scale <= `scale` that
// fits; the chosen scale is returned through `scale`.
std::string fitText(const std::string& text, int maxWidth, int& scale);

}  // namespace vexo::tools
