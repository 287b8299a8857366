#include "doc/PsdDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "doc/EmbeddedColor.h"
#include "util/Files.h"

namespace vexo {
namespace {

enum Mode : uint32_t {
  kBitmap = 0,
  kGrey = 1,
  kIndexed = 2,
  kRgb = 3,
  kCmyk = 4,
  kMultichannel = 7,
  kDuotone = 8,
  kLab = 9,
};
constexpr uint32_t kRaw = 0, kPackBits = 1;
constexpr uint32_t kMaxChannels = 56;
constexpr uint32_t kIccResource = 1039, kTransparentIndexResource = 1047;
// Rows between two questions to the cancel check, and between two reads: a quarter of a
// million pixels.
constexpr int64_t kBandPixels = 1 << 18;
// Bytes of the run-length table read at a time.
constexpr std::size_t kTableChunk = 64 * 1024;

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

struct Header {
  bool large = false;  // PSB: 8-byte section and block lengths, 4-byte row counts
  uint32_t channels = 0;
  int width = 0;
  int height = 0;
  uint32_t depth = 0;
  uint32_t mode = 0;
};

// Channels that make up the colour, ahead of any others. Multichannel and duotone files
// are shown from their first channel.
uint32_t colourChannels(uint32_t mode) {
  switch (mode) {
    case kRgb:
    case kLab: return 3;
    case kCmyk: return 4;
    default: return 1;
  }
}

bool supported(uint32_t mode, uint32_t depth) {
  switch (mode) {
    case kBitmap: return depth == 1;
    case kIndexed: return depth == 8;
    case kGrey:
    case kRgb: return depth == 8 || depth == 16 || depth == 32;
    case kCmyk:
    case kLab:
    case kMultichannel:
    case kDuotone: return depth == 8 || depth == 16;
    default: return false;
  }
}

bool parseHeader(const uint8_t* d, std::size_t n, Header& h) {
  if (!looksLikePsd(d, n) || n < kPsdHeaderBytes) return false;
  const uint32_t version = be16(d + 4);
  if (version != 1 && version != 2) return false;
  h.large = version == 2;
  h.channels = be16(d + 12);
  const uint32_t height = be32(d + 14), width = be32(d + 18);
  h.depth = be16(d + 22);
  h.mode = be16(d + 24);
  const uint32_t most = h.large ? 300000 : 30000;
  if (width == 0 || height == 0 || width > most || height > most) return false;
  if (h.channels == 0 || h.channels > kMaxChannels) return false;
  if (!supported(h.mode, h.depth) || h.channels < colourChannels(h.mode)) return false;
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);
  return true;
}

// What the sections between the header and the pixels say.
struct Layout {
  Header h;
  std::array<std::array<uint8_t, 3>, 256> palette{};
  int transparentIndex = -1;
  std::vector<uint8_t> icc;
  bool mergedAlpha = false;  // the composite has a transparency channel
  uint32_t compression = kRaw;
  int64_t dataAt = 0;        // of the composite, after its compression code
};

// Image resources: each is a signature, an id, a padded Pascal name, a length and padded
// data. Only the profile and the transparent index are read; a damaged list ends the walk.
void readResources(std::FILE* file, int64_t at, int64_t end, Layout& l) {
  while (at + 12 <= end) {
    uint8_t e[7];
    if (!readStreamAt(file, at, e, sizeof e)) return;
    const uint32_t id = be16(e + 4);
    const int64_t sizeAt = at + 6 + ((2 + int64_t{e[6]}) & ~int64_t{1});
    uint8_t s[4];
    if (sizeAt + 4 > end || !readStreamAt(file, sizeAt, s, 4)) return;
    const int64_t dataAt = sizeAt + 4, bytes = be32(s);
    if (bytes > end - dataAt) return;
    if (id == kIccResource && bytes >= 128 && static_cast<uint64_t>(bytes) <= kMaxIccProfileBytes) {
      l.icc.resize(static_cast<std::size_t>(bytes));
      if (!readStreamAt(file, dataAt, l.icc.data(), l.icc.size())) l.icc.clear();
    } else if (id == kTransparentIndexResource && bytes >= 2) {
      uint8_t v[2];
      if (readStreamAt(file, dataAt, v, 2)) l.transparentIndex = static_cast<int>(be16(v));
    }
    at = dataAt + bytes + (bytes & 1);
  }
}

bool keyIs(const uint8_t* key, const char* name) { return std::memcmp(key, name, 4) == 0; }

// In a PSB file these blocks have 8-byte lengths.
bool longBlock(const uint8_t* key) {
  for (const char* k : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk",
                        "lnk2", "FEid", "FXid", "PxSD"})
    if (keyIs(key, k)) return true;
  return false;
}

// The additional layer information at the end of the layer and mask section: "Mtrn",
// "Mt16" and "Mt32" mark a composite with merged transparency; "Lr16" and "Lr32" hold the
// layer info of 16- and 32-bit files, whose count's sign means what it means there. Blocks
// are padded to 2 or 4 bytes depending on the writer: up to 3 bytes are skipped to the
// next signature.
bool taggedBlocksSayTransparent(std::FILE* file, int64_t at, int64_t end, bool large) {
  while (at + 12 <= end) {
    uint8_t b[20] = {};
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(20, end - at));
    if (!readStreamAt(file, at, b, want)) return false;
    int skip = 0;
    while (skip < 4 && !keyIs(b + skip, "8BIM") && !keyIs(b + skip, "8B64")) ++skip;
    if (skip == 4 || static_cast<std::size_t>(skip) + 12 > want) return false;
    const uint8_t* key = b + skip + 4;
    const bool wide = large && longBlock(key);
    if (wide && static_cast<std::size_t>(skip) + 16 > want) return false;
    const uint64_t bytes = wide ? be64(key + 4) : be32(key + 4);
    const int64_t dataAt = at + skip + 8 + (wide ? 8 : 4);
    if (bytes > static_cast<uint64_t>(end - std::min(end, dataAt))) return false;
    if (keyIs(key, "Mtrn") || keyIs(key, "Mt16") || keyIs(key, "Mt32")) return true;
    if ((keyIs(key, "Lr16") || keyIs(key, "Lr32")) && bytes >= 2) {
      uint8_t count[2];
      if (readStreamAt(file, dataAt, count, 2) && static_cast<int16_t>(be16(count)) < 0) return true;
    }
    at = dataAt + static_cast<int64_t>(bytes);
  }
  return false;
}

// Whether the composite carries its transparency. The format marks it in the layer and
// mask section, never by the channel count alone: a negative layer count ("its absolute
// value is the number of layers and the first alpha channel contains the transparency data
// for the merged result"), in the layer info itself or, for 16- and 32-bit files, in their
// "Lr16"/"Lr32" block, or a "Mtrn"/"Mt16"/"Mt32" block (a file without layers whose
// composite is transparent). Extra channels otherwise are saved selections and spot colour
// channels, listed by name in image resources 1006/1045 and by id in 1053: Photoshop shows
// them beside the picture, never as its transparency. (A flattened file keeps them too.)
bool mergedTransparency(std::FILE* file, int64_t at, int64_t end, bool large) {
  const int lengthBytes = large ? 8 : 4;
  uint8_t b[8];
  if (at + lengthBytes > end || !readStreamAt(file, at, b, lengthBytes)) return false;
  const uint64_t infoBytes = large ? be64(b) : be32(b);
  const int64_t infoAt = at + lengthBytes;
  if (infoBytes > static_cast<uint64_t>(end - infoAt)) return false;
  if (infoBytes >= 2) {
    if (!readStreamAt(file, infoAt, b, 2)) return false;
    if (static_cast<int16_t>(be16(b)) < 0) return true;
  }
  int64_t maskAt = infoAt + static_cast<int64_t>(infoBytes);
  maskAt += maskAt & 1;
  if (maskAt + 4 > end || !readStreamAt(file, maskAt, b, 4)) return false;
  const int64_t blocksAt = maskAt + 4 + be32(b);
  return taggedBlocksSayTransparent(file, blocksAt, end, large);
}

// Reads the three length-prefixed sections; false when one runs past the end of the file
// or an indexed file has no palette.
bool readSections(std::FILE* file, int64_t size, Layout& l) {
  uint8_t b[8];
  int64_t at = kPsdHeaderBytes;
  if (!readStreamAt(file, at, b, 4)) return false;
  const int64_t colourBytes = be32(b);
  at += 4;
  if (colourBytes > size - at) return false;
  if (l.h.mode == kIndexed) {
    uint8_t table[768];
    if (colourBytes < 768 || !readStreamAt(file, at, table, sizeof table)) return false;
    for (int i = 0; i < 256; ++i) l.palette[i] = {table[i], table[256 + i], table[512 + i]};
  }
  at += colourBytes;
  if (!readStreamAt(file, at, b, 4)) return false;
  const int64_t resourceBytes = be32(b);
  at += 4;
  if (resourceBytes > size - at) return false;
  readResources(file, at, at + resourceBytes, l);
  at += resourceBytes;
  const int lengthBytes = l.h.large ? 8 : 4;
  if (!readStreamAt(file, at, b, lengthBytes)) return false;
  const uint64_t layerBytes = l.h.large ? be64(b) : be32(b);
  at += lengthBytes;
  if (layerBytes > static_cast<uint64_t>(size - at)) return false;
  const int64_t layerEnd = at + static_cast<int64_t>(layerBytes);
  if (layerBytes > 0) l.mergedAlpha = mergedTransparency(file, at, layerEnd, l.h.large);
  if (!readStreamAt(file, layerEnd, b, 2)) return false;
  l.compression = be16(b);
  l.dataAt = layerEnd + 2;
  return true;
}

// PackBits: a header byte n, then n + 1 literal bytes (n >= 0) or one byte repeated 1 - n
// times (n < 0; -128 is nothing). The row must come out exactly; bytes left over in its
// count are ignored.
bool unpackRow(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t rowBytes) {
  std::size_t p = 0, o = 0;
  while (o < rowBytes) {
    if (p >= n) return false;
    const int code = static_cast<int8_t>(in[p++]);
    if (code >= 0) {
      const std::size_t k = static_cast<std::size_t>(code) + 1;
      if (k > n - p || k > rowBytes - o) return false;
      std::memcpy(out + o, in + p, k);
      p += k;
      o += k;
    } else if (code != -128) {
      const std::size_t k = static_cast<std::size_t>(1 - code);
      if (p >= n || k > rowBytes - o) return false;
      std::memset(out + o, in[p++], k);
      o += k;
    }
  }
  return true;
}

// The rows of the channels a picture needs, a band at a time, unpacked.
class Planes {
 public:
  Planes(const Layout& l, std::vector<uint32_t> channels)
      : l_(l), channels_(std::move(channels)),
        rowBytes_((uint64_t(l.h.width) * l.h.depth + 7) / 8) {}

  // Checks that the file holds the whole composite (every channel's rows, or the run-length
  // table and every row it counts); reads the row counts of the channels needed.
  bool prepare(std::FILE* file, int64_t size) {
    const uint64_t rows = uint64_t(l_.h.channels) * uint64_t(l_.h.height);
    if (l_.compression == kRaw)
      return rows * rowBytes_ <= static_cast<uint64_t>(size - l_.dataAt);
    const uint64_t countBytes = l_.h.large ? 4 : 2;
    if (rows * countBytes > static_cast<uint64_t>(size - l_.dataAt)) return false;
    counts_.assign(channels_.size(), std::vector<uint32_t>(static_cast<std::size_t>(l_.h.height)));
    starts_.assign(channels_.size(), 0);
    // A PackBits row takes at most two bytes per byte (single-byte literals); more is damage.
    const uint64_t mostPerRow = 2 * rowBytes_ + 2;
    std::vector<uint8_t> chunk(kTableChunk);
    uint64_t total = 0;
    int64_t at = l_.dataAt;
    const int64_t dataStart = l_.dataAt + static_cast<int64_t>(rows * countBytes);
    for (uint64_t i = 0; i < rows;) {
      const uint64_t take = std::min<uint64_t>(rows - i, kTableChunk / countBytes);
      if (!readStreamAt(file, at, chunk.data(), take * countBytes)) return false;
      at += static_cast<int64_t>(take * countBytes);
      for (uint64_t k = 0; k < take; ++k, ++i) {
        const uint8_t* p = chunk.data() + k * countBytes;
        const uint32_t count = countBytes == 4 ? be32(p) : be16(p);
        if (count > mostPerRow) return false;
        const uint32_t channel = static_cast<uint32_t>(i / l_.h.height);
        const std::size_t row = static_cast<std::size_t>(i % l_.h.height);
        for (std::size_t s = 0; s < channels_.size(); ++s) {
          if (channels_[s] != channel) continue;
          if (row == 0) starts_[s] = dataStart + static_cast<int64_t>(total);
          counts_[s][row] = count;
        }
        total += count;
      }
    }
    return total <= static_cast<uint64_t>(size - dataStart);
  }

  std::size_t rowBytes() const { return static_cast<std::size_t>(rowBytes_); }

  // Reads rows [y, y + rows) of every needed channel; row r of slot s is then at row(s, r).
  bool readBand(std::FILE* file, int y, int rows) {
    bands_.resize(channels_.size());
    const std::size_t bandBytes = static_cast<std::size_t>(rowBytes_) * rows;
    for (std::size_t s = 0; s < channels_.size(); ++s) {
      bands_[s].resize(bandBytes);
      if (l_.compression == kRaw) {
        const uint64_t first = uint64_t(channels_[s]) * l_.h.height + uint64_t(y);
        if (!readStreamAt(file, l_.dataAt + static_cast<int64_t>(first * rowBytes_), bands_[s].data(),
                    bandBytes))
          return false;
        continue;
      }
      uint64_t packedBytes = 0;
      for (int r = 0; r < rows; ++r) packedBytes += counts_[s][static_cast<std::size_t>(y + r)];
      packed_.resize(static_cast<std::size_t>(packedBytes));
      if (!readStreamAt(file, starts_[s], packed_.data(), packed_.size())) return false;
      starts_[s] += static_cast<int64_t>(packedBytes);
      std::size_t p = 0;
      for (int r = 0; r < rows; ++r) {
        const std::size_t count = counts_[s][static_cast<std::size_t>(y + r)];
        if (!unpackRow(packed_.data() + p, count, row(s, r), rowBytes())) return false;
        p += count;
      }
    }
    return true;
  }

  uint8_t* row(std::size_t slot, int r) { return bands_[slot].data() + rowBytes() * r; }

 private:
  const Layout& l_;
  std::vector<uint32_t> channels_;  // file channel of each slot
  uint64_t rowBytes_;
  std::vector<std::vector<uint32_t>> counts_;  // run-length: bytes of each row, by slot
  std::vector<int64_t> starts_;                // run-length: next row's data, by slot
  std::vector<std::vector<uint8_t>> bands_;
  std::vector<uint8_t> packed_;
};

// Linear light in 1/65535 steps to sRGB codes.
const std::array<uint8_t, 65536>& srgbCodes() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int i = 0; i < 65536; ++i) {
      double v = i / 65535.0;
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      v = std::clamp(v, 0.0, 1.0);
      t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::lround(v * 255));
    }
    return t;
  }();
  return table;
}

uint8_t to8(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

uint16_t toLane(double v) {
  return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// One channel's row as 16-bit values (32-bit floats: linear light, clamped to 0..1).
void toLanes(const uint8_t* in, int width, uint32_t depth, uint16_t* out) {
  if (depth == 8) {
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(in[x] * 257);
  } else if (depth == 16) {
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(be16(in + 2 * x));
  } else {
    for (int x = 0; x < width; ++x) {
      const uint32_t bits = be32(in + 4 * x);
      float f;
      std::memcpy(&f, &bits, 4);
      out[x] = std::isnan(f) ? 0 : toLane(f);
    }
  }
}

// Photoshop blends a transparent composite against white (Lab: white, neutral a and b):
// c = c' a + white (1 - a). Undone where the alpha is partial.
void unblendWhite(uint16_t* lane, const uint16_t* alpha, int width, uint32_t white) {
  for (int x = 0; x < width; ++x) {
    const int64_t a = alpha[x];
    if (a == 0 || a == 65535) continue;
    const int64_t v = int64_t{white} + (int64_t{lane[x]} - white) * 65535 / a;
    lane[x] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
  }
}

// D50 Lab (L 0..100) to sRGB codes: to XYZ, then the Bradford-adapted sRGB matrix.
void labToSrgb(double L, double a, double b, uint8_t* out) {
  auto inverse = [](double t) {
    constexpr double d = 6.0 / 29;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
  };
  const double fy = (L + 16) / 116;
  const double X = 0.9642 * inverse(fy + a / 500), Y = inverse(fy);
  const double Z = 0.8249 * inverse(fy - b / 200);
  const double rgb[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                         -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                         0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
  const auto& codes = srgbCodes();
  for (int c = 0; c < 3; ++c) out[c] = codes[toLane(rgb[c])];
}

class Composer {
 public:
  Composer(const Layout& l, bool alpha) : l_(l), alpha_(alpha) {
    const uint32_t lanes = colourChannels(l.h.mode) + (alpha ? 1 : 0);
    lanes_.assign(lanes, std::vector<uint16_t>(static_cast<std::size_t>(l.h.width)));
  }

  void row(Planes& planes, int r, uint8_t* out) {
    const int w = l_.h.width;
    if (l_.h.mode == kBitmap) {
      const uint8_t* bits = planes.row(0, r);
      for (int x = 0; x < w; ++x, out += 4) {
        const uint8_t v = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        out[0] = out[1] = out[2] = v;
        out[3] = 255;
      }
      return;
    }
    if (l_.h.mode == kIndexed) {
      const uint8_t* index = planes.row(0, r);
      for (int x = 0; x < w; ++x, out += 4) {
        std::memcpy(out, l_.palette[index[x]].data(), 3);
        out[3] = index[x] == l_.transparentIndex ? 0 : 255;
      }
      return;
    }
    for (std::size_t s = 0; s < lanes_.size(); ++s)
      toLanes(planes.row(s, r), w, l_.h.depth, lanes_[s].data());
    const uint32_t colours = colourChannels(l_.h.mode);
    if (alpha_) {
      for (uint32_t c = 0; c < colours; ++c)
        unblendWhite(lanes_[c].data(), lanes_[colours].data(), w, white(c));
    }
    compose(out);
  }

 private:
  uint32_t white(uint32_t channel) const {
    if (l_.h.mode != kLab || channel == 0) return 65535;
    return l_.h.depth == 8 ? 128 * 257 : 32768;
  }

  void compose(uint8_t* out) {
    const int w = l_.h.width;
    const uint16_t* a = alpha_ ? lanes_.back().data() : nullptr;
    const bool linear = l_.h.depth == 32;
    const auto& codes = srgbCodes();
    auto encode = [&](uint16_t v) { return linear ? codes[v] : to8(v); };
    for (int x = 0; x < w; ++x, out += 4) {
      switch (l_.h.mode) {
        case kRgb:
          for (int c = 0; c < 3; ++c) out[c] = encode(lanes_[c][x]);
          break;
        case kCmyk: {  // stored as 1 - ink
          const uint32_t k = lanes_[3][x];
          for (int c = 0; c < 3; ++c) out[c] = to8((lanes_[c][x] * k + 32767) / 65535);
          break;
        }
        case kLab: {
          const double scale = l_.h.depth == 8 ? 257 : 256;
          labToSrgb(lanes_[0][x] * (100.0 / 65535), (lanes_[1][x] - double(white(1))) / scale,
                    (lanes_[2][x] - double(white(2))) / scale, out);
          break;
        }
        default:  // greyscale, duotone, multichannel
          out[0] = out[1] = out[2] = encode(lanes_[0][x]);
      }
      out[3] = a ? to8(a[x]) : 255;
    }
  }

  const Layout& l_;
  bool alpha_;
  std::vector<std::vector<uint16_t>> lanes_;  // colour channels, then alpha
};

bool hasAlphaChannel(const Layout& l) {
  switch (l.h.mode) {
    case kGrey:
    case kRgb:
    case kCmyk:
    case kLab:
    case kDuotone: return l.mergedAlpha && l.h.channels > colourChannels(l.h.mode);
    default: return false;  // indexed: a transparent index; multichannel: all are inks
  }
}

}  // namespace

bool looksLikePsd(const uint8_t* data, std::size_t n) {
  return data && n >= 4 && std::memcmp(data, "8BPS", 4) == 0;
}

bool psdReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  Header h;
  if (!parseHeader(data, n, h)) return false;
  width = h.width;
  height = h.height;
  return true;
}

bool psdDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height, const std::function<bool()>& cancel, PictureColor* color) {
  if (!file) return false;
  uint8_t head[kPsdHeaderBytes];
  const std::size_t n = std::fread(head, 1, sizeof head, file);
  Layout l;
  if (!parseHeader(head, n, l.h)) return false;
  if (int64_t{l.h.width} * l.h.height > maxPixels) return false;
  const int64_t size = streamBytes(file);
  if (size < 0 || !readSections(file, size, l)) return false;
  if (l.compression != kRaw && l.compression != kPackBits) return false;  // ZIP: not read
  const bool alpha = hasAlphaChannel(l);
  std::vector<uint32_t> channels;
  for (uint32_t c = 0; c < colourChannels(l.h.mode) + (alpha ? 1 : 0); ++c) channels.push_back(c);
  Planes planes(l, std::move(channels));
  if (!planes.prepare(file, size)) return false;
  rgba.resize(uint64_t(l.h.width) * l.h.height * 4);  // every byte is written below
  Composer composer(l, alpha);
  const int bandRows = static_cast<int>(std::max<int64_t>(1, kBandPixels / l.h.width));
  for (int y = 0; y < l.h.height; y += bandRows) {
    const int rows = std::min(bandRows, l.h.height - y);
    if (!planes.readBand(file, y, rows)) return false;
    for (int r = 0; r < rows; ++r)
      composer.row(planes, r, rgba.data() + (uint64_t(y) + r) * l.h.width * 4);
    if (y + rows < l.h.height && cancel && cancel()) return false;
  }
  if (color && l.h.depth <= 16 && (l.h.mode == kRgb || l.h.mode == kGrey))
    color->icc = std::move(l.icc);
  width = l.h.width;
  height = l.h.height;
  return true;
}

}  // namespace vexo
