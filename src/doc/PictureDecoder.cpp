#include "doc/PictureDecoder.h"

#include <algorithm>
#include <memory>

#include "doc/BmpDecoder.h"
#include "doc/EmbeddedColor.h"
#include "doc/GifDecoder.h"
#include "doc/HeifCodec.h"
#include "doc/JpegCodec.h"
#include "doc/Orientation.h"
#include "doc/PictureBounds.h"
#include "doc/PictureHeaders.h"
#include "doc/PsdDecoder.h"
#include "doc/StbImage.h"
#include "doc/WebpCodec.h"
#include "util/Files.h"

namespace vexo {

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

namespace {

// A JPEG header is nearly always within this many bytes; when it is not (large APP
// segments before the frame header), the probe reads the whole file. The same bytes as the
// orientation reader's, so that one read gives both.
constexpr std::size_t kJpegProbeBytes = kOrientationReadBytes;

enum class Route { Jpeg, Gif, Bmp, Psd, Webp, Heif, Png, Stb };

// Formats are recognised by content, never by name.
Route routeOf(std::FILE* file) {
  uint8_t head[64] = {};  // a HEIF file's brands follow its first 16 bytes
  std::size_t n = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  if (looksLikeJpeg(head, n)) return Route::Jpeg;
  if (looksLikeGif(head, n)) return Route::Gif;
  if (looksLikeBmp(head, n)) return Route::Bmp;
  if (looksLikePsd(head, n)) return Route::Psd;
  if (looksLikeWebp(head, n)) return Route::Webp;
  if (looksLikeHeif(head, n)) return Route::Heif;
  if (looksLikePng(head, n)) return Route::Png;
  return Route::Stb;
}

bool probeJpeg(std::FILE* file, int& width, int& height, int* orientation) {
  std::vector<uint8_t> bytes;
  bool whole = readUpTo(file, kJpegProbeBytes, bytes);
  if (orientation) *orientation = orientationFromBytes(bytes.data(), bytes.size());
  if (jpegReadSize(bytes.data(), bytes.size(), width, height)) return true;
  if (whole) return false;
  std::rewind(file);
  bytes.clear();
  if (!readUpTo(file, static_cast<std::size_t>(kMaxJpegFileBytes), bytes)) return false;
  return jpegReadSize(bytes.data(), bytes.size(), width, height);
}

int64_t remainingBytes(std::FILE* file);

bool decodeJpeg(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height,
                const DecodeRequest& request, PictureColor* color) {
  // Read as it is decoded; the size bounds the read and the check of a lying header.
  int64_t size = remainingBytes(file);
  if (size > kMaxJpegFileBytes) return false;
  if (size >= 0)
    return jpegDecode(file, static_cast<uint64_t>(size), kMaxPicturePixels, rgba, width, height,
                      request.denominator, request.cancel, color);
  // A stream that cannot seek has no size to take: it is read whole first.
  std::vector<uint8_t> bytes;
  if (!readUpTo(file, static_cast<std::size_t>(kMaxJpegFileBytes), bytes)) return false;
  return jpegDecode(bytes.data(), bytes.size(), kMaxPicturePixels, rgba, width, height,
                    request.denominator, request.cancel, color);
}

// Bytes from the stream's position to its end; -1 when the stream cannot seek.
int64_t remainingBytes(std::FILE* file) {
  int64_t at = fileOffset(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  int64_t end = fileOffset(file);
  seekFile(file, at);
  return end < at ? -1 : end - at;
}

bool readBytes(std::FILE* file, uint8_t* out, std::size_t n) {
  return std::fread(out, 1, n, file) == n;
}

// Every chunk of a PNG file must fit in the file: the packaged stb_image sizes its buffer
// from the chunk's length field before reading (a 71-byte file could claim 2 GB).
bool pngChunksFit(std::FILE* file, int64_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t head[8];
  bool png = readBytes(file, head, 8) && std::equal(head, head + 8, kSignature);
  int64_t at = 8;
  while (png && at + 12 <= size) {
    if (!readBytes(file, head, 8)) break;
    int64_t length = (int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (length > size - at - 12) {
      std::rewind(file);
      return false;
    }
    if (std::equal(head + 4, head + 8, "IEND")) break;
    at += 12 + length;
    if (!seekFile(file, at)) break;
  }
  std::rewind(file);
  return true;
}

bool holdsItsPixels(std::FILE* file) {
  uint8_t header[kBoundsHeaderBytes] = {};
  std::size_t n = std::fread(header, 1, sizeof header, file);
  std::rewind(file);
  int64_t size = remainingBytes(file);
  if (size < 0 || minimumFileBytes(header, n) > static_cast<uint64_t>(size)) return false;
  return pngChunksFit(file, size) && runLengthDataComplete(file);
}

// The size from the header chunk, the orientation from an eXIf chunk before the image data.
bool probePng(std::FILE* file, int& width, int& height, int* orientation) {
  uint8_t header[kPngHeaderBytes];
  std::size_t n = std::fread(header, 1, sizeof header, file);
  if (!pngReadSize(header, n, width, height)) return false;
  std::vector<uint8_t> buffer;
  std::rewind(file);
  int64_t size = remainingBytes(file);
  if (orientation && size > 0)
    *orientation = pngOrientation(streamSource(file, buffer), static_cast<uint64_t>(size));
  return true;
}

bool probeWebp(std::FILE* file, int& width, int& height, int* orientation) {
  if (!webpReadSize(file, width, height)) return false;
  std::vector<uint8_t> buffer;
  std::rewind(file);
  int64_t size = remainingBytes(file);
  if (orientation && size > 0)
    *orientation = webpOrientation(streamSource(file, buffer), static_cast<uint64_t>(size));
  return true;
}

bool probeBmp(std::FILE* file, int& width, int& height) {
  uint8_t header[kBmpHeaderBytes];
  std::size_t n = std::fread(header, 1, sizeof header, file);
  return bmpReadSize(header, n, width, height);
}

bool probePsd(std::FILE* file, int& width, int& height) {
  uint8_t header[kPsdHeaderBytes];
  std::size_t n = std::fread(header, 1, sizeof header, file);
  return psdReadSize(header, n, width, height);
}

// A TGA whose descriptor (byte 17) has bit 4 set stores its rows right to left; stb_image
// honours only the top/bottom bit. A PNG starts with its signature; the other formats never
// reach stb_image.
void mirrorRightOriginTga(const uint8_t* header, std::size_t n, std::vector<uint8_t>& rgba,
                          int width, int height) {
  static const uint8_t kPng[4] = {0x89, 'P', 'N', 'G'};
  if (n < 18 || std::equal(kPng, kPng + 4, header)) return;
  if (!(header[17] & 0x10)) return;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(rgba.data()) + static_cast<std::size_t>(y) * width;
    std::reverse(row, row + width);
  }
}

bool decodeOther(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height,
                 PictureColor* color) {
  int w = 0, h = 0;
  if (!stbReadSize(file, w, h)) return false;
  if (static_cast<int64_t>(w) * h > kMaxPicturePixels) return false;
  uint8_t header[kBoundsHeaderBytes] = {};
  std::size_t n = std::fread(header, 1, sizeof header, file);
  std::rewind(file);
  if (!holdsItsPixels(file)) return false;
  if (!stbDecode(file, kMaxPicturePixels, rgba, width, height)) return false;
  mirrorRightOriginTga(header, n, rgba, width, height);
  if (color) pngColor(file, *color);
  return true;
}

// The start of a file read once, and windows further in read on demand (one at a time).
class HeadBytes {
 public:
  HeadBytes(FileReader& file, const uint8_t* head, std::size_t n)
      : file_(file), head_(head), headBytes_(n) {}

  const uint8_t* at(uint64_t offset, std::size_t n) {
    if (offset <= headBytes_ && n <= headBytes_ - offset) return head_ + offset;
    if (offset >= windowAt_ && offset - windowAt_ <= windowBytes_ &&
        n <= windowBytes_ - (offset - windowAt_))
      return window_.get() + (offset - windowAt_);
    std::size_t want = std::max(n, kWindowBytes);
    if (want > capacity_) {
      window_.reset(new uint8_t[want]);  // overwritten by the read: not cleared
      capacity_ = want;
    }
    int64_t got = file_.readAt(static_cast<int64_t>(offset), window_.get(), want);
    windowAt_ = offset;
    windowBytes_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return windowBytes_ >= n ? window_.get() : nullptr;
  }

 private:
  static constexpr std::size_t kWindowBytes = 4096;
  FileReader& file_;
  const uint8_t* head_;
  std::size_t headBytes_;
  std::unique_ptr<uint8_t[]> window_;
  std::size_t capacity_ = 0;
  uint64_t windowAt_ = 0;
  std::size_t windowBytes_ = 0;
};

bool gifSizeFromHead(const uint8_t* head, std::size_t n, int& width, int& height) {
  if (n < 13 || !looksLikeGif(head, n)) return false;
  int w = head[6] | (head[7] << 8), h = head[8] | (head[9] << 8);
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

// 1: probed (true or false in `ok`); 0: no signature this knows, probe through a stream.
int probeHead(FileReader& file, const uint8_t* head, std::size_t n, int64_t listedSize,
              int& width, int& height, int* orientation, bool& ok) {
  HeadBytes bytes(file, head, n);
  ByteSource source = [&bytes](uint64_t at, std::size_t count) { return bytes.at(at, count); };
  // A short first read is the whole file; else the listing knows its size.
  uint64_t size = n < kProbeHeadBytes ? n : std::max<uint64_t>(n, static_cast<uint64_t>(std::max<int64_t>(0, listedSize)));
  if (looksLikeJpeg(head, n)) {
    if (orientation)
      *orientation = orientationFromSource(source, std::min<uint64_t>(size, kOrientationReadBytes));
    ok = jpegReadSize(source, static_cast<uint64_t>(kMaxJpegFileBytes), width, height);
    return 1;
  }
  if (looksLikeGif(head, n)) {
    ok = gifSizeFromHead(head, n, width, height);
    return 1;
  }
  if (looksLikeBmp(head, n)) {
    ok = bmpReadSize(head, n, width, height);
    return 1;
  }
  if (looksLikePsd(head, n)) {
    ok = psdReadSize(head, n, width, height);
    return 1;
  }
  if (looksLikePng(head, n)) {
    ok = pngReadSize(head, n, width, height);
    if (ok && orientation) *orientation = pngOrientation(source, size);
    return 1;
  }
  return 0;
}

}  // namespace

bool probePictureFile(const std::string& path, int64_t listedSize, int& width, int& height,
                      int* orientation) {
  if (orientation) *orientation = 1;
  {
    FileReader file(path);
    if (!file.isOpen()) return false;
    uint8_t head[kProbeHeadBytes];  // overwritten by the read: not cleared
    int64_t n = file.readAt(0, head, sizeof head);
    if (n < 0) return false;
    bool ok = false;
    if (probeHead(file, head, static_cast<std::size_t>(n), listedSize, width, height, orientation, ok))
      return ok;
  }
  std::FILE* stream = openForRead(path);
  if (!stream) return false;
  bool ok = probePicture(stream, width, height, orientation);
  std::fclose(stream);
  return ok;
}

bool probePicture(std::FILE* file, int& width, int& height, int* orientation) {
  if (orientation) *orientation = 1;
  if (!file) return false;
  switch (routeOf(file)) {
    case Route::Jpeg: return probeJpeg(file, width, height, orientation);
    case Route::Gif: return gifReadSize(file, width, height);
    case Route::Bmp: return probeBmp(file, width, height);
    case Route::Psd: return probePsd(file, width, height);
    case Route::Webp: return probeWebp(file, width, height, orientation);
    case Route::Heif: return heifReadSize(file, width, height);
    case Route::Png: return probePng(file, width, height, orientation);
    default: return stbReadSize(file, width, height);
  }
}

bool decodePicture(std::FILE* file, std::vector<uint8_t>& rgba, int& width, int& height,
                   const DecodeRequest& request, int* denominator, PictureColor* color) {
  if (denominator) *denominator = 1;
  if (color) *color = PictureColor{};
  if (!file) return false;
  switch (routeOf(file)) {
    case Route::Jpeg: {
      DecodeRequest scaled = request;  // DCT scaling goes down to 1/8
      scaled.denominator = std::min(request.denominator, 8);
      bool ok = decodeJpeg(file, rgba, width, height, scaled, color);
      int d = scaled.denominator;
      if (ok && denominator) *denominator = (d == 2 || d == 4 || d == 8) ? d : 1;
      return ok;
    }
    case Route::Gif: return gifDecode(file, kMaxPicturePixels, rgba, width, height);
    case Route::Bmp: return bmpDecode(file, kMaxPicturePixels, rgba, width, height, request.cancel);
    case Route::Psd:
      return psdDecode(file, kMaxPicturePixels, rgba, width, height, request.cancel, color);
    case Route::Webp: return webpDecode(file, kMaxPicturePixels, rgba, width, height, color);
    case Route::Heif:
      return heifDecode(file, kMaxPicturePixels, rgba, width, height, color, request.denominator,
                        denominator);
    default: return decodeOther(file, rgba, width, height, color);
  }
}

}  // namespace vexo
