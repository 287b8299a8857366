#pragma once
// EXIF orientation of JPEG files (and of EXIF blocks other formats carry), and turning
// decoded pixels upright.
//
// Codes are the EXIF Orientation values: 1 as stored, 2 mirrored left-right, 3 rotated 180,
// 4 mirrored top-bottom, 5 transposed, 6 rotated 90 clockwise, 7 transversed, 8 rotated 90
// counter-clockwise. Codes 5 to 8 swap width and height. Any other code is treated as 1.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doc/ByteSource.h"

namespace vexo {

// Bytes of the file's start that are searched for the EXIF block.
constexpr std::size_t kOrientationReadBytes = 131072;

// The EXIF orientation of a JPEG file, 1..8. Reads at most the first 128 KiB. Never fails:
// every problem (no file, not a JPEG, no EXIF, damaged EXIF) yields 1.
int readOrientation(const std::string& path);
// The same walk over bytes already read (the first n bytes of a file).
int orientationFromBytes(const uint8_t* data, std::size_t n);
// The same walk reading through `source`, of which the first n bytes count (the bytes a
// 128 KiB read would have given): only the segment headers and the EXIF entries are read.
int orientationFromSource(const ByteSource& source, uint64_t n);
// The orientation in an EXIF block of `length` bytes at `base` of the source, as PNG eXIf
// and WebP EXIF chunks hold it: TIFF data, after an "Exif\0\0" tag when a writer put one.
int orientationFromExif(const ByteSource& source, uint64_t base, uint64_t length);

// True for codes 5..8, whose upright picture is the stored one with width and height swapped.
bool orientationSwapsAxes(int code);

// The upright copy of `width` x `height` RGBA pixels stored under orientation `code`;
// its size is height x width for codes 5..8. Code 1 (or any unknown code) copies.
std::vector<uint8_t> uprightPixels(const std::vector<uint8_t>& stored, int width, int height,
                                   int code);
// The same into `out`, asking `cancel` (may be empty) between bands of about a million
// pixels; false when it said stop (`out` is then unspecified).
bool uprightPixels(const std::vector<uint8_t>& stored, int width, int height, int code,
                   std::vector<uint8_t>& out, const std::function<bool()>& cancel);

}  // namespace vexo
