// The "Vexo Slides" library's records for the host (see plugin/Registration.h).
#include "plugin/Registration.h"
#include "plugin/SlidesPlugin.h"
#include "plugin/Thumbnail.h"

namespace vexo {
namespace {
const LibraryRecords gRecords(kSlidesProductConfig, createSlidesPlugin, thumbnailWords());
}  // namespace
}  // namespace vexo
