#include "plugin/ProductConfig.h"

namespace vexo {

const ProductConfig kSlidesProductConfig{PlayerMode::Slides, "Vexo Slides"};
const ProductConfig kPdfProductConfig{PlayerMode::Document, "Vexo PDF"};

}  // namespace vexo
