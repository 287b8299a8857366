#include "doc/StbImage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vexo {
namespace {

// Allocations for stb_image carry their size in a header, so a growing reallocation can
// zero the new tail as well: no byte stb_image hands out is ever uninitialised.
constexpr std::size_t kHeader = 16;  // keeps malloc's alignment for the caller

void* zeroedMalloc(std::size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* base = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
  if (!base) return nullptr;
  std::memcpy(base, &size, sizeof size);
  return base + kHeader;
}

void zeroedFree(void* p) {
  if (p) std::free(static_cast<unsigned char*>(p) - kHeader);
}

void* zeroedRealloc(void* p, std::size_t size) {
  if (!p) return zeroedMalloc(size);
  if (size > SIZE_MAX - kHeader) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(p) - kHeader;
  std::size_t old;
  std::memcpy(&old, base, sizeof old);
  auto* grown = static_cast<unsigned char*>(std::realloc(base, size + kHeader));
  if (!grown) return nullptr;
  if (size > old) std::memset(grown + kHeader + old, 0, size - old);
  std::memcpy(grown, &size, sizeof size);
  return grown + kHeader;
}

}  // namespace
}  // namespace vexo

#define STBI_MALLOC(size) ::vexo::zeroedMalloc(size)
#define STBI_REALLOC(p, size) ::vexo::zeroedRealloc(p, size)
#define STBI_FREE(p) ::vexo::zeroedFree(p)
// Reachable from malformed files in the packaged version: never abort the host for them.
#define STBI_ASSERT(x) ((void)0)
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vexo {

bool stbReadSize(std::FILE* file, int& width, int& height) {
  if (!file) return false;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_file(file, &w, &h, &channels)) return false;
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

bool stbReadSize(const uint8_t* data, std::size_t n, int& width, int& height) {
  if (!data || n == 0 || n > static_cast<std::size_t>(INT_MAX)) return false;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(n), &w, &h, &channels)) return false;
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

bool stbDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height) {
  if (!file) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
  if (!pixels) return false;
  bool ok = w > 0 && h > 0 && static_cast<int64_t>(w) * h <= maxPixels;
  if (ok) {
    try {
      rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    } catch (...) {
      stbi_image_free(pixels);
      throw;
    }
    width = w;
    height = h;
  }
  stbi_image_free(pixels);
  return ok;
}

}  // namespace vexo

namespace vexo {

bool stbInflate(const uint8_t* data, std::size_t n, std::size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  if (!data || n == 0 || n > INT_MAX || limit > INT_MAX) return false;
  // stb_image inflates into a buffer of fixed size and fails when the data needs more: start
  // near what the data is likely to need and grow (a few retries, not a buffer of the limit
  // for every small profile).
  std::size_t room = std::min(limit, std::max<std::size_t>(65536, n * 4));
  for (;;) {
    out.resize(room);
    int size = stbi_zlib_decode_buffer(reinterpret_cast<char*>(out.data()), static_cast<int>(room),
                                       reinterpret_cast<const char*>(data), static_cast<int>(n));
    if (size >= 0) {
      out.resize(static_cast<std::size_t>(size));
      return true;
    }
    if (room == limit) break;
    room = std::min(limit, room * 4);
  }
  out = std::vector<uint8_t>();
  return false;
}

}  // namespace vexo
