#pragma once
// The instance class of this library and its factory: a Player in Slides mode.
#include <cstdint>

#include "ffgl/CFFGLPlugin.h"
#include "plugin/Player.h"

namespace vexo {

class SlidesPlugin final : public Player {
 public:
  SlidesPlugin();
  ~SlidesPlugin() override;
};

// The kit's instance factory: one SlidesPlugin on the heap, stored in *instance. kFail for a
// null instance pointer; an exception from construction leaves nothing allocated.
uint32_t createSlidesPlugin(ffgl::CFFGLPlugin** instance);

}  // namespace vexo
