#include "plugin/ProductConfig.h"

namespace vexo {

const ProductConfig kSlidesProductConfig{PlayerMode::Slides, "Vexo Slides"};

}  // namespace vexo
