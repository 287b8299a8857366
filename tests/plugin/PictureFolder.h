#pragma once
// Small PNG pictures made by a test, one flat colour each, for shows of real folders. Each
// file is written under a name the folder listing skips and then renamed, so a folder watch
// never sees half a picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stb_image_write.h"

namespace vexo::test {

inline bool writePicture(const std::string& path, int width, int height, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(seed * 53);
    pixels[i + 1] = static_cast<uint8_t>(seed * 97 + 40);
    pixels[i + 2] = static_cast<uint8_t>(200 - seed * 31);
    pixels[i + 3] = 255;
  }
  const std::string partial = path + ".partial";
  if (!stbi_write_png(partial.c_str(), width, height, 4, pixels.data(), width * 4)) return false;
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

// Writes folder/name for every name (64 x 48 pixels); false when one could not be written.
inline bool writePictures(const std::string& folder, const std::vector<std::string>& names) {
  uint32_t seed = 1;
  for (const std::string& name : names) {
    if (!writePicture(folder + "/" + name, 64, 48, seed++)) return false;
  }
  return true;
}

}  // namespace vexo::test
