/*
 * Maps UTF-8 text to glyph records of the stored font and sums their advances. decodeUtf8 walks
 * the bytes. findGlyph tries the exact code point, then the base letter from the folding table,
 * then '?'. measureText adds the scaled advances of whatever findGlyph returns.
 */
#include "gl/TextLayout.h"

namespace vexo {

const char* const kLetterFolding[kLetterFoldingRows] = {
    "aàáạảãâầấậẩẫăằắặẳẵ",
    "eèéẹẻẽêềếệểễ",
    "iìíịỉĩ",
    "oòóọỏõôồốộổỗơờớợởỡ",
    "uùúụủũưừứựửữ",
    "yỳýỵỷỹ",
    "dđ",
    "AÀÁẠẢÃÂẦẤẬẨẪĂẰẮẶẲẴ",
    "EÈÉẸẺẼÊỀẾỆỂỄ",
    "IÌÍỊỈĨ",
    "OÒÓỌỎÕÔỒỐỘỔỖƠỜỚỢỞỠ",
    "UÙÚỤỦŨƯỪỨỰỬỮ",
    "YỲÝỴỶỸ",
    "DĐ",
};

namespace {

const GlyphRecord* exactGlyph(uint32_t codePoint) {
  for (const GlyphRecord& g : kFontGlyphs) {
    if (static_cast<uint32_t>(g.codePoint) == codePoint) return &g;
  }
  return nullptr;
}

// The base letter of the folding row that lists `codePoint` among its letters, or 0.
uint32_t foldedBase(uint32_t codePoint) {
  for (const char* row : kLetterFolding) {
    std::string_view letters(row);
    size_t pos = 0;
    // The row's first code point is its base, and the loop compares only the letters after it.
    const uint32_t base = decodeUtf8(letters, pos);
    while (pos < letters.size()) {
      if (decodeUtf8(letters, pos) == codePoint) return base;
    }
  }
  return 0;
}

}  // namespace

uint32_t decodeUtf8(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[pos++]);
  if (c < 0x80) return c;
  // A lone continuation byte such as 0xA9 yields 0x29.
  if (c < 0xC0) return c & 0x3Fu;
  uint32_t value;
  int more;
  if (c < 0xE0) {
    value = c & 0x1Fu;
    more = 1;
  } else if (c < 0xF0) {
    value = c & 0x0Fu;
    more = 2;
  } else {
    value = c & 0x07u;
    more = 3;
  }
  for (; more > 0 && pos < text.size(); --more) {
    // Each byte adds six bits: 0xC3 0xA9 gives 0x03 * 64 + 0x29 = 233.
    value = value * 64 + (static_cast<unsigned char>(text[pos++]) & 0x3Fu);
  }
  return value;
}

const GlyphRecord* findGlyph(uint32_t codePoint) {
  if (const GlyphRecord* g = exactGlyph(codePoint)) return g;
  if (const uint32_t base = foldedBase(codePoint)) {
    if (const GlyphRecord* g = exactGlyph(base)) return g;
  }
  return exactGlyph('?');
}

float measureText(std::string_view text, float size) {
  const float scale = size / kFontDesignSize;
  float width = 0.0f;
  for (size_t pos = 0; pos < text.size();) {
    // At size 28 the scale is 0.5, so an advance of 30 adds 15 pixels. A code point that finds no
    // glyph adds nothing.
    if (const GlyphRecord* g = findGlyph(decodeUtf8(text, pos))) width += g->advance * scale;
  }
  return width;
}

}  // namespace vexo
