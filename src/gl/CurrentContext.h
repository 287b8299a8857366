#pragma once
// Which GL context is current on the calling thread, as an opaque key: objects that belong to
// one context (programs, vertex arrays) can then be shared by everything drawing in it.
//
// Asks the window-system GL layers the host has loaded (EGL and GLX; WGL on Windows). Any
// thread; no GL call. Null when none is current or the layer cannot be found: callers then
// share nothing.

namespace vexo {

const void* currentGlContext();

}  // namespace vexo
