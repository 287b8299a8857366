#pragma once
// The kit's answer to every FFGL function code: the body of the exported plugMain.
//
// Global codes are answered from the registered PluginInfoRecord and ThumbnailRecord and from
// a copy of the parameter declarations, taken once from a prototype instance that never gets
// GL. Instance codes are answered only for ids this dispatcher handed out and has not yet
// destroyed (a mutex-guarded set of live instances); anything else, like retired and unknown
// codes and null or implausible struct pointers, gets the failure answer. No exception leaves
// dispatch().
//
// Threads: any host thread may call dispatch() at any time. An instance stays alive while a
// call on it runs, even when another thread deinstantiates it meanwhile.
#include <cstdint>

#include "ffgl/FfglAbi.h"

namespace ffgl {

Mixed dispatch(uint32_t code, Mixed input, void* instanceId);

// Test seam: replaces the GL entry-point loader that the first instantiation runs, and forgets
// the outcome of earlier attempts. Null restores the real loader. Never used by the library.
using GlLoaderFn = bool (*)();
void setGlLoaderForTesting(GlLoaderFn loader);

}  // namespace ffgl
