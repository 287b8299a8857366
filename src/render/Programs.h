#pragma once
// The GL objects every page draw uses: the "page", "page simple", "page curl", "rect", "blur",
// "blur mix" and "backdrop" programs with their uniform locations, the shared four-vertex
// buffer and vertex array, and the text renderer.
//
// One GpuPrograms per player; its objects belong to the player's GL context. Host drawing
// thread only, under the player's paramLock and inside a GlStateGuard:
//   InitGL:   if (programs.init()) { ...set ready...; programs.warmUpPipeline(); }
//   frame:    use the fields below (read-only for callers) and drawQuad();
//   DeInitGL: programs.release();  // a later init() on a new context works again
// init() is meant to run once per InitGL: a failure is logged by the shader build and
// must not be retried every frame (the log would fill with the same lines).
// Does NOT set any blend, cull, scissor or depth state for the frame's draws.
#include <GL/glew.h>

#include <cstdint>

#include "gl/TextRenderer.h"
#include "render/ShaderSources.h"

namespace vexo {

// Uniform locations, -1 when the driver optimised one away or the program has no such uniform
// (setting it is then a no-op): only "page curl" has the curl uniforms, "page simple" none of
// the thumbnail mix, paper, rounded corners and wipe.
struct PageUniforms {
  GLint p = -1, uv = -1;
  GLint tex = -1, thumb = -1, texReg = -1, texMax = -1, thumbReg = -1, view = -1, rot = -1, weight = -1, thumbMix = -1,
        paper = -1, size = -1, radius = -1, wipeMode = -1, wipe = -1, out = -1,
        curlBox = -1, curlP = -1, curlPart = -1, origin = -1;
};

struct RectUniforms {
  GLint p = -1, uv = -1;
  GLint color = -1, size = -1, radius = -1, blur = -1, expand = -1;
};

struct BlurUniforms {
  GLint p = -1, uv = -1;
  GLint a = -1, b = -1, mix = -1;
};

struct BackdropUniforms {
  GLint p = -1, uv = -1;
  GLint src = -1, step = -1, map = -1, rot = -1, srcScale = -1, pixel = -1, taps = -1, dir = -1,
        sigma = -1, radius = -1, dim = -1;
};

// Texture units the programs sample from.
constexpr GLint kUnitPageTex = 0, kUnitPageThumb = 1;  // uTex, uThumb
constexpr GLint kUnitBlurA = 0, kUnitBlurB = 1;        // uA, uB

struct GpuPrograms {
  // The page programs (PageVariant): page (Full) and pageSimple draw pages that are not
  // curling, pageSimple those that need none of its left-out features; pageCurl only the
  // draws of a page curl (DrawParams::curl), each over the whole output.
  GLuint page = 0, pageSimple = 0, pageCurl = 0, rect = 0, backdrop = 0;
  // The blur fill from one backdrop, and cross-fading two (blurMix).
  GLuint blur = 0, blurMix = 0;
  GLuint vertexArray = 0;   // attribute 0 = corner id, from vertexBuffer
  GLuint vertexBuffer = 0;  // (0,0), (1,0), (0,1), (1,1)
  PageUniforms pageU, pageSimpleU, pageCurlU;
  RectUniforms rectU;
  BlurUniforms blurU, blurMixU;
  BackdropUniforms backdropU;
  TextRenderer text;

  // Builds page, page simple, page curl, rect, blur, blur mix and backdrop (all seven, so
  // every broken one is logged), then the text renderer; then looks up the uniform locations
  // and creates the shared buffer and vertex array. False when anything failed to build: then
  // no GL object is left behind. Releases first when called on an initialised object.
  bool init();

  // True between a successful init() and release().
  bool ready() const {
    return page != 0 && pageSimple != 0 && pageCurl != 0 && rect != 0 && blur != 0 &&
           blurMix != 0 && backdrop != 0 && text.ready();
  }

  // A page program and its uniforms.
  GLuint pageProgram(PageVariant v) const {
    return v == PageVariant::Simple ? pageSimple : v == PageVariant::Curl ? pageCurl : page;
  }
  const PageUniforms& pageUniforms(PageVariant v) const {
    return v == PageVariant::Simple ? pageSimpleU : v == PageVariant::Curl ? pageCurlU : pageU;
  }
  GLuint blurProgram(bool mix) const { return mix ? blurMix : blur; }
  const BlurUniforms& blurUniforms(bool mix) const { return mix ? blurMixU : blurU; }

  // Draws every program variant once into a private 8 x 8 target and waits for the GPU, so
  // the driver compiles its variants now and not during the first visible frames. Leaves
  // the framebuffer bindings and the viewport as it found them; everything else is left
  // to the caller's GlStateGuard. Does nothing when not ready.
  void warmUpPipeline();

  // Deletes every object that exists (text renderer included) and zeroes all ids.
  void release();

  // One 4-vertex triangle strip through the shared vertex array (the current program's uP
  // and uUV place it). Leaves the vertex array bound.
  void drawQuad() const;

 private:
  void warmUpDraws(const GLuint samples[2], const GLuint backdrops[2]);
};

// The programs of every player drawing in one GL context are built and warmed up once, by the
// first one's InitGL, and deleted by the last one's DeInitGL (in either order). A player holds
// a copy of the ids and a lease; it never deletes them itself.
//
// Threads: InitGL / DeInitGL of any player, on whatever thread has its context current; one
// process-wide mutex guards the table of contexts (held across a build, so a second player
// of the same context waits for the first one's programs rather than building its own).
// A context that cannot be identified (currentGlContext() null) gets programs of its own,
// as does a context whose recorded programs are no longer there (a host that destroyed it
// without DeInitGL, and a new context at the same address).
struct ProgramsLease {
  uint64_t entry = 0;  // the shared table entry; 0 = none
  bool own = false;    // built for this player alone
};

// Fills `gpu` with the current context's programs, building them (init, default samplers,
// warmUpPipeline) when it has none. False when they cannot be built (nothing left behind).
bool acquirePrograms(GpuPrograms& gpu, ProgramsLease& lease);
// Gives the lease back and zeroes `gpu`. The last player of a context deletes the programs,
// only when that context is current (GL calls in another would hit other objects).
void releasePrograms(GpuPrograms& gpu, ProgramsLease& lease);
// Programs built by acquirePrograms in this process so far (tests, benchmarks).
int64_t programBuilds();

// Binds a 2D texture on a texture unit, leaving that unit active.
inline void bindTextureUnit(GLenum unit, GLuint texture) {
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

// The sampling of page and thumbnail textures (bilinear, clamped), for the bound texture.
// Max level 0: the textures have one level, so they stay complete even when sampled through
// a mipmap-filtering sampler.
inline void setPageTextureParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace vexo
