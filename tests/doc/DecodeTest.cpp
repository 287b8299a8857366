#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "PictureFixtures.h"
#include "TempDir.h"
#include "doc/PictureDecoder.h"

namespace vexo {
namespace {

using test::Bytes;
using test::Rgba;

struct Decoded {
  bool probed = false;
  int probeWidth = 0, probeHeight = 0;
  bool decoded = false;
  Rgba image;
};

Decoded decodeFile(const std::string& path) {
  Decoded d;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    d.probed = probePicture(f, d.probeWidth, d.probeHeight);
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    d.decoded = decodePicture(f, d.image.pixels, d.image.width, d.image.height);
    std::fclose(f);
  }
  if (d.decoded) {
    EXPECT_EQ(d.image.pixels.size(), static_cast<std::size_t>(d.image.width) * d.image.height * 4);
  }
  return d;
}

// One folder for the whole run: thousands of damaged variants are written in turn.
const test::TempDir& scratch() {
  static const test::TempDir dir;
  return dir;
}

Decoded decodeBytes(const Bytes& bytes, const std::string& name = "picture") {
  return decodeFile(scratch().write(name, bytes));
}

int maxDifference(const Rgba& a, const Rgba& b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  return worst;
}

double meanDifference(const Rgba& a, const Rgba& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

// A 9 x 7 picture with a few alpha levels (for the formats that keep alpha).
Rgba translucentPicture() {
  Rgba image = test::gradientPicture(9, 7);
  image.at(0, 0)[3] = 0;
  image.at(1, 0)[3] = 128;
  image.at(2, 0)[3] = 1;
  return image;
}

Rgba opaque(Rgba image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

Rgba smoothPicture(int width, int height) {
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, static_cast<uint8_t>(60 + x * 2), static_cast<uint8_t>(200 - y * 2), 128);
  return image;
}

// cutMayDecode: how many bytes may be cut off the end while the file still decodes
// (PNG: its end chunk); -1 when the format's decoder gives a partial picture for a cut file.
struct FormatCase {
  const char* name;
  std::function<Bytes()> file;
  Rgba expected;
  int tolerance;
  int cutMayDecode;
};

std::vector<FormatCase> formatCases() {
  Rgba translucent = translucentPicture();
  Rgba gifExpected = translucent;
  for (std::size_t i = 0; i < gifExpected.pixels.size(); i += 4) {  // GIF alpha is all or none
    uint8_t& a = gifExpected.pixels[i + 3];
    if (a == 0) gifExpected.pixels[i] = gifExpected.pixels[i + 1] = gifExpected.pixels[i + 2] = 0;
    a = a == 0 ? 0 : 255;
  }
  Rgba gifSource = gifExpected;
  Rgba smooth = smoothPicture(40, 24);
  return {
      {"png", [=] { return test::encodePng(translucent); }, translucent, 0, 12},
      {"tga", [=] { return test::encodeTga(translucent, false); }, translucent, 0, 0},
      {"tga-rle", [=] { return test::encodeTga(translucent, true); }, translucent, 0, -1},
      {"bmp", [=] { return test::encodeBmp(translucent); }, opaque(translucent), 0, 0},
      // All pixels are in without the end code's two bytes, the block end and the trailer.
      {"gif", [=] { return test::encodeGif(gifSource); }, gifExpected, 0, 4},
      {"psd", [=] { return test::encodePsd(opaque(translucent)); }, opaque(translucent), 0, 0},
      {"jpeg", [=] { return test::encodeJpeg(smooth, 95); }, smooth, 8, 2},  // all but EOI
  };
}

TEST(DecodePicture, EveryFormatRoundTrips) {
  for (const FormatCase& c : formatCases()) {
    Decoded d = decodeBytes(c.file());
    ASSERT_TRUE(d.probed) << c.name;
    ASSERT_TRUE(d.decoded) << c.name;
    EXPECT_EQ(d.probeWidth, c.expected.width) << c.name;
    EXPECT_EQ(d.probeHeight, c.expected.height) << c.name;
    EXPECT_LE(maxDifference(d.image, c.expected), c.tolerance) << c.name;
  }
}

TEST(DecodePicture, RoutesByContentNotByName) {
  Rgba picture = translucentPicture();
  for (const char* name : {"a.jpg", "a.png", "a.gif", "noextension"}) {
    Decoded d = decodeBytes(test::encodePng(picture), name);
    EXPECT_TRUE(d.decoded) << name;
    EXPECT_EQ(maxDifference(d.image, picture), 0) << name;
  }
}

TEST(DecodePicture, ForeignContentFailsWhateverItsName) {
  struct Case { const char* what; Bytes bytes; };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"Radiance HDR", test::radianceHdr()},
      {"HDR header alone", Bytes{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}},
      {"PNM", test::pnmPicture()},
      {"Softimage PIC", test::softimagePic()},
      {"SOI without marker", {0xFF, 0xD8, 0x00, 0x01, 0x02}},
      {"SOI then nothing", {0xFF, 0xD8, 0xFF}},
  };
  for (const Case& c : cases) {
    for (const char* name : {"x.jpg", "x.png", "x.hdr"}) {
      Decoded d = decodeBytes(c.bytes, name);
      EXPECT_FALSE(d.probed) << c.what << " as " << name;
      EXPECT_FALSE(d.decoded) << c.what << " as " << name;
    }
  }
}

Bytes patched(Bytes bytes, std::size_t at, const Bytes& replacement) {
  std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

TEST(DecodePicture, LyingHeadersFailBeforeAllocating) {
  struct Case { const char* what; Bytes bytes; int width; int height; };
  // A 71-byte PNG whose data chunk claims 2 GB: its decoder would allocate that much.
  Bytes hugeChunk = test::lyingPng(32, 32);
  hugeChunk[33] = 0x7A;  // the IDAT chunk's length field
  EXPECT_FALSE(decodeBytes(hugeChunk).decoded);
  // stb_image itself refuses PNG headers of more than 1 GiB of pixels.
  Decoded png = decodeBytes(test::lyingPng(20000, 20000));
  EXPECT_FALSE(png.probed);
  EXPECT_FALSE(png.decoded);
  const Case cases[] = {
      {"PNG 20000 x 10000", test::lyingPng(20000, 10000), 20000, 10000},
      {"PNG 10000 x 10000", test::lyingPng(10000, 10000), 10000, 10000},
      {"BMP 20000 x 20000", test::lyingBmp(20000, 20000), 20000, 20000},
      {"JPEG 20000 x 20000", test::lyingJpeg(20000, 20000), 20000, 20000},
      {"JPEG 12000 x 12000", test::lyingJpeg(12000, 12000), 12000, 12000},
      {"JPEG 2000 x 2000", test::lyingJpeg(2000, 2000), 2000, 2000},
      // Within the pixel limit, but far more pixels than the bytes can hold: raw formats
      // would otherwise spend seconds reading past the end of the file.
      {"BMP 9 x 16000000", test::lyingBmp(9, 16000000), 9, 16000000},
      {"TGA 65535 x 2000", patched(test::encodeTga(translucentPicture(), false), 12,
                                   {0xFF, 0xFF, 0xD0, 0x07}), 65535, 2000},
      {"TGA-RLE 65535 x 2000", patched(test::encodeTga(translucentPicture(), true), 12,
                                       {0xFF, 0xFF, 0xD0, 0x07}), 65535, 2000},
      {"GIF 20000 x 20000", patched(test::encodeGif(translucentPicture()), 6,
                                    {0x20, 0x4E, 0x20, 0x4E}), 20000, 20000},
      {"PSD 9 x 16000000", patched(test::encodePsd(translucentPicture()), 14,
                                   {0x00, 0xF4, 0x24, 0x00}), 9, 16000000},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_TRUE(d.probed) << c.what;  // the header itself is readable
    EXPECT_EQ(d.probeWidth, c.width) << c.what;
    EXPECT_EQ(d.probeHeight, c.height) << c.what;
    EXPECT_FALSE(d.decoded) << c.what;
  }
}

TEST(DecodePicture, JpegHeaderBeyondTheFirstProbeBlockIsFound) {
  Rgba smooth = smoothPicture(32, 16);
  std::vector<Bytes> segments(5, test::fillerSegment(0xE2, 65000));  // ~317 KiB before SOF
  Decoded d = decodeBytes(test::spliceAfterSoi(test::encodeJpeg(smooth), segments));
  EXPECT_TRUE(d.probed);
  EXPECT_EQ(d.probeWidth, 32);
  EXPECT_TRUE(d.decoded);
}

TEST(DecodePicture, TruncatedFilesNeverCrash) {
  for (const FormatCase& c : formatCases()) {
    Bytes whole = c.file();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      Decoded d = decodeBytes(Bytes(whole.begin(), whole.begin() + cut));
      bool mayDecode = c.cutMayDecode < 0 ? cut >= 12
                                          : cut + c.cutMayDecode >= whole.size();
      if (!mayDecode) {
        EXPECT_FALSE(d.decoded) << c.name << " cut at " << cut;
      }
      if (d.decoded) {
        EXPECT_EQ(d.image.width, c.expected.width) << c.name << " cut at " << cut;
      }
    }
  }
}

Bytes inserted(Bytes bytes, std::size_t at, std::size_t count) {
  bytes.insert(bytes.begin() + static_cast<long>(at), count, 0x3C);
  return bytes;
}

// Stray bytes before a marker: libjpeg warns and decodes the whole picture, so the file
// shows; the same kind of file cut short is still refused.
TEST(DecodePicture, StrayBytesBeforeAJpegMarker) {
  Rgba smooth = smoothPicture(40, 24);
  Bytes jpeg = test::encodeJpeg(smooth, 95);
  Decoded clean = decodeBytes(jpeg);
  ASSERT_TRUE(clean.decoded);
  std::size_t afterFrame = 0;  // the end of the frame header (SOF0) segment
  for (std::size_t p = 2; p + 4 <= jpeg.size(); p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3])) {
    if (jpeg[p + 1] != 0xC0) continue;
    afterFrame = p + 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3]);
    break;
  }
  ASSERT_GT(afterFrame, 0u);
  struct Case { const char* what; Bytes bytes; bool decodes; };
  const Bytes beforeEnd = inserted(jpeg, jpeg.size() - 2, 16);
  const Bytes afterHeader = inserted(jpeg, afterFrame, 5);
  const Case cases[] = {
      {"before the end marker", beforeEnd, true},
      {"after the frame header", afterHeader, true},
      {"after the frame header, cut in the scan",
       Bytes(afterHeader.begin(), afterHeader.end() - 40), false},
      {"before the end marker, end marker cut", Bytes(beforeEnd.begin(), beforeEnd.end() - 2),
       false},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_TRUE(d.probed) << c.what;
    EXPECT_EQ(d.decoded, c.decodes) << c.what;
    if (d.decoded) {
      EXPECT_EQ(maxDifference(d.image, clean.image), 0) << c.what;
    }
  }
}

TEST(DecodePicture, FlippedBytesNeverCrash) {
  for (const FormatCase& c : formatCases()) {
    Bytes whole = c.file();
    for (std::size_t at = 0; at < whole.size(); ++at) {
      for (uint8_t mask : {0xFF, 0x80, 0x01}) {
        Bytes damaged = whole;
        damaged[at] ^= mask;
        Decoded d = decodeBytes(damaged);
        if (d.decoded) {
          EXPECT_LE(int64_t{d.image.width} * d.image.height, kMaxPicturePixels) << c.name;
        }
      }
    }
  }
}

TEST(DecodePicture, UnreadableFileFails) {
  test::TempDir dir;
  std::string path = dir.write("locked.png", test::encodePng(translucentPicture()));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  Decoded d = decodeFile(path);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {  // running as root: reading works
    std::fclose(f);
    GTEST_SKIP() << "permissions are not enforced for this user";
  }
  EXPECT_FALSE(d.probed);
  EXPECT_FALSE(d.decoded);
  EXPECT_FALSE(probePicture(nullptr, d.probeWidth, d.probeHeight));
}

// Real-world files: PngSuite (every colour type and bit depth, interlacing, transparency),
// invalid PNGs, JPEGs of every chroma subsampling, progressive, CMYK and truncated ones, GIFs.
const char* const kCorpusFolders[] = {
    "/usr/share/go-1.19/src/image/testdata",
    "/usr/share/go-1.19/src/image/png/testdata",
    "/usr/share/go-1.19/src/image/png/testdata/pngsuite",
};

bool isCorpusPicture(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  return ext == ".png" || ext == ".jpeg" || ext == ".jpg" || ext == ".gif";
}

TEST(DecodePicture, RealWorldCorpus) {
  int decoded = 0;
  for (const char* folder : kCorpusFolders) {
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not installed";
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      if (!item.is_regular_file() || !isCorpusPicture(item.path())) continue;
      std::string name = item.path().filename().string();
      Decoded d = decodeFile(item.path().string());
      if (name.rfind("invalid", 0) == 0) continue;  // must only not crash
      EXPECT_TRUE(d.probed) << name;
      EXPECT_TRUE(d.decoded) << name;
      EXPECT_EQ(d.probeWidth, d.image.width) << name;
      EXPECT_EQ(d.probeHeight, d.image.height) << name;
      decoded += d.decoded ? 1 : 0;
    }
  }
  EXPECT_GT(decoded, 60);
}

// The same picture as JPEG (4:4:4 to 4:1:0, baseline and progressive, RGB and CMYK) and as
// PNG: the JPEG path and its colour conversions must agree with the lossless decode.
TEST(DecodePicture, CorpusJpegsMatchTheirPng) {
  const std::string dir = "/usr/share/go-1.19/src/image/testdata/";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP();
  struct Case { const char* jpeg; const char* png; double meanTolerance; };
  const Case cases[] = {
      {"video-001.jpeg", "video-001.png", 3.0},
      {"video-001.progressive.jpeg", "video-001.png", 3.0},
      {"video-001.q50.420.jpeg", "video-001.png", 6.0},
      {"video-001.q50.444.progressive.jpeg", "video-001.png", 6.0},
      {"video-001.q50.410.jpeg", "video-001.png", 8.0},
      {"video-001.cmyk.jpeg", "video-001.cmyk.png", 3.0},
      {"video-001.rgb.jpeg", "video-001.rgb.png", 4.0},
      {"video-005.gray.jpeg", "video-005.gray.png", 3.0},
      {"video-001.progressive.truncated.jpeg", "video-001.progressive.truncated.png", 3.0},
  };
  for (const Case& c : cases) {
    Decoded jpeg = decodeFile(dir + c.jpeg);
    Decoded png = decodeFile(dir + c.png);
    ASSERT_TRUE(jpeg.decoded && png.decoded) << c.jpeg;
    EXPECT_LE(meanDifference(jpeg.image, png.image), c.meanTolerance) << c.jpeg;
  }
}

TEST(DecodePicture, GifInterlacedEqualsProgressiveRows) {
  const std::string dir = "/usr/share/go-1.19/src/image/testdata/";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP();
  Decoded plain = decodeFile(dir + "video-001.gif");
  Decoded interlaced = decodeFile(dir + "video-001.interlaced.gif");
  ASSERT_TRUE(plain.decoded && interlaced.decoded);
  EXPECT_EQ(maxDifference(plain.image, interlaced.image), 0);
}

// The first frame sits on a larger canvas: the rest of the canvas is transparent.
TEST(DecodePicture, GifFrameOnALargerCanvas) {
  Rgba picture = opaque(translucentPicture());
  Bytes gif = patched(test::encodeGif(picture), 6, {20, 0, 10, 0});  // canvas 20 x 10
  Decoded d = decodeBytes(gif);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.image.width, 20);
  EXPECT_EQ(d.image.height, 10);
  EXPECT_EQ(Bytes(d.image.at(3, 2), d.image.at(3, 2) + 4), Bytes(picture.at(3, 2), picture.at(3, 2) + 4));
  EXPECT_EQ(Bytes(d.image.at(15, 8), d.image.at(15, 8) + 4), (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vexo
