#pragma once
// Loads the OpenGL entry points beyond 1.1 (GLEW) for the GL context that is current on the
// calling thread. The dispatcher calls it once per process, at the first GL instantiation.

namespace ffgl {

// True when the core entry points the engine uses are available.
bool loadGlEntryPoints();

}  // namespace ffgl
