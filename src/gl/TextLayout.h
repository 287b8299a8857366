#pragma once
// Single-line text in the stored SDF font: UTF-8 decoding, glyph lookup with letter
// folding, and measuring. No kerning, no line breaking, no shaping: a line is the sum of
// its advances. Pure functions; no GL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gl/FontData.h"

namespace vexo {

// Letters outside the font drawn with a base letter's glyph: the first letter of each row
// is the base, the rest are drawn with it (Vietnamese letters without their marks).
constexpr int kLetterFoldingRows = 14;
extern const char* const kLetterFolding[kLetterFoldingRows];

// Reads the code point that starts at byte `pos` and advances `pos` past it. Lenient by
// design, so any byte string draws something: a stray continuation byte yields its low six
// bits, continuation bytes are not checked, and a sequence cut short by the end of the text
// yields what was read. Precondition: pos < text.size() (returns 0 otherwise).
uint32_t decodeUtf8(std::string_view text, size_t& pos);

// The glyph of a code point: its own record, else its folded base letter's, else "?"'s.
// Null only if the table itself lacks "?".
const GlyphRecord* findGlyph(uint32_t codePoint);

// Width in output pixels of `text` drawn at `size` (the design size 56 maps to size).
float measureText(std::string_view text, float size);

}  // namespace vexo
