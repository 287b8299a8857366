// The "Vexo PDF" library's records for the host (see plugin/Registration.h).
#include "plugin/PdfPlugin.h"
#include "plugin/Registration.h"
#include "plugin/Thumbnail.h"

namespace vexo {
namespace {
const LibraryRecords gRecords(kPdfProductConfig, createPdfPlugin, pdfThumbnailWords());
}  // namespace
}  // namespace vexo
