#include "doc/PageBuffers.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vexo {
namespace {

struct Kept {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> buffers;  // guarded by mutex
  std::size_t bytes = 0;                      // guarded by mutex: sum of their sizes
  std::atomic<bool> wanted{false};            // set by the first take, never cleared
};

Kept& kept() {
  static Kept* k = new Kept;  // never destroyed: drawing threads may recycle at exit
  return *k;
}

}  // namespace

void recyclePageBuffer(std::vector<uint8_t>&& pixels) {
  std::vector<uint8_t> buffer = std::move(pixels);
  pixels = std::vector<uint8_t>();
  Kept& k = kept();
  if (!k.wanted.load(std::memory_order_relaxed) || buffer.size() < kMinKeptPageBuffer) return;
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.buffers.size() >= kKeptPageBuffers || k.bytes + buffer.size() > kKeptPageBufferBytes)
    return;  // freed on return, after the lock is released
  k.bytes += buffer.size();
  k.buffers.push_back(std::move(buffer));
}

std::vector<uint8_t> takePageBuffer(std::size_t bytes) {
  Kept& k = kept();
  k.wanted.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    std::size_t best = k.buffers.size();
    for (std::size_t i = 0; i < k.buffers.size(); ++i) {
      const std::size_t size = k.buffers[i].size();
      if (size < bytes || size / 2 > bytes) continue;
      if (best == k.buffers.size() || size < k.buffers[best].size()) best = i;
    }
    if (best != k.buffers.size()) {
      std::vector<uint8_t> buffer = std::move(k.buffers[best]);
      k.buffers.erase(k.buffers.begin() + static_cast<std::ptrdiff_t>(best));
      k.bytes -= buffer.size();
      buffer.resize(bytes);  // shrinking: no bytes written
      return buffer;
    }
  }
  return std::vector<uint8_t>(bytes);
}

void dropPageBuffers() {
  std::vector<std::vector<uint8_t>> gone;
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  gone.swap(k.buffers);
  k.bytes = 0;
}

std::size_t keptPageBufferCount() {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.buffers.size();
}

}  // namespace vexo
