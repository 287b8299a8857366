/*
 * Forwards text to one atomically stored host callback; without one, the text is dropped.
 */
#include "util/Log.h"

#include <atomic>

namespace vexo {
namespace {
std::atomic<HostLogCallback> gHostLog{nullptr};
}

void setHostLogCallback(HostLogCallback callback) {
  gHostLog.store(callback, std::memory_order_release);
}

void hostLog(const char* text) {
  if (!text) return;
  if (HostLogCallback callback = gHostLog.load(std::memory_order_acquire)) callback(text);
}

}  // namespace vexo
