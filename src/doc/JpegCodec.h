#pragma once
// JPEG through libjpeg-turbo's TurboJPEG API (the packaged stb_image's JPEG decoder is not
// memory-safe, so it is compiled out). Works on bytes already in memory.
//
// Decoding is bounded: the pixel count is checked from the header before any pixel memory
// is allocated, a Huffman-coded file too small to hold the frame its header claims is
// refused, and progressive files with an absurd number of scans are refused.
// Any damage libjpeg-turbo notices fails the decode, its warnings included: a cut file would
// otherwise show grey where its data ends, and TurboJPEG 2.1 reports an error that follows
// a warning with the warning's code, so partial results cannot be told from broken ones.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo {

// True when the bytes start like a JPEG file: FF D8 FF.
bool looksLikeJpeg(const uint8_t* data, std::size_t n);

// Stored width and height from the header. False when no complete header is in the bytes.
bool jpegReadSize(const uint8_t* data, std::size_t n, int& width, int& height);

// Decodes to RGBA, 8 bits per channel, alpha 255 (CMYK files are converted to RGB).
// False for undecodable data, a file cut short, or more than maxPixels pixels (checked before
// allocating). Damage that libjpeg decodes past in a complete file is accepted.
bool jpegDecode(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height);

}  // namespace vexo
