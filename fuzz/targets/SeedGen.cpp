// Writes the seed corpora of the fuzz targets into <out>/<target>/: small generated pictures
// of every supported format (JPEG with EXIF in both byte orders, XMP and filler segments, PNG,
// BMP, GIF, TGA raw and run-length, PSD and PSB of every colour mode), content that must not
// decode and headers that lie about their size; BMP files of every layout the BMP decoder
// reads; names for naturalCompare and texts for decodeUtf8. Picture files found in further
// folders named on the command line (Go's image test data, for instance) are added to the
// picture corpus. WebP, HEIC and AVIF files seed their own targets. A picture seed's first
// byte picks the extension the target names the file with: 0 .jpg, 1 .png, 2 .bmp, 3 .gif,
// 4 .tga, 5 .psd.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CodecFixtures.h"
#include "PictureFixtures.h"
#include "PsdFixtures.h"

namespace fs = std::filesystem;
using vexo::test::Bytes;

namespace {

int written = 0;

// Each call counts one file in `written`, which main reports at the end; when the file cannot be
// opened the whole run stops with exit code 1, and empty content still leaves an empty file.
void writeFile(const fs::path& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ++written;
}

// The picture target takes the first byte modulo 6 as its extension choice and writes the rest as
// the file, so a 100-byte picture becomes a 101-byte seed such as 2 followed by the BMP bytes.
void picture(const fs::path& dir, const std::string& name, uint8_t extension, const Bytes& content) {
  Bytes seed;
  seed.reserve(content.size() + 1);
  seed.push_back(extension);
  seed.insert(seed.end(), content.begin(), content.end());
  writeFile(dir / name, seed);
}

// Copies the string's bytes without any terminator; a std::string built from an s literal keeps
// its embedded 0 bytes here.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 0 .jpg, 1 .png, 2 .bmp, 3 .gif, 4 .tga, 5 .psd; other files are named .png.
uint8_t extensionCode(const fs::path& file) {
  // The extension is lowercased first, so "photo.JPG" and "photo.jpeg" both give 0.
  std::string e = file.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == ".jpg" || e == ".jpeg") return 0;
  if (e == ".bmp") return 2;
  if (e == ".gif") return 3;
  if (e == ".tga") return 4;
  if (e == ".psd") return 5;
  return 1;
}

// Photoshop files of every mode, depth and compression, PSD and PSB, with and without
// merged transparency, spot channels and a profile.
void psdSeeds(const fs::path& dir, const vexo::test::Rgba& alpha) {
  using namespace vexo::test;
  using T = PsdTransparency;
  // Each row becomes one PsdLayout; seeds named psb use version 2, the others version 1.
  struct Seed { const char* name; int mode, depth, compression, version; T t; int spots; };
  const Seed seeds[] = {
      {"psd-bitmap-rle", 0, 1, 1, 1, T::None, 0},
      {"psd-grey16", 1, 16, 0, 1, T::NegativeCount, 0},
      {"psd-grey32-rle", 1, 32, 1, 1, T::MergedBlock, 0},
      {"psd-indexed-rle", 2, 8, 1, 1, T::None, 0},
      {"psd-rgb-rle-spot", 3, 8, 1, 1, T::NegativeCount, 1},
      {"psd-rgb16-rle-lr16", 3, 16, 1, 1, T::Lr16Count, 0},
      {"psd-rgb32", 3, 32, 0, 1, T::None, 0},
      {"psb-rgb-rle-mtrn", 3, 8, 1, 2, T::MergedBlock, 1},
      {"psd-cmyk-rle", 4, 8, 1, 1, T::NegativeCount, 0},
      {"psb-cmyk16", 4, 16, 0, 2, T::None, 1},
      {"psd-multichannel", 7, 8, 1, 1, T::None, 0},
      {"psd-duotone16", 8, 16, 1, 1, T::None, 0},
      {"psd-lab-rle", 9, 8, 1, 1, T::None, 0},
      {"psd-lab16", 9, 16, 0, 1, T::NegativeCount, 0},
  };
  for (const Seed& s : seeds) {
    PsdLayout l;
    l.mode = s.mode;
    l.depth = s.depth;
    l.compression = s.compression;
    l.version = s.version;
    l.transparency = s.t;
    l.spotChannels = s.spots;
    // Only 8-bit RGB seeds carry a 132-byte profile, filled with the byte 3.
    if (s.mode == 3 && s.depth == 8) l.icc = Bytes(132, 3);
    // Indexed seeds mark palette entry 1 as transparent.
    if (s.mode == 2) l.transparentIndex = 1;
    picture(dir, s.name, 5, encodePsdLayout(alpha, l));
  }
}

void pictureSeeds(const fs::path& dir) {
  using namespace vexo::test;
  // The alpha picture gets one half-transparent pixel and one fully transparent pixel, so
  // transparency paths of the encoders see both cases.
  const Rgba small = gradientPicture(13, 9);
  Rgba alpha = gradientPicture(6, 5);
  alpha.set(1, 1, 255, 255, 255, 128);
  alpha.set(2, 2, 0, 0, 0, 0);
  // This JPEG is the base for every EXIF, XMP and filler splice below.
  const Bytes jpeg = encodeJpeg(small, 80);
  picture(dir, "jpeg", 0, jpeg);
  picture(dir, "jpeg-q10", 0, encodeJpeg(gradientPicture(17, 3), 10));
  // Two seeds per orientation, one per byte-order flag: 16 seeds for codes 1..8.
  for (int o = 1; o <= 8; ++o) {
    picture(dir, "jpeg-exif-le-" + std::to_string(o), 0, spliceAfterSoi(jpeg, {exifSegment(o, false)}));
    picture(dir, "jpeg-exif-be-" + std::to_string(o), 0, spliceAfterSoi(jpeg, {exifSegment(o, true)}));
  }
  picture(dir, "jpeg-xmp-exif", 0, spliceAfterSoi(jpeg, {xmpSegment(), exifSegment(6, false)}));
  picture(dir, "jpeg-filler", 0, spliceAfterSoi(jpeg, {fillerSegment(0xE2, 40)}));
  picture(dir, "png", 1, encodePng(small));
  picture(dir, "png-alpha", 1, encodePng(alpha));
  picture(dir, "png-exif", 1, withPngChunks(encodePng(small), {pngChunk("eXIf", exifTiff(6, true))}));
  // PNG content under the JPEG code, so the target names a PNG file .jpg and still has to open it.
  picture(dir, "png-named-jpg", 0, encodePng(small));
  picture(dir, "bmp", 2, encodeBmp(small));
  picture(dir, "gif", 3, encodeGif(alpha));
  picture(dir, "tga", 4, encodeTga(small, false));
  picture(dir, "tga-rle", 4, encodeTga(alpha, true));
  picture(dir, "psd", 5, encodePsd(alpha));
  psdSeeds(dir, alpha);
  picture(dir, "hdr", 1, radianceHdr());
  picture(dir, "pnm", 1, pnmPicture());
  picture(dir, "pic", 1, softimagePic());
  // These sizes ask for hundreds of millions of pixels, e.g. 30000 x 30000 = 900 million.
  picture(dir, "lying-png", 1, lyingPng(30000, 30000));
  picture(dir, "lying-bmp", 2, lyingBmp(20000, -20000));
  picture(dir, "lying-jpeg", 0, lyingJpeg(60000, 60000));
  // One byte (code 0) and nothing else: the target writes an empty .jpg file.
  picture(dir, "empty", 0, {});
}

// Every layout the BMP decoder reads, in a picture small enough to mutate quickly.
void bmpSeeds(const fs::path& dir) {
  using namespace vexo::test;
  // Red depends on the column pair, green on row 1 and blue on column 6, so the picture holds at
  // most 8 distinct colours and fits the 4-bit and 8-bit palettes.
  Rgba few(7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) few.set(x, y, (x / 2) % 2 ? 255 : 0, y == 1 ? 255 : 0, x == 6 ? 255 : 0);
  Rgba alpha = gradientPicture(5, 3);
  alpha.set(1, 1, 255, 255, 255, 128);
  struct Seed { const char* name; int bpp, compression, infoSize; bool topDown; uint32_t a; int gap; };
  const Seed seeds[] = {
      {"bpp1", 1, 0, 40, false, 0, 0},      {"bpp4", 4, 0, 40, true, 0, 0},
      {"bpp8", 8, 0, 40, false, 0, 0},      {"rle8", 8, 1, 40, false, 0, 0},
      {"rle4", 4, 2, 40, false, 0, 0},      {"rle8-top-down", 8, 1, 40, true, 0, 0},
      {"bpp16", 16, 0, 40, false, 0, 0},    {"bpp24", 24, 0, 40, true, 0, 0},
      {"bpp32", 32, 0, 40, false, 0, 0},    {"fields16", 16, 3, 40, false, 0, 0},
      {"fields32-v5", 32, 3, 124, false, 0xFF000000, 0},
      {"alphafields", 32, 6, 40, false, 0xFF000000, 0},
      {"os2v1", 8, 0, 12, false, 0, 0},     {"os2v2", 4, 0, 64, false, 0, 0},
      {"os2v2-short", 24, 0, 16, false, 0, 0}, {"gap", 8, 0, 40, false, 0, 40},
  };
  for (const Seed& s : seeds) {
    BmpLayout l;
    l.bpp = s.bpp;
    l.compression = s.compression;
    l.infoSize = s.infoSize;
    l.topDown = s.topDown;
    l.gap = s.gap;
    // Mask seeds use 5-6-5 masks at 16 bits and 8-8-8 masks at 32 bits; the alpha mask comes from
    // the row, 0 for fields16.
    if (s.compression == 3 || s.compression == 6) {
      l.masks[0] = s.bpp == 16 ? 0xF800 : 0xFF0000;
      l.masks[1] = s.bpp == 16 ? 0x07E0 : 0xFF00;
      l.masks[2] = s.bpp == 16 ? 0x001F : 0xFF;
      l.masks[3] = s.a;
    }
    // Copying red into green and blue leaves only black and white pixels, which a 2-entry palette
    // can hold.
    Rgba two = few;  // 1 bit: black and white
    for (std::size_t i = 0; i < two.pixels.size(); i += 4)
      two.pixels[i + 1] = two.pixels[i + 2] = two.pixels[i];
    // 1-bit layouts get the two-colour copy, 4 and 8 bits the few-colour picture, deeper layouts
    // the 5 x 3 gradient with its half-transparent pixel.
    writeFile(dir / s.name, encodeBmpLayout(s.bpp == 1 ? two : s.bpp <= 8 ? few : alpha, l));
  }
  // No extension byte here: the BMP target decodes the bytes as they are.
  writeFile(dir / "lying", lyingBmp(20000, -20000));
}

// Seeds of the per-format targets: plain files (no extension byte).
void webpSeeds(const fs::path& dir) {
  using namespace vexo::test;
  Rgba alpha = gradientPicture(10, 7);
  alpha.set(1, 1, 255, 255, 255, 128);
  alpha.set(2, 2, 0, 0, 0, 0);
  writeFile(dir / "lossy", encodeWebp(gradientPicture(13, 9), false, 60));
  writeFile(dir / "lossy-alpha", encodeWebp(alpha, false, 60));
  writeFile(dir / "lossless-alpha", encodeWebp(alpha, true));
  writeFile(dir / "icc", encodeWebp(gradientPicture(6, 6), false, 60, Bytes(40, 7)));
  writeFile(dir / "animated", encodeAnimatedWebp(16, 12, alpha, 2, 4, 0x80FF0000u));
  writeFile(dir / "exif", withWebpChunk(encodeWebp(gradientPicture(6, 4), false, 60), "EXIF",
                                        exifTiff(8, false)));
}

// HEIC and AVIF seeds differ only in the codec passed in.
void heifSeeds(const fs::path& dir, vexo::test::HeifCodec codec) {
  using namespace vexo::test;
  // Without an encoder for the codec the target's folder stays empty (main still created it).
  if (!canEncodeHeif(codec)) return;
  const Rgba small = gradientPicture(13, 9);
  writeFile(dir / "plain", encodeHeif(small, codec));
  HeifOptions options;
  options.alpha = true;
  options.orientation = 6;
  options.exifOrientation = 3;
  writeFile(dir / "alpha-turned-exif", encodeHeif(small, codec, options));
  HeifOptions colour;
  colour.orientation = 5;
  colour.primaries = 12;
  colour.transfer = 13;
  writeFile(dir / "nclx-transposed", encodeHeif(small, codec, colour));
  // Some encoders leave out the size property (renamed here to a type nobody reads), and
  // large files carry a thumbnail item that small renders decode instead.
  Bytes sizeless = encodeHeif(small, codec);
  // The scan starts at byte 4 and stops where fewer than 4 bytes remain, so memcmp never reads
  // past the end; every match is renamed, not just the first.
  for (std::size_t i = 4; i + 4 <= sizeless.size(); ++i)
    if (std::memcmp(sizeless.data() + i, "ispe", 4) == 0) std::memcpy(sizeless.data() + i, "xspe", 4);
  writeFile(dir / "no-size-box", sizeless);
  HeifOptions thumbnail;
  thumbnail.thumbnailSize = 8;
  // A single-colour source, unlike the gradient of the main picture, so a render taken from the
  // thumbnail differs visibly.
  thumbnail.thumbnailSource = Rgba(32, 24, 0xFFFF0000u);
  writeFile(dir / "thumbnail", encodeHeif(gradientPicture(32, 24), codec, thumbnail));
}

void orientationSeeds(const fs::path& dir) {
  using namespace vexo::test;
  const Bytes jpeg = encodeJpeg(gradientPicture(8, 8), 50);
  // Codes 0 and 9 lie outside 1..8, so the target must still return a code in 1..8 for them.
  for (int o = 0; o <= 9; ++o) {
    writeFile(dir / ("exif-le-" + std::to_string(o)), spliceAfterSoi(jpeg, {exifSegment(o, false)}));
    writeFile(dir / ("exif-be-" + std::to_string(o)), spliceAfterSoi(jpeg, {exifSegment(o, true)}));
  }
  writeFile(dir / "xmp-then-exif", spliceAfterSoi(jpeg, {xmpSegment(), exifSegment(3, true)}));
  writeFile(dir / "filler-then-exif",
            spliceAfterSoi(jpeg, {fillerSegment(0xE0, 300), exifSegment(8, false)}));
  // Files without any EXIF, one of them not a JPEG at all.
  writeFile(dir / "no-exif", jpeg);
  writeFile(dir / "png", encodePng(gradientPicture(4, 4)));
}

void nameSeeds(const fs::path& dir) {
  using namespace std::string_literals;  // names separated by 0 bytes, as the target splits
  // The s suffix keeps the 0 bytes that a plain literal would end at; some sets have a third name
  // left empty, and the long digit runs exceed 64 bits.
  const std::string sets[] = {
      "img2.jpg\0img10.jpg"s, "IMG_5.png\0img_5.png\0img_05.png"s, "a01\0a1\0a001"s,
      "0\0\x30\x30\0"s, "x9999999999999999999999\0x10000000000000000000000"s,
      "photo 1 (2).jpg\0photo 1 (10).jpg\0photo 01 (2).jpg"s,
      "\xc3\xa9t\xc3\xa9.jpg\0Zoo.jpg\0zoo.jpg"s, "abc\0ab\0abcd"s};
  int i = 0;
  // One file per set: names-0 to names-7.
  for (const std::string& s : sets) writeFile(dir / ("names-" + std::to_string(i++)), text(s));
}

void textSeeds(const fs::path& dir) {
  // Besides valid paths, some texts hold stray continuation bytes, a sequence cut before its end
  // and bytes no UTF-8 sequence may hold.
  const char* const texts[] = {
      "C:\\Pictures\\holiday.jpg", "/home/show/caf\xc3\xa9/\xe1\xba\xa0nh 1.png",
      "\xf0\x9f\x8e\x89 party.gif", "\x80\xbf stray", "cut \xe2\x82", "\xff\xfe\xfd\xfc",
      "Vi\xe1\xbb\x87t Nam", "3-4 / 12"};
  int i = 0;
  for (const char* t : texts) writeFile(dir / ("text-" + std::to_string(i++)), text(t));
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 for a missing output folder, unlike writeFile's 1 for a file it cannot write.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER [PICTURE_FOLDER...]\n", argv[0]);
    return 2;
  }
  const fs::path out(argv[1]);
  // One folder per target, named as the targets expect; folders that already exist are reused.
  for (const char* t : {"picture", "bmp", "orientation", "natural_compare", "utf8", "webp", "heic", "avif"})
    fs::create_directories(out / t);
  pictureSeeds(out / "picture");
  bmpSeeds(out / "bmp");
  webpSeeds(out / "webp");
  heifSeeds(out / "heic", vexo::test::HeifCodec::Hevc);
  heifSeeds(out / "avif", vexo::test::HeifCodec::Av1);
  orientationSeeds(out / "orientation");
  nameSeeds(out / "natural_compare");
  textSeeds(out / "utf8");
  // Folders after the first are optional sources of real pictures; the error_code form makes a
  // folder that cannot be opened give no entries instead of throwing.
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(argv[i], ec)) {
      // Files above 256 KiB are skipped.
      if (!entry.is_regular_file() || entry.file_size() > 256 * 1024) continue;
      const uint8_t code = extensionCode(entry.path());
      const std::string ext = entry.path().extension().string();
      // This test is case-sensitive, unlike extensionCode: "X.PNG" is skipped, and only these five
      // extensions are taken.
      if (ext != ".png" && ext != ".gif" && ext != ".jpeg" && ext != ".jpg" && ext != ".bmp")
        continue;
      const Bytes content = vexo::test::readFileBytes(entry.path().string());
      // The parent folder's name goes into the seed name, e.g. images/a.png becomes
      // ext-images-a.png; a later file with the same name overwrites an earlier one.
      const std::string name = "ext-" + entry.path().parent_path().filename().string() + "-" +
                               entry.path().filename().string();
      picture(out / "picture", name, code, content);
      // BMP files also seed the BMP target and JPEG files the orientation target, both without the
      // extension byte.
      if (code == 2) writeFile(out / "bmp" / name, content);
      if (code == 0) writeFile(out / "orientation" / name, content);
    }
  }
  // The count covers every file written, generated and copied.
  std::printf("%d seed files in %s\n", written, out.string().c_str());
  return 0;
}
