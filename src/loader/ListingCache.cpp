/*
 * Keeps a short most-recently-used list of folder listings behind one mutex: store replaces the
 * entry with the same folder and order and trims the tail, and find moves a match to the front and
 * copies it out.
 */
#include "loader/ListingCache.h"

#include <new>
#include <utility>

namespace vexo {

namespace {
constexpr int32_t kShuffleOrder = 3;
}

ListingCache& ListingCache::process() {
  // Never destroyed: the loader thread may still store into it while the process exits.
  static ListingCache* cache = new ListingCache();
  return *cache;
}

bool ListingCache::find(const std::string& folder, int64_t folderModified, int32_t order,
                        FolderListing& out) {
  if (folderModified < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->folder != folder || it->order != order) continue;
    // A different folder time means the folder changed; the old entry stays until a store replaces
    // it.
    if (it->folderModified != folderModified) return false;
    entries_.splice(entries_.begin(), entries_, it);
    try {
      out = entries_.front();
    } catch (const std::bad_alloc&) {
      // Resets a partly assigned copy so the caller never sees a mix of listings.
      out = FolderListing();
      return false;
    }
    return true;
  }
  return false;
}

void ListingCache::store(FolderListing listing) {
  const size_t pages = listing.pageNames.size();
  // Example: a listing of 2001 pages, or one with fewer sizes than names, is rejected before the
  // lock is taken.
  if (listing.order == kShuffleOrder || listing.folderModified < 0 || pages == 0 ||
      pages > kListingCacheMaxPages || listing.pageSizes.size() != pages ||
      listing.pageKeys.size() != pages || listing.sources.size() != pages) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->folder == listing.folder && it->order == listing.order) {
      entries_.erase(it);
      break;
    }
  }
  entries_.push_front(std::move(listing));
  while (entries_.size() > kListingCacheEntries) entries_.pop_back();
}

size_t ListingCache::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace vexo
