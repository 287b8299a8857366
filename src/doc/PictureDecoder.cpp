#include "doc/PictureDecoder.h"

#include <algorithm>

#include "doc/JpegCodec.h"
#include "doc/PictureBounds.h"
#include "doc/StbImage.h"

namespace vexo {
namespace {

// A JPEG header is nearly always within this many bytes; when it is not (large APP
// segments before the frame header), the probe reads the whole file.
constexpr std::size_t kJpegProbeBytes = 256 * 1024;

bool startsLikeJpeg(std::FILE* file) {
  uint8_t head[3] = {0, 0, 0};
  std::size_t n = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  return looksLikeJpeg(head, n);
}

// Appends up to `limit` bytes from the stream's current position; false when the stream
// holds more than that (the caller decides whether a partial read is enough).
bool readUpTo(std::FILE* file, std::size_t limit, std::vector<uint8_t>& bytes) {
  constexpr std::size_t kChunk = 1 << 20;
  while (bytes.size() < limit) {
    std::size_t want = std::min(kChunk, limit - bytes.size());
    std::size_t at = bytes.size();
    bytes.resize(at + want);
    std::size_t got = std::fread(bytes.data() + at, 1, want, file);
    bytes.resize(at + got);
    if (got < want) return true;
  }
  return std::fgetc(file) == EOF;
}

bool probeJpeg(std::FILE* file, int& width, int& height) {
  std::vector<uint8_t> bytes;
  bool whole = readUpTo(file, kJpegProbeBytes, bytes);
  if (jpegReadSize(bytes.data(), bytes.size(), width, height)) return true;
  if (whole) return false;
  std::rewind(file);
  bytes.clear();
  if (!readUpTo(file, static_cast<std::size_t>(kMaxJpegFileBytes), bytes)) return false;
  return jpegReadSize(bytes.data(), bytes.size(), width, height);
}

bool decodeJpeg(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height) {
  std::vector<uint8_t> bytes;
  if (!readUpTo(file, static_cast<std::size_t>(kMaxJpegFileBytes), bytes)) return false;
  return jpegDecode(bytes.data(), bytes.size(), kMaxPicturePixels, rgba, width, height);
}

// Bytes from the stream's position to its end; -1 when the stream cannot seek.
int64_t remainingBytes(std::FILE* file) {
#if defined(_WIN32)
  int64_t at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  int64_t end = _ftelli64(file);
  _fseeki64(file, at, SEEK_SET);
#else
  int64_t at = ftello(file);
  if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  int64_t end = ftello(file);
  fseeko(file, at, SEEK_SET);
#endif
  return end < at ? -1 : end - at;
}

bool holdsItsPixels(std::FILE* file) {
  uint8_t header[kBoundsHeaderBytes] = {};
  std::size_t n = std::fread(header, 1, sizeof header, file);
  std::rewind(file);
  int64_t size = remainingBytes(file);
  return size >= 0 && minimumFileBytes(header, n) <= static_cast<uint64_t>(size);
}

bool isGif(std::FILE* file) {
  char magic[4] = {0, 0, 0, 0};
  std::size_t n = std::fread(magic, 1, sizeof magic, file);
  std::rewind(file);
  return n == 4 && magic[0] == 'G' && magic[1] == 'I' && magic[2] == 'F' && magic[3] == '8';
}

// stb_image's GIF decoder keeps 9 bytes per canvas pixel (picture, background, history)
// however small the file: its canvas is held to the memory of the largest other picture.
bool withinDecoderMemory(std::FILE* file, int w, int h) {
  int64_t pixels = static_cast<int64_t>(w) * h;
  if (pixels > kMaxPicturePixels) return false;
  return !isGif(file) || pixels * 9 <= kMaxPicturePixels * 4;
}

bool decodeOther(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height) {
  int w = 0, h = 0;
  if (!stbReadSize(file, w, h)) return false;
  if (!withinDecoderMemory(file, w, h)) return false;
  if (!holdsItsPixels(file)) return false;
  return stbDecode(file, kMaxPicturePixels, rgba, width, height);
}

}  // namespace

bool probePicture(std::FILE* file, int& width, int& height) {
  if (!file) return false;
  if (startsLikeJpeg(file)) return probeJpeg(file, width, height);
  return stbReadSize(file, width, height);
}

bool decodePicture(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!file) return false;
  if (startsLikeJpeg(file)) return decodeJpeg(file, rgba, width, height);
  return decodeOther(file, rgba, width, height);
}

}  // namespace vexo
