#pragma once
// Lower bounds on the size of picture files whose pixels are stored raw, run-length or LZW
// coded (BMP, TGA, GIF), computed from their headers.
//
// The decoders of these formats allocate the picture the header claims and then read what
// is there, one row or pixel at a time; a few bytes that claim a hundred million pixels
// would cost a second or a minute of work. A file smaller than the least its header needs
// is refused before decoding.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vexo {

// Bytes of a file's start that minimumFileBytes looks at.
constexpr std::size_t kBoundsHeaderBytes = 64;

// The fewest bytes a complete file with this header can have; 0 when the header is not a
// BMP, TGA or GIF header that this knows (no bound: the decoder decides). For a GIF, the
// fewest bytes whose LZW data could paint its whole screen (see lzwMinimumBytes).
uint64_t minimumFileBytes(const uint8_t* header, std::size_t n);

// For a run-length coded TGA (image types 9 to 11) in the open file, positioned at its
// start: whether its packets reach every pixel the header claims before the file ends (the
// packaged stb_image paints the pixels of a cut file black and calls it whole). Walks the packet headers through the file, once per decode. True for any other
// content; the stream is rewound.
bool runLengthDataComplete(std::FILE* file);

// The fewest bytes of GIF LZW data that can paint `pixels` pixels. A code read w bits wide
// is below 2^w and stands for fewer than 2^w pixels (a string is at most one pixel longer
// than the string of the code before it, and only a new code makes it longer); codes have at
// most 12 bits, so a byte paints fewer than 4096 * 8 / 12 pixels.
//
// The GIF decoder also holds the screen to this bound: a frame that covers a small part of a
// huge screen leaves the rest transparent at no cost in bytes, but a file whose bytes could
// not paint its screen is not a picture anyone made (30 bytes could claim 270 MB of canvas),
// as run-length BMP files are held to theirs.
uint64_t lzwMinimumBytes(uint64_t pixels);

}  // namespace vexo
