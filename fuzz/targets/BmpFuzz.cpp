// The BMP decoder on its own: the header probe from the first bytes and the full decode of
// the same bytes as a file, once straight through and once with a cancel check that stops
// at its second question. A decoded picture must have the probed size and a buffer of
// exactly width x height x 4 bytes, within the pixel limit.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "doc/BmpDecoder.h"
#include "doc/PictureDecoder.h"

namespace {

using namespace vexo;

bool decodeFile(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                const std::function<bool()>& cancel) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) fuzz::fail("cannot open the scratch file");
  bool ok = false;
  try {
    ok = bmpDecode(file, kMaxPicturePixels, rgba, width, height, cancel);
  } catch (const std::bad_alloc&) {
    ok = false;  // memory exhaustion propagates; the loader counts it as a failed render
  }
  std::fclose(file);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int probeWidth = 0, probeHeight = 0;
  const bool probed = bmpReadSize(data, size, probeWidth, probeHeight);
  const std::string path = fuzz::scratchFolder() + "/picture.bmp";
  fuzz::writeWholeFile(path, data, size);
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (decodeFile(path, rgba, width, height, {})) {
    if (!probed || width != probeWidth || height != probeHeight) fuzz::fail("probe and decode differ");
    if (int64_t{width} * height > kMaxPicturePixels) fuzz::fail("above the pixel limit");
    if (rgba.size() != static_cast<size_t>(width) * height * 4) fuzz::fail("buffer size");
  }
  int questions = 0;
  std::vector<uint8_t> cancelled;
  decodeFile(path, cancelled, width, height, [&] { return ++questions >= 2; });
  std::remove(path.c_str());
  return 0;
}
