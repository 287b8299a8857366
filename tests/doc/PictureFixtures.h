#pragma once
// Small picture files made by the tests: encoders for every supported format, EXIF and XMP
// segments spliced into JPEG files, and content of formats that must never decode.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::test {

using Bytes = std::vector<uint8_t>;

// Straight-alpha RGBA8 pixels, rows top to bottom.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Rgba() = default;
  Rgba(int w, int h, uint32_t fill = 0xFF000000u);  // fill as 0xAABBGGRR
  uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

// A picture whose every pixel differs from its neighbours (for orientation checks): red
// grows with x, green with y, blue is a checker.
Rgba gradientPicture(int width, int height);

Bytes encodePng(const Rgba& image);
// A PNG chunk: length, type, body and CRC.
Bytes pngChunk(const char* type, const Bytes& body);
// The PNG with `chunks` inserted after its header chunk, or just before its end chunk.
Bytes withPngChunks(const Bytes& png, const std::vector<Bytes>& chunks, bool afterImageData = false);
// The picture (at most 256 colours, alpha kept) as a palette PNG, with `beforePalette`
// chunks between its header and its palette.
Bytes palettePng(const Rgba& image, const std::vector<Bytes>& beforePalette = {});
Bytes encodeJpeg(const Rgba& image, int quality = 95,  // 4:2:0, alpha dropped
                 bool progressive = false);
Bytes encodeBmp(const Rgba& image);                      // alpha dropped
Bytes encodeTga(const Rgba& image, bool rle);

// How encodeBmpLayout writes a BMP file.
struct BmpLayout {
  int bpp = 24;           // 1, 4, 8 (palette of the picture's colours), 16, 24, 32
  int compression = 0;    // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
  int infoSize = 40;      // 12 (OS/2 1.x), 16 or 64 (OS/2 2.x), 40, 56, 108, 124
  bool topDown = false;   // negative height
  uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A for bit fields (16 bits default: 5-5-5)
  int hintEntries = 0;    // 16 to 32 bits: a palette table written in front of the pixels
  int gap = 0;            // bytes between the palette and the pixels (the offset says so)
};
// The picture as a BMP file of that layout. Palette depths need at most 2^bpp colours; the
// run-length coder uses runs, literal groups and ends each row. Alpha is written only with
// an alpha mask (bit fields), else dropped.
Bytes encodeBmpLayout(const Rgba& image, const BmpLayout& layout);
Bytes encodeGif(const Rgba& image);  // up to 255 colours; alpha 0 pixels are transparent
Bytes encodePsd(const Rgba& image, bool packBits = false);  // RGBA planes, 8 bits

// EXIF data (a TIFF header and one IFD with a Make entry then an Orientation entry), as PNG
// eXIf and WebP EXIF chunks hold it.
Bytes exifTiff(int orientation, bool bigEndian);
// An APP1 segment with that EXIF data.
Bytes exifSegment(int orientation, bool bigEndian);
// An APP1 segment with XMP data.
Bytes xmpSegment();
// An APPn segment of `payload` filler bytes (at most 65533).
Bytes fillerSegment(uint8_t marker, std::size_t payload);
// The JPEG with `segments` inserted right after its start-of-image marker.
Bytes spliceAfterSoi(const Bytes& jpeg, const std::vector<Bytes>& segments);

// Content of formats the product never decodes, and liars.
Bytes radianceHdr();                 // a small valid Radiance HDR file
Bytes pnmPicture();                  // a 2 x 2 binary PPM
Bytes softimagePic();                // a Softimage PIC header
// A PNG (or BMP) made of a valid header claiming width x height pixels and little else.
Bytes lyingPng(uint32_t width, uint32_t height);
Bytes lyingBmp(int32_t width, int32_t height);
// A JPEG of a few bytes whose frame header claims width x height.
Bytes lyingJpeg(uint16_t width, uint16_t height);

Bytes readFileBytes(const std::string& path);

}  // namespace vexo::test
