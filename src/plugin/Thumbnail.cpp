#include "plugin/Thumbnail.h"

namespace vexo {
namespace {

constexpr uint32_t rgb(int r, int g, int b) {
  return (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(g) << 16) |
         (static_cast<uint32_t>(b) << 8) | 0xFFu;
}

constexpr int mix(int a, int b, int t, int steps) { return a + (b - a) * t / steps; }

constexpr bool inside(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

constexpr bool inDisc(int x, int y, int cx, int cy, int r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A landscape photograph: sky, sun, two hills.
constexpr uint32_t photo(int x, int y) {
  if (inDisc(x, y, 108, 44, 7)) return rgb(255, 214, 102);
  int far = 70 - ((x - 70) * (x - 70)) / 90;   // top of the far hill
  int near = 84 - ((x - 112) * (x - 112)) / 60;  // top of the near hill
  if (y >= near) return rgb(mix(58, 40, y - 60, 36), mix(148, 110, y - 60, 36), 72);
  if (y >= far) return rgb(92, mix(170, 140, y - 50, 40), 96);
  return rgb(mix(70, 150, y - 33, 40), mix(130, 200, y - 33, 40), mix(210, 240, y - 33, 40));
}

constexpr uint32_t pixelAt(int x, int y) {
  if (inside(x, y, 44, 30, 134, 97)) {  // the front slide: white frame around the photo
    return inside(x, y, 47, 33, 131, 94) ? photo(x, y) : rgb(246, 246, 242);
  }
  if (inside(x, y, 30, 21, 120, 88)) return rgb(96, 104, 120);  // the slide behind it
  for (int dot = 0; dot < 3; ++dot) {  // position dots, the middle one current
    if (inDisc(x, y, 68 + dot * 12, 108, 3))
      return dot == 1 ? rgb(240, 240, 240) : rgb(110, 116, 130);
  }
  return rgb(mix(36, 16, y, 119), mix(42, 20, y, 119), mix(58, 32, y, 119));
}

// Two facing pages of a document: title bar and lines of text on white paper, a chart on the
// right page, over the same dark backdrop and position dots.
constexpr uint32_t documentPixelAt(int x, int y) {
  const bool left = inside(x, y, 28, 18, 79, 90);
  const bool right = inside(x, y, 81, 18, 132, 90);
  if (left || right) {
    const int px = left ? x - 28 : x - 81;  // 0..50 inside the page
    const int py = y - 18;                  // 0..71
    if (inside(px, py, 6, 6, 45, 11)) return rgb(40, 70, 140);  // heading
    if (right && inside(px, py, 8, 38, 43, 62)) {              // bar chart
      const int bar = (px - 8) / 7;
      const int top = 62 - (bar * 37 % 19 + 5);
      if ((px - 8) % 7 < 5 && py >= top) return bar % 2 ? rgb(214, 120, 60) : rgb(70, 140, 200);
      return rgb(252, 252, 250);
    }
    const int line = (py - 16) % 6;
    const int lineLength = 39 - ((py - 16) / 6 * 7) % 13;  // ragged right edge
    if (py >= 16 && py < 66 && line < 2 && px >= 6 && px < 6 + lineLength && !(right && py >= 36))
      return rgb(150, 154, 162);
    return rgb(252, 252, 250);
  }
  if (inside(x, y, 30, 20, 134, 93)) return rgb(12, 14, 20);  // the pages' shadow
  for (int dot = 0; dot < 3; ++dot) {
    if (inDisc(x, y, 68 + dot * 12, 108, 3))
      return dot == 1 ? rgb(240, 240, 240) : rgb(110, 116, 130);
  }
  return rgb(mix(36, 16, y, 119), mix(42, 20, y, 119), mix(58, 32, y, 119));
}

struct ThumbnailTable {
  uint32_t words[kThumbnailWidth * kThumbnailHeight];
};

template <typename Picture>
constexpr ThumbnailTable makeTable(Picture picture) {
  ThumbnailTable table{};
  for (uint32_t y = 0; y < kThumbnailHeight; ++y)
    for (uint32_t x = 0; x < kThumbnailWidth; ++x)
      table.words[y * kThumbnailWidth + x] = picture(static_cast<int>(x), static_cast<int>(y));
  return table;
}

constexpr ThumbnailTable kTable = makeTable(pixelAt);
constexpr ThumbnailTable kPdfTable = makeTable(documentPixelAt);

}  // namespace

const uint32_t* thumbnailWords() { return kTable.words; }

const uint32_t* pdfThumbnailWords() { return kPdfTable.words; }

}  // namespace vexo
