#pragma once
// Photoshop files (PSD, and PSB, their large-document variant), decoded here: the composite
// (merged) image that Photoshop stores after the layers. Layers themselves are not read; a
// layered file saved without "maximize compatibility" shows the blank composite it holds.
//
// Covers every colour mode and depth Photoshop writes: bitmap (1 bit, set bits black),
// greyscale, duotone (its first channel as grey, as other readers show it), indexed (the
// palette from the colour mode data, the transparent index of image resource 1047), RGB,
// CMYK (stored with 255 meaning no ink; turned into RGB the simple way, R = (1-C)(1-K)),
// Lab (D50, turned into sRGB), multichannel (its first channel as grey); 8 and 16 bits
// (16-bit samples rounded to 8), and 32 bits for greyscale and RGB (linear floats, encoded
// with the sRGB curve); raw and PackBits (RLE) composites. ZIP-coded composites are refused.
//
// Alpha comes only from the merged transparency channel, the first channel after the colour
// channels, when the file says the composite has one (see PsdDecoder.cpp); other extra
// channels (saved selections, spot colours) are ignored. Photoshop blends a transparent
// composite against white; the blend is undone.
//
// Bounded as BmpDecoder is: the pixel count is checked before any pixel memory is
// allocated, the file must hold every byte its header and run-length table claim before
// the picture is allocated, a run-length row that runs over or ends short is damage, and
// the cancel check is asked between bands of rows. Runs on the loader thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "doc/PictureColor.h"

namespace vexo {

// Bytes of a file's start that psdReadSize looks at.
constexpr std::size_t kPsdHeaderBytes = 26;

// True when the bytes start with "8BPS".
bool looksLikePsd(const uint8_t* data, std::size_t n);

// Width and height from the first bytes of a file; false when the header is not one this
// decoder reads (an unknown mode, a depth the mode cannot have, too few channels).
bool psdReadSize(const uint8_t* data, std::size_t n, int& width, int& height);

// Decodes the open file (positioned at its start) to RGBA, 8 bits per channel, straight
// alpha, rows top to bottom. False for damaged, cut or unsupported files, a picture of more
// than maxPixels pixels, and when `cancel` (asked between bands of rows; may be empty) says
// stop. `color`, when given, receives the embedded ICC profile (image resource 1039) of an
// 8- or 16-bit greyscale or RGB file: the numbers decoded are that profile's. Throws only
// std::bad_alloc.
bool psdDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height, const std::function<bool()>& cancel = {},
               PictureColor* color = nullptr);

}  // namespace vexo
