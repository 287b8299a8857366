#pragma once
// Bytes of a file by offset, for walks over a file's headers that must not read the whole
// file (the folder probe reads a few KiB of each of thousands of pictures).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vexo {

// A pointer to `n` bytes at `offset` of the file, valid until the next call; null when the
// file does not hold them (or they cannot be read).
using ByteSource = std::function<const uint8_t*(uint64_t offset, std::size_t n)>;

// The first n bytes of a buffer as a source.
inline ByteSource bufferSource(const uint8_t* data, std::size_t n) {
  return [data, n](uint64_t offset, std::size_t count) -> const uint8_t* {
    if (!data || offset > n || count > n - offset) return nullptr;
    return data + offset;
  };
}

}  // namespace vexo
