// vexo-samplegen: writes a folder of generated sample pictures (JPEG with and without EXIF
// orientation, PNG with and without transparency, BMP, TGA, GIF, WebP with transparency, HEIC
// turned by its irot box, AVIF in Display P3) of many sizes and aspects.
// Every picture shows its number, name and an arrow that points up once the picture is
// upright, so orientation mistakes are plain to see.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CodecEncoders.h"
#include "Encoders.h"
#include "ExifJpeg.h"
#include "TestCard.h"

namespace {
using namespace vexo::tools;

// formatName and writeSample both reach Gif through their default branch, so any new enumerator
// needs its own case in both switches.
enum class Format { Jpeg, Png, Bmp, Tga, Gif, Webp, Heic, Avif };

// width and height describe the upright picture. For orientations above 1, storedPixels rearranges
// the pixels before encoding. The trailing fields have defaults, so most list entries set only
// file, name, size and format.
struct Sample {
  const char* file;
  const char* name;
  int width;  // upright size
  int height;
  Format format;
  int orientation = 0;  // JPEG: 0 no EXIF, else the EXIF code; HEIC/AVIF: the irot/imir code
  bool bigEndian = false;
  bool cutout = false;
};

// Built once on the first call and returned by reference. Position i in the list becomes picture
// number i+1. Entry 01 uses orientation 1, which writes an EXIF block meaning upright, while entry
// 02 has no EXIF at all.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> list = {
      {"01-landscape.jpg", "Landscape 16:9", 1920, 1080, Format::Jpeg, 1, false},
      {"02-portrait.jpg", "Portrait 3:4", 1080, 1440, Format::Jpeg},
      {"03-square.png", "Square", 1024, 1024, Format::Png},
      {"04-upside-down.jpg", "Upside down", 1600, 1066, Format::Jpeg, 3, true},
      {"05-turned-right.jpg", "Turned right", 1200, 1600, Format::Jpeg, 6, false},
      {"06-turned-left.jpg", "Turned left", 1800, 1200, Format::Jpeg, 8, true},
      {"07-panorama.jpg", "Panorama 4:1", 4800, 1200, Format::Jpeg},
      {"08-cutout.png", "Cut-out", 800, 800, Format::Png, 0, false, true},
      {"09-tiny.png", "Tiny", 300, 200, Format::Png},
      {"10-large-24mp.jpg", "Large 24 MP", 6000, 4000, Format::Jpeg},
      {"11-tall.bmp", "Tall 1:3", 600, 1800, Format::Bmp},
      {"12-wide.tga", "Wide 3:2", 900, 600, Format::Tga},
      {"13-palette.gif", "Palette", 640, 480, Format::Gif},
      {"14-web-cutout.webp", "WebP cut-out", 1280, 720, Format::Webp, 0, false, true},
      {"15-phone-turned.heic", "Phone HEIC", 1200, 1600, Format::Heic, 6},
      {"16-display-p3.avif", "AVIF Display P3", 1600, 900, Format::Avif},
  };
  return list;
}

const char* formatName(Format f) {
  switch (f) {
    case Format::Jpeg: return "JPEG";
    case Format::Png: return "PNG";
    case Format::Bmp: return "BMP";
    case Format::Tga: return "TGA";
    case Format::Webp: return "WebP";
    case Format::Heic: return "HEIC";
    case Format::Avif: return "AVIF";
    default: return "GIF";
  }
}

// Examples: entry 04 gives "1600x1066 JPEG EXIF 3 MM", entry 15 gives "1200x1600 HEIC irot 6", and
// entry 16 gives "1600x900 AVIF P3".
std::string detailsOf(const Sample& s) {
  std::string text = std::to_string(s.width) + "x" + std::to_string(s.height) + " " +
                     formatName(s.format);
  if (s.orientation > 0 && s.format == Format::Jpeg)
    text += " EXIF " + std::to_string(s.orientation) + (s.bigEndian ? " MM" : " II");
  if (s.orientation > 0 && s.format != Format::Jpeg) text += " irot " + std::to_string(s.orientation);
  if (s.format == Format::Avif) text += " P3";
  if (s.cutout) text += " alpha";
  return text;
}

// Orientation 0 or 1 returns a copy of the upright image. Otherwise storedForOrientation fills in
// the pixels and writes their size into stored.width and stored.height.
Image storedPixels(const Image& upright, int orientation) {
  if (orientation <= 1) return upright;
  Image stored;
  stored.rgba = storedForOrientation(upright.rgba, upright.width, upright.height, orientation,
                                     stored.width, stored.height);
  return stored;
}

bool writeSample(const Sample& s, int number, const std::filesystem::path& dir) {
  TestCardSpec spec;
  spec.width = s.width;
  spec.height = s.height;
  spec.number = number;
  spec.name = s.name;
  spec.details = detailsOf(s);
  // Spreads the starting hues across the pictures. Values above 1 wrap inside hsv, so number 8
  // gets 1.096, which draws as hue 0.096.
  spec.hue = static_cast<float>(number) * 0.137f;
  spec.cutout = s.cutout;
  const Image upright = drawTestCard(spec);
  const std::string path = (dir / s.file).string();
  switch (s.format) {
    case Format::Jpeg:
      // JPEG and HEIF store the rearranged pixels together with an orientation tag, so applying
      // the tag gives back the upright card.
      return writeJpegFile(path, storedPixels(upright, s.orientation), 90, s.orientation,
                           s.bigEndian);
    case Format::Png: return writePngFile(path, upright);
    case Format::Bmp: return writeBmpFile(path, upright);
    case Format::Tga: return writeTgaFile(path, upright);
    case Format::Webp: return writeWebpFile(path, upright, 85);
    case Format::Heic:
    case Format::Avif: {
      HeifSample heif;
      heif.av1 = s.format == Format::Avif;
      // HEIF orientation 1 means no transform, so a sample with orientation 0 is written as 1.
      // AVIF gets primaries 12, the H.273 code for P3 with a D65 white point; HEIC passes 0.
      heif.orientation = s.orientation > 0 ? s.orientation : 1;
      heif.primaries = heif.av1 ? 12 : 0;
      return writeHeifFile(path, storedPixels(upright, s.orientation), heif);
    }
    default: return writeGifFile(path, upright);
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Anything other than exactly one argument, or an argument starting with '-' such as --help,
  // prints the usage text and exits with status 2.
  if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
    std::cerr << "usage: vexo-samplegen OUTDIR\n"
                 "Writes " << samples().size() << " generated sample pictures into OUTDIR.\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // Errors are stored in ec and not checked. If the folder cannot be created, each write below
  // fails and is reported separately.
  std::filesystem::create_directories(dir, ec);
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  // Every sample is attempted even after an earlier failure. The exit status is 1 if any file
  // failed, otherwise 0.
  for (size_t i = 0; i < samples().size(); ++i) {
    if (writeSample(samples()[i], static_cast<int>(i) + 1, dir)) continue;
    std::cerr << "vexo-samplegen: cannot write " << (dir / samples()[i].file).string() << "\n";
    ++failures;
  }
  // The time covers drawing and encoding all samples.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "Wrote " << samples().size() - failures << " sample pictures to " << dir.string()
            << " in " << seconds << " s\n";
  return failures == 0 ? 0 : 1;
}
