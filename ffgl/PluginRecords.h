#pragma once
// What a plugin library tells the kit about itself before any instance exists: its identity
// and instance factory (PluginInfoRecord) and its thumbnail (ThumbnailRecord). A library
// defines one of each as a static object; construction registers the record with the kit and
// destruction (at library unload) withdraws it. The kit reads the registered records from any
// thread; they never change while registered.
#include <cstdint>
#include <vector>

#include "ffgl/FfglAbi.h"

namespace ffgl {

class CFFGLPlugin;

// Builds one instance on the heap and stores it in *instance. Returns kSuccess or kFail; may
// throw std::bad_alloc, in which case nothing is left allocated.
using PluginFactory = uint32_t (*)(CFFGLPlugin** instance);

struct PluginIdentity {
  PluginFactory factory = nullptr;
  const char* uniqueId = "";  // the first 4 characters are used
  const char* name = "";      // the first 16 characters are used
  uint32_t apiMajor = 2;
  uint32_t apiMinor = 1;
  uint32_t versionMajor = 1;
  uint32_t versionMinor = 0;
  uint32_t pluginType = kPluginTypeSource;
  const char* description = nullptr;  // static strings; may be null
  const char* about = nullptr;
};

class PluginInfoRecord {
 public:
  explicit PluginInfoRecord(const PluginIdentity& identity);
  ~PluginInfoRecord();
  PluginInfoRecord(const PluginInfoRecord&) = delete;
  PluginInfoRecord& operator=(const PluginInfoRecord&) = delete;

  PluginFactory factory() const { return factory_; }
  const PluginInfo& info() const { return info_; }
  const ExtendedInfo& extendedInfo() const { return extendedInfo_; }

 private:
  PluginFactory factory_;
  PluginInfo info_{};
  ExtendedInfo extendedInfo_{};
};

// width x height 32-bit words in row order (top row first), one per pixel: red in the most
// significant byte, then green, blue, and alpha in the least significant byte. The record keeps
// its own copy.
class ThumbnailRecord {
 public:
  ThumbnailRecord(uint32_t width, uint32_t height, const uint32_t* words);
  ~ThumbnailRecord();
  ThumbnailRecord(const ThumbnailRecord&) = delete;
  ThumbnailRecord& operator=(const ThumbnailRecord&) = delete;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  uint32_t width_;
  uint32_t height_;
  std::vector<uint32_t> words_;
};

// The registered records; null when none is.
const PluginInfoRecord* registeredPluginInfo();
const ThumbnailRecord* registeredThumbnail();

}  // namespace ffgl
