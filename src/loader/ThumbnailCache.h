#pragma once
// Recent thumbnails of picture files, shared by every document of the process: a second
// instance showing the same folder, a switch back to a folder just shown, or an instance the
// host re-created gets its thumbnails without decoding the pictures again.
//
// An entry is keyed by the file (path, size and modification time as the folder listing
// reported them) and the thumbnail request (pixel size, paper), so a changed file is never
// served from an old entry. Entries are kept most recently used first within a byte budget.
//
// Threads: the loader thread uses it (page jobs); tests may use their own instance. Every
// call takes `mutex_`, a leaf lock, for a copy of at most one thumbnail's pixels.
//
// Does NOT: read files or decode (the page jobs store what documents rendered), or hold PDF
// pages (they have no file of their own).
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "loader/PageRequest.h"

namespace vexo {

constexpr size_t kThumbnailCacheBytes = 64u * 1024 * 1024;

struct ThumbnailKey {
  std::string path;
  int64_t fileSize = 0;
  int64_t modified = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool transparent = false;

  bool operator==(const ThumbnailKey& o) const {
    return path == o.path && fileSize == o.fileSize && modified == o.modified &&
           width == o.width && height == o.height && transparent == o.transparent;
  }
};

// The key of the thumbnail `thumb` asks for, of the picture file as it was listed.
ThumbnailKey thumbnailKeyOf(std::string path, int64_t fileSize, int64_t modified,
                            const PageRequest& thumb);

class ThumbnailCache {
 public:
  explicit ThumbnailCache(size_t budgetBytes = kThumbnailCacheBytes) : budget_(budgetBytes) {}

  // The process's cache (64 MiB), created on first use and never destroyed.
  static ThumbnailCache& process();

  // On a hit, copies the image and content bounds into `result` (its request fields are left
  // as they are) and makes the entry the most recent. False on a miss or when the copy
  // cannot be allocated.
  bool find(const ThumbnailKey& key, PageResult& result);
  // Keeps a copy of a successful thumbnail; older entries go while the budget is exceeded.
  // A thumbnail larger than the whole budget is not kept.
  void store(const ThumbnailKey& key, const PageResult& result);

  size_t bytes() const;
  size_t count() const;

 private:
  struct Entry {
    ThumbnailKey key;
    PageImage image;
    bool hasBounds = false;
    ContentBounds bounds;
  };

  const size_t budget_;
  // --- the following fields are protected by mutex_ ---
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  size_t bytes_ = 0;
};

}  // namespace vexo
