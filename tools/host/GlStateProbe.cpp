/*
 * Takes snapshots of a fixed list of GL values, plus the 2D texture and sampler bindings of units
 * 0..3, as named entries in a fixed order. diffGlState pairs entries by position, so both
 * snapshots must come from readGlState. checkGlCall combines that diff with the errors drained
 * after a call, excusing one occurrence of the error the host left pending.
 */
#include "GlStateProbe.h"

#include <GL/glew.h>

#include <cstdio>

namespace vexo::tools {

namespace {
// Chooses the glGet variant; Enabled goes through glIsEnabled and yields one value.
enum class Query { Integer, Float, Boolean, Enabled };

struct Tracked {
  const char* name;
  GLenum pname;
  Query query;
  // How many of the returned values are kept, at most 4 because the read arrays hold four.
  int count;
};

// This order sets the order of entries in GlState and of the diff lines.
const Tracked kTracked[] = {
    {"GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, Query::Integer, 1},
    {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, Query::Integer, 1},
    {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, Query::Integer, 1},
    {"GL_ACTIVE_TEXTURE", GL_ACTIVE_TEXTURE, Query::Integer, 1},
    {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, Query::Integer, 1},
    {"GL_BLEND", GL_BLEND, Query::Enabled, 1},
    {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, Query::Enabled, 1},
    {"GL_DEPTH_TEST", GL_DEPTH_TEST, Query::Enabled, 1},
    {"GL_CULL_FACE", GL_CULL_FACE, Query::Enabled, 1},
    {"GL_BLEND_SRC_RGB", GL_BLEND_SRC_RGB, Query::Integer, 1},
    {"GL_BLEND_DST_RGB", GL_BLEND_DST_RGB, Query::Integer, 1},
    {"GL_BLEND_SRC_ALPHA", GL_BLEND_SRC_ALPHA, Query::Integer, 1},
    {"GL_BLEND_DST_ALPHA", GL_BLEND_DST_ALPHA, Query::Integer, 1},
    {"GL_BLEND_EQUATION_RGB", GL_BLEND_EQUATION_RGB, Query::Integer, 1},
    {"GL_BLEND_EQUATION_ALPHA", GL_BLEND_EQUATION_ALPHA, Query::Integer, 1},
    {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, Query::Integer, 1},
    {"GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH, Query::Integer, 1},
    {"GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS, Query::Integer, 1},
    {"GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS, Query::Integer, 1},
    {"GL_VIEWPORT", GL_VIEWPORT, Query::Integer, 4},
    {"GL_SCISSOR_BOX", GL_SCISSOR_BOX, Query::Integer, 4},
    {"GL_COLOR_CLEAR_VALUE", GL_COLOR_CLEAR_VALUE, Query::Float, 4},
    {"GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, Query::Boolean, 4},
    {"GL_DRAW_FRAMEBUFFER_BINDING", GL_DRAW_FRAMEBUFFER_BINDING, Query::Integer, 1},
    {"GL_READ_FRAMEBUFFER_BINDING", GL_READ_FRAMEBUFFER_BINDING, Query::Integer, 1},
};

constexpr int kTrackedTextureUnits = 4;

// Every type is turned into doubles so snapshots compare alike; booleans become 0 or 1.
std::vector<double> readValues(const Tracked& t) {
  GLint ints[4] = {};
  GLfloat floats[4] = {};
  GLboolean bools[4] = {};
  switch (t.query) {
    case Query::Integer:
      glGetIntegerv(t.pname, ints);
      return std::vector<double>(ints, ints + t.count);
    case Query::Float:
      glGetFloatv(t.pname, floats);
      return std::vector<double>(floats, floats + t.count);
    case Query::Boolean:
      glGetBooleanv(t.pname, bools);
      return std::vector<double>(bools, bools + t.count);
    case Query::Enabled:
      return {glIsEnabled(t.pname) ? 1.0 : 0.0};
  }
  return {};
}

void readTextureUnits(GlState& state) {
  // The active unit is saved here and restored after the loop. Each unit adds two entries, the
  // texture first and then the sampler.
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  for (int unit = 0; unit < kTrackedTextureUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    state.push_back(
        {"GL_TEXTURE_BINDING_2D[unit " + std::to_string(unit) + "]", {double(texture)}});
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    state.push_back({"GL_SAMPLER_BINDING[unit " + std::to_string(unit) + "]", {double(sampler)}});
  }
  glActiveTexture(static_cast<GLenum>(active));
}

// Values are joined by spaces in %g form: a viewport {0, 0, 1920, 1080} prints "0 0 1920 1080".
std::string formatValues(const std::vector<double>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", values[i]);
    out += (i ? " " : "") + std::string(text);
  }
  return out;
}
}  // namespace

GlState readGlState() {
  GlState state;
  for (const Tracked& t : kTracked) state.push_back({t.name, readValues(t)});
  readTextureUnits(state);
  return state;
}

std::vector<std::string> diffGlState(const GlState& before, const GlState& after) {
  std::vector<std::string> changes;
  // Compares up to the shorter snapshot, by position; the vector comparison covers every
  // component.
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i].values != after[i].values) {
      changes.push_back(before[i].name + ": " + formatValues(before[i].values) + " -> " +
                        formatValues(after[i].values));
    }
  }
  return changes;
}

std::vector<unsigned> drainGlErrors() {
  std::vector<unsigned> errors;
  // Stops at the first GL_NO_ERROR, and the loop is bounded at 32 reads.
  for (int i = 0; i < 32; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    errors.push_back(e);
  }
  return errors;
}

std::string glErrorName(unsigned error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: {
      char text[32];
      // Other codes print in hex: 0x1234 gives "GL error 0x1234".
      std::snprintf(text, sizeof text, "GL error 0x%04X", error);
      return text;
    }
  }
}

std::vector<std::string> checkGlCall(const GlState& before, const GlState& after,
                                     const std::vector<unsigned>& errorsAfter,
                                     unsigned hostPendingError) {
  std::vector<std::string> problems = diffGlState(before, after);
  bool hostErrorSeen = false;
  for (unsigned e : errorsAfter) {
    // The host's own pending error may still be there when the plugin did not drain it.
    if (hostPendingError != 0 && e == hostPendingError && !hostErrorSeen) {
      hostErrorSeen = true;
      continue;
    }
    problems.push_back("left a GL error behind: " + glErrorName(e));
  }
  return problems;
}

}  // namespace vexo::tools
