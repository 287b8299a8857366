/*
 * Captures and replays a fixed slice of the current OpenGL context's state around the plugin's
 * drawing. saveGlState reads each piece into a GlStateSnapshot with glGet queries, and
 * restoreGlState writes the same pieces back with the matching setters. GlStateGuard in the header
 * pairs the two calls in one scope. Texture and sampler bindings are reached by switching the
 * active unit, so both functions end by making the saved unit active again. bindDefaultSamplers is
 * meant to run inside such a guard, which later returns the host's samplers.
 */
#include "gl/GlStateGuard.h"

namespace vexo {
namespace {

// Units 0..3 have their 2D binding saved. Only the first kSampledUnits of them also have their
// sampler saved, which matches the two-entry sampler array.
constexpr int kSavedUnits = 4;

void setEnabled(GLenum capability, bool on) {
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

}  // namespace

// Sampler 0 means no sampler object, so each texture's own filter and wrap parameters apply on
// units 0 and 1.
void bindDefaultSamplers() {
  for (int unit = 0; unit < kSampledUnits; ++unit) glBindSampler(GLuint(unit), 0);
}

GlStateSnapshot saveGlState() {
  GlStateSnapshot s;
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.pixelUnpackBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
  for (int unit = 0; unit < kSavedUnits; ++unit) {
    // Texture and sampler bindings are queried for the active unit, so each unit is made active in
    // turn. The line after the loop puts the host's unit back.
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2d[unit]);
    if (unit < kSampledUnits) glGetIntegerv(GL_SAMPLER_BINDING, &s.sampler[unit]);
  }
  glActiveTexture(static_cast<GLenum>(s.activeTexture));

  s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  s.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;

  // Blend factors and equations are saved and restored even when GL_BLEND is off, because they
  // persist across enables.
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquationRgb);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);

  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpackRowLength);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.unpackSkipRows);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.unpackSkipPixels);

  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
  return s;
}

void restoreGlState(const GlStateSnapshot& s) {
  glUseProgram(static_cast<GLuint>(s.program));
  glBindVertexArray(static_cast<GLuint>(s.vertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.arrayBuffer));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.pixelUnpackBuffer));
  for (int unit = 0; unit < kSavedUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture2d[unit]));
    if (unit < kSampledUnits) glBindSampler(GLuint(unit), static_cast<GLuint>(s.sampler[unit]));
  }
  glActiveTexture(static_cast<GLenum>(s.activeTexture));

  setEnabled(GL_BLEND, s.blend);
  setEnabled(GL_SCISSOR_TEST, s.scissorTest);
  setEnabled(GL_DEPTH_TEST, s.depthTest);
  setEnabled(GL_CULL_FACE, s.cullFace);

  glBlendFuncSeparate(static_cast<GLenum>(s.blendSrcRgb), static_cast<GLenum>(s.blendDstRgb),
                      static_cast<GLenum>(s.blendSrcAlpha), static_cast<GLenum>(s.blendDstAlpha));
  glBlendEquationSeparate(static_cast<GLenum>(s.blendEquationRgb),
                          static_cast<GLenum>(s.blendEquationAlpha));

  glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpackRowLength);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, s.unpackSkipRows);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpackSkipPixels);

  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
  glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
  glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
}

}  // namespace vexo
