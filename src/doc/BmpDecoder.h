#pragma once
// BMP files, decoded here rather than by the packaged stb_image, which refuses run-length
// coded files, OS/2 2.x headers and pixel data that does not follow the palette closely,
// although every common viewer shows them.
//
// Covers: bottom-up and top-down (negative height) rows; 1, 4 and 8 bits per pixel with a
// palette; RLE8 and RLE4 (pixels a run skips are transparent); 16, 24 and 32 bits, with or
// without a palette table in front of them; 16 and 32 bits with bit-field masks (3 or 4
// masks, after a 40-byte header or inside a larger one); OS/2 1.x (12-byte) and 2.x (16 to
// 64-byte) headers; the pixel data wherever the file header's offset puts it, also inside
// the headers or the palette (those bytes are then read as both). Alpha is taken only from
// an alpha mask the header declares, and a picture whose alpha is zero everywhere is shown
// opaque (writers that declare a mask and leave it empty).
//
// Bounded: the pixel count is checked before any pixel memory is allocated, a raw file must
// hold every row its header claims, and run-length data must end properly (an end-of-picture
// code, or its last row) and have at least one byte per 256 pixels before the picture is
// allocated. Runs on the loader thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace vexo {

// Bytes of a file's start that hold every header field bmpReadSize looks at.
constexpr std::size_t kBmpHeaderBytes = 14 + 124 + 16;

// True when the bytes start with "BM".
bool looksLikeBmp(const uint8_t* data, std::size_t n);

// Width and height (positive; a top-down file's height too) from the first bytes of a file,
// false when the header is not one this decoder reads.
bool bmpReadSize(const uint8_t* data, std::size_t n, int& width, int& height);

// Decodes the open file (positioned at its start) to RGBA, 8 bits per channel, straight
// alpha, rows top to bottom. False for damaged or unsupported files, a picture of more than
// maxPixels pixels, and when `cancel` (asked between bands of rows; may be empty) says stop.
// Throws only std::bad_alloc.
bool bmpDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height, const std::function<bool()>& cancel = {});

}  // namespace vexo
