/*
 * Tests the EXIF helpers against the orientation reader from doc/Orientation.h. An orientation
 * segment spliced after the start-of-image marker must read back as each code 1 to 8 in both byte
 * orders and leave the rest of the file intact. Non-JPEG input must be refused, and stored pixels
 * must turn back upright.
 */
#include "ExifJpeg.h"

#include <gtest/gtest.h>

#include "doc/Orientation.h"

namespace vexo::tools {
namespace {

// Start of image, a comment segment, end of image: enough for the EXIF walk.
ByteBuffer tinyJpeg() { return {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xD9}; }

TEST(ExifJpeg, ReaderSeesEveryCodeInBothByteOrders) {
  for (int code = 1; code <= 8; ++code) {
    for (bool bigEndian : {false, true}) {
      const ByteBuffer file = spliceExifOrientation(tinyJpeg(), code, bigEndian);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(orientationFromBytes(file.data(), file.size()), code)
          << code << (bigEndian ? " MM" : " II");
    }
  }
}

TEST(ExifJpeg, SegmentGoesRightAfterSoiAndTheRestIsKept) {
  const ByteBuffer file = spliceExifOrientation(tinyJpeg(), 6, false);
  const ByteBuffer segment = exifOrientationSegment(6, false);
  ASSERT_EQ(file.size(), tinyJpeg().size() + segment.size());
  EXPECT_TRUE(std::equal(segment.begin(), segment.end(), file.begin() + 2));
  EXPECT_TRUE(std::equal(file.begin() + 2 + segment.size(), file.end(), tinyJpeg().begin() + 2));
  // Input that does not begin with the JPEG start-of-image marker yields an empty buffer instead
  // of a spliced file.
  EXPECT_TRUE(spliceExifOrientation({0x89, 'P', 'N', 'G'}, 6, false).empty());
}

TEST(ExifJpeg, StoredPixelsTurnBackUprightUnderTheirCode) {
  const int w = 3, h = 2;
  std::vector<uint8_t> upright;
  for (int i = 0; i < w * h; ++i) upright.insert(upright.end(), {uint8_t(i), uint8_t(10 * i), 0, 255});
  for (int code = 1; code <= 8; ++code) {
    int sw = 0, sh = 0;
    const std::vector<uint8_t> stored = storedForOrientation(upright, w, h, code, sw, sh);
    // Codes that swap axes store the 3 by 2 picture as 2 by 3, so sw becomes h = 2.
    EXPECT_EQ(sw, orientationSwapsAxes(code) ? h : w) << code;
    EXPECT_EQ(uprightPixels(stored, sw, sh, code), upright) << code;
  }
}

}  // namespace
}  // namespace vexo::tools
