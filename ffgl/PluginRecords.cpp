#include "ffgl/PluginRecords.h"

#include <atomic>
#include <cstring>

namespace ffgl {
namespace {
// Plain atomics with constant initialisation: records register from static constructors,
// whose order against this file's own statics is not defined.
std::atomic<const PluginInfoRecord*> gPluginInfo{nullptr};
std::atomic<const ThumbnailRecord*> gThumbnail{nullptr};

// Copies at most size bytes; the rest stays NUL (no terminator when the text fills it).
void copyFixed(char* out, size_t size, const char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  std::memcpy(out, text, n < size ? n : size);
}
}  // namespace

PluginInfoRecord::PluginInfoRecord(const PluginIdentity& identity) : factory_(identity.factory) {
  info_.apiMajor = identity.apiMajor;
  info_.apiMinor = identity.apiMinor;
  copyFixed(info_.uniqueId, sizeof info_.uniqueId, identity.uniqueId);
  copyFixed(info_.name, sizeof info_.name, identity.name);
  info_.pluginType = identity.pluginType;
  extendedInfo_.versionMajor = identity.versionMajor;
  extendedInfo_.versionMinor = identity.versionMinor;
  extendedInfo_.description = identity.description;
  extendedInfo_.about = identity.about;
  extendedInfo_.extendedDataSize = 0;
  extendedInfo_.extendedData = nullptr;
  gPluginInfo.store(this, std::memory_order_release);
}

PluginInfoRecord::~PluginInfoRecord() {
  const PluginInfoRecord* self = this;
  gPluginInfo.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ThumbnailRecord::ThumbnailRecord(uint32_t width, uint32_t height, const uint32_t* words)
    : width_(words ? width : 0), height_(words ? height : 0) {
  if (words) words_.assign(words, words + static_cast<size_t>(width) * height);
  gThumbnail.store(this, std::memory_order_release);
}

ThumbnailRecord::~ThumbnailRecord() {
  const ThumbnailRecord* self = this;
  gThumbnail.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

const PluginInfoRecord* registeredPluginInfo() {
  return gPluginInfo.load(std::memory_order_acquire);
}

const ThumbnailRecord* registeredThumbnail() { return gThumbnail.load(std::memory_order_acquire); }

}  // namespace ffgl
