#pragma once
// Saves the part of the host's OpenGL state that the plugin's GL work touches and puts it
// back, so the host finds its context as it left it after InitGL, every frame and DeInitGL.
//
// Saved and restored (in this order): current program, vertex array, GL_ARRAY_BUFFER,
// active texture unit, GL_PIXEL_UNPACK_BUFFER, the 2D texture bound on units 0..3, the
// sampler object bound on units 0 and 1, the enables of blend / scissor test / depth test /
// face culling, the separate blend factors and equations, the unpack alignment / row length /
// skip rows / skip pixels, the viewport, the scissor box, the clear colour and the colour
// write mask.
//
// The sampler bindings are here because a host's sampler overrides the parameters of every
// texture on its unit: one with mipmap filtering makes the one-level page textures sample as
// incomplete (black). The plugin samples units 0 and 1 only and binds sampler 0 there
// (bindDefaultSamplers). The scissor box is here because the frame clears through it.
//
// Deliberately left alone: framebuffer bindings, texture units above 3, samplers of unit 2+, the
// element array buffer (it belongs to the vertex array, which is restored), stencil state and
// everything else. The plugin's GL work changes none of these; the two pieces that bind a
// framebuffer (the pipeline warm-up and the building of a "Blur Fill" backdrop) put the
// bindings back themselves.
//
// Host drawing thread only, with the context current. No GL error is read here.
#include <GL/glew.h>

namespace vexo {

struct GlStateSnapshot {
  GLint program = 0;
  GLint vertexArray = 0;
  GLint arrayBuffer = 0;
  GLint activeTexture = GL_TEXTURE0;
  GLint pixelUnpackBuffer = 0;
  GLint texture2d[4] = {0, 0, 0, 0};
  GLint sampler[2] = {0, 0};  // units 0 and 1
  bool blend = false;
  bool scissorTest = false;
  bool depthTest = false;
  bool cullFace = false;
  GLint blendSrcRgb = GL_ONE;
  GLint blendDstRgb = GL_ZERO;
  GLint blendSrcAlpha = GL_ONE;
  GLint blendDstAlpha = GL_ZERO;
  GLint blendEquationRgb = GL_FUNC_ADD;
  GLint blendEquationAlpha = GL_FUNC_ADD;
  GLint unpackAlignment = 4;
  GLint unpackRowLength = 0;
  GLint unpackSkipRows = 0;
  GLint unpackSkipPixels = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint scissorBox[4] = {0, 0, 0, 0};
  GLfloat clearColor[4] = {0.f, 0.f, 0.f, 0.f};
  GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// The texture units the plugin samples from (page, blur and text programs).
constexpr int kSampledUnits = 2;

// Binds sampler object 0 on the sampled units, so the textures' own parameters decide how
// they are sampled. The enclosing guard puts the host's samplers back.
void bindDefaultSamplers();

// Reads the listed state from the current context.
GlStateSnapshot saveGlState();
// Writes a snapshot back into the current context.
void restoreGlState(const GlStateSnapshot& snapshot);

// Saves on construction and restores on destruction, so every exit path (an early return,
// an exception) hands the host its state back. Not copyable: one scope, one restore.
class GlStateGuard {
 public:
  GlStateGuard() : snapshot_(saveGlState()) {}
  ~GlStateGuard() { restoreGlState(snapshot_); }
  GlStateGuard(const GlStateGuard&) = delete;
  GlStateGuard& operator=(const GlStateGuard&) = delete;

  const GlStateSnapshot& snapshot() const { return snapshot_; }

 private:
  GlStateSnapshot snapshot_;
};

}  // namespace vexo
