#pragma once
// stb_image, compiled in StbImage.cpp only, with only its PNG, BMP and TGA decoders.
// JPEG, GIF and PSD never reach it (see JpegCodec.h, GifDecoder.h and PsdDecoder.h).
//
// Hardening of the packaged stb_image: every allocation it makes comes zeroed (a truncated
// TGA otherwise hands out uninitialised heap as pixels), its assertions never abort, and
// only the single-image 8-bit load is used (no vertical flip, no 16-bit).
// Formats are recognised by content, not by file name.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vexo {

// Width and height from the header of the open file, without decoding. The stream
// position is restored. False when no enabled decoder recognises the content.
bool stbReadSize(std::FILE* file, int& width, int& height);
// The same from the first n bytes of a file (a PNG keeps its size in the first 24 bytes).
bool stbReadSize(const uint8_t* data, std::size_t n, int& width, int& height);

// Decodes the whole open file (from its current position) to RGBA, 8 bits per channel,
// straight alpha; 16-bit pictures are reduced to 8 bits.
// False when the content cannot be decoded or is larger than maxPixels.
bool stbDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height);

// Inflates zlib-wrapped data (a PNG text or profile chunk) into at most `limit` bytes; false
// for damaged data or data that would inflate beyond the limit.
bool stbInflate(const uint8_t* data, std::size_t n, std::size_t limit, std::vector<uint8_t>& out);

}  // namespace vexo
