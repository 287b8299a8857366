#include "doc/PdfDoc.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "doc/PageBuffers.h"
#include "doc/PictureScaler.h"
#include "util/Clock.h"
#include "util/Files.h"
#include "util/Log.h"
#include "util/Paths.h"

namespace vexo {
namespace {

constexpr int64_t kMaxPdfBytes = 4294967296LL;  // 4 GiB
constexpr int kMaxPdfPages = 100000;
constexpr float kDefaultPageWidth = 612.0f;   // US Letter, points
constexpr float kDefaultPageHeight = 792.0f;
constexpr float kMaxPageSide = 200000.0f;
constexpr double kMaxScale = 20000000.0;
constexpr double kPauseInterval = 0.012;  // seconds of engine work between cancel checks

bool usableSide(float v) {
  return v > 0.5f && std::fabs(v) <= std::numeric_limits<float>::max();
}

// The pause callback: true once the deadline has passed, then a new deadline.
struct PauseClock {
  pdfium::Pause pause;
  double deadline = 0;
};

pdfium::Bool VEXO_PDFIUM_CALL needToPauseNow(pdfium::Pause* self) {
  auto* clock = static_cast<PauseClock*>(self->user);
  double now = monotonicSeconds();
  if (now < clock->deadline) return 0;
  clock->deadline = now + kPauseInterval;
  return 1;
}

// Rounds half away from zero; false when the value does not fit an int.
bool roundToInt(double v, int& out) {
  double r = std::round(v);
  if (!(std::fabs(r) <= static_cast<double>(std::numeric_limits<int>::max()))) return false;
  out = static_cast<int>(r);
  return true;
}

// Start x, start y, size x, size y of the page in bitmap pixels, so that the requested
// rectangle exactly covers the bitmap.
bool placement(const DocRequest& r, int out[4]) {
  double dx = static_cast<double>(r.right) - r.left;
  double dy = static_cast<double>(r.bottom) - r.top;
  double sx = r.width / (dx > 0.000001 ? dx : 0.000001);
  double sy = r.height / (dy > 0.000001 ? dy : 0.000001);
  if (!(sx <= kMaxScale) || !(sy <= kMaxScale)) return false;
  if (!roundToInt(-r.left * sx, out[0]) || !roundToInt(-r.top * sy, out[1])) return false;
  if (!roundToInt(sx, out[2]) || !roundToInt(sy, out[3])) return false;
  if (out[2] < 1) out[2] = 1;
  if (out[3] < 1) out[3] = 1;
  return true;
}

// The same image: page, size, source rectangle and paper.
bool sameImageRequest(const DocRequest& a, const DocRequest& b) {
  return a.page == b.page && a.width == b.width && a.height == b.height && a.left == b.left &&
         a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
         a.transparent == b.transparent;
}

// `sharp` shows what `thumb` shows, at least as large, and is small enough to keep.
bool servesThumbnail(const DocRequest& sharp, const DocRequest& thumb) {
  return sharp.page == thumb.page && sharp.left == thumb.left && sharp.top == thumb.top &&
         sharp.right == thumb.right && sharp.bottom == thumb.bottom &&
         sharp.transparent == thumb.transparent && sharp.width >= thumb.width &&
         sharp.height >= thumb.height &&
         static_cast<int64_t>(sharp.width) * sharp.height <= kKeptSharpPixels;
}

}  // namespace

bool pdfEngineAvailable(std::string& detail) {
  const PdfEngine& engine = PdfEngine::processEngine();
  detail = engine.message();
  return engine.available();
}

DocPtr openPdfDoc(const std::string& path, const std::string& password, DocStatus& status) {
  return openPdfDoc(PdfEngine::processEngine(), path, password, status);
}

DocPtr openPdfDoc(PdfEngine& engine, const std::string& path, const std::string& password,
                  DocStatus& status) {
  if (!engine.available()) {
    status = DocStatus::EngineMissing;
    return nullptr;
  }
  std::FILE* file = openForRead(path);
  if (!file) {
    status = DocStatus::NotFound;
    return nullptr;
  }
  int64_t size = fileSize(path);
  auto doc = std::make_unique<PdfDoc>(engine, file, size);
  if (size < 1) {
    status = DocStatus::NoContent;
    return nullptr;
  }
  if (size >= kMaxPdfBytes) {
    status = DocStatus::TooLarge;
    return nullptr;
  }
  status = doc->load(password);
  if (status != DocStatus::Ok) return nullptr;
  if (doc->filePageCount() > doc->pageCount()) {
    const std::string line = "Vexo PDF: " + fileNamePart(path) + " has " +
                             std::to_string(doc->filePageCount()) + " pages; only the first " +
                             std::to_string(doc->pageCount()) + " are shown";
    hostLog(line.c_str());
  }
  return doc;
}

PdfDoc::PdfDoc(PdfEngine& engine, std::FILE* file, int64_t length)
    : api_(engine.api()), file_(file), length_(length) {
  fileAccess_.fileLength = static_cast<unsigned long>(length > 0 ? length : 0);
  fileAccess_.getBlock = &PdfDoc::readBlock;
  fileAccess_.param = this;
}

PdfDoc::~PdfDoc() {
  for (auto& [index, handle] : openPages_) closePage(handle);
  if (form_) api_.exitFormFillEnvironment(form_);
  if (document_) api_.closeDocument(document_);
  if (file_) std::fclose(file_);
}

int PdfDoc::readBlock(void* param, unsigned long position, unsigned char* buffer,
                      unsigned long size) {
  auto* doc = static_cast<PdfDoc*>(param);
  if (!doc || !doc->file_ || !buffer) return 0;
  if (static_cast<uint64_t>(position) + size > static_cast<uint64_t>(doc->length_)) return 0;
  if (!seekFile(doc->file_, static_cast<int64_t>(position))) return 0;
  return std::fread(buffer, 1, size, doc->file_) == size ? 1 : 0;
}

pdfium::Document PdfDoc::loadDocument(const std::string& password) {
  // Always a string: an engine may read a null password as "no password" rather than "".
  pdfium::Document document = api_.loadCustomDocument(&fileAccess_, password.c_str());
  if (document || password.empty() || api_.getLastError() != pdfium::kErrorPassword) {
    return document;
  }
  // A file with an empty user password opens without asking, as in a reader, whatever was
  // typed (Password keeps its value when File changes to another file).
  return api_.loadCustomDocument(&fileAccess_, "");
}

DocStatus PdfDoc::load(const std::string& password) {
  document_ = loadDocument(password);
  if (!document_) {
    if (api_.getLastError() != pdfium::kErrorPassword) return DocStatus::NoContent;
    return password.empty() ? DocStatus::PasswordNeeded : DocStatus::WrongPassword;
  }
  int count = api_.getPageCount(document_);
  if (count <= 0) return DocStatus::NoPages;
  filePageCount_ = count;
  readPageSizes(count < kMaxPdfPages ? count : kMaxPdfPages);
  return DocStatus::Ok;
}

void PdfDoc::readPageSizes(int count) {
  pageSizes_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    pdfium::SizeF size;
    size.width = kDefaultPageWidth;
    size.height = kDefaultPageHeight;
    bool ok = api_.getPageSizeByIndexF(document_, i, &size) != 0;
    if (!ok || !usableSide(size.width) || !usableSide(size.height)) {
      size.width = kDefaultPageWidth;
      size.height = kDefaultPageHeight;
    }
    pageSizes_.emplace_back(std::fmin(size.width, kMaxPageSide), std::fmin(size.height, kMaxPageSide));
  }
}

void PdfDoc::pageSize(int index, float& width, float& height) {
  width = 1.0f;
  height = 1.0f;
  if (index < 0 || index >= pageCount()) return;
  width = pageSizes_[static_cast<std::size_t>(index)].first;
  height = pageSizes_[static_cast<std::size_t>(index)].second;
}

pdfium::Form PdfDoc::form() {
  if (!formTried_ && api_.forms() && document_) {
    formTried_ = true;
    form_ = api_.initFormFillEnvironment(document_, &formInfo_);
  }
  return form_;
}

void PdfDoc::closePage(pdfium::Page handle) {
  if (form_) api_.onBeforeClosePage(handle, form_);
  api_.closePage(handle);
}

pdfium::Page PdfDoc::page(int index) {
  for (auto it = openPages_.begin(); it != openPages_.end(); ++it) {
    if (it->first == index) {
      openPages_.splice(openPages_.begin(), openPages_, it);
      return it->second;
    }
  }
  pdfium::Form fields = form();  // before the page: its widgets are taken in when it loads
  pdfium::Page handle = api_.loadPage(document_, index);
  if (!handle) return nullptr;
  if (fields) api_.onAfterLoadPage(handle, fields);
  openPages_.emplace_front(index, handle);
  while (openPages_.size() > kPdfOpenPages) {
    closePage(openPages_.back().second);
    openPages_.pop_back();
  }
  return handle;
}

bool PdfDoc::drawProgressively(pdfium::Bitmap bitmap, pdfium::Page handle, const int p[4],
                               int flags, const CancelCheck& cancel) {
  PauseClock clock;
  clock.pause.version = 1;
  clock.pause.needToPauseNow = &needToPauseNow;
  clock.pause.user = &clock;
  clock.deadline = monotonicSeconds() + kPauseInterval;
  int state = api_.renderPageBitmapStart(bitmap, handle, p[0], p[1], p[2], p[3], 0, flags,
                                         &clock.pause);
  while (state == pdfium::kRenderToBeContinued) {
    if (cancel && cancel()) {
      api_.renderPageClose(handle);
      return false;
    }
    state = api_.renderPageContinue(handle, &clock.pause);
  }
  api_.renderPageClose(handle);
  if (state == pdfium::kRenderFailed) return false;
  // The form fields go over the finished page in one call that cannot pause; it draws only
  // the page's widgets, so it is short next to the page itself.
  if (form_) {
    if (cancel && cancel()) return false;
    api_.formDraw(form_, bitmap, handle, p[0], p[1], p[2], p[3], 0, flags);
  }
  return true;
}

bool PdfDoc::draw(const DocRequest& request, uint8_t* pixels, int flags,
                  const CancelCheck& cancel) {
  int place[4];
  if (!placement(request, place)) return false;
  pdfium::Page handle = page(request.page);
  if (!handle) return false;
  // Loading a page cannot be interrupted; whoever cancelled meanwhile gets no render slice.
  if (cancel && cancel()) return false;
  pdfium::Bitmap bitmap = api_.bitmapCreateEx(request.width, request.height, pdfium::kBitmapBgra,
                                              pixels, request.width * 4);
  if (!bitmap) return false;
  api_.bitmapFillRect(bitmap, 0, 0, request.width, request.height,
                      request.transparent ? 0x00000000u : 0xFFFFFFFFu);
  bool drawn = drawProgressively(bitmap, handle, place, flags, cancel);
  api_.bitmapDestroy(bitmap);
  return drawn;
}

bool PdfDoc::drawOversampled(const DocRequest& request, uint8_t* pixels,
                             const CancelCheck& cancel) {
  DocRequest large;
  large.page = request.page;
  large.width = request.width * kQuickOversample;
  large.height = request.height * kQuickOversample;
  large.left = request.left;
  large.top = request.top;
  large.right = request.right;
  large.bottom = request.bottom;
  large.transparent = request.transparent;
  try {
    std::vector<uint8_t> drawn(static_cast<std::size_t>(large.width) * large.height * 4);
    if (!draw(large, drawn.data(), kQuickFlags, cancel)) return false;
    // The scaler reads R, G, B alike, so B, G, R goes through unchanged.
    const RgbaView view{drawn.data(), large.width, large.height,
                        static_cast<std::size_t>(large.width) * 4};
    return scaleRgba(view, pixels, request.width, request.height, cancel);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool PdfDoc::renderStraight(const DocRequest& request, PageImage& out,
                            const CancelCheck& cancel) {
  // A reused buffer: the render below writes every byte, so it needs no zeroing.
  out.width = request.width;
  out.height = request.height;
  out.bgra = true;
  try {
    out.pixels = takePageBuffer(static_cast<std::size_t>(request.width) * request.height * 4);
  } catch (const std::bad_alloc&) {
    out.pixels = std::vector<uint8_t>();
    return false;
  }
  if (quickRender(request)) return drawOversampled(request, out.pixels.data(), cancel);
  const double start = monotonicSeconds();
  if (!draw(request, out.pixels.data(), kFullFlags, cancel)) return false;
  noteFullRender(request, monotonicSeconds() - start);
  return true;
}

void PdfDoc::noteFullRender(const DocRequest& request, double seconds) {
  quickSharp_ = DocRequest();  // timed renders predict from now on
  const double perPixel = seconds / (static_cast<double>(request.width) * request.height);
  secondsPerPixel_ = perPixel;
  try {
    pageSecondsPerPixel_[request.page] = perPixel;
  } catch (const std::bad_alloc&) {
    // Memory exhaustion: the page's own rate stays unknown; the document's serves.
  }
}

double PdfDoc::predictedSeconds(const DocRequest& request) const {
  auto it = pageSecondsPerPixel_.find(request.page);
  const double perPixel = it != pageSecondsPerPixel_.end() ? it->second : secondsPerPixel_;
  if (perPixel < 0) return -1.0;
  return perPixel * static_cast<double>(request.width) * request.height;
}

bool PdfDoc::hasDecoded(const DocRequest& request) {
  for (const KeptSharp& kept : keptSharp_) {
    if (sameImageRequest(kept.request, request)) return true;
  }
  return false;
}

bool PdfDoc::takeKeptSharp(const DocRequest& request, PageImage& out) {
  for (auto it = keptSharp_.begin(); it != keptSharp_.end(); ++it) {
    if (!sameImageRequest(it->request, request)) continue;
    out = std::move(it->image);
    keptSharp_.erase(it);
    return true;
  }
  return false;
}

PdfDoc::SharpFirst PdfDoc::thumbnailFromSharp(const DocRequest& request, PageImage& out,
                                              const CancelCheck& cancel) {
  const DocRequest& sharp = *request.followUp;
  if (!servesThumbnail(sharp, request) || !renderableRequest(sharp, pageCount()))
    return SharpFirst::NotTried;
  const double predicted = predictedSeconds(sharp);
  if (predicted > kCheapSharpSeconds) return SharpFirst::NotTried;
  if (predicted < 0) return quickThumbnailThenSharp(request, out, cancel);
  KeptSharp kept;
  const SharpFirst drawn = renderForKeeping(sharp, kept, 2 * kCheapSharpSeconds, cancel);
  if (drawn != SharpFirst::Done) return drawn;
  // Scaled before either is premultiplied: the scaler takes straight alpha.
  const RgbaView view{kept.image.pixels.data(), sharp.width, sharp.height,
                      static_cast<std::size_t>(sharp.width) * 4};
  out.width = request.width;
  out.height = request.height;
  out.bgra = true;
  out.pixels = takePageBuffer(static_cast<std::size_t>(request.width) * request.height * 4);
  if (!scaleRgba(view, out.pixels.data(), request.width, request.height, cancel)) {
    recyclePageBuffer(std::move(kept.image.pixels));
    return SharpFirst::Failed;
  }
  if (request.transparent)
    premultiplyPixels(out.pixels.data(), static_cast<std::size_t>(request.width) * request.height);
  keep(std::move(kept));
  return SharpFirst::Done;
}

// No full render of the document is timed yet: the quick thumbnail's own time tells whether
// the sharp picture renders quickly (a page of text) or not (a scan, whose thumbnail alone
// takes long). Its time is mostly the page's load, not pixels: scaled by the pixel ratio it
// predicts several times what a text page's sharp render takes, so it is compared as it is.
// The thumbnail goes out first; the loader runs the sharp render straight after it.
PdfDoc::SharpFirst PdfDoc::quickThumbnailThenSharp(const DocRequest& request, PageImage& out,
                                                   const CancelCheck& cancel) {
  const double start = monotonicSeconds();
  if (!renderStraight(request, out, cancel)) return SharpFirst::Failed;
  if (monotonicSeconds() - start <= kCheapSharpSeconds) {
    quickSharp_ = *request.followUp;
    quickSharp_.followUp = nullptr;
  }
  if (request.transparent)
    premultiplyPixels(out.pixels.data(), static_cast<std::size_t>(request.width) * request.height);
  return SharpFirst::Done;
}

bool PdfDoc::rendersQuickly(const DocRequest& request) {
  return quickSharp_.width > 0 && sameImageRequest(quickSharp_, request);
}

PdfDoc::SharpFirst PdfDoc::renderForKeeping(const DocRequest& sharp, KeptSharp& kept,
                                            double limit, const CancelCheck& cancel) {
  const double start = monotonicSeconds();
  bool cancelled = false, overTime = false;
  const CancelCheck timed = [&]() {
    cancelled = cancel && cancel();
    overTime = !cancelled && monotonicSeconds() - start > limit;
    return cancelled || overTime;
  };
  kept.request = sharp;
  kept.request.followUp = nullptr;
  if (renderStraight(sharp, kept.image, timed)) return SharpFirst::Done;
  recyclePageBuffer(std::move(kept.image.pixels));
  if (cancelled) return SharpFirst::Failed;
  // Given up, the render counts as taking at least this long for the page and the document:
  // their next thumbnails come first without trying.
  if (overTime) noteFullRender(sharp, monotonicSeconds() - start);
  return SharpFirst::NotTried;  // the thumbnail alone, the quick way
}

void PdfDoc::keep(KeptSharp&& kept) {
  if (kept.request.transparent) {
    premultiplyPixels(kept.image.pixels.data(),
                      static_cast<std::size_t>(kept.request.width) * kept.request.height);
  }
  PageImage older;
  if (takeKeptSharp(kept.request, older)) recyclePageBuffer(std::move(older.pixels));
  keptSharp_.push_front(std::move(kept));
  while (keptSharp_.size() > kKeptSharpImages) {
    recyclePageBuffer(std::move(keptSharp_.back().image.pixels));
    keptSharp_.pop_back();
  }
}

bool PdfDoc::render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) {
  if (!renderableRequest(request, pageCount())) return false;
  if (takeKeptSharp(request, out)) return true;
  if (request.followUp) {
    try {
      const SharpFirst tried = thumbnailFromSharp(request, out, cancel);
      if (tried != SharpFirst::NotTried) return tried == SharpFirst::Done;
    } catch (const std::bad_alloc&) {
      out.pixels = std::vector<uint8_t>();
      return false;
    }
  }
  if (!renderStraight(request, out, cancel)) return false;
  if (request.transparent)
    premultiplyPixels(out.pixels.data(), static_cast<std::size_t>(request.width) * request.height);
  return true;
}

}  // namespace vexo
