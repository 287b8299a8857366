#include "doc/BmpDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "util/Files.h"

namespace vexo {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
// Run-length data is read whole; a larger file is not a picture anyone made.
constexpr uint64_t kMaxRleBytes = 256ull * 1024 * 1024;
constexpr uint64_t kMaxRlePixelsPerByte = 256;
// Rows between two questions to the cancel check: about a million pixels.
constexpr int64_t kBandPixels = 1 << 20;

uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// One colour channel packed in a pixel value: where it is and how many steps it has.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t top = 0;  // mask >> shift: the largest value (masks with gaps are read as-is)

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    top = m >> shift;
  }
  uint8_t value(uint32_t pixel, uint8_t absent) const {
    if (!top) return absent;
    uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
};

struct BmpHeader {
  uint32_t offset = 0;      // of the pixel data, from the file header (checked later)
  uint32_t infoSize = 0;
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = kRgb;
  bool core = false;         // OS/2 1.x: 3-byte palette entries
  std::array<Channel, 4> channels;  // R, G, B, A for 16 and 32 bits
  bool alpha = false;        // the header declares an alpha mask
  uint32_t paletteAt = 0;    // file offset of the palette (after any masks)
  uint32_t paletteEntries = 0;
};

// 12: OS/2 1.x. 16 to 64 other than 40, 52, 56: OS/2 2.x, whose compression codes 3 and 4
// mean Huffman and RLE24 (not supported). 40, 52, 56, 108, 124: Windows.
bool isOs2v2(uint32_t infoSize) {
  return infoSize >= 16 && infoSize <= 64 && infoSize != 40 && infoSize != 52 && infoSize != 56;
}

bool supportedDepth(int bpp, uint32_t compression) {
  switch (compression) {
    case kRgb: return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    case kRle8: return bpp == 8;
    case kRle4: return bpp == 4;
    case kBitFields:
    case kAlphaBitFields: return bpp == 16 || bpp == 32;
    default: return false;
  }
}

void defaultChannels(BmpHeader& h) {
  if (h.bpp == 16) {
    h.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel()};
  } else {
    h.channels = {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF), Channel()};
  }
}

// Masks sit inside headers of 52 bytes and more, else right after a 40-byte header.
bool readMasks(const uint8_t* d, std::size_t n, BmpHeader& h) {
  std::size_t count = h.compression == kAlphaBitFields ? 4 : 3;
  std::size_t at = 14 + 40;
  if (h.infoSize >= 56) count = 4;
  if (h.infoSize == 40) h.paletteAt += static_cast<uint32_t>(4 * count);
  if (at + 4 * count > n) return false;
  for (std::size_t c = 0; c < count; ++c) h.channels[c] = Channel(le32(d + at + 4 * c));
  h.alpha = count == 4 && h.channels[3].mask != 0;
  return h.channels[0].mask || h.channels[1].mask || h.channels[2].mask;
}

// Fields past the end of a short OS/2 2.x header read as zero.
uint32_t field32(const uint8_t* d, std::size_t n, uint32_t infoSize, std::size_t at) {
  return at + 4 <= 14 + infoSize && at + 4 <= n ? le32(d + at) : 0;
}

bool parseHeader(const uint8_t* d, std::size_t n, BmpHeader& h) {
  if (!looksLikeBmp(d, n) || n < 26) return false;
  h.offset = le32(d + 10);
  h.infoSize = le32(d + 14);
  int64_t width, height;
  if (h.infoSize == 12) {
    h.core = true;
    width = le16(d + 18);
    height = le16(d + 20);
    h.bpp = static_cast<int>(le16(d + 24));
  } else if (h.infoSize >= 16 && h.infoSize <= 124) {
    if (n < 30) return false;
    width = static_cast<int32_t>(le32(d + 18));
    height = static_cast<int32_t>(le32(d + 22));
    h.bpp = static_cast<int>(le16(d + 28));
    h.compression = field32(d, n, h.infoSize, 30);
    h.paletteEntries = field32(d, n, h.infoSize, 46);
    if (isOs2v2(h.infoSize) && h.compression >= kBitFields) return false;
  } else {
    return false;
  }
  h.topDown = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);
  if (!supportedDepth(h.bpp, h.compression)) return false;
  h.paletteAt = 14 + h.infoSize;
  defaultChannels(h);
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    if (!readMasks(d, n, h)) return false;
  }
  if (h.bpp <= 8) {
    uint32_t most = 1u << h.bpp;
    if (h.paletteEntries == 0 || h.paletteEntries > most) h.paletteEntries = most;
  } else {
    h.paletteEntries = 0;  // a palette in front of direct colours is only a hint for displays
  }
  return true;
}

using Palette = std::array<std::array<uint8_t, 4>, 256>;  // RGBA; missing entries black

bool readPalette(std::FILE* file, const BmpHeader& h, Palette& palette) {
  for (auto& entry : palette) entry = {0, 0, 0, 255};
  if (h.paletteEntries == 0) return true;
  const std::size_t entryBytes = h.core ? 3 : 4;
  std::array<uint8_t, 256 * 4> bytes{};
  if (!readStreamAt(file, h.paletteAt, bytes.data(), entryBytes * h.paletteEntries)) return false;
  for (uint32_t i = 0; i < h.paletteEntries; ++i) {
    const uint8_t* p = bytes.data() + entryBytes * i;
    palette[i] = {p[2], p[1], p[0], 255};
  }
  return true;
}

// Asks the cancel check once per band of rows: true means stop.
class Bands {
 public:
  Bands(int width, const std::function<bool()>& cancel)
      : rows_(static_cast<int>(std::max<int64_t>(1, kBandPixels / width))), cancel_(cancel) {}
  bool stopAfterRow() {
    if (++done_ < rows_) return false;
    done_ = 0;
    return cancel_ && cancel_();
  }

 private:
  int rows_;
  int done_ = 0;
  const std::function<bool()>& cancel_;
};

void convertRow(const BmpHeader& h, const Palette& palette, const uint8_t* in, uint8_t* out) {
  const int w = h.width;
  if (h.bpp <= 8) {
    const int perByte = 8 / h.bpp;
    const uint32_t valueMask = (1u << h.bpp) - 1;
    for (int x = 0; x < w; ++x) {
      int shift = 8 - h.bpp * (x % perByte + 1);
      uint32_t index = (in[x / perByte] >> shift) & valueMask;
      std::memcpy(out + 4 * x, palette[index].data(), 4);
    }
    return;
  }
  if (h.bpp == 24 && h.compression == kRgb) {
    for (int x = 0; x < w; ++x, in += 3, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
    return;
  }
  const int bytes = h.bpp / 8;
  for (int x = 0; x < w; ++x, in += bytes, out += 4) {
    uint32_t pixel = bytes == 2 ? le16(in) : le32(in);
    for (int c = 0; c < 3; ++c) out[c] = h.channels[c].value(pixel, 0);
    out[3] = h.alpha ? h.channels[3].value(pixel, 255) : 255;
  }
}

uint64_t rowStride(const BmpHeader& h) {
  return (uint64_t{static_cast<uint32_t>(h.width)} * h.bpp + 31) / 32 * 4;
}

bool decodeRaw(std::FILE* file, const BmpHeader& h, int64_t pixelsAt, const Palette& palette,
               uint8_t* canvas, const std::function<bool()>& cancel) {
  const std::size_t stride = rowStride(h);
  std::vector<uint8_t> row(stride);
  if (!seekFile(file, pixelsAt)) return false;
  Bands bands(h.width, cancel);
  for (int r = 0; r < h.height; ++r) {
    if (std::fread(row.data(), 1, stride, file) != stride) return false;
    int y = h.topDown ? r : h.height - 1 - r;
    convertRow(h, palette, row.data(), canvas + uint64_t(y) * h.width * 4);
    if (bands.stopAfterRow()) return false;
  }
  return true;
}

// Plays the run-length codes; writes pixels only when `canvas` is set, so the same walk
// first proves that the data ends properly. Pixels beyond a row's end are dropped.
bool playRle(const uint8_t* d, std::size_t n, const BmpHeader& h, const Palette& palette,
             uint8_t* canvas, const std::function<bool()>& cancel) {
  const bool four = h.compression == kRle4;
  int64_t x = 0, y = 0;
  std::size_t p = 0;
  Bands bands(h.width, cancel);
  auto put = [&](uint32_t index) {
    if (canvas && x < h.width && y < h.height) {
      int64_t row = h.topDown ? y : h.height - 1 - y;
      std::memcpy(canvas + (uint64_t(row) * h.width + uint64_t(x)) * 4, palette[index].data(), 4);
    }
    ++x;
  };
  while (y < h.height) {
    if (p + 2 > n) return false;
    uint32_t count = d[p], value = d[p + 1];
    p += 2;
    if (count > 0) {  // a run of one index (RLE4: two alternating)
      for (uint32_t i = 0; i < count && x < h.width; ++i)
        put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++y;
      if (canvas && bands.stopAfterRow()) return false;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move right and up
      if (p + 2 > n) return false;
      x += d[p];
      y += d[p + 1];
      p += 2;
    } else {  // `value` literal indices, padded to a 16-bit boundary
      std::size_t bytes = four ? (value + 1) / 2 : value;
      if (p + bytes > n) return false;
      for (uint32_t i = 0; i < value; ++i) {
        uint8_t b = d[p + (four ? i / 2 : i)];
        if (x < h.width) put(four ? ((i & 1) ? b & 15 : b >> 4) : b);
      }
      p += bytes + (bytes & 1);
    }
  }
  return true;
}

bool decodeRle(std::FILE* file, const BmpHeader& h, int64_t pixelsAt, int64_t size,
               const Palette& palette, std::vector<uint8_t>& rgba,
               const std::function<bool()>& cancel) {
  uint64_t bytes = static_cast<uint64_t>(size - pixelsAt);
  if (bytes > kMaxRleBytes) return false;
  // A run paints at most 255 pixels with 2 bytes; a picture that asks for far more pixels
  // than its codes could paint is a bomb (2 bytes could claim 640 MB of transparency).
  if (uint64_t(h.width) * uint64_t(h.height) > kMaxRlePixelsPerByte * bytes) return false;
  std::vector<uint8_t> data(bytes);
  if (!readStreamAt(file, pixelsAt, data.data(), data.size())) return false;
  if (!playRle(data.data(), data.size(), h, palette, nullptr, {})) return false;
  rgba.assign(uint64_t(h.width) * h.height * 4, 0);  // skipped pixels stay transparent
  return playRle(data.data(), data.size(), h, palette, rgba.data(), cancel);
}

// Writers that declare an alpha mask and leave it zero mean an opaque picture.
void opaqueWhenAlphaIsEmpty(std::vector<uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i]) return;
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

}  // namespace

bool looksLikeBmp(const uint8_t* data, std::size_t n) {
  return data && n >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool bmpReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  BmpHeader h;
  if (!parseHeader(data, n, h)) return false;
  width = h.width;
  height = h.height;
  return true;
}

bool bmpDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height, const std::function<bool()>& cancel) {
  if (!file) return false;
  uint8_t head[kBmpHeaderBytes];
  std::size_t n = std::fread(head, 1, sizeof head, file);
  BmpHeader h;
  if (!parseHeader(head, n, h)) return false;
  if (int64_t{h.width} * h.height > maxPixels) return false;
  const int64_t size = streamBytes(file);
  if (size < 0) return false;
  // The pixels start where the offset says whenever it lies in the file past the file header,
  // even inside the info header or the palette; the palette is still read whole, bytes the
  // pixels share included, as other viewers read it. An offset of 0 or past the end is a
  // writer's slip: the pixels then follow the palette.
  const int64_t paletteEnd = int64_t{h.paletteAt} + int64_t{h.paletteEntries} * (h.core ? 3 : 4);
  int64_t pixelsAt = h.offset;
  if (pixelsAt < 14 || pixelsAt >= size) pixelsAt = paletteEnd;
  if (pixelsAt >= size) return false;
  // A palette that would end past the file's end keeps the entries the file holds.
  if (paletteEnd > size) {
    const int64_t held = std::max<int64_t>(0, size - int64_t{h.paletteAt});
    h.paletteEntries = static_cast<uint32_t>(held / (h.core ? 3 : 4));
  }
  Palette palette;
  if (!readPalette(file, h, palette)) return false;
  if (h.compression == kRle8 || h.compression == kRle4) {
    if (!decodeRle(file, h, pixelsAt, size, palette, rgba, cancel)) return false;
  } else {
    // Every row, padding included, must be in the file: a cut file is refused.
    if (uint64_t(pixelsAt) + rowStride(h) * uint64_t(h.height) > uint64_t(size)) return false;
    rgba.resize(uint64_t(h.width) * h.height * 4);  // every byte is written below
    if (!decodeRaw(file, h, pixelsAt, palette, rgba.data(), cancel)) return false;
  }
  if (h.alpha) opaqueWhenAlphaIsEmpty(rgba);
  width = h.width;
  height = h.height;
  return true;
}

}  // namespace vexo
