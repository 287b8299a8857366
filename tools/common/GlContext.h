#pragma once
// The offscreen OpenGL 4.1 core context of the tools and tests, chosen at build time: EGL
// (Mesa, surfaceless) on Linux, WGL (a hidden window) on Windows. Both classes offer the
// same operations: create, resize, destroy, width, height, framebuffer, error, rendererName,
// readPixels; writePng is declared beside them.
#if defined(_WIN32)
#include "WglContext.h"
namespace vexo::tools {
using GlContext = WglContext;
}
#else
#include "EglContext.h"
namespace vexo::tools {
using GlContext = EglContext;
}
#endif
