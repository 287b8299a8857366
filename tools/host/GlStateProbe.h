#pragma once
// Reads back the part of the GL state a plugin must hand back unchanged, and compares two
// readings. Tracked: current program, vertex array, GL_ARRAY_BUFFER, active texture unit,
// GL_PIXEL_UNPACK_BUFFER, the 2D texture and the sampler object of units 0..3, blend /
// scissor / depth / cull-face enables, the separate blend factors and equations, unpack
// alignment / row length / skip rows / skip pixels, viewport, scissor box, clear colour,
// colour write mask, and the draw and read framebuffer bindings.
//
// Reading switches the active texture unit to look at units 0..3 and puts it back; it makes
// no other change and raises no GL error. The thread with the context current only.
#include <string>
#include <vector>

namespace vexo::tools {

struct GlValue {
  std::string name;
  std::vector<double> values;
};
using GlState = std::vector<GlValue>;

GlState readGlState();
// One line per changed value, e.g. "GL_BLEND: 0 -> 1"; empty when nothing changed.
std::vector<std::string> diffGlState(const GlState& before, const GlState& after);

// glGetError until it reports no error (at most 32 times).
std::vector<unsigned> drainGlErrors();
std::string glErrorName(unsigned error);

// Every problem with one GL call: changed state, and GL errors other than one the host left
// pending itself before the call (`hostPendingError`, 0 for none).
std::vector<std::string> checkGlCall(const GlState& before, const GlState& after,
                                     const std::vector<unsigned>& errorsAfter,
                                     unsigned hostPendingError);

}  // namespace vexo::tools
