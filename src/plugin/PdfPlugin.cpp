/*
 * Builds the PDF player and its kit factory.
 */
#include "plugin/PdfPlugin.h"

#include "plugin/ProductConfig.h"

namespace vexo {

PdfPlugin::PdfPlugin() : Player(kPdfProductConfig) {}

PdfPlugin::~PdfPlugin() = default;

uint32_t createPdfPlugin(ffgl::CFFGLPlugin** instance) {
  if (!instance) return ffgl::kFail;
  *instance = new PdfPlugin();
  return ffgl::kSuccess;
}

}  // namespace vexo
