#pragma once
// The document of Document mode: the pages of one PDF file, rendered by the PDF engine
// library loaded at run time from the plugin's folder.
//
// Created, used and destroyed on the loader thread only. A PdfDoc keeps its file open for
// its whole life (the engine reads it on demand) and at most three pages loaded. Renders are
// progressive: the engine returns about every 12 ms so the cancel check can stop the work.
// When the engine fills forms, a document has the engine's form-fill environment from its
// first page load to its destruction, and pages are drawn with their form fields (the values
// of a filled form) on top.
//
// A cheap page's thumbnail comes from its sharp picture: when a thumbnail names the page's
// sharp picture as its follow-up (DocRequest::followUp) and that render is cheap, the sharp
// picture is rendered first, the thumbnail is scaled down from it, and the sharp image is kept
// for the render that asks for it next (hasDecoded). One engine render serves both, and the
// loader hands both out in the same pass. Cheap means predicted to take at most
// kCheapSharpSeconds from the time per pixel of the page's last full render, else of the
// document's last one. Before any full render of the document is timed, the thumbnail is
// drawn the quick way and timed; when that took at most kCheapSharpSeconds, the sharp picture
// renders quickly (rendersQuickly) and the loader runs it straight after the thumbnail, in the
// same pass. A sharp render tried for a thumbnail is given up after twice kCheapSharpSeconds,
// which marks its page and the document expensive; the thumbnail is then drawn the quick way.
// An expensive page keeps the thumbnail-first order: its thumbnail comes fast and its sharp
// picture follows on its own.
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/Doc.h"
#include "doc/PdfEngine.h"
#include "doc/PdfiumApi.h"

namespace vexo {

// Loads the engine once per process (a failed load is not retried); detail receives the
// reason it is unavailable, empty when available.
bool pdfEngineAvailable(std::string& detail);
// Only called when the engine is available.
DocPtr openPdfDoc(const std::string& path, const std::string& password, DocStatus& status);
// The same with a given engine (status EngineMissing when it is not available).
DocPtr openPdfDoc(PdfEngine& engine, const std::string& path, const std::string& password,
                  DocStatus& status);

// At most this many pages stay loaded between renders.
constexpr std::size_t kPdfOpenPages = 3;

// Renders no larger than this on either side (thumbnails) draw the page's images without
// smoothing: a scanned page's thumbnail then samples its scan instead of averaging every one
// of its pixels, which costs about as much as the sharp render. The sharp image follows.
constexpr int kQuickRenderSide = 320;
inline bool quickRender(const DocRequest& r) {
  return r.width <= kQuickRenderSide && r.height <= kQuickRenderSide;
}
// They are drawn at kQuickOversample times their size and filtered down as a picture's
// thumbnail is: drawn at their own size, lines finer than a pixel (the engine draws every
// stroke at least one pixel wide) darken a page of fine lines into a dark plaid.
constexpr int kQuickOversample = 2;
constexpr int kFullFlags = pdfium::kRenderAnnotations;

// A sharp render predicted to take at most this long is rendered with its thumbnail, and
// given up at twice this.
constexpr double kCheapSharpSeconds = 0.05;
// Sharp images kept for the renders that follow their thumbnails: at most this many, each of
// at most kKeptSharpPixels (a larger sharp picture is never rendered first).
constexpr std::size_t kKeptSharpImages = 2;
constexpr int64_t kKeptSharpPixels = 3840 * 2160;
constexpr int kQuickFlags = pdfium::kRenderAnnotations | pdfium::kRenderNoSmoothImage;

class PdfDoc final : public Doc {
 public:
  // An empty document reading `file` (owned from now on, closed by the destructor).
  PdfDoc(PdfEngine& engine, std::FILE* file, int64_t length);
  ~PdfDoc() override;
  PdfDoc(const PdfDoc&) = delete;
  PdfDoc& operator=(const PdfDoc&) = delete;

  // Loads the document and reads every page size; a status other than Ok on failure. A file
  // whose user password is empty opens whatever the password.
  DocStatus load(const std::string& password);
  // Pages the file has; pageCount() is at most 100,000 of them (openPdfDoc logs the cut).
  int filePageCount() const { return filePageCount_; }

  int pageCount() override { return static_cast<int>(pageSizes_.size()); }
  // Points; 1 x 1 out of range.
  void pageSize(int index, float& width, float& height) override;
  bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) override;
  bool refresh() override { return false; }
  std::string pageName(int) override { return {}; }
  int findPage(const std::string&) override { return -1; }
  // True for a sharp picture rendered for its thumbnail and not handed out yet.
  bool hasDecoded(const DocRequest& request) override;
  // True for the follow-up of the document's last quick thumbnail, when that one was quick and
  // no full render has been timed since.
  bool rendersQuickly(const DocRequest& request) override;

 private:
  // A sharp picture rendered before its thumbnail, premultiplied when transparent.
  struct KeptSharp {
    DocRequest request;  // without follow-up
    PageImage image;
  };
  enum class SharpFirst { NotTried, Done, Failed };

  // Moves a kept image for exactly `request` into `out`; false when there is none.
  bool takeKeptSharp(const DocRequest& request, PageImage& out);
  // The thumbnail `request` scaled down from its follow-up, rendered now when cheap.
  SharpFirst thumbnailFromSharp(const DocRequest& request, PageImage& out,
                                const CancelCheck& cancel);
  // The quick thumbnail, timed: when it was quick, its follow-up renders quickly.
  SharpFirst quickThumbnailThenSharp(const DocRequest& request, PageImage& out,
                                     const CancelCheck& cancel);
  // Renders `sharp` (straight alpha) into `kept`, given up after `limit` seconds (NotTried).
  SharpFirst renderForKeeping(const DocRequest& sharp, KeptSharp& kept, double limit,
                              const CancelCheck& cancel);
  // Premultiplies a transparent image and keeps it, most recent first.
  void keep(KeptSharp&& kept);
  // Seconds a full render of `request` is expected to take; negative when nothing is known.
  double predictedSeconds(const DocRequest& request) const;
  void noteFullRender(const DocRequest& request, double seconds);
  // Renders into `out` (straight alpha): quick renders oversampled, full renders timed.
  bool renderStraight(const DocRequest& request, PageImage& out, const CancelCheck& cancel);
  pdfium::Document loadDocument(const std::string& password);
  static int readBlock(void* param, unsigned long position, unsigned char* buffer,
                       unsigned long size);
  void readPageSizes(int count);
  // The loaded page, most recently used first; null when the engine cannot load it.
  pdfium::Page page(int index);
  void closePage(pdfium::Page handle);
  // The form-fill environment, set up on first use; null without one.
  pdfium::Form form();
  // The page, then its form fields; false when it failed or was cancelled.
  bool drawProgressively(pdfium::Bitmap bitmap, pdfium::Page page, const int placement[4],
                         int flags, const CancelCheck& cancel);
  // Draws the request into `pixels` (its width x height, BGRA, straight alpha) on white or
  // transparent paper.
  bool draw(const DocRequest& request, uint8_t* pixels, int flags, const CancelCheck& cancel);
  // The same for a quick render: drawn larger, then scaled down to the request's size.
  bool drawOversampled(const DocRequest& request, uint8_t* pixels, const CancelCheck& cancel);

  const pdfium::Functions& api_;
  std::FILE* file_;
  int64_t length_;
  pdfium::FileAccess fileAccess_;  // the engine keeps its address: PdfDoc never moves
  pdfium::Document document_ = nullptr;
  pdfium::FormFillInfo formInfo_;  // the engine keeps its address while form_ lives
  pdfium::Form form_ = nullptr;
  bool formTried_ = false;
  std::vector<std::pair<float, float>> pageSizes_;
  int filePageCount_ = 0;
  std::list<std::pair<int, pdfium::Page>> openPages_;  // most recently used first
  // Seconds per output pixel of full renders: each page's last, and the document's last.
  std::unordered_map<int, double> pageSecondsPerPixel_;
  double secondsPerPixel_ = -1.0;
  std::list<KeptSharp> keptSharp_;  // most recent first
  DocRequest quickSharp_;  // see rendersQuickly; width 0: none
};

}  // namespace vexo
