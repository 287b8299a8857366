/*
 * Builds picture files in memory for tests: RGBA pixel buffers, then encodings of them as PNG,
 * JPEG, BMP in many header layouts, TGA, GIF, PSD, plus JPEG metadata segments, PNG chunks and
 * headers whose stated size the data does not supply. The stb_image_write writers pass their
 * output through appendToBytes into a Bytes vector, JPEG goes through libjpeg-turbo, and the other
 * formats are written by hand with the little- and big-endian put helpers. The only shared state
 * is stb_image_write's TGA RLE flag, which encodeTga sets and restores around each call.
 */
#include "PictureFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <turbojpeg.h>

#include "stb_image_write.h"

// The zlib coder of the stb_image_write build in tools/common (not in the header's API part).
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

namespace vexo::test {

// Byte c of fill goes to channel c in R, G, B, A order, so a fill of 0xFF0000FF gives opaque red
// pixels.
Rgba::Rgba(int w, int h, uint32_t fill) : width(w), height(h) {
  pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) pixels[i + c] = static_cast<uint8_t>(fill >> (8 * c));
}

// Channels are stored in R, G, B, A order at the pointer at() returns for (x, y).
void Rgba::set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = at(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// Red rises across the columns and green down the rows, and blue alternates 40 and 200 in a
// checkerboard; std::max(1, ...) keeps a one-pixel width or height from dividing by zero. For
// width 5, x = 2 gives 2 * 255 / 4 = 127.
Rgba gradientPicture(int width, int height) {
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, static_cast<uint8_t>(x * 255 / std::max(1, width - 1)),
                static_cast<uint8_t>(y * 255 / std::max(1, height - 1)),
                ((x + y) % 2) ? 200 : 40);
  return image;
}

namespace {

// Callback for the stb *_to_func writers: context is the output Bytes, and each chunk the writer
// emits is appended in order.
void appendToBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Drops the alpha byte of every pixel, giving the packed 3-channel buffer that the BMP writer is
// called with.
std::vector<uint8_t> rgbOnly(const Rgba& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    rgb.insert(rgb.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
  return rgb;
}

// Writes the low 16 bits of v, high byte first; higher bits are discarded.
void put16be(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// High half first, then low half, giving four bytes most significant first.
void put32be(Bytes& b, uint32_t v) {
  put16be(b, v >> 16);
  put16be(b, v & 0xFFFF);
}
// Low byte first; higher bits of v are discarded.
void put16le(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, then high half, giving four bytes least significant first.
void put32le(Bytes& b, uint32_t v) {
  put16le(b, v & 0xFFFF);
  put16le(b, v >> 16);
}
// Copies the characters without the terminating zero byte.
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

}  // namespace

// Four channels with a stride of width * 4, so alpha is kept in the PNG.
Bytes encodePng(const Rgba& image) {
  Bytes out;
  stbi_write_png_to_func(appendToBytes, &out, image.width, image.height, 4, image.pixels.data(),
                         image.width * 4);
  return out;
}

// libjpeg-turbo's encoder: stb_image_write's JPEG encoder shifts negative values, which the
// undefined-behaviour sanitizer stops.
Bytes encodeJpeg(const Rgba& image, int quality, bool progressive) {
  // Starting from a null buffer lets turbojpeg allocate the output; it is freed with tjFree
  // whether compression succeeded or not, and a failure returns empty Bytes. Chroma is subsampled
  // 4:2:0.
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, image.pixels.data(), image.width, image.width * 4, image.height,
                       TJPF_RGBA, &jpeg, &size, TJSAMP_420, quality,
                       progressive ? TJFLAG_PROGRESSIVE : 0);
  Bytes out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// Written as 3-channel BMP, so alpha is lost.
Bytes encodeBmp(const Rgba& image) {
  Bytes out;
  std::vector<uint8_t> rgb = rgbOnly(image);
  stbi_write_bmp_to_func(appendToBytes, &out, image.width, image.height, 3, rgb.data());
  return out;
}

namespace {

// Numbers distinct colours in first-seen order, packing R high and B low so the little-endian
// bytes come out B, G, R as BMP palettes need. Alpha is ignored, so colours that differ only in
// alpha share an index. Pixels red, blue, red give indices 0, 1, 0.
std::vector<uint32_t> paletteIndices(const Rgba& image, std::vector<uint32_t>& colours) {
  std::map<uint32_t, uint32_t> index;
  std::vector<uint32_t> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const uint8_t* p = image.pixels.data() + i;
    uint32_t bgr = p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16);
    auto it = index.find(bgr);
    if (it == index.end()) {
      it = index.emplace(bgr, static_cast<uint32_t>(colours.size())).first;
      colours.push_back(bgr);
    }
    out.push_back(it->second);
  }
  return out;
}

// Scales an 8-bit value to the width of the mask with rounding, then shifts it to the mask's
// lowest set bit. Mask 0x7C00 gives top 31 and shift 10: value 255 becomes 31 << 10 and value 128
// becomes (3968 + 127) / 255 = 16. A zero mask returns 0 before the bit search could loop.
uint32_t packChannel(uint8_t value, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  uint32_t top = mask >> shift;
  return ((value * top + 127) / 255) << shift;
}

// One row of indices as RLE8 or RLE4 codes: runs of two or more, literal groups of three or
// more, single pixels as runs of one; then end of row.
void rleRow(const uint32_t* idx, int width, bool four, Bytes& out) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && idx[x + run] == idx[x]) ++run;
    // Runs are a count then the index; for RLE4 the index fills both nibbles because the decoder
    // alternates the two nibbles across the run.
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(four ? (idx[x] << 4) | idx[x] : idx[x]));
      x += run;
      continue;
    }
    // The literal group grows while each next pixel differs from the one after it, so it stops
    // before a pair that can become a run. Indices 1, 2, 3, 3 give two single pixels, then a run
    // of 2 of index 3.
    int lit = 1;
    while (x + lit < width && lit < 255 && (x + lit + 1 >= width || idx[x + lit] != idx[x + lit + 1])) ++lit;
    // Absolute mode with a count under 3 would read as an escape (end of line, end of bitmap or
    // delta), so short groups go out as runs of one.
    if (lit < 3) {
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(four ? idx[x] << 4 : idx[x]));
      ++x;
      continue;
    }
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(lit));
    // RLE4 packs two indices per byte with the high nibble first; an odd count leaves the last low
    // nibble zero.
    std::size_t bytes = four ? (lit + 1) / 2 : lit;
    for (std::size_t b = 0; b < bytes; ++b) {
      uint32_t v = four ? (idx[x + 2 * b] << 4) | (2 * b + 1 < std::size_t(lit) ? idx[x + 2 * b + 1] : 0)
                        : idx[x + b];
      out.push_back(static_cast<uint8_t>(v));
    }
    // Absolute groups must end on a 16-bit boundary, hence the padding byte.
    if (bytes & 1) out.push_back(0);
    x += lit;
  }
  out.push_back(0);
  out.push_back(0);
}

// Rows go bottom-up unless topDown is set; compression 1 and 2 use the RLE8 and RLE4 encoders, and
// all other layouts write packed rows padded to four bytes.
Bytes bmpPixels(const Rgba& image, const BmpLayout& l, const std::vector<uint32_t>& idx) {
  Bytes out;
  const int w = image.width, h = image.height;
  const bool rle = l.compression == 1 || l.compression == 2;
  for (int r = 0; r < h; ++r) {
    int y = l.topDown ? r : h - 1 - r;
    const uint32_t* rowIdx = idx.data() + static_cast<std::size_t>(y) * w;
    if (rle) {
      rleRow(rowIdx, w, l.compression == 2, out);
      continue;
    }
    Bytes row;
    if (l.bpp <= 8) {
      // Indices are packed most significant bits first: at 4 bpp, x = 0 fills the high nibble
      // (shift 4) and x = 1 the low nibble (shift 0).
      row.assign((static_cast<std::size_t>(w) * l.bpp + 7) / 8, 0);
      for (int x = 0; x < w; ++x)
        row[x * l.bpp / 8] |= static_cast<uint8_t>(rowIdx[x] << (8 - l.bpp - (x * l.bpp) % 8));
    } else {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = image.at(x, y);
        if (l.bpp == 24) {
          // 24-bit pixels are stored B, G, R.
          row.insert(row.end(), {p[2], p[1], p[0]});
          continue;
        }
        uint32_t v = 0;
        // Bitfield layouts (compression 3 or 6) pack R, G, B, A through masks[0..3].
        if (l.compression == 3 || l.compression == 6) {
          for (int c = 0; c < 4; ++c) v |= packChannel(p[c], l.masks[c]);
        } else {
          // Without bitfields, 16 bpp is 5-5-5 with red highest, and 32 bpp is B, G, R and a zero
          // byte, so alpha is not written.
          v = l.bpp == 16 ? packChannel(p[0], 0x7C00) | packChannel(p[1], 0x3E0) | packChannel(p[2], 0x1F)
                          : (p[2] | (p[1] << 8) | (uint32_t{p[0]} << 16));
        }
        // Pixel values go out little-endian, bpp / 8 bytes each.
        for (int b = 0; b < l.bpp / 8; ++b) row.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    }
    while (row.size() % 4) row.push_back(0);
    // Each uncompressed row has already been padded to a multiple of four bytes here.
    out.insert(out.end(), row.begin(), row.end());
  }
  // RLE data ends with the end-of-bitmap escape 0, 1 after the last row's end of line.
  if (rle) {
    out.push_back(0);
    out.push_back(1);
  }
  return out;
}

}  // namespace

Bytes encodeBmpLayout(const Rgba& image, const BmpLayout& l) {
  std::vector<uint32_t> colours;
  std::vector<uint32_t> idx = paletteIndices(image, colours);
  // Palette formats refuse images with more distinct colours (alpha ignored) than 2 ^ bpp entries.
  if (l.bpp <= 8 && colours.size() > (1u << l.bpp)) throw std::runtime_error("too many colours");
  // A 12-byte info header has 16-bit width and height, no compression field and 3-byte palette
  // entries.
  const bool core = l.infoSize == 12;
  Bytes info;
  put32le(info, static_cast<uint32_t>(l.infoSize));
  if (core) {
    put16le(info, static_cast<uint32_t>(image.width));
    put16le(info, static_cast<uint32_t>(image.height));
    put16le(info, 1);
    put16le(info, static_cast<uint32_t>(l.bpp));
  } else {
    put32le(info, static_cast<uint32_t>(image.width));
    // A negative height marks top-down row order.
    put32le(info, static_cast<uint32_t>(l.topDown ? -image.height : image.height));
    put16le(info, 1);
    put16le(info, static_cast<uint32_t>(l.bpp));
    put32le(info, static_cast<uint32_t>(l.compression));
    put32le(info, 0);  // image size
    put32le(info, 2835);
    put32le(info, 2835);
    // Below 9 bpp the colour count is exact; deeper layouts write hintEntries and the same number
    // of palette entries follows.
    uint32_t entries = l.bpp <= 8 ? static_cast<uint32_t>(colours.size()) : l.hintEntries;
    put32le(info, entries);
    put32le(info, 0);
    const bool fields = l.compression == 3 || l.compression == 6;
    // Headers of 52 bytes or more, except 64, carry the masks inline: three for 52, four for 56
    // and up, written as zeros unless compression is bitfields.
    if (l.infoSize >= 52 && l.infoSize != 64)
      for (int c = 0; c < (l.infoSize >= 56 ? 4 : 3); ++c) put32le(info, fields ? l.masks[c] : 0);
    // Zero-fills the rest of the header up to infoSize, e.g. the later fields of a 108- or
    // 124-byte header.
    info.resize(static_cast<std::size_t>(l.infoSize), 0);
    // With a 40-byte header the masks follow it instead, counted in info.size() and therefore in
    // the pixel offset.
    if (fields && l.infoSize == 40)
      for (int c = 0; c < (l.compression == 6 ? 4 : 3); ++c) put32le(info, l.masks[c]);
  }
  Bytes palette;
  std::size_t entries = l.bpp <= 8 ? colours.size() : static_cast<std::size_t>(l.hintEntries);
  for (std::size_t i = 0; i < entries; ++i) {
    // Entries beyond the image's colours exist only for hintEntries and get a fixed grey.
    uint32_t bgr = i < colours.size() ? colours[i] : 0x808080u;
    palette.insert(palette.end(), {static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                                   static_cast<uint8_t>(bgr >> 16)});
    // Entries after a full info header are four bytes with a zero reserved byte.
    if (!core) palette.push_back(0);
  }
  Bytes pixels = bmpPixels(image, l, idx);
  // Pixel offset is the 14-byte file header plus info, palette and gap; the gap bytes sit between
  // palette and pixels, so only a reader that follows the offset finds the image.
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + palette.size() + l.gap);
  Bytes out;
  putText(out, "BM");
  put32le(out, static_cast<uint32_t>(offset + pixels.size()));
  put32le(out, 0);
  put32le(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), static_cast<std::size_t>(l.gap), 0x5A);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// stbi_write_tga_with_rle is a global shared by all stb TGA writes; it is reset to 1 afterwards so
// later calls keep RLE on.
Bytes encodeTga(const Rgba& image, bool rle) {
  Bytes out;
  stbi_write_tga_with_rle = rle ? 1 : 0;
  stbi_write_tga_to_func(appendToBytes, &out, image.width, image.height, 4, image.pixels.data());
  stbi_write_tga_with_rle = 1;
  return out;
}

namespace {

// LZW with 8-bit literals only: a clear code every 254 literals keeps every code 9 bits
// wide, which any decoder must accept.
Bytes gifLzw(const std::vector<uint8_t>& indices) {
  Bytes data;
  uint32_t bits = 0;
  int count = 0;
  // Packs 9-bit codes least significant bit first; bits never holds more than 15 pending bits
  // between calls.
  auto emit = [&](uint32_t code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      data.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  int sinceClear = 0;
  // With a minimum code size of 8, code 256 clears the table and 257 ends the data.
  emit(256);
  for (uint8_t index : indices) {
    // Clearing after 254 literals resets the table before its next free code needs a tenth bit.
    if (sinceClear == 254) {
      emit(256);
      sinceClear = 0;
    }
    emit(index);
    ++sinceClear;
  }
  emit(257);
  // Flushes the last partial byte, whose unused high bits are zero.
  if (count > 0) data.push_back(static_cast<uint8_t>(bits));
  Bytes blocks;
  blocks.push_back(8);  // minimum code size
  // Data goes out in sub-blocks of at most 255 bytes, each prefixed by its length, and a
  // zero-length block ends the image.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), data.begin() + at, data.begin() + at + n);
  }
  blocks.push_back(0);
  return blocks;
}

}  // namespace

// Fully transparent pixels map to index 255; all other pixels are treated as opaque whatever their
// alpha, and their colours are numbered in first-seen order.
Bytes encodeGif(const Rgba& image) {
  std::map<uint32_t, uint8_t> palette;  // 0xRRGGBB -> index; index 255 is transparent
  std::vector<uint8_t> indices;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const uint8_t* p = image.pixels.data() + i;
    if (p[3] == 0) {
      indices.push_back(255);
      continue;
    }
    uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    auto it = palette.find(rgb);
    if (it == palette.end()) {
      // Only 255 colours fit because index 255 is kept for transparency.
      if (palette.size() >= 255) throw std::runtime_error("too many colours for the GIF writer");
      it = palette.emplace(rgb, static_cast<uint8_t>(palette.size())).first;
    }
    indices.push_back(it->second);
  }
  Bytes out;
  putText(out, "GIF89a");
  put16le(out, static_cast<uint32_t>(image.width));
  put16le(out, static_cast<uint32_t>(image.height));
  out.push_back(0xF7);  // global colour table of 256 entries
  out.push_back(0);
  out.push_back(0);
  Bytes table(256 * 3, 0);
  // Table entries no colour uses stay black.
  for (const auto& [rgb, index] : palette) {
    table[index * 3] = static_cast<uint8_t>(rgb >> 16);
    table[index * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    table[index * 3 + 2] = static_cast<uint8_t>(rgb);
  }
  out.insert(out.end(), table.begin(), table.end());
  const uint8_t control[] = {0x21, 0xF9, 4, 0x01, 0, 0, 255, 0};  // transparent index 255
  out.insert(out.end(), std::begin(control), std::end(control));
  // Image descriptor placed at 0, 0 with the full size; the zero flags byte means no local table
  // and no interlace.
  out.push_back(0x2C);
  put16le(out, 0);
  put16le(out, 0);
  put16le(out, static_cast<uint32_t>(image.width));
  put16le(out, static_cast<uint32_t>(image.height));
  out.push_back(0);
  Bytes lzw = gifLzw(indices);
  out.insert(out.end(), lzw.begin(), lzw.end());
  // GIF trailer.
  out.push_back(0x3B);
  return out;
}

namespace {

// One row of a plane as PackBits: runs of 3 or more equal bytes, literal groups between.
void packBitsRow(const std::vector<uint8_t>& row, Bytes& out) {
  std::size_t x = 0;
  while (x < row.size()) {
    std::size_t run = 1;
    while (x + run < row.size() && run < 128 && row[x + run] == row[x]) ++run;
    if (run >= 3) {
      // A run is stored as 257 - run, i.e. the signed count 1 - run: a run of 3 becomes 254 (-2),
      // and 128, the maximum, becomes 129 (-127).
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    std::size_t literal = 1;
    // A literal group stops just before three equal bytes so they can be written as a run.
    while (x + literal < row.size() && literal < 128 &&
           !(x + literal + 2 < row.size() && row[x + literal] == row[x + literal + 1] &&
             row[x + literal] == row[x + literal + 2]))
      ++literal;
    // The literal header is the count minus one, so 1..128 bytes map to 0..127.
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(x),
               row.begin() + static_cast<long>(x + literal));
    x += literal;
  }
}

}  // namespace

// Version-1 header with four 8-bit channels in RGB mode and empty colour, resource and layer
// sections; compression 0 writes raw planes, 1 writes PackBits rows.
Bytes encodePsd(const Rgba& image, bool packBits) {
  Bytes out;
  putText(out, "8BPS");
  put16be(out, 1);
  out.insert(out.end(), 6, 0);
  put16be(out, 4);  // channels
  put32be(out, static_cast<uint32_t>(image.height));
  put32be(out, static_cast<uint32_t>(image.width));
  put16be(out, 8);  // bits per channel
  put16be(out, 3);  // RGB
  put32be(out, 0);  // colour mode data
  put32be(out, 0);  // image resources
  put32be(out, 0);  // layers and masks
  put16be(out, packBits ? 1 : 0);
  if (!packBits) {
    // Raw data is one full plane per channel in R, G, B, A order.
    for (int c = 0; c < 4; ++c)
      for (std::size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i + c]);
    return out;
  }
  // PackBits needs every row's byte count (height * 4 big-endian 16-bit values) before any row
  // data, so counts and rows are built apart and joined at the end.
  Bytes counts, rows;
  for (int c = 0; c < 4; ++c) {
    for (int y = 0; y < image.height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < image.width; ++x) row.push_back(image.at(x, y)[c]);
      const std::size_t before = rows.size();
      packBitsRow(row, rows);
      put16be(counts, static_cast<uint32_t>(rows.size() - before));
    }
  }
  out.insert(out.end(), counts.begin(), counts.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// A minimal TIFF: byte-order mark, 42, first IFD at offset 8, two 12-byte entries, and a zero
// next-IFD offset, 38 bytes in all. Both values fit inline: Make as "Cam" plus its zero byte, and
// Orientation as a SHORT in the first two bytes of its four-byte field.
Bytes exifTiff(int orientation, bool bigEndian) {
  auto put16 = [&](Bytes& b, uint32_t v) { bigEndian ? put16be(b, v) : put16le(b, v); };
  auto put32 = [&](Bytes& b, uint32_t v) { bigEndian ? put32be(b, v) : put32le(b, v); };
  Bytes tiff;
  putText(tiff, bigEndian ? "MM" : "II");
  put16(tiff, 42);
  put32(tiff, 8);  // first IFD right after the header
  put16(tiff, 2);  // two entries
  put16(tiff, 0x010F);  // Make, ASCII, 4 bytes inline
  put16(tiff, 2);
  put32(tiff, 4);
  putText(tiff, "Cam");
  tiff.push_back(0);
  put16(tiff, 0x0112);  // Orientation, SHORT, 1
  put16(tiff, 3);
  put32(tiff, 1);
  put16(tiff, static_cast<uint32_t>(orientation));
  put16(tiff, 0);
  put32(tiff, 0);  // no next IFD
  return tiff;
}

// APP1 segment: its length counts the two length bytes, "Exif" with two zero bytes and the TIFF,
// so a 38-byte TIFF gives 46.
Bytes exifSegment(int orientation, bool bigEndian) {
  const Bytes tiff = exifTiff(orientation, bigEndian);
  Bytes segment = {0xFF, 0xE1};
  put16be(segment, static_cast<uint32_t>(tiff.size() + 8));
  putText(segment, "Exif");
  segment.push_back(0);
  segment.push_back(0);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

// APP1 segment with an XMP namespace header and a packet giving orientation 3; the length counts
// the body plus its own two bytes.
Bytes xmpSegment() {
  Bytes body;
  putText(body, "http://ns.adobe.com/xap/1.0/");
  body.push_back(0);
  putText(body, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><tiff:Orientation>3</tiff:Orientation>"
                "</x:xmpmeta>");
  Bytes segment = {0xFF, 0xE1};
  put16be(segment, static_cast<uint32_t>(body.size() + 2));
  segment.insert(segment.end(), body.begin(), body.end());
  return segment;
}

// A segment of the given marker with payload filler bytes; the length field is payload + 2, so
// payload must stay under 65534 to fit.
Bytes fillerSegment(uint8_t marker, std::size_t payload) {
  Bytes segment = {0xFF, marker};
  segment.reserve(4 + payload);
  put16be(segment, static_cast<uint32_t>(payload + 2));
  segment.insert(segment.end(), payload, 0x5A);
  return segment;
}

// Keeps the first two bytes (the SOI marker) and inserts the segments right after them; jpeg must
// hold at least two bytes.
Bytes spliceAfterSoi(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A 4 x 4 image with every channel 0.5, written in Radiance HDR format.
Bytes radianceHdr() {
  Bytes out;
  std::vector<float> rgb(4 * 4 * 3, 0.5f);
  stbi_write_hdr_to_func(appendToBytes, &out, 4, 4, 3, rgb.data());
  return out;
}

// A binary PPM of 2 x 2 pixels: 12 bytes, three channels per pixel, all 0x80.
Bytes pnmPicture() {
  Bytes out;
  putText(out, "P6\n2 2\n255\n");
  out.insert(out.end(), 12, 0x80);
  return out;
}

// Fields sit at fixed offsets: four leading bytes, zeros to offset 88, the "PICT" tag and 64 x 64
// size, zeros to 104, one channel packet, then 16 bytes of 0xFF as data.
Bytes softimagePic() {
  Bytes out = {0x53, 0x80, 0xF6, 0x34};
  out.resize(88, 0);
  putText(out, "PICT");
  put16be(out, 64);  // width
  put16be(out, 64);  // height
  out.resize(104, 0);
  const uint8_t packet[] = {0, 8, 2, 0xF0};  // last packet, 8 bits, mixed RLE, RGBA
  out.insert(out.end(), std::begin(packet), std::end(packet));
  out.insert(out.end(), 16, 0xFF);
  return out;
}

namespace {

// Bitwise CRC-32 as PNG uses it; 0u - (crc & 1) is all ones only when the low bit is set, so the
// polynomial is applied just then.
uint32_t crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the body only, while the CRC covers type and body, hence the combined buffer.
void putPngChunk(Bytes& out, const char* type, const Bytes& body) {
  put32be(out, static_cast<uint32_t>(body.size()));
  Bytes typed;
  putText(typed, type);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32be(out, crc32(typed.data(), typed.size()));
}

}  // namespace

Bytes pngChunk(const char* type, const Bytes& body) {
  Bytes chunk;
  putPngChunk(chunk, type, body);
  return chunk;
}

// 33 is the signature (8) plus an IHDR chunk (25) and 12 is an empty IEND chunk, so png must start
// with IHDR and end with IEND. Inserting in reverse at one position leaves the chunks in the given
// order.
Bytes withPngChunks(const Bytes& png, const std::vector<Bytes>& chunks, bool afterImageData) {
  constexpr std::size_t kAfterHeader = 33, kEndChunk = 12;
  Bytes out = png;
  auto at = afterImageData ? out.end() - kEndChunk : out.begin() + kAfterHeader;
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) at = out.insert(at, it->begin(), it->end());
  return out;
}

// Colours are whole 4-byte pixels, alpha included, numbered in first-seen order by linear search;
// each row starts with filter type 0.
Bytes palettePng(const Rgba& image, const std::vector<Bytes>& beforePalette) {
  std::vector<uint32_t> colours;
  Bytes rows;  // filter byte 0, then one index per pixel
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      uint32_t c;
      std::memcpy(&c, image.at(x, y), 4);
      auto found = std::find(colours.begin(), colours.end(), c);
      if (found == colours.end()) found = colours.insert(colours.end(), c);
      rows.push_back(static_cast<uint8_t>(found - colours.begin()));
    }
  }
  if (colours.size() > 256) throw std::runtime_error("more than 256 colours");
  Bytes palette, alpha;
  for (uint32_t c : colours) {
    // With the pixel's bytes copied into c, shifts 0, 8 and 16 give R, G, B and 24 gives alpha on
    // a little-endian host; tRNS gets one alpha per palette entry.
    for (int k = 0; k < 3; ++k) palette.push_back(static_cast<uint8_t>(c >> (8 * k)));
    alpha.push_back(static_cast<uint8_t>(c >> 24));
  }
  int size = 0;
  // The compressed buffer comes from malloc inside stb, hence std::free.
  unsigned char* z = stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &size, 8);
  Bytes data(z, z + size);
  std::free(z);
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  put32be(header, static_cast<uint32_t>(image.width));
  put32be(header, static_cast<uint32_t>(image.height));
  // Header fields: bit depth 8, colour type 3 (palette), then compression, filter and interlace 0.
  const uint8_t rest[] = {8, 3, 0, 0, 0};  // 8-bit indices, no interlace
  header.insert(header.end(), std::begin(rest), std::end(rest));
  putPngChunk(out, "IHDR", header);
  // Caller chunks go between IHDR and PLTE.
  for (const Bytes& chunk : beforePalette) out.insert(out.end(), chunk.begin(), chunk.end());
  putPngChunk(out, "PLTE", palette);
  putPngChunk(out, "tRNS", alpha);
  putPngChunk(out, "IDAT", data);
  putPngChunk(out, "IEND", Bytes{});
  return out;
}

// The header states the caller's size for 8-bit RGBA, while the IDAT stream is fixed and does not
// depend on that size.
Bytes lyingPng(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  put32be(header, width);
  put32be(header, height);
  const uint8_t rest[] = {8, 6, 0, 0, 0};  // 8-bit RGBA, no interlace
  header.insert(header.end(), std::begin(rest), std::end(rest));
  putPngChunk(out, "IHDR", header);
  putPngChunk(out, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  putPngChunk(out, "IEND", Bytes{});
  return out;
}

// A 40-byte info header with the caller's width and height (negative values allowed), 24 bpp and
// no compression; resizing to the stated 100 bytes fills the remaining header fields and the 46
// pixel bytes after offset 54 with 0x33.
Bytes lyingBmp(int32_t width, int32_t height) {
  Bytes out;
  putText(out, "BM");
  put32le(out, 100);
  put32le(out, 0);
  put32le(out, 54);
  put32le(out, 40);
  put32le(out, static_cast<uint32_t>(width));
  put32le(out, static_cast<uint32_t>(height));
  put16le(out, 1);
  put16le(out, 24);
  put32le(out, 0);
  out.resize(100, 0x33);
  return out;
}

// Patches height then width in the SOF0 frame header, which start 5 bytes after its marker (length
// 2, precision 1).
Bytes lyingJpeg(uint16_t width, uint16_t height) {
  Bytes jpeg = encodeJpeg(gradientPicture(16, 16));
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  // Keep the headers and the start of the scan only.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      // The SOS length counts itself, so i + 2 + len ends the scan header and 8 more bytes of scan
      // data are kept.
      std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
      jpeg.resize(std::min(jpeg.size(), i + 2 + len + 8));
      break;
    }
  }
  return jpeg;
}

// Reads the whole file in binary mode; a file that cannot be opened yields empty Bytes.
Bytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vexo::test
