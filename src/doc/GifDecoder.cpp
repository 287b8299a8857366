#include "doc/GifDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "doc/PictureBounds.h"
#include "util/Files.h"

namespace vexo {
namespace {

// Buffered bytes of the stream; reading past the end gives 0 and sets `ended`.
class ByteReader {
 public:
  explicit ByteReader(std::FILE* file) : file_(file) {}
  uint8_t byte() {
    if (at_ == size_ && !refill()) {
      ended = true;
      return 0;
    }
    return buffer_[at_++];
  }
  uint32_t le16() {
    uint32_t lo = byte();
    return lo | (uint32_t{byte()} << 8);
  }
  void read(uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = byte();
  }
  void skip(std::size_t n) {
    for (std::size_t i = 0; i < n && !ended; ++i) byte();
  }
  // Bytes taken from the stream so far.
  int64_t offset() const { return filled_ - static_cast<int64_t>(size_ - at_); }
  bool ended = false;

 private:
  bool refill() {
    size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    at_ = 0;
    filled_ += static_cast<int64_t>(size_);
    return size_ > 0;
  }
  std::FILE* file_;
  std::array<uint8_t, 16384> buffer_{};
  std::size_t size_ = 0, at_ = 0;
  int64_t filled_ = 0;
};

// A frame without a colour table of its own or a global one paints every index opaque
// black, as browsers and ImageMagick show it (Pillow reads the indices as grey levels).
struct Palette {
  std::array<uint8_t, 256 * 3> rgb{};
  int entries = 256;
};

void readPalette(ByteReader& in, uint8_t packed, Palette& palette) {
  palette.entries = 2 << (packed & 7);
  in.read(palette.rgb.data(), static_cast<std::size_t>(palette.entries) * 3);
}

// The data sub-blocks of one image, as a stream of bytes; 0 after the terminator.
class SubBlocks {
 public:
  explicit SubBlocks(ByteReader& in) : in_(in) {}
  bool next(uint8_t& out) {
    while (left_ == 0) {
      if (done_) return false;
      left_ = in_.byte();
      if (left_ == 0 || in_.ended) {
        done_ = true;
        return false;
      }
    }
    --left_;
    out = in_.byte();
    return !in_.ended;
  }

 private:
  ByteReader& in_;
  int left_ = 0;
  bool done_ = false;
};

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;
  const Palette* palette = nullptr;
};

// Writes the frame's pixels in the order the data delivers them (interlaced passes too).
class FrameWriter {
 public:
  FrameWriter(const Frame& f, std::vector<uint8_t>& canvas, int canvasWidth, int canvasHeight)
      : f_(f), canvas_(canvas), cw_(canvasWidth), ch_(canvasHeight) {}
  bool complete() const { return row_ >= f_.height; }
  void put(uint8_t index) {
    if (complete()) return;
    int x = f_.left + column_, y = f_.top + rowPosition();
    if (index != f_.transparent && index < f_.palette->entries && x < cw_ && y < ch_) {
      uint8_t* p = canvas_.data() + (static_cast<std::size_t>(y) * cw_ + x) * 4;
      std::memcpy(p, f_.palette->rgb.data() + index * 3, 3);
      p[3] = 255;
    }
    if (++column_ == f_.width) {
      column_ = 0;
      ++row_;
    }
  }

 private:
  // Interlaced frames send rows 0, 8, 16..., then 4, 12..., then 2, 6..., then 1, 3...
  int rowPosition() const {
    if (!f_.interlaced) return row_;
    int h = f_.height, n = row_;
    int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
    if (n < pass1) return n * 8;
    n -= pass1;
    if (n < pass2) return 4 + n * 8;
    n -= pass2;
    if (n < pass3) return 2 + n * 4;
    return 1 + (n - pass3) * 2;
  }
  const Frame& f_;
  std::vector<uint8_t>& canvas_;
  int cw_, ch_;
  int column_ = 0, row_ = 0;
};

// Variable-width LZW of GIF (codes up to 12 bits). Accepts data without a leading clear
// code. False when the data is damaged; the writer tells whether the frame is complete.
bool decodeLzw(SubBlocks& data, int minCodeSize, FrameWriter& out) {
  if (minCodeSize < 1 || minCodeSize > 11) return false;
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::array<uint16_t, 4096> prefix{};
  std::array<uint8_t, 4096> suffix{}, stack{};
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  int width = minCodeSize + 1, next = clear + 2, previous = -1;
  uint32_t bits = 0;
  int count = 0;
  uint8_t first = 0;
  while (!out.complete()) {
    while (count < width) {
      uint8_t b;
      if (!data.next(b)) return false;
      bits |= uint32_t{b} << count;
      count += 8;
    }
    int code = static_cast<int>(bits & ((1u << width) - 1));
    bits >>= width;
    count -= width;
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) return true;
    if (code > next || (previous < 0 && code >= clear)) return false;
    int top = 0, c = code;
    if (code == next) {  // the string being defined: previous string + its first byte
      stack[top++] = first;
      c = previous;
    }
    while (c >= clear) {
      if (top >= 4095) return false;
      stack[top++] = suffix[c];
      c = prefix[c];
    }
    stack[top++] = static_cast<uint8_t>(c);
    first = static_cast<uint8_t>(c);
    while (top > 0) out.put(stack[--top]);
    if (previous >= 0 && next < 4096) {
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = first;
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    previous = code;
  }
  return true;
}

// Skips extensions up to the first image descriptor, keeping the transparent index of a
// graphic control extension. False at the trailer or on damage.
bool findImage(ByteReader& in, int& transparent) {
  for (;;) {
    uint8_t kind = in.byte();
    if (in.ended) return false;
    if (kind == 0x2C) return true;
    if (kind != 0x21) return false;  // trailer 0x3B or garbage
    uint8_t label = in.byte();
    for (int size = in.byte(); size > 0 && !in.ended; size = in.byte()) {
      uint8_t block[255];
      in.read(block, static_cast<std::size_t>(size));
      if (label == 0xF9 && size >= 4) transparent = (block[0] & 1) ? block[3] : -1;
    }
  }
}

bool readHeader(ByteReader& in, int& width, int& height, uint8_t& packed) {
  uint8_t magic[6];
  in.read(magic, 6);
  if (!looksLikeGif(magic, 6)) return false;
  width = static_cast<int>(in.le16());
  height = static_cast<int>(in.le16());
  packed = in.byte();
  in.skip(2);  // background index, aspect ratio
  return !in.ended && width > 0 && height > 0;
}

}  // namespace

bool looksLikeGif(const uint8_t* data, std::size_t n) {
  return data && n >= 6 && std::memcmp(data, "GIF8", 4) == 0 &&
         (data[4] == '7' || data[4] == '9') && data[5] == 'a';
}

bool gifReadSize(std::FILE* file, int& width, int& height) {
  if (!file) return false;
  ByteReader in(file);
  uint8_t packed = 0;
  int w = 0, h = 0;
  if (!readHeader(in, w, h, packed)) return false;
  width = w;
  height = h;
  return true;
}

bool gifDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height) {
  if (!file) return false;
  const int64_t size = streamBytes(file);
  ByteReader in(file);
  int w = 0, h = 0;
  uint8_t packed = 0;
  if (!readHeader(in, w, h, packed) || static_cast<int64_t>(w) * h > maxPixels) return false;
  Palette global, local;  // black until read
  if (packed & 0x80) readPalette(in, packed, global);
  Frame frame;
  if (!findImage(in, frame.transparent)) return false;
  frame.left = static_cast<int>(in.le16());
  frame.top = static_cast<int>(in.le16());
  frame.width = static_cast<int>(in.le16());
  frame.height = static_cast<int>(in.le16());
  uint8_t imagePacked = in.byte();
  frame.interlaced = (imagePacked & 0x40) != 0;
  if (imagePacked & 0x80) readPalette(in, imagePacked, local);
  frame.palette = (imagePacked & 0x80) ? &local : &global;
  int minCodeSize = in.byte();
  if (in.ended || frame.width == 0 || frame.height == 0) return false;
  // The rest of the file must be able to paint the frame and the screen (PictureBounds.h)
  // before the canvas is allocated.
  const uint64_t painted = std::max<uint64_t>(uint64_t(w) * uint64_t(h),
                                              uint64_t(frame.width) * uint64_t(frame.height));
  if (size < 0 || lzwMinimumBytes(painted) > static_cast<uint64_t>(size - in.offset()))
    return false;
  std::vector<uint8_t> canvas(static_cast<std::size_t>(w) * h * 4, 0);
  FrameWriter writer(frame, canvas, w, h);
  SubBlocks data(in);
  if (!decodeLzw(data, minCodeSize, writer) || !writer.complete()) return false;
  rgba = std::move(canvas);
  width = w;
  height = h;
  return true;
}

}  // namespace vexo
