#pragma once
// The colour descriptions embedded in JPEG and PNG files: a JPEG's ICC profile (APP2
// "ICC_PROFILE" segments, in sequence), a PNG's iCCP profile and cICP code points. (WebP
// and HEIF descriptions come from their libraries, see WebpCodec.h and HeifCodec.h.)
// Every problem leaves the description empty: the picture is then taken as sRGB.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "doc/PictureColor.h"

namespace vexo {

// An ICC profile larger than this is ignored.
constexpr std::size_t kMaxIccProfileBytes = 4 * 1024 * 1024;

// The ICC profile of the JPEG file in `data`, from the segments before its first scan.
void jpegColor(const uint8_t* data, std::size_t n, PictureColor& color);

// The cICP code points or else the iCCP profile of the PNG in the open file, from the chunks
// before its image data. The stream is rewound. Anything but a PNG leaves `color` empty.
void pngColor(std::FILE* file, PictureColor& color);

}  // namespace vexo
