#pragma once
// JPEG through libjpeg-turbo's libjpeg API (the packaged stb_image's JPEG decoder is not
// memory-safe, so it is compiled out). A file is decoded as it is read from its stream,
// through a 64 KiB buffer: no buffer of the file's size is allocated, and the ICC profile
// comes from the same read.
//
// A picture can be decoded at 1/2, 1/4 or 1/8 of its size with libjpeg's DCT scaling, which
// skips most of the work of the inverse transform and colour conversion: a thumbnail of a
// 24 MP photo needs only a 1/8 decode. The decode asks its cancel check between bands of
// about a million output pixels, and while it reads the scans of a progressive file.
//
// Decoding is bounded: the pixel count is checked from the header before any pixel memory
// is allocated, a Huffman-coded file too small to hold the frame its header claims is
// refused, and progressive files with an absurd number of scans are refused.
// Damage libjpeg decodes past (stray bytes before a marker, a broken Huffman code) is
// accepted in a file that reaches its end-of-image marker; a file that ends before it is
// refused: it would show grey where its data ends. Bytes after the end marker are not read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "doc/ByteSource.h"
#include "doc/PictureColor.h"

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

// Decodes the JPEG file read from the stream's position to RGBA, 8 bits per channel, alpha
// 255 (CMYK files are converted to RGB), at 1/denominator of the stored size (rounded up;
// any other denominator than 2, 4, 8 is 1). `size` is the file's size from the stream's
// position, taken when it was opened: no more is read, and a file cut shorter meanwhile is a
// file cut short. False for undecodable data, a file cut short, more than maxPixels pixels
// in the stored picture (checked before allocating), or when `cancel` (may be empty) says
// stop. Damage that libjpeg decodes past in a complete file is accepted. `color`, when
// given, receives the embedded ICC profile (empty when there is none or it is broken).
// Throws only std::bad_alloc.
bool jpegDecode(std::FILE* file, uint64_t size, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height, int denominator = 1,
                const std::function<bool()>& cancel = {}, PictureColor* color = nullptr);
// The same for a file already in memory (a stream that cannot seek is read whole first).
bool jpegDecode(const uint8_t* data, std::size_t n, int64_t maxPixels, std::vector<uint8_t>& rgba,
                int& width, int& height, int denominator = 1,
                const std::function<bool()>& cancel = {}, PictureColor* color = nullptr);

}  // namespace vexo
