/*
 * Byte-string helpers plus, outside Windows, the UTF-8/UTF-16 pair. widen decodes strictly and, on
 * any invalid byte, hands the whole input to legacyCodePageToUtf16, while narrow encodes code
 * units back without validating them.
 */
#include "util/Text.h"

#include <cstdarg>
#include <cstdio>

namespace vexo {

std::string trimmed(const std::string& text) {
  // Both ends move inward past control bytes and spaces, and an all-blank input stops with begin
  // == end and gives "". Example: "  ab\n" stops at begin 2 and end 4 and yields "ab".
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string asciiLower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  // Only the tail is lowered: "IMG.JPG" against ".jpg" compares ".jpg" with ".jpg". An empty
  // suffix always matches.
  return asciiLower(text.substr(text.size() - suffix.size())) == asciiLower(suffix);
}

int formatText(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // A negative result signals an encoding error, and the buffer then gets an empty string when it
  // has room for one.
  if (size > 0 && n < 0) buffer[0] = '\0';
  return n;
}

#if !defined(_WIN32)
// Windows converts with the system's own functions (win/PlatformWin.cpp).

namespace {

// Strict decoding: rejects overlong forms, surrogates, values above U+10FFFF and cut sequences.
bool decodeStrictUtf8(const std::string& in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp;
    int extra;
    // Lead bytes 0x80-0xC1 are refused here, which covers stray continuation bytes and the
    // overlong two-byte leads, so the range check below needs no case for one extra byte.
    if (c < 0x80) { cp = c; extra = 0; }
    else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; extra = 1; }
    else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; extra = 3; }
    else return false;
    // Example: i = 3, extra = 2 and size 5 need bytes 4 and 5, and 5 >= 5 rejects it.
    if (i + extra >= in.size()) return false;  // sequence cut by the end
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(in[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so that overlong form fails here.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      // Example: U+1F600 becomes 0xF600 here, giving the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += 1 + extra;
  }
  return true;
}

}  // namespace

std::u16string legacyCodePageToUtf16(const std::string& bytes);  // platform file

std::u16string widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  std::u16string out;
  if (decodeStrictUtf8(utf8, out)) return out;
  // Any invalid sequence sends the whole string to the fallback, not only the bad part.
  return legacyCodePageToUtf16(utf8);
}

std::string narrow(const std::u16string& utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // Only a high surrogate followed by a low one is combined. An unpaired one falls through as a
    // value below 0x10000 and takes the three-byte form.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

#endif  // !defined(_WIN32)

}  // namespace vexo
