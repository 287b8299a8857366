#pragma once
// The instance class of the "Vexo PDF" library and its factory: a Player in Document mode.
#include <cstdint>

#include "ffgl/CFFGLPlugin.h"
#include "plugin/Player.h"

namespace vexo {

class PdfPlugin final : public Player {
 public:
  PdfPlugin();
  ~PdfPlugin() override;
};

// The kit's instance factory: one PdfPlugin on the heap, stored in *instance. kFail for a
// null instance pointer; an exception from construction leaves nothing allocated.
uint32_t createPdfPlugin(ffgl::CFFGLPlugin** instance);

}  // namespace vexo
