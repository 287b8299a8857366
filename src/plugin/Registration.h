#pragma once
// What a plugin library tells the host before any instance exists. Each library defines one
// LibraryRecords as a static object in a file compiled into the library itself (from a static
// library the linker would drop it, as nothing refers to it). It is built when the library
// loads (identity first, then the thumbnail) and destroyed, in reverse order, when it unloads.
#include <cstdint>

#include "ffgl/PluginRecords.h"
#include "plugin/ProductConfig.h"

namespace vexo {

// The identity of a library of this engine, FFGL 2.3 source plugin version 1.0: name,
// identifier and texts from its product configuration, instances from `factory`.
ffgl::PluginIdentity pluginIdentity(const ProductConfig& config, ffgl::PluginFactory factory);

// The two records of one library, registered with the kit for the library's lifetime.
class LibraryRecords {
 public:
  // `thumbnailWords`: kThumbnailWidth x kThumbnailHeight words (see plugin/Thumbnail.h).
  LibraryRecords(const ProductConfig& config, ffgl::PluginFactory factory,
                 const uint32_t* thumbnailWords);

 private:
  const ffgl::PluginInfoRecord info_;
  const ffgl::ThumbnailRecord thumbnail_;
};

}  // namespace vexo
