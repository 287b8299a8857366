// What the library tells the host before any instance exists. These objects are built when
// the library loads (identity first, then the thumbnail) and destroyed, in reverse order,
// when it unloads. Compiled into the plugin library itself: nothing refers to them, so from a
// static library the linker would drop them.
#include "ffgl/PluginRecords.h"
#include "plugin/SlidesPlugin.h"
#include "plugin/Thumbnail.h"

namespace vexo {
namespace {

ffgl::PluginIdentity slidesIdentity() {
  ffgl::PluginIdentity identity;
  identity.factory = createSlidesPlugin;
  identity.uniqueId = "KPLV";
  identity.name = "Vexo Slides";
  identity.apiMajor = 2;
  identity.apiMinor = 3;
  identity.versionMajor = 1;
  identity.versionMinor = 0;
  identity.pluginType = ffgl::kPluginTypeSource;
  identity.description =
      "Pick any picture: every picture in that folder becomes a slide. Transitions, auto play, "
      "BPM, live folder watch.";
  identity.about = "Vexo Slides 1.0 by the Vexo team - https://vexo.example";
  return identity;
}

const ffgl::PluginInfoRecord gPluginInfo(slidesIdentity());
const ffgl::ThumbnailRecord gThumbnail(kThumbnailWidth, kThumbnailHeight, thumbnailWords());

}  // namespace
}  // namespace vexo
