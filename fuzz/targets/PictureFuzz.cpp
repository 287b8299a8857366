// The picture path of a folder document: the fuzzed bytes (after the first) are the only file
// of a scratch folder, named with the picture extension the first byte picks; the folder is
// opened (listing, header probe, EXIF orientation for JPEG names) and its page is rendered at
// two small sizes, the second from a sub-rectangle (a cache hit of the decoded picture).
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "FuzzSupport.h"
#include "doc/FolderDoc.h"

namespace {

using namespace vexo;

void checkRendered(const PageImage& image, int width, int height) {
  if (image.width != width || image.height != height ||
      image.pixels.size() != static_cast<size_t>(width) * height * 4)
    fuzz::fail("rendered size");
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (image.pixels[i + c] > image.pixels[i + 3]) fuzz::fail("not premultiplied");
}

void openAndRender(const std::string& path) {
  DocStatus status = DocStatus::Ok;
  DocPtr doc = openFolderDoc(path, 0, 1, status);
  if (!doc) {
    if (status == DocStatus::Ok) fuzz::fail("no document with status Ok");
    return;
  }
  if (status != DocStatus::Ok || doc->pageCount() != 1) fuzz::fail("open status");
  float w = 0, h = 0;
  doc->pageSize(0, w, h);
  if (!(w >= 1 && h >= 1)) fuzz::fail("page size");
  DocRequest whole;
  whole.width = 24;
  whole.height = 16;
  PageImage image;
  if (!doc->render(whole, image, {})) return;
  checkRendered(image, 24, 16);
  DocRequest part;
  part.width = 7;
  part.height = 5;
  part.left = 0.3f;
  part.top = 0.6f;
  part.right = 0.31f;
  part.bottom = 1.0f;
  PageImage cut;
  if (!doc->render(part, cut, {})) fuzz::fail("a decoded picture did not render again");
  checkRendered(cut, 7, 5);
}

}  // namespace

// libheif 1.15's AV1 decoding drops the data it handed to dav1d when dav1d refuses it (40
// bytes per damaged file): a leak of the library, not a finding of this target.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:dav1d_data_create\nleak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef VEXO_FUZZ_EXTENSION
  // One format's target (webp, heic, avif): every input is a file of its extension.
  const std::string path = fuzz::scratchFolder() + "/picture" VEXO_FUZZ_EXTENSION;
  fuzz::writeWholeFile(path, data, size);
#else
  if (size < 1) return 0;
  static const char* const kExtensions[] = {".jpg", ".png", ".bmp", ".gif", ".tga", ".psd"};
  const std::string path = fuzz::scratchFolder() + "/picture" + kExtensions[data[0] % 6];
  fuzz::writeWholeFile(path, data + 1, size - 1);
#endif
  try {
    openAndRender(path);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion may propagate from a decode (the loader counts it as a failed
    // render); an allocation the fuzzer calls unbounded is reported before it gets here.
  }
  std::remove(path.c_str());
  return 0;
}
