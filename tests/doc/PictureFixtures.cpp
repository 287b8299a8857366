#include "PictureFixtures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <turbojpeg.h>

#include "stb_image_write.h"

namespace vexo::test {

Rgba::Rgba(int w, int h, uint32_t fill) : width(w), height(h) {
  pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) pixels[i + c] = static_cast<uint8_t>(fill >> (8 * c));
}

void Rgba::set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = at(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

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

void appendToBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

std::vector<uint8_t> rgbOnly(const Rgba& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    rgb.insert(rgb.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
  return rgb;
}

void put16be(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32be(Bytes& b, uint32_t v) {
  put16be(b, v >> 16);
  put16be(b, v & 0xFFFF);
}
void put16le(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32le(Bytes& b, uint32_t v) {
  put16le(b, v & 0xFFFF);
  put16le(b, v >> 16);
}
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

}  // namespace

Bytes encodePng(const Rgba& image) {
  Bytes out;
  stbi_write_png_to_func(appendToBytes, &out, image.width, image.height, 4, image.pixels.data(),
                         image.width * 4);
  return out;
}

// libjpeg-turbo's encoder: stb_image_write's JPEG encoder shifts negative values, which the
// undefined-behaviour sanitizer stops.
Bytes encodeJpeg(const Rgba& image, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, image.pixels.data(), image.width, image.width * 4, image.height,
                       TJPF_RGBA, &jpeg, &size, TJSAMP_420, quality, 0);
  Bytes out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

Bytes encodeBmp(const Rgba& image) {
  Bytes out;
  std::vector<uint8_t> rgb = rgbOnly(image);
  stbi_write_bmp_to_func(appendToBytes, &out, image.width, image.height, 3, rgb.data());
  return out;
}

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
  emit(256);
  for (uint8_t index : indices) {
    if (sinceClear == 254) {
      emit(256);
      sinceClear = 0;
    }
    emit(index);
    ++sinceClear;
  }
  emit(257);
  if (count > 0) data.push_back(static_cast<uint8_t>(bits));
  Bytes blocks;
  blocks.push_back(8);  // minimum code size
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), data.begin() + at, data.begin() + at + n);
  }
  blocks.push_back(0);
  return blocks;
}

}  // namespace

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
  for (const auto& [rgb, index] : palette) {
    table[index * 3] = static_cast<uint8_t>(rgb >> 16);
    table[index * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    table[index * 3 + 2] = static_cast<uint8_t>(rgb);
  }
  out.insert(out.end(), table.begin(), table.end());
  const uint8_t control[] = {0x21, 0xF9, 4, 0x01, 0, 0, 255, 0};  // transparent index 255
  out.insert(out.end(), std::begin(control), std::end(control));
  out.push_back(0x2C);
  put16le(out, 0);
  put16le(out, 0);
  put16le(out, static_cast<uint32_t>(image.width));
  put16le(out, static_cast<uint32_t>(image.height));
  out.push_back(0);
  Bytes lzw = gifLzw(indices);
  out.insert(out.end(), lzw.begin(), lzw.end());
  out.push_back(0x3B);
  return out;
}

Bytes encodePsd(const Rgba& image) {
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
  put16be(out, 0);  // raw planes
  for (int c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i + c]);
  return out;
}

Bytes exifSegment(int orientation, bool bigEndian) {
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
  Bytes segment = {0xFF, 0xE1};
  put16be(segment, static_cast<uint32_t>(tiff.size() + 8));
  putText(segment, "Exif");
  segment.push_back(0);
  segment.push_back(0);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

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

Bytes fillerSegment(uint8_t marker, std::size_t payload) {
  Bytes segment = {0xFF, marker};
  segment.reserve(4 + payload);
  put16be(segment, static_cast<uint32_t>(payload + 2));
  segment.insert(segment.end(), payload, 0x5A);
  return segment;
}

Bytes spliceAfterSoi(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes radianceHdr() {
  Bytes out;
  std::vector<float> rgb(4 * 4 * 3, 0.5f);
  stbi_write_hdr_to_func(appendToBytes, &out, 4, 4, 3, rgb.data());
  return out;
}

Bytes pnmPicture() {
  Bytes out;
  putText(out, "P6\n2 2\n255\n");
  out.insert(out.end(), 12, 0x80);
  return out;
}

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

uint32_t crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putPngChunk(Bytes& out, const char* type, const Bytes& body) {
  put32be(out, static_cast<uint32_t>(body.size()));
  Bytes typed;
  putText(typed, type);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32be(out, crc32(typed.data(), typed.size()));
}

}  // namespace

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
      std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
      jpeg.resize(std::min(jpeg.size(), i + 2 + len + 8));
      break;
    }
  }
  return jpeg;
}

Bytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vexo::test
