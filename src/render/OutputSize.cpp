#include "render/OutputSize.h"

#include <atomic>
#include <cstdint>

namespace vexo {
namespace {
// Width in the high half, height in the low half, so a reader never sees one side of one size
// with the other side of another.
constexpr uint64_t pack(int width, int height) {
  return (static_cast<uint64_t>(width) << 32) | static_cast<uint32_t>(height);
}

std::atomic<uint64_t> gOutputSize{pack(1920, 1080)};
}  // namespace

void recordOutputSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxOutputSide || height > kMaxOutputSide) return;
  gOutputSize.store(pack(width, height), std::memory_order_relaxed);
}

OutputSize lastOutputSize() {
  uint64_t packed = gOutputSize.load(std::memory_order_relaxed);
  return OutputSize{static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu)};
}

}  // namespace vexo
