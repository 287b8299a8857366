#pragma once
// "Vexo Clear": an FFGL 2 source plugin that clears its output to transparent black and
// nothing else. It answers every function code of the interface (failing the retired and
// unknown ones), validates instance ids against its live instances, and checks every pointer
// it is given before use, so a host can be tested against it and benchmarks can measure the
// cost of the call itself.
//
// Threads: instance calls may come from any host thread; code 38 (beat) may run concurrently
// with drawing. Each instance guards its values with its own mutex; the set of live instances
// has one process-wide mutex.
#include "ffgl/FfglAbi.h"

#define VEXO_CLEAR_EXPORT extern "C" __attribute__((visibility("default")))

VEXO_CLEAR_EXPORT ffgl::Mixed plugMain(uint32_t code, ffgl::Mixed input, void* instance);
VEXO_CLEAR_EXPORT void SetLogCallback(ffgl::LogCallbackFn callback);
