/*
 * Compiles and holds the GL programs that frames draw with. init builds the page variants, rect,
 * blur, blur-mix and backdrop programs plus the text renderer, looks up their uniforms, makes a
 * unit quad and fixes the sampler units once. warmUpPipeline then draws every program under each
 * blend setup into an 8 x 8 offscreen target, so the driver builds its shader variants before the
 * first real frame. acquirePrograms shares one built set per current GL context, counted by users
 * under a mutex, and releasePrograms frees it when the last user leaves; with no current context
 * each caller builds and owns a private set.
 */
#include "render/Programs.h"

#include <mutex>
#include <vector>

#include "gl/CurrentContext.h"
#include "gl/GlStateGuard.h"
#include "gl/ShaderBuild.h"
#include "render/Backdrop.h"
#include "render/ShaderSources.h"

namespace vexo {
namespace {

// Zeroing the handle makes a second release harmless; init calls release before building.
void deleteProgram(GLuint& program) {
  if (program != 0) glDeleteProgram(program);
  program = 0;
}

// GL returns -1 for a name that is not an active uniform, and glUniform calls on -1 are ignored,
// so a variant lacking some uniform still works.
GLint loc(GLuint program, const char* name) { return glGetUniformLocation(program, name); }

PageUniforms pageUniformLocations(GLuint p) {
  PageUniforms u;
  u.p = loc(p, "uP");
  u.uv = loc(p, "uUV");
  u.tex = loc(p, "uTex");
  u.thumb = loc(p, "uThumb");
  u.texReg = loc(p, "uTexReg");
  u.texMax = loc(p, "uTexMax");
  u.thumbReg = loc(p, "uThumbReg");
  u.view = loc(p, "uView");
  u.rot = loc(p, "uRot");
  u.weight = loc(p, "uWeight");
  u.thumbMix = loc(p, "uThumbMix");
  u.paper = loc(p, "uPaper");
  u.size = loc(p, "uSize");
  u.radius = loc(p, "uRadius");
  u.wipeMode = loc(p, "uWipeMode");
  u.wipe = loc(p, "uWipe");
  u.out = loc(p, "uOut");
  u.origin = loc(p, "uOrigin");
  u.curlBox = loc(p, "uCurlBox");
  u.curlP = loc(p, "uCurlP");
  u.curlPart = loc(p, "uCurlPart");
  return u;
}

RectUniforms rectUniforms(GLuint p) {
  RectUniforms u;
  u.p = loc(p, "uP");
  u.uv = loc(p, "uUV");
  u.color = loc(p, "uColor");
  u.size = loc(p, "uSize");
  u.radius = loc(p, "uRadius");
  u.blur = loc(p, "uBlur");
  u.expand = loc(p, "uExpand");
  return u;
}

BlurUniforms blurUniformLocations(GLuint p) {
  BlurUniforms u;
  u.p = loc(p, "uP");
  u.uv = loc(p, "uUV");
  u.a = loc(p, "uA");
  u.b = loc(p, "uB");
  u.mix = loc(p, "uMix");
  return u;
}

BackdropUniforms backdropUniforms(GLuint p) {
  BackdropUniforms u;
  u.p = loc(p, "uP");
  u.uv = loc(p, "uUV");
  u.src = loc(p, "uSrc");
  u.step = loc(p, "uStep");
  u.map = loc(p, "uMap");
  u.rot = loc(p, "uRot");
  u.srcScale = loc(p, "uSrcScale");
  u.pixel = loc(p, "uPixel");
  u.taps = loc(p, "uTaps");
  u.dir = loc(p, "uDir");
  u.sigma = loc(p, "uSigma");
  u.radius = loc(p, "uRadius");
  u.dim = loc(p, "uDim");
  return u;
}

void createQuad(GLuint& vertexArray, GLuint& vertexBuffer) {
  // The unit square's corners in triangle-strip order, drawn as four vertices by drawQuad.
  static const float kCorners[8] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
  glGenVertexArrays(1, &vertexArray);
  glGenBuffers(1, &vertexBuffer);
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(kAttribPos);
  glVertexAttribPointer(kAttribPos, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The loops in init and warmUpDraws walk these to cover all three page programs.
constexpr PageVariant kAllPageVariants[] = {PageVariant::Simple, PageVariant::Full,
                                            PageVariant::Curl};

// Side of the square render target the warm-up draws into.
constexpr GLsizei kWarmUpSize = 8;
// Sampled textures of the warm-up: no side a power of two, like every texture frames sample
// (the software driver keys its shader variants on power-of-two sides).
constexpr GLsizei kWarmUpSampleW = 6, kWarmUpSampleH = 5;

// Allocates a w x h RGBA8 texture on the active unit, left bound.
GLuint makeWarmUpTexture(GLsizei w, GLsizei h, GLenum format, GLenum type, bool sampled) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, type, nullptr);
  if (sampled) setPageTextureParameters();
  return texture;
}

void setPageDefaults(const PageUniforms& u) {
  // Gives each page uniform a fixed value so the warm-up draws run on defined inputs; the 8s match
  // the 8 x 8 target.
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kUnitUV);
  glUniform1i(u.tex, kUnitPageTex);
  glUniform1i(u.thumb, kUnitPageThumb);
  glUniform4f(u.texReg, 0.f, 0.f, 1.f, 1.f);
  glUniform2f(u.texMax, 1.f, 1.f);
  glUniform4f(u.thumbReg, 1.f, 1.f, 1.f, 1.f);
  glUniform4f(u.view, 0.f, 0.f, 1.f, 1.f);
  glUniform1i(u.rot, 1);
  glUniform1f(u.weight, 1.f);
  glUniform2f(u.size, 8.f, 8.f);
  glUniform4f(u.wipe, 1.f, 0.f, 4.f, 2.f);
  glUniform2f(u.out, 8.f, 8.f);
  glUniform4f(u.curlBox, 0.f, 0.f, 8.f, 8.f);
  glUniform4f(u.curlP, 5.f, 1.5f, 1.f, 0.14f);
}

// The per-draw switches warmUpDraws varies between draws.
void setPageVariant(const PageUniforms& u, int curlPart, int wipeMode, int paper, float thumbMix,
                    float radius) {
  glUniform1i(u.curlPart, curlPart);
  glUniform1i(u.wipeMode, wipeMode);
  glUniform1i(u.paper, paper);
  glUniform1f(u.thumbMix, thumbMix);
  glUniform1f(u.radius, radius);
}

void setRectDefaults(const RectUniforms& u) {
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kUnitUV);
  glUniform4f(u.color, 0.f, 0.f, 0.f, 0.5f);
  glUniform2f(u.size, 6.f, 6.f);
  glUniform1f(u.radius, 2.f);
  glUniform1f(u.blur, 1.f);
  glUniform1f(u.expand, 1.f);
}

void setBlurDefaults(const BlurUniforms& u) {
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kFlippedUV);
  glUniform1i(u.a, kUnitBlurA);
  glUniform1i(u.b, kUnitBlurB);
  glUniform1f(u.mix, 0.5f);
}

}  // namespace

bool GpuPrograms::init() {
  // Releasing first means a second init leaks nothing from the previous one.
  release();
  page = buildProgram(kSharedVertexSource, pageFragmentSource(PageVariant::Full).c_str(), "page");
  pageSimple = buildProgram(kSharedVertexSource, pageFragmentSource(PageVariant::Simple).c_str(),
                            "page simple");
  pageCurl = buildProgram(kSharedVertexSource, pageFragmentSource(PageVariant::Curl).c_str(),
                          "page curl");
  rect = buildProgram(kSharedVertexSource, kRectFragmentSource, "rect");
  blur = buildProgram(kSharedVertexSource, blurFragmentSource(false).c_str(), "blur");
  blurMix = buildProgram(kSharedVertexSource, blurFragmentSource(true).c_str(), "blur mix");
  backdrop = buildProgram(kSharedVertexSource, kBackdropFragmentSource, "backdrop");
  // Any failed build releases everything and returns false, leaving all handles and locations
  // zeroed.
  if (page == 0 || pageSimple == 0 || pageCurl == 0 || rect == 0 || blur == 0 || blurMix == 0 ||
      backdrop == 0 ||
      !initTextRenderer(text)) {
    release();
    return false;
  }
  pageU = pageUniformLocations(page);
  pageSimpleU = pageUniformLocations(pageSimple);
  pageCurlU = pageUniformLocations(pageCurl);
  rectU = rectUniforms(rect);
  blurU = blurUniformLocations(blur);
  blurMixU = blurUniformLocations(blurMix);
  backdropU = backdropUniforms(backdrop);
  createQuad(vertexArray, vertexBuffer);
  // The units the samplers read never change: set once here, not in every frame (a driver
  // re-validates the program's textures whenever a sampler uniform is set).
  GLint previous = 0;
  // glUniform writes to the program in use, so the program that was current is saved and restored
  // afterwards.
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  for (PageVariant v : kAllPageVariants) {
    glUseProgram(pageProgram(v));
    glUniform1i(pageUniforms(v).tex, kUnitPageTex);
    glUniform1i(pageUniforms(v).thumb, kUnitPageThumb);
  }
  for (bool mix : {false, true}) {
    glUseProgram(blurProgram(mix));
    glUniform1i(blurUniforms(mix).a, kUnitBlurA);
    glUniform1i(blurUniforms(mix).b, kUnitBlurB);
  }
  // A program deleted while it was current is gone once another one is used: naming it again
  // would be an error.
  const GLuint before = static_cast<GLuint>(previous);
  glUseProgram(before != 0 && glIsProgram(before) ? before : 0);
  return true;
}

void GpuPrograms::release() {
  releaseTextRenderer(text);
  deleteProgram(page);
  deleteProgram(pageSimple);
  deleteProgram(pageCurl);
  deleteProgram(rect);
  deleteProgram(blur);
  deleteProgram(blurMix);
  deleteProgram(backdrop);
  if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  vertexBuffer = vertexArray = 0;
  pageU = PageUniforms{};
  pageSimpleU = PageUniforms{};
  pageCurlU = PageUniforms{};
  rectU = RectUniforms{};
  blurU = BlurUniforms{};
  blurMixU = BlurUniforms{};
  backdropU = BackdropUniforms{};
}

void GpuPrograms::warmUpPipeline() {
  // Does nothing unless init succeeded.
  if (!ready()) return;
  // These bindings and the viewport are restored at the end; the rest of the state changed here is
  // left to the caller's guard.
  GLint drawFramebuffer = 0, readFramebuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);

  // With a host's unpack buffer bound, the null pointers below would be offsets into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Unpack settings a host may have changed go back to GL's defaults before the uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glActiveTexture(GL_TEXTURE0);
  const GLuint target =
      makeWarmUpTexture(kWarmUpSize, kWarmUpSize, GL_RGBA, GL_UNSIGNED_BYTE, false);
  // The format and parameters of page textures, so the driver builds the same variants.
  const GLuint samples[2] = {
      makeWarmUpTexture(kWarmUpSampleW, kWarmUpSampleH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        true),
      makeWarmUpTexture(kWarmUpSampleW, kWarmUpSampleH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        true)};
  // Backdrops made the way frames make them: built by the backdrop passes (blending off),
  // then drawn by the blur program.
  BackdropSize backdropSize;
  backdropSize.w = kWarmUpSampleW;
  backdropSize.h = kWarmUpSampleH;
  const GLuint backdrops[2] = {makeBackdropTexture(backdropSize.w, backdropSize.h),
                               makeBackdropTexture(backdropSize.w, backdropSize.h)};
  BlurPicture picture;
  picture.texture = samples[0];
  picture.texelsW = kWarmUpSampleW;
  picture.texelsH = kWarmUpSampleH;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  // With an incomplete framebuffer nothing is drawn, but the cleanup below still runs.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    GLuint backdropFramebuffer = 0;
    glGenFramebuffers(1, &backdropFramebuffer);
    buildBackdrop(*this, backdropFramebuffer, picture, 1, 8.f, 8.f, backdropSize, backdrops[0],
                  backdrops[1]);
    glDeleteFramebuffers(1, &backdropFramebuffer);
    warmUpDraws(samples, backdrops);
    // glFinish blocks until the draws have run, so any work the driver defers until execution
    // happens inside this call.
    glFinish();
  }

  // The saved bindings come back before the temporary framebuffer is deleted.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(2, samples);
  glDeleteTextures(2, backdrops);
  glDeleteTextures(1, &target);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void GpuPrograms::warmUpDraws(const GLuint samples[2], const GLuint backdrops[2]) {
  // Matches the 8 x 8 target attached by warmUpPipeline.
  glViewport(0, 0, kWarmUpSize, kWarmUpSize);
  // State a host may have left that would discard the draws (the frame sets the same);
  // the caller's guard puts all of it back.
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Uniform defaults go in once before the loop; only the variant switches change per draw.
  for (PageVariant v : kAllPageVariants) {
    glUseProgram(pageProgram(v));
    setPageDefaults(pageUniforms(v));
  }
  glUseProgram(rect);
  setRectDefaults(rectU);
  for (bool mix : {false, true}) {
    glUseProgram(blurProgram(mix));
    setBlurDefaults(blurUniforms(mix));
  }

  TextStyle style;
  style.size = 6.f;
  style.outlineWidth = 1.f;
  style.outlineOpacity = 0.75f;
  // c picks which sample is on units 0 and 1: (0,0), (1,0), (0,1), (1,1), so both the same texture
  // and two different ones are drawn.
  for (int c = 0; c < 4; ++c) {
    // The frame's three blend setups.
    for (BlendSetup setup : {BlendSetup::Over, BlendSetup::Add, BlendSetup::Under}) {
      setBlend(setup);
      bindTextureUnit(GL_TEXTURE0, samples[c & 1]);
      bindTextureUnit(GL_TEXTURE1, samples[(c >> 1) & 1]);
      glActiveTexture(GL_TEXTURE0);
      // Pages are drawn over or added, never under (only shadows and backgrounds are), and
      // the blur fill only under them: each blend setup is a variant the driver compiles.
      if (setup != BlendSetup::Under) {
        glUseProgram(page);
        setPageVariant(pageU, 0, 1, 3, 0.5f, 2.f);
        drawQuad();
        glUseProgram(pageSimple);
        drawQuad();
        // Every part of the curl, so a first Page Curl compiles nothing while it is shown.
        glUseProgram(pageCurl);
        for (int part = 0; part < 3; ++part) {
          setPageVariant(pageCurlU, part, 0, 0, 0.f, 0.f);
          drawQuad();
        }
      }
      // The rect program runs under all three blend setups.
      glUseProgram(rect);
      drawQuad();
      bindTextureUnit(GL_TEXTURE1, backdrops[1]);
      bindTextureUnit(GL_TEXTURE0, backdrops[0]);
      if (setup == BlendSetup::Under) {
        for (bool mix : {false, true}) {
          glUseProgram(blurProgram(mix));
          drawQuad();
        }
      }
      // Text is drawn under every setup too, with the outline on.
      drawText(text, "W", 1.f, 6.f, style, kWarmUpSize, kWarmUpSize);
    }
  }
}

namespace {

// One built set per GL context: id is what a lease records, context is the lookup key, users
// counts the current leases.
struct SharedPrograms {
  uint64_t id = 0;
  const void* context = nullptr;
  GpuPrograms programs;
  int32_t users = 0;
};

std::mutex gSharedMutex;
std::vector<SharedPrograms> gShared;  // guarded by gSharedMutex
// Starts at 1 because a lease entry of 0 means it holds no shared set.
uint64_t gNextShared = 1;             // guarded by gSharedMutex
// Counts successful builds, private ones included; programBuilds reads it under the lock.
int64_t gBuilds = 0;                  // guarded by gSharedMutex

// The recorded objects still exist in the current context (it is the one they were made in).
bool stillThere(const GpuPrograms& p) {
  // All recorded objects must still be valid in the current context; one missing one rejects the
  // whole set.
  return glIsProgram(p.page) && glIsProgram(p.pageSimple) && glIsProgram(p.pageCurl) &&
         glIsProgram(p.rect) &&
         glIsProgram(p.blur) && glIsProgram(p.blurMix) &&
         glIsProgram(p.backdrop) && glIsProgram(p.text.program) &&
         glIsVertexArray(p.vertexArray) && glIsBuffer(p.vertexBuffer);
}

bool build(GpuPrograms& gpu) {
  // The count rises only after init succeeds, and the warm-up follows with default samplers bound.
  if (!gpu.init()) return false;
  gBuilds += 1;
  bindDefaultSamplers();  // the warm-up samples as the frames do (the caller's guard restores)
  gpu.warmUpPipeline();
  return true;
}

}  // namespace

bool acquirePrograms(GpuPrograms& gpu, ProgramsLease& lease) {
  // Both outputs are reset first, so a failed call leaves an empty lease and zeroed programs.
  lease = ProgramsLease{};
  gpu = GpuPrograms{};
  std::lock_guard<std::mutex> lock(gSharedMutex);
  const void* context = currentGlContext();
  if (context == nullptr) {
    // Without a current context the set is built privately and marked own, so release deletes it
    // directly.
    lease.own = build(gpu);
    return lease.own;
  }
  SharedPrograms* shared = nullptr;
  // The loop stops at the first entry for this context whether it is reused or erased, so the
  // erased iterator is never advanced.
  for (auto it = gShared.begin(); it != gShared.end(); ++it) {
    if (it->context != context) continue;
    if (stillThere(it->programs)) {
      shared = &*it;
    } else {
      gShared.erase(it);  // ids of a context that is gone: forgotten, never deleted
    }
    break;
  }
  if (shared == nullptr) {
    SharedPrograms fresh;
    // A failed build adds no entry and returns with the lease still empty.
    if (!build(fresh.programs)) return false;
    fresh.id = gNextShared++;
    fresh.context = context;
    gShared.push_back(fresh);
    // Taken after push_back, so a reallocation of the vector cannot leave this pointer dangling.
    shared = &gShared.back();
  }
  shared->users += 1;
  // The caller receives a copy of the handles; the entry keeps the originals that the last release
  // deletes.
  gpu = shared->programs;
  lease.entry = shared->id;
  return true;
}

void releasePrograms(GpuPrograms& gpu, ProgramsLease& lease) {
  if (lease.own) {
    gpu.release();
  } else if (lease.entry != 0) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    for (auto it = gShared.begin(); it != gShared.end(); ++it) {
      if (it->id != lease.entry) continue;
      // Only the last user frees the set, and its GL objects are deleted only when that context is
      // current; otherwise the entry is just dropped.
      if (--it->users <= 0) {
        if (currentGlContext() == it->context) it->programs.release();
        gShared.erase(it);
      }
      break;
    }
  }
  // Both outputs are cleared whichever path ran, so the caller keeps no stale handles.
  gpu = GpuPrograms{};
  lease = ProgramsLease{};
}

int64_t programBuilds() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  return gBuilds;
}

void GpuPrograms::drawQuad() const {
  // The quad's vertex array is left bound; restoring the previous binding is left to the caller's
  // guard.
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace vexo
