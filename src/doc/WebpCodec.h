#pragma once
// WebP files through libwebp: lossy, lossless, with or without alpha, and the first frame of
// an animated file on its canvas (like a GIF).
//
// The file is split into its chunks first (libwebp's demuxer), which refuses files whose
// chunks do not fit in the bytes, so a truncated file fails as a whole instead of decoding
// part of a picture. The canvas size is checked before any pixel memory is allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "doc/PictureColor.h"

namespace vexo {

// The file is read whole into memory for decoding; larger files are refused.
constexpr int64_t kMaxWebpFileBytes = 256LL * 1024 * 1024;

// True when the bytes start like a WebP file: "RIFF", 4 size bytes, "WEBP".
bool looksLikeWebp(const uint8_t* data, std::size_t n);

// Canvas width and height from the header of the open file (positioned at its start).
bool webpReadSize(std::FILE* file, int& width, int& height);

// Decodes the open file (positioned at its start) to RGBA, 8 bits per channel, straight
// alpha (255 where the file has none); an animated file gives its first frame on a
// transparent canvas. `color` (when given) receives the embedded ICC profile. False for
// damaged or truncated files, files of more than kMaxWebpFileBytes, or a canvas of more than
// maxPixels pixels (checked before allocating). Throws only std::bad_alloc.
bool webpDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
                int& height, PictureColor* color = nullptr);

}  // namespace vexo
