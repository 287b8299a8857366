#pragma once
// WebP, HEIC and AVIF sample files, through the same libraries the plugin decodes them with.
// Each returns false when the file cannot be encoded or written.
#include <string>

#include "Canvas.h"

namespace vexo::tools {

// Lossy WebP, alpha kept.
bool writeWebpFile(const std::string& path, const Image& image, int quality);

struct HeifSample {
  bool av1 = false;      // AVIF (AV1) instead of HEIC (HEVC)
  int orientation = 1;   // written as irot/imir; `image` holds the stored pixels
  int primaries = 0;     // H.273 colour primaries written as nclx (with the sRGB curve)
  bool alpha = false;
  int quality = 80;
  bool fastest = false;  // the encoder's fastest setting (large benchmark pictures)
};
bool writeHeifFile(const std::string& path, const Image& image, const HeifSample& sample);

}  // namespace vexo::tools
