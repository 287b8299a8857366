#include "doc/PictureBounds.h"

#include <cstdlib>

namespace vexo {
namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

uint64_t bmpMinimum(const uint8_t* h, std::size_t n) {
  if (n < 30) return 0;
  uint32_t infoSize = le32(h + 14);
  uint64_t offset = le32(h + 10);
  uint64_t width, height, bpp, compression = 0;
  if (infoSize == 12) {
    width = le16(h + 18);
    height = le16(h + 20);
    bpp = le16(h + 24);
  } else {
    if (n < 34) return 0;
    width = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(le32(h + 18))));
    height = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(le32(h + 22))));
    bpp = le16(h + 28);
    compression = le32(h + 30);
  }
  if (compression != 0 && compression != 3) return 0;  // run-length coded: not bounded here
  uint64_t rowBytes = (width * bpp + 31) / 32 * 4;
  return offset + rowBytes * height;
}

// Run-length packets cover at most 128 pixels with a header byte and one pixel value.
uint64_t tgaMinimum(const uint8_t* h, std::size_t n) {
  if (n < 3 || h[1] > 1) return 0;
  if (n < 18) return 18;  // not even the header is there
  uint32_t type = h[2];
  bool raw = type == 1 || type == 2 || type == 3;
  bool rle = type == 9 || type == 10 || type == 11;
  if (!raw && !rle) return 0;
  uint64_t mapBytes = h[1] ? uint64_t{le16(h + 5)} * ((h[7] + 7u) / 8u) : 0;
  uint64_t pixels = uint64_t{le16(h + 12)} * le16(h + 14);
  uint64_t pixelBytes = (h[16] + 7u) / 8u;
  uint64_t data = raw ? pixels * pixelBytes : (pixels + 127) / 128 * (1 + pixelBytes);
  return 18 + h[0] + mapBytes + data;
}

}  // namespace

uint64_t minimumFileBytes(const uint8_t* header, std::size_t n) {
  if (!header || n < 2) return 0;
  if (header[0] == 'B' && header[1] == 'M') return bmpMinimum(header, n);
  return tgaMinimum(header, n);
}

}  // namespace vexo
