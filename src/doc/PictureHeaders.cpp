#include "doc/PictureHeaders.h"

#include <algorithm>
#include <cstring>

#include "doc/Orientation.h"
#include "util/Files.h"

namespace vexo {
namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Chunks walked before giving up: a file of thousands of chunks before its image data (or,
// for an animated WebP, before its EXIF chunk) costs a read per chunk.
constexpr int kMaxChunks = 65536;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The bit depths each PNG colour type allows.
bool validPngDepth(int colorType, int depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

}  // namespace

bool looksLikePng(const uint8_t* data, std::size_t n) {
  return n >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

bool pngReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  if (n < kPngHeaderBytes || !looksLikePng(data, n)) return false;
  const uint8_t* chunk = data + 8;
  if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
  const uint32_t w = be32(chunk + 8), h = be32(chunk + 12);
  const uint8_t* rest = chunk + 16;  // depth, colour type, compression, filter, interlace
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
  if (!validPngDepth(rest[1], rest[0]) || rest[2] != 0 || rest[3] != 0 || rest[4] > 1) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

int pngOrientation(const ByteSource& source, uint64_t size) {
  const uint8_t* start = source(0, 8);
  if (!start || !looksLikePng(start, 8)) return 1;
  uint64_t at = 8;
  for (int i = 0; i < kMaxChunks && at + 12 <= size; ++i) {
    const uint8_t* head = source(at, 8);
    if (!head) return 1;
    const uint64_t length = be32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return 1;
    if (length > size - at - 12) return 1;
    if (std::memcmp(head + 4, "eXIf", 4) == 0) return orientationFromExif(source, at + 8, length);
    at += 12 + length;
  }
  return 1;
}

int webpOrientation(const ByteSource& source, uint64_t size) {
  constexpr uint8_t kExifFlag = 0x08;
  const uint8_t* head = source(0, 21);
  if (!head || size < 21 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBPVP8X", 8) != 0 || !(head[20] & kExifFlag))
    return 1;
  // The chunks end where the RIFF header says, or at the end of the file when it is shorter.
  const uint64_t end = std::min<uint64_t>(size, uint64_t{le32(head + 4)} + 8);
  uint64_t at = 12;
  for (int i = 0; i < kMaxChunks && at + 8 <= end; ++i) {
    const uint8_t* chunk = source(at, 8);
    if (!chunk) return 1;
    const uint64_t length = le32(chunk + 4);
    if (length > end - at - 8) return 1;
    if (std::memcmp(chunk, "EXIF", 4) == 0) return orientationFromExif(source, at + 8, length);
    at += 8 + length + (length & 1);  // chunks are padded to an even size
  }
  return 1;
}

ByteSource streamSource(std::FILE* file, std::vector<uint8_t>& buffer) {
  return [file, &buffer](uint64_t offset, std::size_t n) -> const uint8_t* {
    if (offset > static_cast<uint64_t>(INT64_MAX) || !seekFile(file, static_cast<int64_t>(offset)))
      return nullptr;
    buffer.resize(n);
    return std::fread(buffer.data(), 1, n, file) == n ? buffer.data() : nullptr;
  };
}

}  // namespace vexo
