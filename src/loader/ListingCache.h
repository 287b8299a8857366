#pragma once
// Recent picture-folder listings, shared by every player of the process: an instance the
// host re-created, a second instance of the same folder, or a switch back to a folder just
// shown can lay out and draw its first frames (with thumbnails from the ThumbnailCache)
// before the loader has listed the folder again. The loader's own listing replaces what was
// taken from here when it arrives.
//
// A listing is keyed by the folder, its modification time and the order of the pages: a
// picture added, removed or renamed changes the folder's time, so such a listing is never
// served. A picture overwritten in place does not; the player checks the files whose
// thumbnails it takes (PictureSource) against the file system itself. Shuffled orders are
// not kept (each open shuffles anew).
//
// Threads: the loader thread stores (after publishing a folder); the players' threads look
// up (a host thread in a setter, or the drawing thread) under their paramLock. Every call
// takes `mutex_`, a leaf lock. At most kListingCacheEntries listings of at most
// kListingCacheMaxPages pages each, so a lookup's copy on a host thread stays small.
//
// Does NOT: list folders or read files (the caller checks the folder's time).
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "loader/Channel.h"  // PageSize

namespace vexo {

constexpr size_t kListingCacheEntries = 4;
constexpr size_t kListingCacheMaxPages = 2000;

// Where a page's pixels come from: the key of its thumbnails in the ThumbnailCache.
struct PictureSource {
  std::string path;
  int64_t fileSize = 0;
  int64_t modified = 0;
};

struct FolderListing {
  std::string folder;        // as folderOfChoice gives it
  int64_t folderModified = -1;
  int32_t order = 0;         // FolderOrder element
  std::vector<PageSize> pageSizes;
  std::vector<std::string> pageNames;
  std::vector<std::string> pageKeys;
  std::vector<PictureSource> sources;  // one per page
};

class ListingCache {
 public:
  // The process's cache, created on first use and never destroyed.
  static ListingCache& process();

  // Copies the listing of `folder` in `order` into `out` when one was stored for the folder
  // at modification time `folderModified`; false otherwise (or when the copy fails).
  bool find(const std::string& folder, int64_t folderModified, int32_t order,
            FolderListing& out);
  // Keeps the listing (replacing one of the same folder and order); the least recently used
  // goes beyond kListingCacheEntries. Listings of a shuffle, of no pages, of more than
  // kListingCacheMaxPages pages or with an unknown folder time are not kept.
  void store(FolderListing listing);

  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::list<FolderListing> entries_;  // most recently used first; guarded by mutex_
};

}  // namespace vexo
