// What the "Vexo PDF" library tells the host before any instance exists; the counterpart of
// PluginRegistration.cpp in the other library (same order of construction and destruction,
// compiled into the library itself for the same reason).
#include "ffgl/PluginRecords.h"
#include "plugin/PdfPlugin.h"
#include "plugin/Thumbnail.h"

namespace vexo {
namespace {

ffgl::PluginIdentity pdfIdentity() {
  ffgl::PluginIdentity identity;
  identity.factory = createPdfPlugin;
  identity.uniqueId = "KPLD";
  identity.name = "Vexo PDF";
  identity.apiMajor = 2;
  identity.apiMinor = 3;
  identity.versionMajor = 1;
  identity.versionMinor = 0;
  identity.pluginType = ffgl::kPluginTypeSource;
  identity.description =
      "Pick a PDF: its pages become slides. Single or two pages, scrolling, transitions, auto "
      "play, BPM.";
  identity.about = "Vexo PDF 1.0 by the Vexo team - https://vexo.example";
  return identity;
}

const ffgl::PluginInfoRecord gPluginInfo(pdfIdentity());
const ffgl::ThumbnailRecord gThumbnail(kThumbnailWidth, kThumbnailHeight, pdfThumbnailWords());

}  // namespace
}  // namespace vexo
