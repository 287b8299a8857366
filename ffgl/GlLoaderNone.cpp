#include "ffgl/GlLoader.h"

namespace ffgl {

// Build without GL (the ThreadSanitizer build): no entry points can be loaded, so every GL
// instantiation fails unless a test installs its own loader.
bool loadGlEntryPoints() { return false; }

}  // namespace ffgl
