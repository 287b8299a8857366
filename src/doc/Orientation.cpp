#include "doc/Orientation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/Files.h"

namespace vexo {

namespace {

// TIFF data of an EXIF block, read in its own byte order; every read is bounds-checked by
// the caller against `length`.
struct TiffView {
  const uint8_t* data;
  std::size_t length;
  bool littleEndian;

  uint32_t u16(std::size_t at) const {
    uint32_t a = data[at], b = data[at + 1];
    return littleEndian ? (a | (b << 8)) : ((a << 8) | b);
  }
  uint32_t u32(std::size_t at) const {
    uint32_t lo = u16(at), hi = u16(at + 2);
    return littleEndian ? (lo | (hi << 16)) : ((lo << 16) | hi);
  }
};

int orientationFromTiff(const uint8_t* tiff, std::size_t length) {
  if (length < 8) return 1;
  bool little = tiff[0] == 'I' && tiff[1] == 'I';
  bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!little && !big) return 1;
  TiffView view{tiff, length, little};
  uint64_t ifd = view.u32(4);
  if (length < ifd + 2) return 1;
  uint32_t count = view.u16(static_cast<std::size_t>(ifd));
  if (count == 0 || length < ifd + 2 + 12) return 1;
  for (uint64_t i = 0;; ++i) {
    uint64_t e = ifd + 2 + 12 * i;
    if (view.u16(static_cast<std::size_t>(e)) == 0x0112) {
      if (length < e + 10) return 1;
      uint32_t value = view.u16(static_cast<std::size_t>(e + 8));
      return (value >= 1 && value <= 8) ? static_cast<int>(value) : 1;
    }
    if (i + 1 >= count || i + 1 > 511 || length < e + 24) return 1;
  }
}

bool isExifSegment(const uint8_t* data, std::size_t p, std::size_t len) {
  return data[p + 1] == 0xE1 && len > 15 && std::memcmp(data + p + 4, "Exif", 4) == 0 &&
         data[p + 8] == 0 && data[p + 9] == 0;
}

}  // namespace

int orientationFromBytes(const uint8_t* data, std::size_t n) {
  if (!data || n < 4) return 1;
  if (data[0] != 0xFF || data[1] != 0xD8 || n <= 5) return 1;
  std::size_t p = 2;
  for (;;) {
    // The loop keeps p + 4 <= n, so the marker and the length bytes are readable.
    if (data[p] != 0xFF) return 1;
    uint8_t marker = data[p + 1];
    if (marker == 0xD9 || marker == 0xDA) return 1;
    std::size_t len = (static_cast<std::size_t>(data[p + 2]) << 8) | data[p + 3];
    if (len <= 1) return 1;
    std::size_t next = p + 2 + len;
    if (next > n) return 1;
    if (isExifSegment(data, p, len)) return orientationFromTiff(data + p + 10, len - 8);
    if (next + 4 > n) return 1;
    p = next;
  }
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
  const int band = std::max(1, (1 << 20) / std::max(1, outW));
  for (int y = 0; y < outH; ++y) {
    uint8_t* row = out.data() + static_cast<std::size_t>(y) * outW * 4;
    for (int x = 0; x < outW; ++x) {
      int sx, sy;
      storedPosition(code, x, y, width, height, sx, sy);
      std::memcpy(row + 4 * x, stored.data() + (static_cast<std::size_t>(sy) * width + sx) * 4, 4);
    }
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
