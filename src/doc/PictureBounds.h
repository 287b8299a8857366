#pragma once
// Lower bounds on the size of picture files whose pixels are stored raw or run-length coded
// (BMP, TGA), computed from their headers.
//
// The decoders of these formats allocate the picture the header claims and then read what
// is there, one row or pixel at a time; a few bytes that claim a hundred million pixels
// would cost a second or a minute of work. A file smaller than the least its header needs
// is refused before decoding.
#include <cstddef>
#include <cstdint>

namespace vexo {

// Bytes of a file's start that minimumFileBytes looks at.
constexpr std::size_t kBoundsHeaderBytes = 64;

// The fewest bytes a complete file with this header can have; 0 when the header is not a
// BMP or TGA header that this knows (no bound: the decoder decides).
uint64_t minimumFileBytes(const uint8_t* header, std::size_t n);

}  // namespace vexo
