#pragma once
// Size and EXIF orientation from the chunk headers of PNG and WebP files, without decoding.
//
// The walks read only chunk headers and the EXIF entries (through a ByteSource), so the
// folder probe stays a few small reads per file however large its text, profile or frame
// chunks are. Every problem gives "no size" or orientation 1; nothing here allocates more
// than a read of a few bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "doc/ByteSource.h"

namespace vexo {

// Bytes of a PNG file's start that hold its signature and its whole header chunk.
constexpr std::size_t kPngHeaderBytes = 33;

// True when the bytes start with the PNG signature.
bool looksLikePng(const uint8_t* data, std::size_t n);

// Width and height from a PNG's header chunk (always the first chunk), whatever chunks
// follow it. False unless it is a header chunk of 13 bytes with a size of 1 to 2^31 - 1
// each way and a bit depth, colour type, compression, filter and interlace method the PNG
// rules allow together.
bool pngReadSize(const uint8_t* data, std::size_t n, int& width, int& height);

// The orientation in a PNG's eXIf chunk, 1..8, when it comes before the image data (where
// viewers look for it); `size` bounds the walk (the file's size). 1 for anything else.
int pngOrientation(const ByteSource& source, uint64_t size);

// The orientation in a WebP's EXIF chunk, 1..8, when its extended header says it has one;
// `size` bounds the walk. 1 for anything else.
int webpOrientation(const ByteSource& source, uint64_t size);

// The open stream as a ByteSource (seeks and reads; `buffer` holds the bytes handed out).
ByteSource streamSource(std::FILE* file, std::vector<uint8_t>& buffer);

}  // namespace vexo
