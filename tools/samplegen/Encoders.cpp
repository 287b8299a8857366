/*
 * Turns an RGBA Image into JPEG, BMP, TGA or GIF files. JPEG is compressed in memory by TurboJPEG,
 * may get an EXIF orientation spliced in, and is then saved by writeBytes; BMP and TGA are written
 * straight to disk by stb_image_write. GIF is built by hand: appendGifHeader emits the header, a
 * fixed 252-colour palette and one full-frame image descriptor, then gifPixelCodes maps each pixel
 * to a palette index and GifCodeWriter packs those codes into length-prefixed sub-blocks.
 */
#include "Encoders.h"

#include <turbojpeg.h>

#include <fstream>

#include "ExifJpeg.h"
#include "stb_image_write.h"

namespace vexo::tools {

namespace {
// Truncates any existing file. The stream state after the write is the result, so a path that
// cannot be opened and a failed write both give false.
bool writeBytes(const std::string& path, const ByteBuffer& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Returns an empty buffer on any failure, and writeJpegFile treats that as an error. The pitch is
// width * 4 because rows are packed RGBA. TurboJPEG allocates the output, so the bytes are copied
// out before tjFree.
ByteBuffer encodeJpeg(const Image& image, int quality) {
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, image.rgba.data(), image.width, image.width * 4,
                             image.height, TJPF_RGBA, &data, &size, TJSAMP_420, quality,
                             TJFLAG_FASTDCT);
  ByteBuffer bytes;
  if (rc == 0) bytes.assign(data, data + size);
  tjFree(data);
  tjDestroy(handle);
  return bytes;
}

// LSB-first variable-width codes packed into GIF data sub-blocks.
class GifCodeWriter {
 public:
  // Puts value's bits above the count_ bits still pending, then emits whole bytes. Fewer than 8
  // bits remain after each call, so a 9-bit code never reaches past bit 16 of the accumulator.
  void code(unsigned value, int bits) {
    accumulator_ |= value << count_;
    count_ += bits;
    while (count_ >= 8) {
      byte(static_cast<uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }
  // Pads the last partial byte with zero bits, flushes the short final sub-block and adds the
  // zero-length terminator. out_ is moved out, so the writer cannot be used again.
  ByteBuffer finish() {
    if (count_ > 0) byte(static_cast<uint8_t>(accumulator_ & 0xFF));
    flushBlock();
    out_.push_back(0);  // block terminator
    return std::move(out_);
  }

 private:
  // A sub-block holds at most 255 bytes because its length is stored in a single prefix byte.
  void byte(uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) flushBlock();
  }
  void flushBlock() {
    if (block_.empty()) return;
    out_.push_back(static_cast<uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }
  unsigned accumulator_ = 0;
  int count_ = 0;
  ByteBuffer block_;
  ByteBuffer out_;
};

// Rounds each channel to 6 red, 7 green and 6 blue levels and packs them as (r*7+g)*6+b, so
// indices run 0..251. Example: (255,128,0) gives r=5, g=3, b=0, which is index 228.
uint8_t paletteIndex(const uint8_t* p) {
  const int r = (p[0] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[2] * 5 + 127) / 255;
  return static_cast<uint8_t>((r * 7 + g) * 6 + b);
}

void appendU16(ByteBuffer& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// 0xF7 declares a global table of 2^(7+1)=256 entries. Entry i unpacks the same way paletteIndex
// packs: 228 gives r=5, g=3, b=0, which is (255,127,0). Entries 252..255 are black and no pixel
// uses them.
void appendGifHeader(ByteBuffer& out, const Image& image) {
  for (char c : std::string("GIF89a")) out.push_back(static_cast<uint8_t>(c));
  appendU16(out, image.width);
  appendU16(out, image.height);
  out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 colours
  for (int i = 0; i < 256; ++i) {
    const int r = i / 42, g = (i / 6) % 7, b = i % 6;
    const bool used = i < 252;
    out.insert(out.end(), {static_cast<uint8_t>(used ? r * 255 / 5 : 0),
                           static_cast<uint8_t>(used ? g * 255 / 6 : 0),
                           static_cast<uint8_t>(used ? b * 255 / 5 : 0)});
  }
  // Image descriptor: a single frame at (0,0) that covers the whole logical screen.
  out.push_back(0x2C);
  appendU16(out, 0);
  appendU16(out, 0);
  appendU16(out, image.width);
  appendU16(out, image.height);
  out.push_back(0);  // no local table, not interlaced
}

// Every pixel as a literal 9-bit code, with a clear code often enough that the decoder's
// table never grows past 9 bits.
ByteBuffer gifPixelCodes(const Image& image) {
  // With a minimum code size of 8, the decoder's table starts at 258 and grows by one entry for
  // each literal after the first. 128 literals therefore reach at most 385, below the 512 that
  // would switch codes to 10 bits.
  constexpr unsigned kClear = 256, kEnd = 257;
  constexpr int kLiteralsPerClear = 128;
  GifCodeWriter writer;
  int sinceClear = kLiteralsPerClear;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    if (sinceClear == kLiteralsPerClear) {
      writer.code(kClear, 9);
      sinceClear = 0;
    }
    writer.code(paletteIndex(&image.rgba[i]), 9);
    ++sinceClear;
  }
  writer.code(kEnd, 9);
  return writer.finish();
}
}  // namespace

bool writeJpegFile(const std::string& path, const Image& image, int quality, int orientation,
                   bool bigEndian) {
  ByteBuffer bytes = encodeJpeg(image, quality);
  if (bytes.empty()) return false;
  // Orientation 0 skips EXIF entirely. If the splice fails it returns an empty buffer, and this
  // function then returns false.
  if (orientation > 0) bytes = spliceExifOrientation(bytes, orientation, bigEndian);
  return !bytes.empty() && writeBytes(path, bytes);
}

bool writeBmpFile(const std::string& path, const Image& image) {
  return stbi_write_bmp(path.c_str(), image.width, image.height, 4, image.rgba.data()) != 0;
}

bool writeTgaFile(const std::string& path, const Image& image) {
  return stbi_write_tga(path.c_str(), image.width, image.height, 4, image.rgba.data()) != 0;
}

bool writeGifFile(const std::string& path, const Image& image) {
  ByteBuffer out;
  appendGifHeader(out, image);
  // Must agree with the clear code 256 and the 8-bit palette indices used in gifPixelCodes.
  out.push_back(8);  // LZW minimum code size
  const ByteBuffer codes = gifPixelCodes(image);
  out.insert(out.end(), codes.begin(), codes.end());
  // GIF trailer byte, which ends the file.
  out.push_back(0x3B);
  return writeBytes(path, out);
}

}  // namespace vexo::tools
