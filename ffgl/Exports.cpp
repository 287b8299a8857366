// The library's two exported entry points. Compiled into the plugin library itself (an object
// library), because nothing inside the plugin refers to them: from a static library the linker
// would leave them out.
#include <cstdint>

#include "ffgl/Dispatch.h"
#include "ffgl/FfglAbi.h"
#include "util/Log.h"

#if defined(_WIN32)
#define VEXO_FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define VEXO_FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VEXO_FFGL_EXPORT ffgl::Mixed plugMain(uint32_t code, ffgl::Mixed input, void* instance) {
  return ffgl::dispatch(code, input, instance);
}

VEXO_FFGL_EXPORT void SetLogCallback(ffgl::LogCallbackFn callback) {
  vexo::setHostLogCallback(callback);
}
