/*
 * Reads the EXIF orientation code of a JPEG by walking its marker segments through a ByteSource,
 * reading only segment headers, until an APP1 "Exif" segment, the first scan or the end of the
 * image. In that segment it reads the first TIFF IFD for tag 0x0112. Every failure gives code 1.
 * It also turns RGBA pixels upright by mapping each output pixel back to the stored pixel it comes
 * from.
 */
#include "doc/Orientation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/Files.h"

namespace vexo {

namespace {

// The TIFF data of an EXIF block at `base` of the source, `length` bytes, read in its own
// byte order. Every offset is checked against `length` before it is read; a read the source
// cannot serve (a file shorter than its listing said) ends the walk.
class TiffView {
 public:
  TiffView(const ByteSource& source, uint64_t base, bool little)
      : source_(source), base_(base), little_(little) {}
  // Offsets are relative to the TIFF start; a null pointer from the source means it could not
  // serve the bytes, so the read fails.
  bool u16(uint64_t at, uint32_t& value) const {
    const uint8_t* p = source_(base_ + at, 2);
    if (!p) return false;
    value = little_ ? (p[0] | (uint32_t{p[1]} << 8)) : ((uint32_t{p[0]} << 8) | p[1]);
    return true;
  }
  bool u32(uint64_t at, uint32_t& value) const {
    uint32_t a = 0, b = 0;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    // The halves are combined in the block's byte order: little-endian bytes 01 00 00 00 give a=1,
    // b=0, value 1.
    value = little_ ? (a | (b << 16)) : ((a << 16) | b);
    return true;
  }

 private:
  const ByteSource& source_;
  uint64_t base_;
  bool little_;
};

int orientationFromTiff(const ByteSource& source, uint64_t base, uint64_t length) {
  if (length < 8) return 1;
  const uint8_t* order = source(base, 2);
  if (!order) return 1;
  bool little = order[0] == 'I' && order[1] == 'I';
  bool big = order[0] == 'M' && order[1] == 'M';
  if (!little && !big) return 1;
  TiffView view(source, base, little);
  uint32_t ifd = 0, count = 0;
  // The IFD offset sits at byte 4 of the TIFF header; the 2-byte entry count and then one 12-byte
  // entry must fit in `length`.
  if (!view.u32(4, ifd) || length < uint64_t{ifd} + 2) return 1;
  if (!view.u16(ifd, count) || count == 0 || length < uint64_t{ifd} + 2 + 12) return 1;
  for (uint64_t i = 0;; ++i) {
    // Entries are 12 bytes each and follow the count: with ifd=8, entry 0 is at 10 and entry 1 at
    // 22.
    uint64_t e = uint64_t{ifd} + 2 + 12 * i;
    uint32_t tag = 0;
    if (!view.u16(e, tag)) return 1;
    if (tag == 0x0112) {
      uint32_t value = 0;
      // The SHORT value is read from the first two bytes of the entry's value field at offset 8;
      // values outside 1..8 give 1.
      if (length < e + 10 || !view.u16(e + 8, value)) return 1;
      return (value >= 1 && value <= 8) ? static_cast<int>(value) : 1;
    }
    // The walk ends after `count` entries, after 512 entries, or when the next entry would pass
    // `length`.
    if (i + 1 >= count || i + 1 > 511 || length < e + 24) return 1;
  }
}

bool isExifSegment(const ByteSource& source, uint64_t p, uint8_t marker, uint64_t len) {
  if (marker != 0xE1 || len <= 15) return false;
  const uint8_t* id = source(p + 4, 6);
  // The identifier follows the 2-byte marker and the 2-byte length, so it starts at p+4.
  return id && std::memcmp(id, "Exif", 4) == 0 && id[4] == 0 && id[5] == 0;
}

}  // namespace

int orientationFromSource(const ByteSource& source, uint64_t n) {
  if (n < 4) return 1;
  const uint8_t* start = source(0, 2);
  if (!start || start[0] != 0xFF || start[1] != 0xD8 || n <= 5) return 1;
  uint64_t p = 2;
  for (;;) {
    // The loop keeps p + 4 <= n, so the marker and the length bytes are within the n bytes.
    const uint8_t* m = source(p, 4);
    if (!m || m[0] != 0xFF) return 1;
    uint8_t marker = m[1];
    // EXIF comes before the image data, so reaching the end of the image (D9) or the first scan
    // (DA) ends the search.
    if (marker == 0xD9 || marker == 0xDA) return 1;
    uint64_t len = (uint64_t{m[2]} << 8) | m[3];
    // The length counts its own two bytes, so a value below 2 is malformed.
    if (len <= 1) return 1;
    uint64_t next = p + 2 + len;
    if (next > n) return 1;
    // The TIFF data follows the marker, the length bytes and the 6-byte identifier. For a segment
    // at p=2 with len=100, the TIFF data starts at 12 and runs 92 bytes, and the next segment is
    // at 104.
    if (isExifSegment(source, p, marker, len)) return orientationFromTiff(source, p + 10, len - 8);
    if (next + 4 > n) return 1;
    p = next;
  }
}

int orientationFromExif(const ByteSource& source, uint64_t base, uint64_t length) {
  const uint8_t* tag = length >= 6 ? source(base, 6) : nullptr;
  if (tag && std::memcmp(tag, "Exif", 4) == 0 && tag[4] == 0 && tag[5] == 0)
    return orientationFromTiff(source, base + 6, length - 6);
  return orientationFromTiff(source, base, length);
}

int orientationFromBytes(const uint8_t* data, std::size_t n) {
  if (!data) return 1;
  return orientationFromSource(bufferSource(data, n), n);
}

int readOrientation(const std::string& path) {
  std::FILE* file = openForRead(path);
  if (!file) return 1;
  std::vector<uint8_t> buffer(kOrientationReadBytes);
  std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
  std::fclose(file);
  return orientationFromBytes(buffer.data(), n);
}

bool orientationSwapsAxes(int code) { return code >= 5 && code <= 8; }

namespace {

// Stored column and row that upright pixel (x, y) comes from; W, H are the stored size.
inline void storedPosition(int code, int x, int y, int W, int H, int& sx, int& sy) {
  switch (code) {
    case 2: sx = W - 1 - x; sy = y; break;
    case 3: sx = W - 1 - x; sy = H - 1 - y; break;
    case 4: sx = x; sy = H - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = H - 1 - x; break;
    case 7: sx = W - 1 - y; sy = H - 1 - x; break;
    case 8: sx = W - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
  }
}

}  // namespace

bool uprightPixels(const std::vector<uint8_t>& stored, int width, int height, int code,
                   std::vector<uint8_t>& out, const std::function<bool()>& cancel) {
  if (code < 2 || code > 8) {
    out = stored;
    return true;
  }
  int outW = orientationSwapsAxes(code) ? height : width;
  int outH = orientationSwapsAxes(code) ? width : height;
  out.resize(stored.size());
  // Rows per cancel check, about 2^20 pixels per band: an output width of 4000 gives 262 rows.
  const int band = std::max(1, (1 << 20) / std::max(1, outW));
  for (int y = 0; y < outH; ++y) {
    uint8_t* row = out.data() + static_cast<std::size_t>(y) * outW * 4;
    for (int x = 0; x < outW; ++x) {
      int sx, sy;
      storedPosition(code, x, y, width, height, sx, sy);
      std::memcpy(row + 4 * x, stored.data() + (static_cast<std::size_t>(sy) * width + sx) * 4, 4);
    }
    // No check follows the last row, so a finished copy is never reported as cancelled.
    if ((y + 1) % band == 0 && y + 1 < outH && cancel && cancel()) return false;
  }
  return true;
}

std::vector<uint8_t> uprightPixels(const std::vector<uint8_t>& stored, int width, int height,
                                   int code) {
  std::vector<uint8_t> out;
  uprightPixels(stored, width, height, code, out, {});
  return out;
}

}  // namespace vexo
