/*
 * Holds thumbnails in a list, most recent first, with bytes_ kept equal to the summed pixel sizes;
 * find moves a hit to the front, and store replaces a same-key entry and then trims from the back.
 */
#include "loader/ThumbnailCache.h"

#include <new>
#include <utility>

namespace vexo {

ThumbnailKey thumbnailKeyOf(std::string path, int64_t fileSize, int64_t modified,
                            const PageRequest& thumb) {
  ThumbnailKey key;
  key.path = std::move(path);
  key.fileSize = fileSize;
  key.modified = modified;
  key.width = thumb.width;
  key.height = thumb.height;
  key.transparent = thumb.transparent;
  return key;
}

ThumbnailCache& ThumbnailCache::process() {
  // Never destroyed: the loader thread may still use it while the process exits.
  static ThumbnailCache* cache = new ThumbnailCache();
  return *cache;
}

bool ThumbnailCache::find(const ThumbnailKey& key, PageResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!(it->key == key)) continue;
    // splice relinks the node without copying it, so the hit becomes the front cheaply.
    entries_.splice(entries_.begin(), entries_, it);
    const Entry& e = entries_.front();
    try {
      result.image = e.image;
    } catch (const std::bad_alloc&) {
      // When the copy fails, the result gets an empty image and reports a miss, but the entry has
      // still become the most recent.
      result.image = PageImage();
      return false;
    }
    result.hasBounds = e.hasBounds;
    result.bounds = e.bounds;
    return true;
  }
  return false;
}

void ThumbnailCache::store(const ThumbnailKey& key, const PageResult& result) {
  const size_t size = result.image.pixels.size();
  // Refusing sizes above budget_ keeps the new front entry from being evicted by the trim below.
  if (result.failed || size == 0 || size > budget_) return;
  // Pixels are copied before locking, so the allocation never holds mutex_.
  Entry entry;
  try {
    entry.key = key;
    entry.image = result.image;
  } catch (const std::bad_alloc&) {
    return;  // a cache is never worth running out of memory for
  }
  entry.hasBounds = result.hasBounds;
  entry.bounds = result.bounds;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      bytes_ -= it->image.pixels.size();
      entries_.erase(it);
      break;
    }
  }
  entries_.push_front(std::move(entry));
  bytes_ += size;
  // With a 64 MiB budget holding 63, storing 2 gives 65, so the oldest entries go until at most 64
  // remain.
  while (bytes_ > budget_ && !entries_.empty()) {
    bytes_ -= entries_.back().image.pixels.size();
    entries_.pop_back();
  }
}

size_t ThumbnailCache::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t ThumbnailCache::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace vexo
