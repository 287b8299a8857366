/*
 * Builds a minimal EXIF APP1 segment holding only an Orientation tag, splices it after a JPEG's
 * SOI marker, and rearranges upright RGBA8 pixels into the layout a reader turns upright under
 * that code. Writer serialises TIFF integers in the chosen byte order, tiffBlock lays out the
 * header and single-entry IFD with it, and exifOrientationSegment wraps that block in the APP1
 * marker, length and Exif prefix.
 */
#include "ExifJpeg.h"

#include <cstddef>

namespace vexo::tools {

namespace {
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

class Writer {
 public:
  explicit Writer(bool bigEndian) : big_(bigEndian) {}
  void u8(uint8_t v) { bytes_.push_back(v); }
  // Byte order decides which half goes first: 42 is written 00 2A big-endian and 2A 00
  // little-endian; u32 applies the same rule to its two halves.
  void u16(uint16_t v) {
    if (big_) {
      u8(static_cast<uint8_t>(v >> 8));
      u8(static_cast<uint8_t>(v));
    } else {
      u8(static_cast<uint8_t>(v));
      u8(static_cast<uint8_t>(v >> 8));
    }
  }
  void u32(uint32_t v) {
    if (big_) {
      u16(static_cast<uint16_t>(v >> 16));
      u16(static_cast<uint16_t>(v));
    } else {
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v >> 16));
    }
  }
  ByteBuffer& bytes() { return bytes_; }

 private:
  bool big_;
  ByteBuffer bytes_;
};

// The TIFF block: header, then IFD0 at offset 8 with the single Orientation entry.
ByteBuffer tiffBlock(int orientation, bool bigEndian) {
  Writer w(bigEndian);
  w.u8(bigEndian ? 'M' : 'I');
  w.u8(bigEndian ? 'M' : 'I');
  w.u16(42);
  w.u32(8);  // IFD0 offset
  w.u16(1);  // entry count
  w.u16(kOrientationTag);
  w.u16(kTypeShort);
  w.u32(1);  // value count
  // A SHORT value sits left-justified in the 4-byte value field, so two zero bytes of padding
  // follow it.
  w.u16(static_cast<uint16_t>(orientation));
  w.u16(0);  // the rest of the 4-byte value field
  w.u32(0);  // no next IFD
  return std::move(w.bytes());
}

// Where upright pixel (ux, uy) comes from: the reader's mapping of stored (sx, sy).
void uprightOf(int orientation, int sx, int sy, int sw, int sh, int& ux, int& uy) {
  // Codes 5 to 8 transpose the axes, so ux comes from sy and the stored height; any code outside
  // 2..8 falls to the identity mapping.
  switch (orientation) {
    case 2: ux = sw - 1 - sx; uy = sy; break;
    case 3: ux = sw - 1 - sx; uy = sh - 1 - sy; break;
    case 4: ux = sx; uy = sh - 1 - sy; break;
    case 5: ux = sy; uy = sx; break;
    case 6: ux = sh - 1 - sy; uy = sx; break;
    case 7: ux = sh - 1 - sy; uy = sw - 1 - sx; break;
    case 8: ux = sy; uy = sw - 1 - sx; break;
    default: ux = sx; uy = sy; break;
  }
}
}  // namespace

ByteBuffer exifOrientationSegment(int orientation, bool bigEndian) {
  const ByteBuffer tiff = tiffBlock(orientation, bigEndian);
  // The TIFF block is 26 bytes (8 header, 2 count, 12 entry, 4 next offset), so length is 2 + 6 +
  // 26 = 34 and the whole segment 36 bytes.
  const size_t length = 2 + 6 + tiff.size();  // the length field counts itself
  ByteBuffer segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length & 0xFF), 'E', 'x', 'i', 'f', 0, 0};
  segment.reserve(segment.size() + tiff.size());
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

ByteBuffer spliceExifOrientation(const ByteBuffer& jpeg, int orientation, bool bigEndian) {
  // Any APP0 or APP1 segments already present end up after the new one.
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  const ByteBuffer segment = exifOrientationSegment(orientation, bigEndian);
  ByteBuffer out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<uint8_t> storedForOrientation(const std::vector<uint8_t>& upright, int width,
                                          int height, int orientation, int& storedWidth,
                                          int& storedHeight) {
  const bool swap = orientation >= 5 && orientation <= 8;
  storedWidth = swap ? height : width;
  storedHeight = swap ? width : height;
  // upright must hold width*height*4 bytes; stored has the same size because only the dimensions
  // swap.
  std::vector<uint8_t> stored(upright.size());
  for (int sy = 0; sy < storedHeight; ++sy) {
    for (int sx = 0; sx < storedWidth; ++sx) {
      int ux = 0;
      int uy = 0;
      // Example: upright 4x2 under code 6 gives stored 2x4, and stored (0,0) maps to upright
      // (3,0), so it copies upright bytes 12..15.
      uprightOf(orientation, sx, sy, storedWidth, storedHeight, ux, uy);
      const size_t from = (static_cast<size_t>(uy) * width + ux) * 4;
      const size_t to = (static_cast<size_t>(sy) * storedWidth + sx) * 4;
      for (int c = 0; c < 4; ++c) stored[to + c] = upright[from + c];
    }
  }
  return stored;
}

}  // namespace vexo::tools
