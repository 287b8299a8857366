/*
 * Builds a library's host identity from its product record, then pairs that identity with the
 * thumbnail picture in the records object that each library keeps for its lifetime.
 */
#include "plugin/Registration.h"

#include "plugin/Thumbnail.h"

namespace vexo {

ffgl::PluginIdentity pluginIdentity(const ProductConfig& config, ffgl::PluginFactory factory) {
  ffgl::PluginIdentity identity;
  identity.factory = factory;
  identity.uniqueId = config.uniqueId;
  identity.name = config.displayName;
  // Only the factory, name, identifier and texts vary between libraries; the API and plugin
  // version numbers are the same for every config.
  identity.apiMajor = 2;
  identity.apiMinor = 3;
  identity.versionMajor = 1;
  identity.versionMinor = 0;
  identity.pluginType = ffgl::kPluginTypeSource;
  identity.description = config.description;
  identity.about = config.about;
  return identity;
}

// info_ is built before thumbnail_ because it is declared first, whatever the order written here.
LibraryRecords::LibraryRecords(const ProductConfig& config, ffgl::PluginFactory factory,
                               const uint32_t* thumbnailWords)
    : info_(pluginIdentity(config, factory)),
      thumbnail_(kThumbnailWidth, kThumbnailHeight, thumbnailWords) {}

}  // namespace vexo
