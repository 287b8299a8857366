#pragma once
// Reads picture files: recognises the format by content and routes it to its decoder.
//
// JPEG (content starting FF D8 FF) goes to libjpeg-turbo, GIF ("GIF87a", "GIF89a") to
// GifDecoder, BMP ("BM") to BmpDecoder, PSD and PSB ("8BPS") to PsdDecoder, WebP ("RIFF" ...
// "WEBP") to libwebp, HEIC and AVIF (an "ftyp" box with a HEIF brand) to libheif; PNG and TGA
// go to the restricted stb_image; anything else fails, whatever the file is named. Both the header probe and the
// full decode follow the same routing. Runs on the loader thread.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doc/PictureColor.h"

namespace vexo {

// Appends up to `limit` bytes from the stream's current position; false when the stream
// holds more than that (the caller decides whether a partial read is enough).
bool readUpTo(std::FILE* file, std::size_t limit, std::vector<uint8_t>& bytes);

// Larger pictures are refused before any pixel memory is allocated.
constexpr int64_t kMaxPicturePixels = 160000000;
// Larger JPEG files are refused (a JPEG is read as it is decoded, but a stream that cannot
// seek is read whole into memory first).
constexpr int64_t kMaxJpegFileBytes = 256LL * 1024 * 1024;

// Stored (not upright) width and height of the picture in the open file, from its header.
// False when the content is not a supported picture or its header is damaged. With
// `orientation`, also the EXIF orientation from the same read: readOrientation's answer for
// a JPEG, a PNG's eXIf chunk before its image data, a WebP's EXIF chunk; 1 for other content
// (a HEIF file's EXIF orientation is never used: its pixels come out upright, see HeifCodec.h).
bool probePicture(std::FILE* file, int& width, int& height, int* orientation = nullptr);

// The same answer for the file at `path`, read the cheap way for a folder of thousands:
// one open, one read of the first kProbeHeadBytes, one close for every format with a
// signature (a JPEG whose frame header or EXIF entries lie further in gets a read of a few
// KiB there, no more; a PNG, the headers of its chunks before the image data). `listedSize`
// is the file's size from the folder listing (it bounds the EXIF search as a 128 KiB read
// would). Content without a known signature (TGA, for one), WebP and HEIF are probed
// through a stream.
bool probePictureFile(const std::string& path, int64_t listedSize, int& width, int& height,
                      int* orientation = nullptr);

// Bytes of a file's start that probePictureFile reads first.
constexpr std::size_t kProbeHeadBytes = 4096;

// How much of the picture a decode must deliver, and when it may stop.
struct DecodeRequest {
  // Pixels at 1/denominator of the stored size are enough: a JPEG is decoded at 1/2, 1/4 or
  // 1/8 (the largest of them up to this) with DCT scaling, a HEIF file's embedded thumbnail
  // is taken when it is that large; other formats decode whole.
  int denominator = 1;
  // Asked between bands of rows of a large picture (JPEG, BMP and PSD); may be empty.
  std::function<bool()> cancel;
};

// Decodes the open file to RGBA, 8 bits per channel, straight alpha, rows top to bottom,
// stored orientation; a GIF or an animated WebP gives its first frame, a HEIF file its primary
// image already upright. False for unsupported or damaged content,
// for pictures of more than kMaxPicturePixels pixels, for raw-coded files too small for
// the pixels their header claims, and when the request's cancel check says stop.
// `denominator`, when given, receives the scale the pixels were decoded at (1 unless a JPEG
// or a HEIF file with a thumbnail was asked for less); `color`, when given, what the file
// says about its colours. Throws only std::bad_alloc.
bool decodePicture(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height,
                   const DecodeRequest& request = {}, int* denominator = nullptr,
                   PictureColor* color = nullptr);

}  // namespace vexo
