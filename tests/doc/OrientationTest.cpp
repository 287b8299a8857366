/*
 * Tests readOrientation, which reads the EXIF orientation code from a JPEG file, and uprightPixels
 * and orientationSwapsAxes, which apply that code to pixels. Each test file is an encoded 8 x 8
 * gradient JPEG with test segments spliced in after its SOI marker. Every damaged, foreign,
 * missing or out-of-range input is expected to read as 1.
 */
#include <gtest/gtest.h>

#include "PictureFixtures.h"
#include "TempDir.h"
#include "doc/Orientation.h"

namespace vexo {
namespace {

using test::Bytes;

Bytes smallJpeg() { return test::encodeJpeg(test::gradientPicture(8, 8)); }

// Writes the bytes into a fresh TempDir and reads them back by path, because readOrientation takes
// a file name.
int orientationOf(const Bytes& bytes) {
  test::TempDir dir;
  return readOrientation(dir.write("p.jpg", bytes));
}

// The outer loop covers codes 1 to 8, and the inner loop writes each with a little-endian "II" and
// a big-endian "MM" TIFF header.
TEST(ReadOrientation, AllCodesInBothByteOrders) {
  for (int code = 1; code <= 8; ++code) {
    for (bool bigEndian : {false, true}) {
      Bytes file = test::spliceAfterSoi(smallJpeg(), {test::exifSegment(code, bigEndian)});
      EXPECT_EQ(orientationOf(file), code) << code << (bigEndian ? " MM" : " II");
    }
  }
}

TEST(ReadOrientation, OutOfRangeValuesAreOne) {
  for (int value : {0, 9, 255, 0xFFFF})
    EXPECT_EQ(orientationOf(test::spliceAfterSoi(smallJpeg(), {test::exifSegment(value, false)})), 1)
        << value;
}

TEST(ReadOrientation, SkipsXmpAndOtherSegmentsBeforeExif) {
  Bytes file = test::spliceAfterSoi(
      smallJpeg(), {test::fillerSegment(0xE0, 14), test::xmpSegment(), test::exifSegment(6, true)});
  EXPECT_EQ(orientationOf(file), 6);
}

// Three 65000-byte fillers put the EXIF segment near 195,000 bytes, past the 131,072-byte window.
// Two fillers put it near 130,000 bytes, inside it.
TEST(ReadOrientation, ExifBeyondTheFirst128KiBIsNotFound) {
  std::vector<Bytes> segments(3, test::fillerSegment(0xE2, 65000));
  segments.push_back(test::exifSegment(6, false));
  EXPECT_EQ(orientationOf(test::spliceAfterSoi(smallJpeg(), segments)), 1);
  segments.erase(segments.begin());  // about 127 KiB before it: found
  EXPECT_EQ(orientationOf(test::spliceAfterSoi(smallJpeg(), segments)), 6);
}

// Offsets count from the file start: 2 skips SOI, 2+2 and 2+3 are the segment length, 2+10 is the
// TIFF byte order, 2+14 the first IFD offset, and 2+18 the IFD's entry count.
TEST(ReadOrientation, DamagedOrForeignDataIsOne) {
  Bytes exif = test::exifSegment(6, false);
  Bytes jpeg = test::spliceAfterSoi(smallJpeg(), {exif});
  struct Case { const char* what; Bytes bytes; };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"png", test::encodePng(test::gradientPicture(4, 4))});
  cases.push_back({"just SOI", {0xFF, 0xD8, 0xFF}});
  // Every prefix of the file up to the end of the EXIF segment, including the empty one.
  for (std::size_t cut = 0; cut < 2 + exif.size(); ++cut)
    cases.push_back({"cut inside EXIF", Bytes(jpeg.begin(), jpeg.begin() + cut)});
  Bytes badOrder = jpeg;
  badOrder[2 + 10] = 'X';  // "XI" is no byte order
  cases.push_back({"byte order", badOrder});
  Bytes farIfd = jpeg;
  farIfd[2 + 14] = 0xF0;  // IFD offset far beyond the block
  cases.push_back({"IFD offset", farIfd});
  Bytes noEntries = jpeg;
  noEntries[2 + 18] = 0;  // entry count 0
  noEntries[2 + 19] = 0;
  cases.push_back({"no entries", noEntries});
  Bytes oneEntry = jpeg;
  oneEntry[2 + 18] = 1;  // the orientation entry (second) is not looked at
  cases.push_back({"count 1", oneEntry});
  Bytes shortLen = jpeg;
  shortLen[2 + 3] = 1;  // segment length 1
  shortLen[2 + 2] = 0;
  cases.push_back({"length 1", shortLen});
  for (const Case& c : cases) EXPECT_EQ(orientationOf(c.bytes), 1) << c.what;
  // Paths that cannot be opened also read as 1.
  EXPECT_EQ(readOrientation("/no/such/file.jpg"), 1);
  EXPECT_EQ(readOrientation(""), 1);
}

// Each 12-byte entry carries its tag little-endian in bytes 0 and 1 and its value in byte 8. Only
// the entry at position carries tag 0x0112, so the others are skipped. The length field counts
// itself, the six-byte "Exif" header and the TIFF block: 2 + 6 + 7210.
TEST(ReadOrientation, StopsAfter512Entries) {
  // An IFD of 600 entries whose orientation entry is the 513th: not examined.
  auto build = [](int position) {
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    tiff.push_back(600 & 0xFF);
    tiff.push_back(600 >> 8);
    for (int i = 0; i < 600; ++i) {
      Bytes entry(12, 0);
      entry[0] = (i == position) ? 0x12 : 0x0F;
      entry[1] = (i == position) ? 0x01 : 0x01;
      entry[8] = 8;  // value 8
      tiff.insert(tiff.end(), entry.begin(), entry.end());
    }
    Bytes segment = {0xFF, 0xE1, static_cast<uint8_t>((tiff.size() + 8) >> 8),
                     static_cast<uint8_t>(tiff.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return test::spliceAfterSoi(test::encodeJpeg(test::gradientPicture(8, 8)), {segment});
  };
  // Position 511 is the 512th entry and is read. Position 512 lies past the limit, so the default
  // 1 is returned.
  EXPECT_EQ(orientationOf(build(511)), 8);
  EXPECT_EQ(orientationOf(build(512)), 1);
}

// The stored 3 x 2 picture  a b c / d e f  under each code, upright.
TEST(UprightPixels, AllCodes) {
  // Each pixel takes 4 bytes with its letter in the first byte, so reading every fourth byte of
  // the output spells the upright layout.
  const std::vector<uint8_t> stored = {'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0,
                                       'd', 0, 0, 0, 'e', 0, 0, 0, 'f', 0, 0, 0};
  // width is the upright width. Codes 5 to 8 transpose the picture to 2 x 3, which is exactly when
  // orientationSwapsAxes must be true. Codes 0 and 9 leave the pixels as stored.
  struct Case { int code; int width; const char* upright; };
  const Case cases[] = {
      {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
      {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
      {0, 3, "abcdef"}, {9, 3, "abcdef"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = uprightPixels(stored, 3, 2, c.code);
    std::string letters;
    for (std::size_t i = 0; i < out.size(); i += 4) letters += static_cast<char>(out[i]);
    EXPECT_EQ(letters, c.upright) << "code " << c.code;
    EXPECT_EQ(orientationSwapsAxes(c.code), c.width == 2);
  }
}

}  // namespace
}  // namespace vexo
