#pragma once
// The overlay font stored in the library: a signed-distance atlas and its glyph table.
// Both are generated at build time by tools/fontgen from DejaVu Sans Bold; this header is
// the contract between that generator and the text renderer (it includes no GL header so
// the generator can share it).
//
// Atlas: kFontAtlasWidth x kFontAtlasHeight bytes, top row first (byte 0 is texel (0, 0),
// texture coordinate v = 0). value / 255 = 0.5 + distance / 16, distance in atlas pixels,
// positive inside the glyph, clamped: the edge lies near 128 and 0 is 8 pixels outside.
#include <cstdint>

namespace vexo {

constexpr int kFontAtlasWidth = 1024;
constexpr int kFontAtlasHeight = 512;
constexpr float kFontDesignSize = 56.0f;   // pixels per em of the stored glyphs
constexpr float kFontDistanceRange = 16.0f;  // atlas pixels per unit of stored distance
constexpr int kFontCellMargin = 10;        // pixels around each glyph outline in its cell
constexpr int kFontGlyphCount = 100;

// 24 bytes, little-endian on every platform the plugin ships for.
struct GlyphRecord {
  int32_t codePoint;
  float advance;           // pen advance at the design size, pixels
  int16_t cellX, cellY;    // top-left of the cell in the atlas
  int16_t cellW, cellH;    // margin included; 0 for glyphs without ink (space)
  float offsetX, offsetY;  // pen position on the baseline -> cell top-left, y down
};
static_assert(sizeof(GlyphRecord) == 24, "GlyphRecord is a packed 24-byte record");

// The code points of the table, in table order: printable ASCII, then five symbols.
constexpr int32_t fontCodePointAt(int index) {
  constexpr int32_t kExtra[] = {0x2026, 0x2192, 0x00B7, 0x00D7, 0x00B0};
  return index < 95 ? 0x20 + index : kExtra[index - 95];
}

extern const GlyphRecord kFontGlyphs[kFontGlyphCount];
extern const unsigned char kFontAtlas[kFontAtlasWidth * kFontAtlasHeight];

}  // namespace vexo
