#pragma once
// The colour descriptions embedded in JPEG and PNG files: a JPEG's ICC profile (APP2
// "ICC_PROFILE" segments, in sequence), a PNG's iCCP profile and cICP code points. (WebP
// and HEIF descriptions come from their libraries, see WebpCodec.h and HeifCodec.h.)
// Every problem leaves the description empty: the picture is then taken as sRGB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "doc/PictureColor.h"

namespace vexo {

// The ICC profile of a JPEG file, gathered from its APP2 "ICC_PROFILE" segments as the
// decoder reads them (those before the first scan): the pieces in their sequence. A piece
// numbered outside its count, a count that changes, a piece given twice, a missing piece or
// more than kMaxIccProfileBytes in all leave no profile. Decoder thread only.
class JpegIccProfile {
 public:
  // Bytes of an APP2 segment's body read first: the tag, sequence number and count.
  static constexpr std::size_t kHeadBytes = 14;

  // An APP2 segment of `size` body bytes whose first min(size, kHeadBytes) are `head`:
  // where its other size - kHeadBytes bytes go, or null when they are not wanted (another
  // kind of segment, or a broken profile). Throws only std::bad_alloc.
  uint8_t* segment(const uint8_t* head, std::size_t size);
  // The profile, when every piece came; else `color` is left empty.
  void take(PictureColor& color);

 private:
  std::vector<std::vector<uint8_t>> parts_;  // by sequence number - 1
  std::size_t total_ = 0;
  bool broken_ = false;
};

// The cICP code points or else the iCCP profile of the PNG in the open file, from the chunks
// before its image data. The stream is rewound. Anything but a PNG leaves `color` empty.
void pngColor(std::FILE* file, PictureColor& color);

}  // namespace vexo
