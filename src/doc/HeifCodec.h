#pragma once
// HEIF files through libheif: HEIC (HEVC, decoded by libde265) and AVIF (AV1, decoded by
// dav1d). Reads the open file through libheif's reader interface, so the probe reads only
// the boxes that describe the picture, not its coded data.
//
// The picture is the file's primary image with its transformations applied by libheif
// (clean-aperture crop, then the irot rotation and imir mirror, in the file's order): the
// pixels come out upright, so the orientation of these files is always 1 and EXIF
// orientation is never read (HEIF says the transformation boxes alone decide). Grids of tiles
// and alpha planes are assembled by libheif. Decoding runs on the calling thread only.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "doc/PictureColor.h"

namespace vexo {

// True when the bytes start with an ISO base media "ftyp" box whose major or compatible
// brands name a HEIF still picture (heic, heix, heim, heis, mif1, avif, ...).
bool looksLikeHeif(const uint8_t* data, std::size_t n);

// Upright width and height of the primary image of the open file (positioned at its start),
// from its size property and transformations. A file without a size property (some encoders
// leave it out) is decoded for its size: slow for a large picture, but its page is then laid
// out right from the start, and such files are few.
bool heifReadSize(std::FILE* file, int& width, int& height);

// Decodes the primary image of the open file (positioned at its start) to RGBA, 8 bits per
// channel, straight alpha (255 where the file has none), upright. `color` (when given)
// receives the file's colour description. False for damaged or truncated files, and for
// pictures of more than maxPixels pixels (checked before decoding, or for a file without
// a size property by limiting the sides to the square root of maxPixels). Throws only
// std::bad_alloc.
// With a `denominator` of 2 or more, the file's own embedded thumbnail is decoded instead
// when it has at least 1/denominator of the picture's size each way (a large HEIF decodes
// for seconds; its thumbnail in milliseconds); `decodedDenominator` (when given) then
// receives the scale it is at, rounded so that it has at least 1/decodedDenominator of the
// size each way, else 1.
bool heifDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
                int& height, PictureColor* color = nullptr, int denominator = 1,
                int* decodedDenominator = nullptr);

}  // namespace vexo
