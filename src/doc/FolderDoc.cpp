#include "doc/FolderDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "doc/ColorConversion.h"
#include "doc/JpegCodec.h"
#include "doc/Orientation.h"
#include "doc/PictureDecoder.h"
#include "doc/PictureScaler.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace vexo {
namespace {

constexpr float kUnknownWidth = 1600.0f;
constexpr float kUnknownHeight = 900.0f;

bool sameListing(const std::vector<PictureEntry>& a, const std::vector<PictureEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].modified != b[i].modified || a[i].size != b[i].size)
      return false;
  return true;
}

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : file_(file) {}
  ~FileCloser() {
    if (file_) std::fclose(file_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// [lo, hi) in whole pixels of a side of `size` pixels from fractions of it: lo truncated and
// kept inside the picture, hi rounded up, at least one pixel wide. NaN edges fall back to
// the picture's edges.
void sourceSpan(float from, float to, int size, int& lo, int& hi) {
  float first = from * static_cast<float>(size);
  float last = std::ceil(to * static_cast<float>(size));
  lo = first > 0 ? (first < static_cast<float>(size - 1) ? static_cast<int>(first) : size - 1) : 0;
  if (!(last < static_cast<float>(size)))
    hi = size;
  else
    hi = last > static_cast<float>(lo + 1) ? static_cast<int>(last) : lo + 1;
}

// The scale a picture may be decoded at for this request (a power of two up to 1/64: a JPEG
// decodes at 1/8 at most, a HEIF file may have a thumbnail that small): the source
// rectangle, at 1/denominator of the picture's size, must still have at least the output's
// pixels. A picture whose size is unknown, or a request whose edges are not numbers, gets 1.
int scaleDenominatorFor(const PictureEntry& entry, const DocRequest& request) {
  if (entry.width <= 0 || entry.height <= 0) return 1;
  auto span = [](float from, float to) {
    float lo = std::max(0.0f, std::min(1.0f, from)), hi = std::max(0.0f, std::min(1.0f, to));
    return hi > lo ? static_cast<double>(hi - lo) : 0.0;  // NaN compares false: 0
  };
  double w = span(request.left, request.right) * entry.width;
  double h = span(request.top, request.bottom) * entry.height;
  if (!(w > 0 && h > 0)) return 1;
  int d = jpegScaleDenominator(static_cast<int>(std::floor(w)), static_cast<int>(std::floor(h)),
                               request.width, request.height);
  while (d >= 8 && d < 64 && std::floor(w) / (2 * d) >= request.width &&
         std::floor(h) / (2 * d) >= request.height)
    d *= 2;
  return d;
}

bool hasJpegName(const std::string& name) {
  return endsWithNoCase(name, ".jpg") || endsWithNoCase(name, ".jpeg") ||
         endsWithNoCase(name, ".jpe");
}

// The scale a render decodes at: its own, or its follow-up's when one decode can serve both
// at little extra cost (a JPEG at 1/4 or 1/8). Other formats decode whole or take a HEIF
// file's small thumbnail: sharing would only make the thumbnail wait for the full decode.
// (By name: a JPEG under another name only loses the sharing.)
int decodeDenominatorFor(const PictureEntry& entry, const DocRequest& request) {
  const int own = scaleDenominatorFor(entry, request);
  if (!request.followUp || !hasJpegName(entry.name)) return own;
  const int shared = scaleDenominatorFor(entry, *request.followUp);
  return shared >= kSharedDecodeDenominator && shared < own ? shared : own;
}

}  // namespace

DocPtr openFolderDoc(const std::string& path, int order, uint32_t seed, DocStatus& status) {
  // A path may name the folder itself (typed, pasted or dropped), not one of its pictures.
  std::string folder = folderOfChoice(path);
  if (folder.empty() || !pathExists(folder)) {
    status = DocStatus::NotFound;
    return nullptr;
  }
  auto doc = std::make_unique<FolderDoc>(folder, order, seed);
  doc->refresh();
  if (doc->pageCount() > 0) {
    status = DocStatus::Ok;
    return doc;
  }
  status = pathExists(path) ? DocStatus::NoContent : DocStatus::NotFound;
  return nullptr;
}

FolderDoc::FolderDoc(std::string folder, int order, uint32_t seed)
    : folder_(std::move(folder)), order_(order), seed_(seed) {}

int FolderDoc::pageCount() { return static_cast<int>(pictures_.size()); }

void FolderDoc::pageSize(int index, float& width, float& height) {
  width = kUnknownWidth;
  height = kUnknownHeight;
  if (index < 0 || index >= pageCount()) return;
  const PictureEntry& entry = pictures_[static_cast<std::size_t>(index)];
  if (entry.width <= 0) return;
  width = static_cast<float>(entry.width);
  height = static_cast<float>(entry.height);
}

std::string FolderDoc::pageName(int index) {
  if (index < 0 || index >= pageCount()) return {};
  return pictures_[static_cast<std::size_t>(index)].name;
}

// The name, then size and modification time after a byte no file name holds: the same stamp
// on which refresh decides to probe a file again.
std::string FolderDoc::pageKey(int index) {
  if (index < 0 || index >= pageCount()) return {};
  const PictureEntry& entry = pictures_[static_cast<std::size_t>(index)];
  return entry.name + '\0' + std::to_string(entry.size) + '/' + std::to_string(entry.modified);
}

int FolderDoc::findPage(const std::string& name) {
  for (std::size_t i = 0; i < pictures_.size(); ++i)
    if (pictures_[i].name == name) return static_cast<int>(i);
  return -1;
}

bool FolderDoc::pageSource(int index, std::string& path, int64_t& fileSize, int64_t& modified) {
  if (index < 0 || index >= pageCount()) return false;
  const PictureEntry& entry = pictures_[static_cast<std::size_t>(index)];
  path = joinPath(folder_, entry.name);
  fileSize = entry.size;
  modified = entry.modified;
  return true;
}

bool FolderDoc::hasDecoded(const DocRequest& request) {
  if (!renderableRequest(request, pageCount())) return false;
  const PictureEntry& entry = pictures_[static_cast<std::size_t>(request.page)];
  const int denominator = scaleDenominatorFor(entry, request);
  const std::string path = joinPath(folder_, entry.name);
  for (const DecodedPicture& picture : cache_) {
    if (picture.path == path && picture.modified == entry.modified &&
        picture.denominator <= denominator)
      return true;
  }
  return false;
}

bool FolderDoc::refresh() {
  std::vector<ListedFile> listing;
  if (!listFolder(folder_, listing)) return false;
  std::vector<PictureEntry> fresh = orderedPictures(listing, order_, seed_);
  if (sameListing(fresh, pictures_)) return false;
  std::unordered_map<std::string, const PictureEntry*> current;
  for (const PictureEntry& entry : pictures_) current.emplace(entry.name, &entry);
  for (PictureEntry& entry : fresh) {
    auto it = current.find(entry.name);
    const PictureEntry* old = it == current.end() ? nullptr : it->second;
    if (old && old->modified == entry.modified && old->size == entry.size && old->width > 0) {
      entry.width = old->width;
      entry.height = old->height;
      entry.orientation = old->orientation;
    } else {
      probe(entry);
    }
  }
  pictures_ = std::move(fresh);
  return true;
}

void FolderDoc::probe(PictureEntry& entry) const {
  entry.width = 0;
  entry.height = 0;
  entry.orientation = 1;
  int width = 0, height = 0, orientation = 1;
  if (!probePictureFile(joinPath(folder_, entry.name), entry.size, width, height, &orientation))
    return;
  entry.orientation = orientation;
  bool swap = orientationSwapsAxes(entry.orientation);
  entry.width = swap ? height : width;
  entry.height = swap ? width : height;
}

const DecodedPicture* FolderDoc::decoded(const PictureEntry& entry, int denominator,
                                         const CancelCheck& cancel) {
  std::string path = joinPath(folder_, entry.name);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->path == path && it->modified == entry.modified && it->denominator <= denominator) {
      cache_.splice(cache_.begin(), cache_, it);
      return &cache_.front();
    }
  }
  std::vector<uint8_t> stored;
  int width = 0, height = 0;
  DecodedPicture picture;
  PictureColor color;
  {
    FileCloser file(openForRead(path));
    DecodeRequest request;
    request.denominator = denominator;
    request.cancel = cancel;
    if (!file.get() ||
        !decodePicture(file.get(), stored, width, height, request, &picture.denominator, &color))
      return nullptr;
  }
  convertToSrgb(color, stored.data(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  picture.path = std::move(path);
  picture.modified = entry.modified;
  bool swap = orientationSwapsAxes(entry.orientation);
  picture.width = swap ? height : width;
  picture.height = swap ? width : height;
  if (entry.orientation >= 2 && entry.orientation <= 8) {
    if (!uprightPixels(stored, width, height, entry.orientation, picture.pixels, cancel))
      return nullptr;
  } else {
    picture.pixels = std::move(stored);
  }
  // A coarser copy of the same file (or one of an older version) is of no further use.
  cache_.remove_if([&](const DecodedPicture& old) { return old.path == picture.path; });
  cache_.push_front(std::move(picture));
  trimCache();
  return &cache_.front();
}

void FolderDoc::trimCache() {
  std::size_t kept = 0, bytes = 0;
  for (auto it = cache_.begin(); it != cache_.end();) {
    std::size_t size = it->pixels.size();
    bool keep = kept == 0 || (kept < kDecodedCacheEntries && bytes + size <= kDecodedCacheBytes);
    if (keep) {
      ++kept;
      bytes += size;
      ++it;
    } else {
      it = cache_.erase(it);
    }
  }
}

// A header probe of the file as it is now tells the failures apart: no size read means the
// content is no picture we read; a size beyond the decoders' limit is refused as too large;
// a good header with a failed decode is a damaged picture.
void FolderDoc::explainFailure(const PictureEntry& entry, PageImage& out) const {
  FileCloser file(openForRead(joinPath(folder_, entry.name)));
  int width = 0, height = 0;
  if (!file.get()) {
    out.failure = PageFailure::Unreadable;
  } else if (!probePicture(file.get(), width, height)) {
    out.failure = PageFailure::NotPicture;
  } else if (static_cast<int64_t>(width) * height > kMaxPicturePixels) {
    const bool swap = orientationSwapsAxes(entry.orientation);
    out.failure = PageFailure::TooLarge;
    out.failedWidth = swap ? height : width;
    out.failedHeight = swap ? width : height;
  } else {
    out.failure = PageFailure::Damaged;
  }
}

bool FolderDoc::render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) {
  if (!renderableRequest(request, pageCount())) return false;
  const PictureEntry& entry = pictures_[static_cast<std::size_t>(request.page)];
  const DecodedPicture* picture = decoded(entry, decodeDenominatorFor(entry, request), cancel);
  if (!picture) {
    explainFailure(entry, out);  // one header read; a cancelled render's result is dropped
    return false;
  }
  if (cancel && cancel()) return false;
  int x0, x1, y0, y1;
  sourceSpan(request.left, request.right, picture->width, x0, x1);
  sourceSpan(request.top, request.bottom, picture->height, y0, y1);
  if (!allocatePageImage(request, false, out)) return false;
  std::size_t stride = static_cast<std::size_t>(picture->width) * 4;
  RgbaView source{picture->pixels.data() + static_cast<std::size_t>(y0) * stride + 4 * x0,
                  x1 - x0, y1 - y0, stride};
  if (!scaleRgba(source, out.pixels.data(), request.width, request.height, cancel)) return false;
  premultiplyPixels(out.pixels.data(), static_cast<std::size_t>(request.width) * request.height);
  return true;
}

}  // namespace vexo
