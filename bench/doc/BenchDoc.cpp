// Benchmark of the documents layer: opening folders of many small pictures next to the
// listing floor (list, status, one 4 KiB read per file, natural sort), and rendering
// thumbnails and sharp images of 24-megapixel pictures next to the bare decode of the same
// file at the scale the render decodes at (the floor a render cannot beat, since a render
// decodes first); the same for 12-megapixel HEIC, AVIF and WebP pictures beside the bare
// library decode, the cost of turning a Display P3 JPEG into sRGB beside its decode, and the
// scaler beside the stb_image_resize path it replaced.
//
// Usage: bench_doc [scratch folder]   (default: a new folder under the system temp folder)
//        bench_doc --pdf               only the PDF rows (page renders, and "File" to page 1
//                                      through a loader, beside the bare engine)
//        bench_doc --scale             only the scaling rows (ours beside stb_image_resize)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <lcms2.h>
#include <libheif/heif.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#endif

#include "CodecEncoders.h"
#include "doc/ColorConversion.h"
#include "doc/FolderDoc.h"
#include "doc/FolderScan.h"
#include "doc/JpegCodec.h"
#include "doc/PictureDecoder.h"
#include "doc/PictureScaler.h"
#include "BenchPdf.h"
#include "stb_image_write.h"
#include "util/Files.h"
#include "../common/BenchTiming.h"

namespace fs = std::filesystem;
using namespace vexo;

namespace {

using Bytes = std::vector<uint8_t>;

using bench::bestMs;

// A photo-like test picture: smooth gradients, shapes and grain (not trivially compressible).
std::vector<uint8_t> photoPixels(int width, int height, uint32_t seed) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      int grain = static_cast<int>(rng() % 17) - 8;
      int ring = ((x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3)) / 9000 % 64;
      row[4 * x] = static_cast<uint8_t>(std::clamp(x * 200 / width + ring + grain, 0, 255));
      row[4 * x + 1] = static_cast<uint8_t>(std::clamp(y * 220 / height + grain, 0, 255));
      row[4 * x + 2] = static_cast<uint8_t>(std::clamp(128 + ring * 2 - grain, 0, 255));
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

Bytes encodeJpeg(const std::vector<uint8_t>& rgba, int width, int height, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBA, &jpeg, &size, TJSAMP_420,
              quality, 0);
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes encodePng(const std::vector<uint8_t>& rgba, int width, int height) {
  Bytes out;
  stbi_write_png_compression_level = 1;
  stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Row {
  std::string what;
  double ms;
  double floorMs;  // 0: no ratio
};

void printTable(const std::vector<Row>& rows) {
  std::printf("\n%-52s %10s %10s %7s\n", "measurement", "ms", "floor ms", "ratio");
  for (const Row& r : rows) {
    if (r.floorMs > 0)
      std::printf("%-52s %10.1f %10.1f %7.2f\n", r.what.c_str(), r.ms, r.floorMs, r.ms / r.floorMs);
    else
      std::printf("%-52s %10.1f %10s %7s\n", r.what.c_str(), r.ms, "-", "-");
  }
}

// The floor of opening a folder: list it, read every file's status, read the first 4 KiB
// of every file (open, read, close) and sort the names naturally; what any probe of every
// file must at least do, in plain system calls.
double listingFloorMs(const fs::path& folder) {
  std::size_t listed = 0;
  double ms = bestMs(3, [&] {
    std::vector<std::string> names;
#if defined(_WIN32)
    std::vector<ListedFile> files;
    listFolder(folder.string(), files);
    for (ListedFile& f : files) names.push_back(std::move(f.name));
#else
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
      if (entry->d_name[0] == '.') continue;
      struct stat st;
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        names.emplace_back(entry->d_name);
    }
    if (dir) ::closedir(dir);
#endif
    uint8_t head[4096];
    for (const std::string& name : names) {
      FileReader file((folder / name).string());
      if (file.readAt(0, head, sizeof head) <= 0) std::printf("cannot read %s\n", name.c_str());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; });
    listed = names.size();
  });
  if (listed == 0) std::printf("floor listed nothing\n");
  return ms;
}

// Time until the probed page list of a folder of `count` small pictures exists, beside the
// listing floor of the same folder.
Row openFolder(const fs::path& root, int count) {
  fs::path folder = root / ("folder" + std::to_string(count));
  fs::create_directories(folder);
  std::vector<uint8_t> small = photoPixels(160, 120, 7);
  Bytes jpeg = encodeJpeg(small, 160, 120, 85);
  Bytes png = encodePng(small, 160, 120);
  for (int i = 0; i < count; ++i) {
    bool isJpeg = i % 4 != 0;  // three JPEGs (orientation read too) to one PNG
    writeFile(folder / ("img" + std::to_string(i) + (isJpeg ? ".jpg" : ".png")), isJpeg ? jpeg : png);
  }
  std::string chosen = (folder / "img1.jpg").string();
  int pages = 0;
  double floor = listingFloorMs(folder);
  double ms = bestMs(3, [&] {
    DocStatus status;
    DocPtr doc = openFolderDoc(chosen, 0, 1, status);
    pages = doc ? doc->pageCount() : 0;
  });
  std::printf("opened %d of %d pictures\n", pages, count);
  return {"open folder of " + std::to_string(count) + " (vs list+stat+4K read+sort)", ms, floor};
}

double bareDecodeMs(const fs::path& file, int denominator = 1) {
  return bestMs(2, [&] {
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    DecodeRequest request;
    request.denominator = denominator;
    if (!f || !decodePicture(f, rgba, w, h, request))
      std::printf("decode failed: %s\n", file.string().c_str());
    if (f) std::fclose(f);
  });
}

// A render from a fresh document (empty cache): decode, upright, scale, premultiply.
double renderMs(const fs::path& file, int longSide) {
  return bestMs(2, [&] {
    DocStatus status;
    DocPtr doc = openFolderDoc(file.string(), 0, 1, status);
    float w = 0, h = 0;
    doc->pageSize(doc->findPage(file.filename().string()), w, h);
    DocRequest r;
    r.page = doc->findPage(file.filename().string());
    r.width = w >= h ? longSide : std::max(1, static_cast<int>(longSide * w / h));
    r.height = w >= h ? std::max(1, static_cast<int>(longSide * h / w)) : longSide;
    PageImage image;
    if (!doc->render(r, image, {})) std::printf("render failed: %s\n", file.string().c_str());
  });
}

// Renders beside the bare decode at the scale they decode at (a JPEG's DCT scaling: the
// smallest of 1/8, 1/4, 1/2 that still has the render's pixels), and beside the full decode.
void bigPicture(const fs::path& root, const char* kind, std::vector<Row>& rows) {
  const int width = 6000, height = 4000;  // 24 megapixels
  fs::path folder = root / kind;
  fs::create_directories(folder);
  fs::path file = folder / (std::string("big.") + kind);
  std::vector<uint8_t> pixels = photoPixels(width, height, 11);
  const bool jpeg = std::string(kind) == "jpg";
  writeFile(file, jpeg ? encodeJpeg(pixels, width, height, 90) : encodePng(pixels, width, height));
  std::string label = jpeg ? "24 MP JPEG" : "24 MP PNG";
  double full = bareDecodeMs(file);
  rows.push_back({label + ": bare decode, full size", full, 0});
  for (int longSide : {320, 2048}) {
    int d = jpeg ? jpegScaleDenominator(width, height, longSide, longSide * height / width) : 1;
    double floor = d == 1 ? full : bareDecodeMs(file, d);
    std::string scale = "1/" + std::to_string(d);
    if (d != 1) rows.push_back({label + ": bare decode at " + scale, floor, 0});
    std::string what = longSide == 320 ? ": render 320 px thumbnail" : ": render 2048 px sharp";
    rows.push_back({label + what + " (vs decode " + scale + ")", renderMs(file, longSide), floor});
  }
}

// Shortest and median wall time of `runs` calls, in milliseconds.
struct Timing {
  double minMs;
  double medianMs;
};

Timing timeRuns(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) ms.push_back(bestMs(1, work));
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

// Scaling alone, from decoded pictures: scaleRgba beside the stb_image_resize path it
// replaced (the same box stage, then the library in bands), for the sizes a render scales:
// the sharp picture (a 24 MP photo decoded at 1/2, scaled to 1080p), the thumbnail (decoded
// at 1/4, scaled to 320 px), and a 24 MP picture decoded whole.
void scaling() {
  struct Case { const char* what; int sw, sh, dw, dh; };
  const Case cases[] = {
      {"sharp resize 6 MP -> 1920x1080", 3000, 2000, 1920, 1080},
      {"thumbnail 24 MP at 1/4 -> 320 px", 1500, 1000, 320, 213},
      {"24 MP -> 2048 px", 6000, 4000, 2048, 1365},
      {"24 MP -> 320 px", 6000, 4000, 320, 213},
  };
  std::printf("\n%-36s %21s %21s %7s\n", "scaling (ms, min / median of 5)", "stb_image_resize",
              "scaleRgba", "speedup");
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels = photoPixels(c.sw, c.sh, 3);
    RgbaView view{pixels.data(), c.sw, c.sh, static_cast<std::size_t>(c.sw) * 4};
    std::vector<uint8_t> out(static_cast<std::size_t>(c.dw) * c.dh * 4);
    Timing reference = timeRuns(5, [&] { scaleRgbaReference(view, out.data(), c.dw, c.dh); });
    Timing ours = timeRuns(5, [&] { scaleRgba(view, out.data(), c.dw, c.dh); });
    std::printf("%-36s %10.1f / %8.1f %10.1f / %8.1f %7.2f\n", c.what, reference.minMs,
                reference.medianMs, ours.minMs, ours.medianMs, reference.minMs / ours.minMs);
  }
}

// The libraries' own decode of a whole file to RGBA, without anything of ours around it.
double bareLibraryDecodeMs(const fs::path& file, bool webp) {
  std::ifstream in(file, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bestMs(2, [&] {
    if (webp) {
      int w = 0, h = 0;
      uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
      if (!rgba) std::printf("WebP decode failed\n");
      WebPFree(rgba);
      return;
    }
    heif_context* context = heif_context_alloc();
    heif_context_set_max_decoding_threads(context, 0);  // as the product decodes
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok)
      std::printf("HEIF decode failed\n");
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(context);
  });
}

// 12-megapixel WebP, HEIC and AVIF pictures (a phone camera's size), encoded here.
void phonePictures(const fs::path& root, std::vector<Row>& rows) {
  const int width = 4000, height = 3000;
  fs::path folder = root / "phone";
  fs::create_directories(folder);
  tools::Image image;
  image.width = width;
  image.height = height;
  image.rgba = photoPixels(width, height, 5);
  struct Kind { const char* label; const char* file; };
  const Kind kinds[] = {{"12 MP WebP", "big.webp"}, {"12 MP HEIC", "big.heic"}, {"12 MP AVIF", "big.avif"}};
  for (const Kind& k : kinds) {
    fs::path file = folder / k.file;
    bool webp = k.file == kinds[0].file;
    tools::HeifSample heif;
    heif.av1 = k.file == kinds[2].file;
    heif.fastest = true;
    double t0 = monotonicSeconds();
    bool written = webp ? tools::writeWebpFile(file.string(), image, 85)
                        : tools::writeHeifFile(file.string(), image, heif);
    if (!written) {
      std::printf("%s: no encoder, skipped\n", k.label);
      continue;
    }
    std::printf("%s encoded in %.1f s\n", k.label, monotonicSeconds() - t0);
    double floor = bareLibraryDecodeMs(file, webp);
    rows.push_back({std::string(k.label) + ": bare library decode (the floor)", floor, 0});
    rows.push_back({std::string(k.label) + ": render 320 px thumbnail", renderMs(file, 320), floor});
    rows.push_back({std::string(k.label) + ": render 2048 px sharp image", renderMs(file, 2048), floor});
  }
}

Bytes displayP3Profile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

// The ICC conversion of a 24 MP Display P3 JPEG: alone and within the decode, beside the
// plain decode of the same file.
void colourConversion(const fs::path& root, std::vector<Row>& rows) {
  const int width = 6000, height = 4000;
  fs::path folder = root / "p3";
  fs::create_directories(folder);
  Bytes jpeg = encodeJpeg(photoPixels(width, height, 11), width, height, 90);
  Bytes profile = displayP3Profile();
  Bytes segment = {0xFF, 0xE2, static_cast<uint8_t>((profile.size() + 16) >> 8),
                   static_cast<uint8_t>(profile.size() + 16)};
  const char tag[] = "ICC_PROFILE";
  segment.insert(segment.end(), tag, tag + 12);
  segment.push_back(1);
  segment.push_back(1);
  segment.insert(segment.end(), profile.begin(), profile.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  fs::path file = folder / "p3.jpg";
  writeFile(file, jpeg);
  double floor = bareDecodeMs(file);
  std::vector<uint8_t> rgba;
  PictureColor color;
  int w = 0, h = 0;
  std::FILE* f = std::fopen(file.string().c_str(), "rb");
  bool ok = f && decodePicture(f, rgba, w, h, {}, nullptr, &color);
  if (f) std::fclose(f);
  if (!ok || color.icc.empty()) {
    std::printf("P3 JPEG: no profile read, skipped\n");
    return;
  }
  const std::vector<uint8_t> decoded = rgba;
  convertToSrgb(color, rgba.data(), rgba.size() / 4);  // makes the cached conversion
  double convert = bestMs(3, [&] {
    rgba = decoded;
    convertToSrgb(color, rgba.data(), rgba.size() / 4);
  });
  double copy = bestMs(3, [&] { rgba = decoded; });
  rows.push_back({"24 MP P3 JPEG: bare decode (the floor)", floor, 0});
  rows.push_back({"24 MP P3 JPEG: ICC conversion alone (vs decode)", std::max(0.0, convert - copy), floor});
  rows.push_back({"24 MP P3 JPEG: render 320 px thumbnail", renderMs(file, 320), floor});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--pdf") {  // the PDF rows alone
    const fs::path scratch = fs::temp_directory_path() / "vexo-bench-pdf";
    fs::create_directories(scratch);
    bench::runPdfRows(scratch);
    fs::remove_all(scratch);
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--scale") {  // the scaling rows alone
    scaling();
    return 0;
  }
  fs::path root = argc > 1 ? fs::path(argv[1])
                           : fs::temp_directory_path() / ("vexo-bench-doc-" + std::to_string(std::random_device{}()));
  fs::create_directories(root);
  std::printf("scratch folder: %s\n", root.string().c_str());
  double t0 = monotonicSeconds();
  std::vector<Row> rows;
  rows.push_back(openFolder(root, 1000));
  rows.push_back(openFolder(root, 20000));
  std::printf("folders done at %.1f s\n", monotonicSeconds() - t0);
  bigPicture(root, "jpg", rows);
  std::printf("JPEG done at %.1f s\n", monotonicSeconds() - t0);
  bigPicture(root, "png", rows);
  std::printf("PNG done at %.1f s\n", monotonicSeconds() - t0);
  phonePictures(root, rows);
  std::printf("WebP, HEIC, AVIF done at %.1f s\n", monotonicSeconds() - t0);
  colourConversion(root, rows);
  printTable(rows);
  scaling();
  bench::runPdfRows(root);
  std::printf("\nratio: time / floor (renders include their decode); best of 2 or 3 runs. Total run %.1f s.\n",
              monotonicSeconds() - t0);
  if (argc <= 1) fs::remove_all(root);
  return 0;
}
