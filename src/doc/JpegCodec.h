#pragma once
// JPEG through libjpeg-turbo's libjpeg API (the packaged stb_image's JPEG decoder is not
// memory-safe, so it is compiled out). Works on bytes already in memory.
//
// A picture can be decoded at 1/2, 1/4 or 1/8 of its size with libjpeg's DCT scaling, which
// skips most of the work of the inverse transform and colour conversion: a thumbnail of a
// 24 MP photo needs only a 1/8 decode. The decode asks its cancel check between bands of
// about a million output pixels, and while it reads the scans of a progressive file.
//
// Decoding is bounded: the pixel count is checked from the header before any pixel memory
// is allocated, a Huffman-coded file too small to hold the frame its header claims is
// refused, and progressive files with an absurd number of scans are refused.
// A warning (damage libjpeg decodes past) is accepted only in a file that reaches its end
// marker: a cut file would otherwise show grey where its data ends.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "doc/ByteSource.h"

namespace vexo {

// True when the bytes start like a JPEG file: FF D8 FF.
bool looksLikeJpeg(const uint8_t* data, std::size_t n);

// Stored width and height from the frame header, found by walking the markers as libjpeg
// does; no decoder is created. False when no complete frame header is in the bytes.
bool jpegReadSize(const uint8_t* data, std::size_t n, int& width, int& height);
// The same over the first n bytes of a source (which need not start like a JPEG file):
// reads only the segment headers up to the frame header.
bool jpegReadSize(const ByteSource& source, uint64_t n, int& width, int& height);

// The DCT scale denominator (1, 2, 4 or 8) for a picture of width x height stored pixels of
// which wantWidth x wantHeight are needed: the smallest scale that still gives at least that.
int jpegScaleDenominator(int width, int height, double wantWidth, double wantHeight);

// Decodes to RGBA, 8 bits per channel, alpha 255 (CMYK files are converted to RGB), at
// 1/denominator of the stored size (rounded up; any other denominator than 2, 4, 8 is 1).
// False for undecodable data, a file cut short, more than maxPixels pixels in the stored
// picture (checked before allocating), or when `cancel` (may be empty) says stop. Damage
// that libjpeg decodes past in a complete file is accepted.
bool jpegDecode(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height, int denominator = 1,
                const std::function<bool()>& cancel = {});

}  // namespace vexo
