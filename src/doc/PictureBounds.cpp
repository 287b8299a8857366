#include "doc/PictureBounds.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "util/Files.h"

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
  uint8_t h[18];
  std::size_t n = std::fread(h, 1, sizeof h, file);
  bool complete = true;
  StreamBytes in(file, size);
  if (n == sizeof h && h[1] <= 1 && h[2] >= 9 && h[2] <= 11) {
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
  return tgaMinimum(header, n);
}

}  // namespace vexo
