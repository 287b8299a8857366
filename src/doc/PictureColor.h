#pragma once
// How a decoded picture's colour numbers are meant, as its file describes them. Decoders
// fill it in beside the pixels; ColorConversion turns such pixels into sRGB.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo {

// An ICC profile larger than this is ignored, in every format. Real profiles with large
// lookup tables (printer and proofing profiles) reach a few MiB; a JPEG holds at most 255
// pieces of 65519 bytes, a little less than this.
constexpr std::size_t kMaxIccProfileBytes = 16 * 1024 * 1024;

struct PictureColor {
  // An embedded ICC profile (JPEG APP2, PNG iCCP, WebP ICCP, HEIF colr "prof"/"rICC");
  // empty when the file has none. It wins over the code points below.
  std::vector<uint8_t> icc;
  // Coding-independent code points (ITU-T H.273) of HEIF colr "nclx" or PNG cICP: colour
  // primaries and transfer characteristics; 0 when the file gives none. (The matrix
  // coefficients are already used by the decoder to make RGB.)
  int primaries = 0;
  int transfer = 0;

  bool empty() const { return icc.empty() && primaries == 0 && transfer == 0; }
};

}  // namespace vexo
