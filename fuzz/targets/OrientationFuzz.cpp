// EXIF orientation: the walk over bytes already read, and readOrientation over the same bytes
// as a file. Both must give the same code, always in 1..8.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "doc/Orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  const int fromBytes = orientationFromBytes(data, size);
  if (fromBytes < 1 || fromBytes > 8) fuzz::fail("orientation from bytes out of 1..8");
  const std::string path = fuzz::scratchFolder() + "/orientation.jpg";
  fuzz::writeWholeFile(path, data, size);
  const int fromFile = readOrientation(path);
  std::remove(path.c_str());
  if (size <= kOrientationReadBytes && fromFile != fromBytes)
    fuzz::fail("readOrientation differs from the walk over the same bytes");
  if (fromFile < 1 || fromFile > 8) fuzz::fail("readOrientation out of 1..8");
  return 0;
}
