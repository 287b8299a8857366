#pragma once
// A document: an ordered list of pages that can each be turned into pixels at any size.
//
// Threading: a Doc is created, used and destroyed on the loader thread only; nothing inside
// it is synchronised. Other threads see only the copies the loader publishes.
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vexo {

// Outcome of opening a document.
enum class DocStatus : int32_t {
  Ok = 0,              // open, at least one page
  NotFound = 1,        // nothing chosen, or the file (for pictures: its folder) is missing
  NoContent = 2,       // no picture in the folder / not loadable as a PDF
  PasswordNeeded = 3,  // encrypted PDF, no password given
  EngineMissing = 4,   // the PDF engine is not available
  NoPages = 5,         // the PDF has no pages
  TooLarge = 6,        // the file is 4 GiB or larger
  WrongPassword = 7,   // encrypted PDF, the password given does not open it
};

// What render is asked for: page `page` at exactly width x height pixels, showing the source
// rectangle [left, right) x [top, bottom) given as fractions of the upright page.
struct DocRequest {
  int page = 0;
  int width = 0;
  int height = 0;
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  bool transparent = false;  // PDF pages only: transparent instead of white paper
  // A larger picture of the same page wanted soon after this one (the page's sharp picture
  // when this is its thumbnail), or null. A document that can produce both from one decode at
  // little extra cost may decode at the scale that one needs and keep the decode for it (see
  // hasDecoded); one whose follow-up renders quickly may render it first, scale the thumbnail
  // down from it and keep it.
  std::shared_ptr<const DocRequest> followUp;
};

// Why a page could not be produced, so that the player can say so on the page's slide.
enum class PageFailure : int32_t {
  None = 0,        // no reason known (or the render did not fail)
  NotPicture = 1,  // the content is no picture this library reads
  Damaged = 2,     // a picture, but truncated or corrupt
  TooLarge = 3,    // more pixels than the decoders accept; the size is in the image
  Unreadable = 4,  // the file cannot be opened or read
};

// Pixels of one page at one size: width * height * 4 bytes, rows top to bottom, no
// padding, premultiplied alpha. Channel order R,G,B,A unless bgra (PDF pages).
struct PageImage {
  int width = 0;
  int height = 0;
  bool bgra = false;
  std::vector<uint8_t> pixels;  // empty when the image failed
  // Set by a render that returns false for a reason worth showing; TooLarge also gives the
  // picture's own size.
  PageFailure failure = PageFailure::None;
  int failedWidth = 0;
  int failedHeight = 0;
};

// render refuses output images of more pixels than this (640 MB of pixels).
constexpr int64_t kMaxRenderPixels = 160000000;

// The checks every render starts with: an existing page and an output size within limits.
inline bool renderableRequest(const DocRequest& request, int pageCount) {
  return request.page >= 0 && request.page < pageCount && request.width > 0 &&
         request.height > 0 &&
         static_cast<int64_t>(request.width) * request.height <= kMaxRenderPixels;
}

// Sizes `out` for the request with all pixels zero; false, with no pixels, when the memory
// is not there.
inline bool allocatePageImage(const DocRequest& request, bool bgra, PageImage& out) {
  out.width = request.width;
  out.height = request.height;
  out.bgra = bgra;
  try {
    out.pixels.assign(static_cast<std::size_t>(request.width) * request.height * 4, 0);
  } catch (const std::bad_alloc&) {
    out.pixels = std::vector<uint8_t>();
    return false;
  }
  return true;
}

// Asked at the points where stopping saves the most work; true means abandon now.
// May be empty (no check).
using CancelCheck = std::function<bool()>;

class Doc {
 public:
  virtual ~Doc() = default;
  virtual int pageCount() = 0;
  // Natural size of the upright page (FolderDoc: pixels; PdfDoc: points).
  virtual void pageSize(int index, float& width, float& height) = 0;
  // False when the page cannot be produced or the work was abandoned; never throws for an
  // ordinary failure (memory exhaustion may propagate; the loader counts it as failed).
  virtual bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) = 0;
  // Re-reads the source; true when the page list changed.
  virtual bool refresh() = 0;
  virtual std::string pageName(int index) = 0;
  // What a page's pixels come from, compared across refreshes: two page lists showing equal
  // keys show the same picture. The name unless a document knows more (FolderDoc adds the
  // file's size and modification time, so an overwritten file gets a new key).
  virtual std::string pageKey(int index) { return pageName(index); }
  virtual int findPage(const std::string& name) = 0;
  // The file a page comes from, with its size and modification time as listed, for caches
  // shared between documents. False when the page has no file of its own (PDF pages).
  virtual bool pageSource(int index, std::string& path, int64_t& fileSize, int64_t& modified) {
    return false;
  }
  // True when the request can be rendered from pixels the document already holds, so that
  // rendering it costs only scaling (no file read, no decode).
  virtual bool hasDecoded(const DocRequest& request) { return false; }
  // True when the request is expected to render within a few tens of milliseconds, so that it
  // may run straight after its thumbnail as a decoded one does.
  virtual bool rendersQuickly(const DocRequest& request) { return false; }
};

using DocPtr = std::unique_ptr<Doc>;

}  // namespace vexo
