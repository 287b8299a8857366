// decodeUtf8 over a whole string, as the text renderer walks it: every call advances by 1 to
// 4 bytes and never past the end; every code point has a glyph (its own, a folded letter's or
// "?"); measuring the string gives a finite width.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "gl/TextLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t before = pos;
    const uint32_t cp = decodeUtf8(text, pos);
    if (pos <= before || pos - before > 4 || pos > text.size()) fuzz::fail("position step");
    if (cp >= (1u << 21)) fuzz::fail("code point above 21 bits");
    if (!findGlyph(cp)) fuzz::fail("no glyph, not even '?'");
  }
  size_t end = text.size();
  if (decodeUtf8(text, end) != 0 || end != text.size()) fuzz::fail("read at the end");
  const float width = measureText(text, 56.0f);
  if (!std::isfinite(width) || width < 0) fuzz::fail("width");
  return 0;
}
