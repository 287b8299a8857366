#pragma once
// Byte-string helpers and UTF-8 <-> UTF-16 conversion. All library text is UTF-8.
#include <cstddef>
#include <string>

namespace vexo {

// Copy without leading and trailing bytes of value 32 or less; bytes >= 0x80 are text.
std::string trimmed(const std::string& text);
// Copy with A-Z turned into a-z; every other byte unchanged.
std::string asciiLower(const std::string& text);
// False when text is shorter than suffix; otherwise an ASCII case-insensitive comparison.
bool endsWithNoCase(const std::string& text, const std::string& suffix);
// printf-style formatting with C99 vsnprintf semantics (never overruns, always terminates,
// returns the length the full text would have).
int formatText(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Strict UTF-8 to UTF-16; when the bytes are not valid UTF-8 they are read in the system's
// legacy code page instead (Windows: the ANSI code page; elsewhere: Latin-1).
std::u16string widen(const std::string& utf8);
// Plain UTF-16 to UTF-8 (unpaired surrogates are encoded as they are, not rejected).
std::string narrow(const std::u16string& utf16);

}  // namespace vexo
