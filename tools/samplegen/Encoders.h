#pragma once
// File encoders for the generated sample pictures. Each returns false when the file cannot
// be written.
#include <string>

#include "Canvas.h"

namespace vexo::tools {

// Baseline JPEG (4:2:0, alpha dropped); orientation 0 writes no EXIF block, 1..8 writes one
// in the given byte order.
bool writeJpegFile(const std::string& path, const Image& image, int quality, int orientation,
                   bool bigEndian);
bool writeBmpFile(const std::string& path, const Image& image);
bool writeTgaFile(const std::string& path, const Image& image);
// GIF89a with a fixed 6x7x6 colour palette (no transparency), uncompressed LZW codes.
bool writeGifFile(const std::string& path, const Image& image);

}  // namespace vexo::tools
