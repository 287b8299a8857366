#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>

#include "PictureFixtures.h"
#include "TempDir.h"
#include "doc/PictureBounds.h"
#include "doc/PictureDecoder.h"
#include "util/Files.h"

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
  int orientation = 0;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    d.probed = probePicture(f, d.probeWidth, d.probeHeight, &orientation);
    std::fclose(f);
  }
  // The folder probe's few reads give the same answer as the stream probe.
  std::error_code ec;
  int64_t size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  int w = 0, h = 0, o = 0;
  EXPECT_EQ(probePictureFile(path, ec ? 0 : size, w, h, &o), d.probed) << path;
  if (d.probed) {
    EXPECT_EQ(w, d.probeWidth) << path;
    EXPECT_EQ(h, d.probeHeight) << path;
    EXPECT_EQ(o, orientation) << path;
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

// A GIF of its header's screen with one frame of 2 x 2 indices 0 to 3 at (0, 0) and no
// colour table at all; with `transparent` >= 0, a graphic control extension naming it.
Bytes gifWithoutColourTables(int transparent, uint16_t screenWidth = 2,
                             uint16_t screenHeight = 2) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a',
               static_cast<uint8_t>(screenWidth), static_cast<uint8_t>(screenWidth >> 8),
               static_cast<uint8_t>(screenHeight), static_cast<uint8_t>(screenHeight >> 8),
               0, 0, 0};
  if (transparent >= 0)
    gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
  // 3-bit codes: clear before each index keeps the width, then the end code.
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 4, 0x04, 0x43, 0x71, 0x05, 0, 0x3B});
  return gif;
}

// A picture of `colours` colours (at most 16 distinct) with runs and single pixels, for the
// palette depths and the run-length coders.
Rgba palettePicture(int width, int height, int colours) {
  static const uint32_t kColours[16] = {
      0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFF00FFFF,
      0xFFFF00FF, 0xFF123456, 0xFF654321, 0xFF0A0B0C, 0xFFC0B0A0, 0xFF7F7F00, 0xFF007F7F,
      0xFF7F007F, 0xFF3C3C3C};
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int i = x < width / 2 ? (x / 3 + y) % colours : (x * 7 + y * 3) % colours;
      uint32_t c = kColours[i];
      image.set(x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
  return image;
}

// cutMayDecode: how many bytes may be cut off the end while the file still decodes (PNG: its
// end chunk): a file that ends before its pixels do is refused in every format.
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
  Rgba nine = palettePicture(13, 5, 9);
  test::BmpLayout rle8;
  rle8.bpp = 8;
  rle8.compression = 1;
  return {
      {"png", [=] { return test::encodePng(translucent); }, translucent, 0, 12},
      {"tga", [=] { return test::encodeTga(translucent, false); }, translucent, 0, 0},
      {"tga-rle", [=] { return test::encodeTga(translucent, true); }, translucent, 0, 0},
      {"bmp", [=] { return test::encodeBmp(translucent); }, opaque(translucent), 0, 0},
      // All pixels are in without the end-of-picture code after the last row's end.
      {"bmp-rle8", [=] { return test::encodeBmpLayout(nine, rle8); }, nine, 0, 2},
      // All pixels are in without the end code's two bytes, the block end and the trailer.
      {"gif", [=] { return test::encodeGif(gifSource); }, gifExpected, 0, 4},
      {"psd", [=] { return test::encodePsd(opaque(translucent)); }, opaque(translucent), 0, 0},
      {"psd-packbits", [=] { return test::encodePsd(smooth, true); }, smooth, 0, 0},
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
  const Case cases[] = {
      {"PNG 20000 x 20000", test::lyingPng(20000, 20000), 20000, 20000},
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
      {"PSD 30000 x 5000", patched(test::encodePsd(translucentPicture()), 14,
                                   {0x00, 0x00, 0x13, 0x88, 0x00, 0x00, 0x75, 0x30}), 30000, 5000},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_TRUE(d.probed) << c.what;  // the header itself is readable
    EXPECT_EQ(d.probeWidth, c.width) << c.what;
    EXPECT_EQ(d.probeHeight, c.height) << c.what;
    EXPECT_FALSE(d.decoded) << c.what;
  }
}

// Bytes no compressor shrinks, so that a chunk of them takes its full size in the file.
Bytes noise(std::size_t n, uint32_t seed) {
  Bytes bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// The header chunk alone gives the size, however much lies between it and the image data
// (a palette picture's profile and text chunks come before its palette), and a header the
// PNG rules do not allow gives none.
TEST(DecodePicture, PngSizeComesFromItsHeaderChunk) {
  const Rgba picture = translucentPicture();
  auto named = [](const char* keyword, Bytes body) {
    body.insert(body.begin(), keyword, keyword + std::strlen(keyword) + 1);
    return body;
  };
  struct Sized { const char* what; std::vector<Bytes> chunks; };
  const Sized sized[] = {
      {"iCCP of 6 KiB", {test::pngChunk("iCCP", named("ICC", noise(6000, 1)))}},
      {"zTXt of 6 KiB", {test::pngChunk("zTXt", named("Comment", noise(6000, 2)))}},
      {"iTXt and tEXt", {test::pngChunk("iTXt", named("XML:com.adobe.xmp", noise(3000, 3))),
                         test::pngChunk("tEXt", named("Title", Bytes(3000, 'a')))}},
      {"nothing", {}},
  };
  for (const Sized& c : sized) {
    Decoded d = decodeBytes(test::palettePng(picture, c.chunks), "p.png");
    EXPECT_TRUE(d.probed) << c.what;
    EXPECT_EQ(d.probeWidth, 9) << c.what;
    EXPECT_EQ(d.probeHeight, 7) << c.what;
    EXPECT_TRUE(d.decoded) << c.what;
    EXPECT_EQ(maxDifference(d.image, picture), 0) << c.what;
  }
  // Bytes 16 to 28: width, height, bit depth, colour type, compression, filter, interlace.
  struct Refused { const char* what; std::size_t at; Bytes bytes; };
  const Refused refused[] = {
      {"width 0", 16, {0, 0, 0, 0}},
      {"height 2^31", 20, {0x80, 0, 0, 0}},
      {"16-bit palette", 24, {16, 3}},
      {"4-bit RGB", 24, {4, 2}},
      {"2-bit grey with alpha", 24, {2, 4}},
      {"colour type 5", 24, {8, 5}},
      {"bit depth 3", 24, {3, 0}},
      {"compression 1", 26, {1}},
      {"filter method 1", 27, {1}},
      {"interlace method 2", 28, {2}},
      {"header of 12 bytes", 11, {12}},
      {"palette chunk first", 12, {'P', 'L', 'T', 'E'}},
  };
  for (const Refused& c : refused) {
    Decoded d = decodeBytes(patched(test::lyingPng(4, 4), c.at, c.bytes), "p.png");
    EXPECT_FALSE(d.probed) << c.what;
  }
}

// A PNG's eXIf chunk gives the orientation when it comes before the image data, as viewers
// read it: in either byte order, with or without the "Exif" tag some writers put first,
// also beyond the folder probe's first read.
TEST(DecodePicture, PngOrientationComesFromItsExifChunk) {
  const Bytes png = test::encodePng(smoothPicture(32, 16));
  auto tagged = [](Bytes tiff) {
    const uint8_t tag[] = {'E', 'x', 'i', 'f', 0, 0};
    tiff.insert(tiff.begin(), std::begin(tag), std::end(tag));
    return tiff;
  };
  const Bytes text = test::pngChunk("tEXt", Bytes(6000, 'a'));
  struct Case { std::string what; Bytes file; int orientation; };
  std::vector<Case> cases;
  for (int code = 1; code <= 8; ++code)
    for (bool bigEndian : {false, true})
      cases.push_back({"code " + std::to_string(code) + (bigEndian ? " MM" : " II"),
                       test::withPngChunks(png, {test::pngChunk("eXIf", test::exifTiff(code, bigEndian))}),
                       code});
  cases.push_back({"tagged", test::withPngChunks(png, {test::pngChunk("eXIf", tagged(test::exifTiff(6, false)))}), 6});
  cases.push_back({"after 6 KiB of text",
                   test::withPngChunks(png, {text, test::pngChunk("eXIf", test::exifTiff(8, true))}), 8});
  cases.push_back({"after the image data",
                   test::withPngChunks(png, {test::pngChunk("eXIf", test::exifTiff(6, false))}, true), 1});
  cases.push_back({"out-of-range value", test::withPngChunks(png, {test::pngChunk("eXIf", test::exifTiff(9, false))}), 1});
  Bytes cut = test::withPngChunks(png, {test::pngChunk("eXIf", test::exifTiff(6, false))});
  cut.resize(33 + 8 + 20);
  cases.push_back({"file cut inside the chunk", cut, 1});
  for (const Case& c : cases) {
    const std::string path = scratch().write("o.png", c.file);
    int w = 0, h = 0, o = 0;
    EXPECT_TRUE(probePictureFile(path, static_cast<int64_t>(c.file.size()), w, h, &o)) << c.what;
    EXPECT_EQ(o, c.orientation) << c.what;
    EXPECT_EQ(w, 32) << c.what;
    Decoded d = decodeFile(path);  // the stream probe agrees
    EXPECT_EQ(d.probeWidth, 32) << c.what;
  }
}

// EXIF orientation through the folder probe: found wherever a 128 KiB read would find it,
// also where its entries lie beyond the first read, and not beyond 128 KiB.
TEST(DecodePicture, FolderProbeFindsOrientationAsA128KiBReadWould) {
  const Bytes jpeg = test::encodeJpeg(smoothPicture(32, 16));
  struct Case { const char* what; std::vector<Bytes> segments; int orientation; };
  const Case cases[] = {
      {"EXIF first", {test::exifSegment(6, false)}, 6},
      {"EXIF after 60 KiB", {test::fillerSegment(0xE2, 60000), test::exifSegment(8, true)}, 8},
      {"EXIF at 127 KiB", {test::fillerSegment(0xE2, 65000), test::fillerSegment(0xE2, 65000),
                           test::exifSegment(3, false)}, 3},
      {"EXIF beyond 128 KiB",
       {test::fillerSegment(0xE2, 65000), test::fillerSegment(0xE2, 65000),
        test::fillerSegment(0xE2, 1200), test::exifSegment(3, false)}, 1},
      {"XMP then EXIF", {test::xmpSegment(), test::exifSegment(5, true)}, 5},
  };
  for (const Case& c : cases) {
    const std::string path = scratch().write("o.jpg", test::spliceAfterSoi(jpeg, c.segments));
    int w = 0, h = 0, o = 0;
    EXPECT_TRUE(probePictureFile(path, static_cast<int64_t>(std::filesystem::file_size(path)), w, h, &o))
        << c.what;
    EXPECT_EQ(o, c.orientation) << c.what;
    EXPECT_EQ(w, 32) << c.what;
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

// One rule for every format: a file that ends before its last pixel is refused, never shown
// with the missing part filled.
TEST(DecodePicture, CutFilesAreRefusedInEveryFormat) {
  for (const FormatCase& c : formatCases()) {
    Bytes whole = c.file();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      Decoded d = decodeBytes(Bytes(whole.begin(), whole.begin() + cut));
      bool mayDecode = cut + c.cutMayDecode >= whole.size();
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
  std::size_t frame = 0, afterFrame = 0, firstTable = 0;  // SOF0 and its end; the first DQT
  for (std::size_t p = 2; p + 4 <= jpeg.size(); p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3])) {
    if (jpeg[p + 1] == 0xDB && !firstTable) firstTable = p;
    if (jpeg[p + 1] != 0xC0) continue;
    frame = p;
    afterFrame = p + 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3]);
    break;
  }
  ASSERT_GT(firstTable, 2u);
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
      // Ahead of the frame header the probe and the end-of-picture check must walk on to
      // the next 0xFF as libjpeg does.
      {"before the frame header", inserted(jpeg, frame, 3), true},
      {"before the first table", inserted(jpeg, firstTable, 1), true},
      {"FF 00 and fill bytes before the frame header",
       patched(inserted(jpeg, frame, 4), frame, {0xFF, 0x00, 0xFF, 0xFF}), true},
      {"before the frame header, cut in the scan",
       [&] { Bytes b = inserted(jpeg, frame, 3); return Bytes(b.begin(), b.end() - 40); }(), false},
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

// A JPEG is read as it is decoded, through a 64 KiB buffer: a file cut anywhere, also past
// the first buffer, is refused, and whatever follows the end-of-image marker is not read.
TEST(DecodePicture, JpegIsReadAsItIsDecoded) {
  Rgba smooth = smoothPicture(40, 24);
  const Bytes plain = test::encodeJpeg(smooth, 95);
  const Decoded clean = decodeBytes(plain);
  ASSERT_TRUE(clean.decoded);
  // Two APP1 segments, the second across the first buffer's end and holding an end-of-image
  // marker of its own, as an embedded thumbnail does.
  Bytes thumbnail = test::fillerSegment(0xE1, 2000);
  thumbnail[1000] = 0xFF;
  thumbnail[1001] = 0xD9;
  const Bytes jpeg = test::spliceAfterSoi(plain, {test::fillerSegment(0xE1, 65000), thumbnail});
  std::size_t frame = 0, scan = 0;
  for (std::size_t p = 2; p + 4 <= jpeg.size(); p += 2 + ((jpeg[p + 2] << 8) | jpeg[p + 3])) {
    if (jpeg[p + 1] == 0xC0) frame = p;
    if (jpeg[p + 1] == 0xDA) {
      scan = p;
      break;
    }
  }
  ASSERT_GT(frame, 65536u);
  ASSERT_GT(scan, frame);
  auto cut = [&](std::size_t n) { return Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(n)); };
  auto followedBy = [&](const Bytes& tail) {
    Bytes b = jpeg;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes garbage(3000, 0x3C);
  garbage[100] = 0xFF;  // a marker-like pair
  garbage[101] = 0xC0;
  struct Case { const char* what; Bytes bytes; bool decodes; };
  const Case cases[] = {
      {"whole", jpeg, true},
      {"garbage after the end marker", followedBy(garbage), true},
      {"another picture after the end marker", followedBy(test::encodeJpeg(smoothPicture(8, 8))), true},
      {"cut in the thumbnail segment, past the first buffer", cut(65536 + 8), false},
      {"cut after the thumbnail's end marker", cut(frame - 100), false},
      {"cut inside the frame header", cut(frame + 6), false},
      {"cut inside the scan", cut((scan + jpeg.size()) / 2), false},
      {"cut before the end marker", cut(jpeg.size() - 2), false},
      {"cut inside the end marker", cut(jpeg.size() - 1), false},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_EQ(d.decoded, c.decodes) << c.what;
    if (d.decoded) {
      EXPECT_EQ(maxDifference(d.image, clean.image), 0) << c.what;
    }
  }
}

// The size taken when a decode starts bounds its read: a file cut shorter while it is being
// decoded is refused as a file cut short (and the decode ends).
TEST(DecodePicture, JpegCutWhileItIsDecoded) {
  Rgba noise(512, 512);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < noise.pixels.size(); ++i) noise.pixels[i] = static_cast<uint8_t>(random());
  const Bytes jpeg = test::encodeJpeg(noise, 95, true);  // progressive: read in its scans
  ASSERT_GT(jpeg.size(), 4u * 65536);
  const std::string path = scratch().write("shrinking.jpg", jpeg);
  for (bool shrink : {false, true}) {
    scratch().write("shrinking.jpg", jpeg);
    int calls = 0;
    DecodeRequest request;
    request.cancel = [&] {
      if (shrink && calls == 0) std::filesystem::resize_file(path, jpeg.size() / 2);
      ++calls;
      return false;
    };
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(decodePicture(f, rgba, width, height, request), !shrink) << shrink;
    std::fclose(f);
    EXPECT_GT(calls, 0);  // the cut came while the decode read the file
  }
}

#if defined(__GLIBC__)
// A stream that cannot report its size (it can only go back to its start) is read whole
// first, and decodes as a file does.
ssize_t readMemory(void* cookie, char* out, std::size_t n) {
  auto* at = static_cast<std::pair<const Bytes*, std::size_t>*>(cookie);
  std::size_t take = std::min(n, at->first->size() - at->second);
  std::memcpy(out, at->first->data() + at->second, take);
  at->second += take;
  return static_cast<ssize_t>(take);
}
int seekToStartOnly(void* cookie, off64_t* offset, int whence) {
  if (whence != SEEK_SET || *offset != 0) return -1;
  static_cast<std::pair<const Bytes*, std::size_t>*>(cookie)->second = 0;
  return 0;
}

TEST(DecodePicture, JpegFromAStreamWithoutASize) {
  const Bytes jpeg = test::encodeJpeg(smoothPicture(40, 24), 95);
  const Decoded clean = decodeBytes(jpeg);
  for (bool cut : {false, true}) {
    const Bytes bytes(jpeg.begin(), jpeg.end() - (cut ? 40 : 0));
    std::pair<const Bytes*, std::size_t> cookie{&bytes, 0};
    std::FILE* f = fopencookie(&cookie, "rb", {readMemory, nullptr, seekToStartOnly, nullptr});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileOffset(f), -1);
    Decoded d;
    d.decoded = decodePicture(f, d.image.pixels, d.image.width, d.image.height);
    std::fclose(f);
    EXPECT_EQ(d.decoded, !cut);
    if (d.decoded) {
      EXPECT_EQ(maxDifference(d.image, clean.image), 0);
    }
  }
}
#endif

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

// A frame without any colour table is opaque black, as browsers and ImageMagick show it;
// only the graphic control extension's index is transparent.
TEST(DecodeGif, NoColourTableMeansBlack) {
  struct Case { const char* what; int transparent; uint8_t alpha[4]; };
  const Case cases[] = {
      {"no transparent index", -1, {255, 255, 255, 255}},
      {"index 1 transparent", 1, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(gifWithoutColourTables(c.transparent));
    ASSERT_TRUE(d.decoded) << c.what;
    ASSERT_EQ(d.image.width, 2) << c.what;
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = d.image.at(i % 2, i / 2);
      EXPECT_EQ(Bytes(p, p + 4), (Bytes{0, 0, 0, c.alpha[i]})) << c.what << " pixel " << i;
    }
  }
}

// 30 bytes claiming an 8224 x 8224 screen (270 MB of canvas) for a 1 x 1 frame: no LZW data
// that short paints that many pixels, so the file is refused before the canvas exists.
TEST(DecodeGif, AScreenItsBytesCannotPaintIsRefused) {
  const Bytes lying = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x20, 0x20, 0x20, 0, 0, 0,
                       0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 3, 0x44, 0x01, 0x00, 0, 0x3B};
  ASSERT_EQ(lying.size(), 30u);
  EXPECT_GT(minimumFileBytes(lying.data(), lying.size()), lying.size());
  Decoded d = decodeBytes(lying);
  EXPECT_TRUE(d.probed);
  EXPECT_EQ(d.probeWidth, 8224);
  EXPECT_FALSE(d.decoded);
  // The bound is a lower one: whole files of every kind the GIF writer makes hold it, also
  // a screen larger than its frame.
  Bytes screen = patched(lying, 6, {1, 0, 1, 0});
  EXPECT_LE(minimumFileBytes(screen.data(), screen.size()), screen.size());
  EXPECT_TRUE(decodeBytes(screen).decoded);
  for (const Bytes& gif : {test::encodeGif(palettePicture(200, 150, 16)),
                           test::encodeGif(Rgba(300, 200, 0xFF336699u)),
                           gifWithoutColourTables(-1, 40, 30)}) {
    EXPECT_LE(minimumFileBytes(gif.data(), gif.size()), gif.size());
    EXPECT_TRUE(decodeBytes(gif).decoded);
  }
}

TEST(DecodeBmp, VariantsMatchTheirPicture) {
  using L = test::BmpLayout;
  auto layout = [](int bpp, int compression, int infoSize, bool topDown = false) {
    L l;
    l.bpp = bpp;
    l.compression = compression;
    l.infoSize = infoSize;
    l.topDown = topDown;
    return l;
  };
  auto fields = [](L l, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    l.masks[0] = r, l.masks[1] = g, l.masks[2] = b, l.masks[3] = a;
    return l;
  };
  auto with = [](L l, int hintEntries, int gap) {
    l.hintEntries = hintEntries;
    l.gap = gap;
    return l;
  };
  const Rgba two = palettePicture(13, 5, 2), sixteen = palettePicture(13, 5, 16);
  const Rgba nine = palettePicture(13, 5, 9);
  const Rgba translucent = translucentPicture(), solid = opaque(translucentPicture());
  struct Case { const char* what; L layout; Rgba picture; Rgba expected; int tolerance; };
  const Case cases[] = {
      {"1 bit", layout(1, 0, 40), two, two, 0},
      {"4 bits", layout(4, 0, 40), sixteen, sixteen, 0},
      {"8 bits", layout(8, 0, 40), nine, nine, 0},
      {"8 bits top-down", layout(8, 0, 40, true), nine, nine, 0},
      {"RLE8", layout(8, 1, 40), nine, nine, 0},
      {"RLE8 top-down", layout(8, 1, 40, true), nine, nine, 0},
      {"RLE4", layout(4, 2, 40), sixteen, sixteen, 0},
      {"RLE4 two colours", layout(4, 2, 40), two, two, 0},
      {"24 bits top-down", layout(24, 0, 40, true), solid, solid, 0},
      {"24 bits with a palette", with(layout(24, 0, 40), 16, 0), solid, solid, 0},
      {"16 bits 5-5-5 with a palette", with(layout(16, 0, 40), 3, 0), solid, solid, 5},
      {"32 bits, alpha byte ignored", layout(32, 0, 40), translucent, solid, 0},
      {"16 bits 5-6-5 fields", fields(layout(16, 3, 40), 0xF800, 0x07E0, 0x001F, 0), solid, solid, 5},
      {"16 bits 4-4-4-4 fields in a v3 header",
       fields(layout(16, 3, 56), 0x0F00, 0x00F0, 0x000F, 0xF000), translucent, translucent, 9},
      {"32 bits with alpha fields, v5 header",
       fields(layout(32, 3, 124), 0xFF0000, 0xFF00, 0xFF, 0xFF000000), translucent, translucent, 0},
      {"32 bits alpha fields after a 40-byte header",
       fields(layout(32, 6, 40), 0xFF, 0xFF00, 0xFF0000, 0xFF000000), translucent, translucent, 0},
      {"32 bits 10-10-10 fields, v4 header",
       fields(layout(32, 3, 108), 0x3FF00000, 0xFFC00, 0x3FF, 0), solid, solid, 0},
      {"OS/2 1.x, 8 bits", layout(8, 0, 12), nine, nine, 0},
      {"OS/2 1.x, 24 bits", layout(24, 0, 12), solid, solid, 0},
      {"OS/2 2.x, 64-byte header, 4 bits", layout(4, 0, 64), sixteen, sixteen, 0},
      {"OS/2 2.x, 16-byte header, 24 bits", layout(24, 0, 16), solid, solid, 0},
      {"OS/2 2.x, RLE8", layout(8, 1, 64), nine, nine, 0},
      {"pixels 300 bytes after the palette", with(layout(8, 0, 40), 0, 300), nine, nine, 0},
      {"24 bits, 1000 bytes gap", with(layout(24, 0, 40), 0, 1000), solid, solid, 0},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(test::encodeBmpLayout(c.picture, c.layout));
    ASSERT_TRUE(d.probed) << c.what;
    EXPECT_EQ(d.probeWidth, c.expected.width) << c.what;
    EXPECT_EQ(d.probeHeight, c.expected.height) << c.what;
    ASSERT_TRUE(d.decoded) << c.what;
    EXPECT_LE(maxDifference(d.image, c.expected), c.tolerance) << c.what;
  }
}

// A hand-made 4 x 3 RLE8 file: row codes, a move (delta) over pixels, end of picture.
Bytes rleBmp(const Bytes& codes, int32_t width = 4, int32_t height = 3) {
  test::BmpLayout l;
  l.bpp = 8;
  Bytes header = test::encodeBmpLayout(palettePicture(2, 1, 2), l);  // palette red, green
  const std::size_t pixelsAt = 14 + 40 + 2 * 4;
  header.resize(pixelsAt);
  header = patched(header, 18, {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(width >> 16), static_cast<uint8_t>(width >> 24),
                                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                                static_cast<uint8_t>(height >> 16), static_cast<uint8_t>(height >> 24)});
  header[30] = 1;  // RLE8
  header.insert(header.end(), codes.begin(), codes.end());
  return header;
}

TEST(DecodeBmp, RunLengthMovesLeaveTransparentPixels) {
  // Bottom row: four green. Then move right 1, up 1 (to the top row), two red, end.
  Decoded d = decodeBytes(rleBmp({4, 1, 0, 0, 0, 2, 1, 1, 2, 0, 0, 1}));
  ASSERT_TRUE(d.decoded);
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, none = 0;
  const uint32_t expected[3][4] = {{none, red, red, none}, {none, none, none, none},
                                   {green, green, green, green}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t got;
      std::memcpy(&got, d.image.at(x, y), 4);
      EXPECT_EQ(got, expected[y][x]) << x << "," << y;
    }
}

TEST(DecodeBmp, DamagedAndLyingFilesFail) {
  const Bytes good = test::encodeBmpLayout(palettePicture(13, 5, 9), test::BmpLayout{});
  auto header32 = [&](std::size_t at, uint32_t v) {
    return patched(good, at, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
  };
  struct Case { const char* what; Bytes bytes; bool probes; };
  const Case cases[] = {
      {"run-length data without its end", rleBmp({4, 1, 0, 0, 0, 2, 1, 1, 2, 0}), true},
      {"run-length header claiming 20000 x 8000", rleBmp({4, 1, 0, 0}, 20000, 8000), true},
      {"20000 x 8000 run-length picture that ends at once", rleBmp({0, 1}, 20000, 8000), true},
      {"move past the data's end", rleBmp({0, 2, 1}), true},
      {"literal run past the data's end", rleBmp({0, 9, 1, 1}), true},
      {"height -2^31", header32(22, 0x80000000u), false},
      {"width 0", header32(18, 0), false},
      {"negative width", header32(18, 0xFFFFFFF0u), false},
      {"2 bits per pixel", patched(good, 28, {2, 0}), false},
      {"JPEG inside", header32(30, 4), false},
      {"unknown header size", header32(14, 200), false},
      {"last row cut", Bytes(good.begin(), good.end() - 1), true},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    EXPECT_EQ(d.probed, c.probes) << c.what;
    EXPECT_FALSE(d.decoded) << c.what;
  }
}

TEST(DecodeBmp, WriterSlipsStillDecode) {
  const Rgba nine = palettePicture(13, 5, 9);
  test::BmpLayout palette;
  palette.bpp = 8;
  const Bytes good = test::encodeBmpLayout(nine, palette);
  Rgba translucent = translucentPicture();
  test::BmpLayout fields;
  fields.bpp = 32;
  fields.compression = 3;
  fields.infoSize = 124;
  fields.masks[0] = 0xFF0000, fields.masks[1] = 0xFF00, fields.masks[2] = 0xFF;
  fields.masks[3] = 0xFF000000;
  for (std::size_t i = 3; i < translucent.pixels.size(); i += 4) translucent.pixels[i] = 0;
  struct Case { const char* what; Bytes bytes; Rgba expected; };
  const Case cases[] = {
      {"offset 0", patched(good, 10, {0, 0, 0, 0}), nine},
      {"offset past the end", patched(good, 10, {0, 0, 0, 1}), nine},
      // Alpha declared but zero everywhere: the writer meant an opaque picture.
      {"empty alpha mask values", test::encodeBmpLayout(translucent, fields), opaque(translucent)},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    ASSERT_TRUE(d.decoded) << c.what;
    EXPECT_EQ(maxDifference(d.image, c.expected), 0) << c.what;
  }
}

// `bytes` little-endian bytes of v; beyond its four, zeros.
void putLe(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

// A BMP file header and a Windows info header of `infoSize` bytes for a bottom-up picture.
Bytes bmpHeaders(uint32_t offset, uint32_t infoSize, int width, int height, int bpp,
                 uint32_t colours) {
  Bytes b = {'B', 'M'};
  putLe(b, 0, 4);  // file size: not read
  putLe(b, 0, 4);
  putLe(b, offset, 4);
  putLe(b, infoSize, 4);
  putLe(b, static_cast<uint32_t>(width), 4);
  putLe(b, static_cast<uint32_t>(height), 4);
  putLe(b, 1, 2);
  putLe(b, static_cast<uint32_t>(bpp), 2);
  putLe(b, 0, 4 * 4);  // no compression, image size, resolution
  putLe(b, colours, 4);
  b.resize(14 + infoSize, 0);
  return b;
}

// The pixels start at the file header's offset even where that lies inside the palette or
// the info header: those bytes are then read as both, as Pillow reads them.
TEST(DecodeBmp, PixelsStartAtTheOffsetInsideHeadersOrPalette) {
  // 8 bits, 4 x 1, four colours declared; the row starts where entry 2 would be, so entry 2
  // is the row's own bytes (0, 1, 2, 3 as blue, green, red) and entry 3 the bytes after it.
  Bytes inPalette = bmpHeaders(14 + 40 + 8, 40, 4, 1, 8, 4);
  inPalette.insert(inPalette.end(), {0, 0, 255, 0, 0, 255, 0, 0});  // red, green
  inPalette.insert(inPalette.end(), {0, 1, 2, 3, 255, 255, 255, 0});
  // 24 bits, 1 x 1, the row inside a 124-byte header's unused mask fields.
  Bytes inHeader = bmpHeaders(14 + 52, 124, 1, 1, 24, 0);
  inHeader = patched(inHeader, 14 + 52, {10, 20, 30});
  struct Case { const char* what; Bytes bytes; Bytes expected; };
  const Case cases[] = {
      {"offset inside the palette", inPalette,
       {255, 0, 0, 255, 0, 255, 0, 255, 2, 1, 0, 255, 255, 255, 255, 255}},
      {"offset inside the info header", inHeader, {30, 20, 10, 255}},
  };
  for (const Case& c : cases) {
    Decoded d = decodeBytes(c.bytes);
    ASSERT_TRUE(d.decoded) << c.what;
    EXPECT_EQ(d.image.pixels, c.expected) << c.what;
  }
}

// Descriptor bit 4: rows stored right to left.
TEST(DecodePicture, TgaWithARightHandOriginIsMirrored) {
  const Rgba picture = translucentPicture();
  Rgba mirrored = picture;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      std::memcpy(mirrored.at(x, y), picture.at(picture.width - 1 - x, y), 4);
  for (bool rle : {false, true}) {
    Bytes tga = test::encodeTga(mirrored, rle);
    tga[17] |= 0x10;
    Decoded d = decodeBytes(tga);
    ASSERT_TRUE(d.decoded) << rle;
    EXPECT_EQ(maxDifference(d.image, picture), 0) << rle;
  }
}

}  // namespace
}  // namespace vexo
