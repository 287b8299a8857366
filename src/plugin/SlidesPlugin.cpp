/*
 * Supplies the host with Slides-mode Players: createSlidesPlugin makes each new instance, and that
 * instance configures itself from the Slides product record.
 */
#include "plugin/SlidesPlugin.h"

#include "plugin/ProductConfig.h"

namespace vexo {

SlidesPlugin::SlidesPlugin() : Player(kSlidesProductConfig) {}

SlidesPlugin::~SlidesPlugin() = default;

uint32_t createSlidesPlugin(ffgl::CFFGLPlugin** instance) {
  if (!instance) return ffgl::kFail;
  *instance = new SlidesPlugin();
  return ffgl::kSuccess;
}

}  // namespace vexo
