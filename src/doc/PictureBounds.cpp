#include "doc/PictureBounds.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "util/Files.h"

namespace vexo {
namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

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

// The bytes of a stream from its position, through a buffer; long skips seek, within the
// stream's `size`.
class StreamBytes {
 public:
  StreamBytes(std::FILE* file, int64_t size) : file_(file), size_(size), buffer_(64 * 1024) {}
  bool next(uint8_t& out) {
    if (at_ == filled_ && !refill()) return false;
    out = buffer_[at_++];
    return true;
  }
  bool skip(uint64_t n) {
    if (n <= filled_ - at_) {
      at_ += static_cast<std::size_t>(n);
      return true;
    }
    n -= filled_ - at_;
    at_ = filled_ = 0;
    const int64_t from = fileOffset(file_);
    return from >= 0 && from <= size_ && n <= static_cast<uint64_t>(size_ - from) &&
           seekFile(file_, from + static_cast<int64_t>(n));
  }
  bool readBe32(uint32_t& out) {
    uint8_t b[4];
    for (uint8_t& v : b)
      if (!next(v)) return false;
    out = be32(b);
    return true;
  }

 private:
  bool refill() {
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    at_ = 0;
    return filled_ > 0;
  }
  std::FILE* file_;
  int64_t size_;
  std::vector<uint8_t> buffer_;
  std::size_t filled_ = 0, at_ = 0;
};

// TGA packets as stb_image reads them: a header byte, then one pixel value for a run of up
// to 128 pixels, or one value per pixel; the last packet may reach past the picture, and
// only the values of its pixels are read.
bool tgaRunsCover(StreamBytes& in, uint64_t pixels, uint32_t pixelBytes) {
  for (uint64_t painted = 0; painted < pixels;) {
    uint8_t packet;
    if (!in.next(packet)) return false;
    const uint64_t count = std::min<uint64_t>((packet & 0x7Fu) + 1, pixels - painted);
    painted += count;
    if (!in.skip((packet & 0x80) ? pixelBytes : count * pixelBytes)) return false;
  }
  return true;
}

bool tgaRunsComplete(const uint8_t* h, StreamBytes& in) {
  // As stb_image skips: the ID field, then for a colour-mapped file the map's first index
  // (as a count of bytes) and its entries.
  uint64_t at = h[0];
  if (h[1]) at += le16(h + 3) + uint64_t{le16(h + 5)} * ((h[7] + 7u) / 8u);
  const uint64_t pixels = uint64_t{le16(h + 12)} * le16(h + 14);
  return in.skip(at) && tgaRunsCover(in, pixels, (h[16] + 7u) / 8u);
}

// PackBits planes as stb_image reads them: each of the first four channels is one stream of
// width x height bytes (rows are not told apart); a header byte n < 128 copies n + 1 bytes,
// n > 128 repeats one byte 257 - n times, 128 does nothing. A packet that reaches past its
// plane is left to the decoder (it refuses it).
bool psdRunsComplete(const uint8_t* h, StreamBytes& in) {
  const uint32_t channels = be16(h + 12);
  const uint64_t plane = uint64_t{be32(h + 14)} * be32(h + 18);
  for (int section = 0; section < 3; ++section) {
    uint32_t length;
    if (!in.readBe32(length) || !in.skip(length)) return false;
  }
  uint8_t compression[2];
  if (!in.next(compression[0]) || !in.next(compression[1])) return false;
  if (be16(compression) != 1) return true;
  if (!in.skip(uint64_t{be32(h + 14)} * channels * 2)) return false;  // row byte counts
  for (uint32_t channel = 0; channel < std::min<uint32_t>(channels, 4); ++channel) {
    for (uint64_t painted = 0; painted < plane;) {
      uint8_t n;
      if (!in.next(n)) return false;
      const uint64_t count = n < 128 ? n + 1u : n > 128 ? 257u - n : 0u;
      if (count > plane - painted) return true;
      painted += count;
      if (!in.skip(n < 128 ? count : n > 128 ? 1 : 0)) return false;
    }
  }
  return true;
}

// Raw planes hold every channel of every pixel; PackBits rows take a 2-byte count each and
// at least 2 bytes per 128 bytes of row. Three length-prefixed sections come first; when
// they end within the header the compression code is known, else the smaller bound holds.
uint64_t psdMinimum(const uint8_t* h, std::size_t n) {
  if (n < 26) return 26;
  uint64_t channels = be16(h + 12);
  // stb_image accepts 0 channels and makes the whole picture from no data at all (a 28-byte
  // file became 160 million blank pixels): such a file holds no picture.
  if (channels == 0) return UINT64_MAX;
  uint64_t height = be32(h + 14);
  uint64_t width = be32(h + 18);
  uint64_t depth = be16(h + 22);
  uint64_t rowBytes = (width * depth + 7) / 8;
  uint64_t raw = channels * height * rowBytes;
  uint64_t packed = channels * height * (2 + (rowBytes + 127) / 128 * 2);
  uint64_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > n) return 26 + (raw < packed ? raw : packed);
    at += 4 + be32(h + at);
  }
  if (at + 2 > n) return at + (raw < packed ? raw : packed);
  uint32_t compression = be16(h + at);
  return at + 2 + (compression == 0 ? raw : packed);
}

// The header, the global colour table, one image descriptor, the LZW code size and the
// data that paints the screen; extensions and a local table only add to it.
uint64_t gifMinimum(const uint8_t* h, std::size_t n) {
  if (n < 13) return 13;
  uint64_t screen = uint64_t{le16(h + 6)} * le16(h + 8);
  uint64_t table = (h[10] & 0x80) ? 3u << ((h[10] & 7) + 1) : 0;
  return 13 + table + 10 + 1 + lzwMinimumBytes(screen);
}

}  // namespace

bool runLengthDataComplete(std::FILE* file) {
  if (!file) return true;
  int64_t size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = fileOffset(file);
  std::rewind(file);
  uint8_t h[26];
  std::size_t n = std::fread(h, 1, sizeof h, file);
  bool complete = true;
  StreamBytes in(file, size);
  if (n == sizeof h && std::equal(h, h + 4, "8BPS")) {
    complete = psdRunsComplete(h, in);
  } else if (n >= 18 && h[1] <= 1 && h[2] >= 9 && h[2] <= 11) {
    complete = seekFile(file, 18) && tgaRunsComplete(h, in);
  }
  std::rewind(file);
  return complete;
}

uint64_t lzwMinimumBytes(uint64_t pixels) {
  constexpr uint64_t kPixelsPerByte = (4096 * 8 + 11) / 12;  // rounded up: a lower bound
  return (pixels + kPixelsPerByte - 1) / kPixelsPerByte;
}

uint64_t minimumFileBytes(const uint8_t* header, std::size_t n) {
  if (!header || n < 2) return 0;
  if (header[0] == 'B' && header[1] == 'M') return bmpMinimum(header, n);
  if (n >= 4 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F' && header[3] == '8')
    return gifMinimum(header, n);
  if (n >= 4 && header[0] == '8' && header[1] == 'B' && header[2] == 'P' && header[3] == 'S')
    return psdMinimum(header, n);
  return tgaMinimum(header, n);
}

}  // namespace vexo
