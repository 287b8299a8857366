/*
 * Draws rounded rectangles and their drop shadows, turns hue, saturation and brightness into a
 * premultiplied colour, and makes blurred backdrops from a page picture. A backdrop is built in
 * three passes into a small texture: the picture is reduced into the target, blurred across into a
 * shared scratch texture, then blurred down and dimmed back into the target. BackdropCache keeps
 * finished backdrops in slots keyed by picture serial, page, output size, rotation and page size,
 * and evicts the slot used longest ago. init must run first, because backdrop() returns 0 until a
 * framebuffer exists. drawBlurFill then crossfades one or two backdrops over the whole output.
 */
#include "render/Backdrop.h"

#include <algorithm>
#include <cmath>

#include "render/ShaderSources.h"
#include "render/TileGeometry.h"

namespace vexo {
namespace {

// glUniform4fv reads 16 floats starting at the first corner, so ClipCorners must be four vec4s
// with no padding between them.
static_assert(sizeof(ClipCorners) == 16 * sizeof(float), "uP takes 4 packed vec4");

constexpr float kBlurCover = 0.92f;  // a further 1 / 0.92 magnification
// The backdrop's resolution follows the blur: its sigma is 2.5 texels whatever the output
// size (a texel covers 11.5 pixels of a 1920 x 1080 output), enough for the bilinear
// magnification to the output to stay smooth, and small enough to build in a moment.
constexpr float kBackdropSigmaTexels = 2.5f;
// The upper bound for backdropTaps, however much the picture is reduced.
constexpr int32_t kMaxBackdropTaps = 8;
// With the sigma of 2.5 texels, 3 sigma rounds up to 8, so this cap only applies when the
// texture's rounding makes sigma larger than 4.
constexpr int32_t kMaxBlurRadius = 12;  // texels, 3 sigma and more

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

// The blend factors assume premultiplied colour. Normal draws over what is there (src + dst * (1 -
// srcA)), Add sums both, and Under draws beneath it (src * (1 - dstA) + dst). Alpha uses the same
// factors as colour.
void setBlend(BlendSetup s) {
  GLenum src = GL_ONE, dst = GL_ONE_MINUS_SRC_ALPHA;
  if (s == BlendSetup::Add) {
    dst = GL_ONE;
  } else if (s == BlendSetup::Under) {
    src = GL_ONE_MINUS_DST_ALPHA;
    dst = GL_ONE;
  }
  glBlendFuncSeparate(src, dst, src, dst);
}

// The quad grows by expand on every side so that it covers pixels beyond the rectangle, while the
// shader still receives the unexpanded w x h together with expand.
void drawRoundedRect(const GpuPrograms& gpu, float W, float H, float x, float y, float w, float h,
                     float radius, float blur, float expand, Rgba colour) {
  const RectUniforms& u = gpu.rectU;
  const ClipCorners corners =
      projectCorners(x - expand, y - expand, w + 2 * expand, h + 2 * expand, DrawParams{}, W, H);
  glUseProgram(gpu.rect);
  glUniform4fv(u.p, 4, &corners[0].x);
  glUniform2fv(u.uv, 4, kUnitUV);
  glUniform4f(u.color, colour.r, colour.g, colour.b, colour.a);
  glUniform2f(u.size, w, h);
  glUniform1f(u.radius, radius);
  glUniform1f(u.blur, blur);
  glUniform1f(u.expand, expand);
  gpu.drawQuad();
}

// The quad covers the band only; its UVs run over the band's share of the whole rectangle, so
// the shader measures the corners of the whole rectangle.
void drawRoundedRectTop(const GpuPrograms& gpu, float W, float H, float x, float y, float w,
                        float h, float radius, float bandH, Rgba colour) {
  // The negated comparisons also reject NaN, so an empty or undefined rectangle or band draws
  // nothing.
  if (!(w > 0.0f) || !(h > 0.0f) || !(bandH > 0.0f)) return;
  // For example, bandH 30 and h 120 give v 0.25: the quad covers the top quarter, and its UVs run
  // from 0 to 0.25 down the rectangle.
  const float v = std::min(bandH / h, 1.0f);
  const float uv[8] = {0.f, 0.f, 1.f, 0.f, 0.f, v, 1.f, v};
  const RectUniforms& u = gpu.rectU;
  const ClipCorners corners = projectCorners(x, y, w, v * h, DrawParams{}, W, H);
  glUseProgram(gpu.rect);
  glUniform4fv(u.p, 4, &corners[0].x);
  glUniform2fv(u.uv, 4, uv);
  glUniform4f(u.color, colour.r, colour.g, colour.b, colour.a);
  glUniform2f(u.size, w, h);
  glUniform1f(u.radius, radius);
  glUniform1f(u.blur, 0.0f);
  glUniform1f(u.expand, 0.0f);
  gpu.drawQuad();
}

bool shadowFor(const ViewItem& item, const DrawParams& d, float W, float H, float shadow,
               float corners, ShadowDraw& out) {
  // There is no shadow when it would be too faint, when the item's weight is at or below
  // kMinDrawnWeight, or while the item flips or curls.
  if (shadow <= 0.001f || d.weight <= kMinDrawnWeight || d.flipAngle != 0.0f || d.curl) return false;
  // The item is scaled about the output's centre, then offset, so an item centred at W / 2 stays
  // there at any scale.
  const float x = W / 2 + (item.x - W / 2) * d.scaleX + d.offsetX;
  const float y = (item.y - H / 2) * d.scaleY + H / 2 + d.offsetY;
  const float w = item.w * d.scaleX, h = item.h * d.scaleY;
  const float m = std::min(w, h);
  // For example, a smaller side of 400 and shadow 0.5 give v 14: blur 14, expand 30.8 and a drop
  // of 7.2 pixels. Below 2 the blur stays 2 and the expand stays 4.4, which matches 2.2 * v at the
  // threshold.
  const float v = 0.035f * m * (shadow + 0.5f);
  const bool soft = v > 2.0f;
  out.blur = soft ? v : 2.0f;
  out.expand = soft ? 2.2f * v : 4.4f;
  out.x = x;
  out.y = y + 0.018f * m * (shadow + 0.5f);
  out.w = w;
  out.h = h;
  out.radius = corners * kCornerRadiusFactor * m;
  // The colour is premultiplied black, so only alpha is set; it scales with both the shadow
  // strength and the item's weight.
  out.colour = Rgba{0.0f, 0.0f, 0.0f, 0.62f * shadow * d.weight};
  return true;
}

void drawShadow(const GpuPrograms& gpu, float W, float H, const ShadowDraw& s) {
  drawRoundedRect(gpu, W, H, s.x, s.y, s.w, s.h, s.radius, s.blur, s.expand, s.colour);
}

Rgba backgroundColour(float hue, float saturation, float brightness, float alpha) {
  // Hue wraps into [0, 1) and then spans six segments. Hue 0 gives red (1, 0, 0) and hue 1/3 gives
  // f 2, which is green (0, 1, 0).
  const float f = 6.0f * (hue - std::floor(hue));
  const float channel[3] = {clamp01(std::fabs(f - 3.0f) - 1.0f),
                            clamp01(2.0f - std::fabs(f - 2.0f)),
                            clamp01(2.0f - std::fabs(f - 4.0f))};
  float c[3];
  for (int i = 0; i < 3; ++i) {
    // Saturation blends each channel toward white, then brightness and alpha scale it, so the
    // result is premultiplied.
    c[i] = (channel[i] * saturation + 1.0f - saturation) * brightness * alpha;
  }
  return Rgba{c[0], c[1], c[2], alpha};
}

void blurCoverMap(float pageW, float pageH, int rotate, float W, float H, float out[4]) {
  const bool turned = rotate == 1 || rotate == 3;
  const float ratio = turned ? pageH / std::max(pageW, 0.001f) : pageW / std::max(pageH, 0.001f);
  const float s = W / std::max(H, 1.0f);
  if (s > ratio) {
    out[0] = kBlurCover;
    out[1] = ratio / s * kBlurCover;
  } else {
    out[0] = s / ratio * kBlurCover;
    out[1] = kBlurCover;
  }
  out[2] = 0.0f;
  out[3] = 0.0f;
}

BackdropSize backdropSize(float W, float H) {
  W = std::max(W, 1.0f);
  H = std::max(H, 1.0f);
  // The divisor is at least 1, so the backdrop is never larger than the output. Per the note
  // above, a 1920 x 1080 output gives about 167 x 94 before offPowerOfTwo.
  const float sigmaPixels = kBlurSigma * std::max(W, H);
  const float divisor = std::max(1.0f, sigmaPixels / kBackdropSigmaTexels);
  BackdropSize size;
  size.w = offPowerOfTwo(std::max(1, int32_t(std::lround(W / divisor))));
  size.h = offPowerOfTwo(std::max(1, int32_t(std::lround(H / divisor))));
  // In the texture's own texels (rounding and the nudge off powers of two move them a little).
  size.sigma = std::max(sigmaPixels * float(size.w) / W, 0.01f);
  // Sigma 2.5 gives a radius of 8. The radius stays within 1 to 12.
  size.radius = std::min(kMaxBlurRadius, std::max(1, int32_t(std::ceil(3.0f * size.sigma))));
  return size;
}

int32_t backdropTaps(const BlurPicture& picture, int rotate, const float map[4],
                     const BackdropSize& size) {
  const bool turned = rotate == 1 || rotate == 3;
  // Under a quarter turn the picture's height runs across the backdrop.
  const float across = float(turned ? picture.texelsH : picture.texelsW);
  const float down = float(turned ? picture.texelsW : picture.texelsH);
  // Picture texels per backdrop texel, sampled twice as densely: a box that integrates the
  // footprint rather than point-sampling it.
  const float k = std::max(across * map[0] / float(size.w), down * map[1] / float(size.h));
  // For example, 2000 texels across, a map of 0.92 and a width of 167 give k 11, so 22 taps,
  // capped at 8. The -0.01 keeps an exactly integral 2k from rounding up by float error.
  return std::min(kMaxBackdropTaps, std::max(1, int32_t(std::ceil(2.0f * k - 0.01f))));
}

GLuint makeBackdropTexture(int32_t w, int32_t h) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // With a host's unpack buffer bound, the null pointer would be an offset into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // The storage is left uninitialised, and the texture stays bound on the active unit.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  setPageTextureParameters();
  return texture;
}

bool buildBackdrop(const GpuPrograms& gpu, GLuint framebuffer, const BlurPicture& picture,
                   int rotate, float W, float H, const BackdropSize& size, GLuint target,
                   GLuint scratch) {
  // The host's draw and read framebuffers and its viewport are saved here and restored at the end
  // whether or not the build succeeds.
  GLint drawFramebuffer = 0, readFramebuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  // When the framebuffer is incomplete no pass runs and false is returned, so the target's
  // contents are not a backdrop.
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    float map[4];
    blurCoverMap(picture.pageW, picture.pageH, rotate, W, H, map);
    const BackdropUniforms& u = gpu.backdropU;
    // With blending off, each pass replaces the texels it writes instead of mixing them with stale
    // contents.
    glDisable(GL_BLEND);
    glViewport(0, 0, size.w, size.h);
    glUseProgram(gpu.backdrop);
    glUniform4fv(u.p, 4, kFullOutputQuad);
    glUniform1i(u.src, 0);
    glActiveTexture(GL_TEXTURE0);

    // Reduction: screen UV (y down) in, so the unit table; rows land bottom-up in the target.
    glUniform2fv(u.uv, 4, kUnitUV);
    glUniform1i(u.step, 0);
    glUniform4fv(u.map, 1, map);
    glUniform1i(u.rot, rotate & 3);
    // Sampled up to its last texel centre: the texture beyond the picture holds other pixels.
    glUniform4f(u.srcScale, picture.usedW, picture.usedH,
                picture.usedW * (float(picture.texelsW) - 0.5f) / float(picture.texelsW),
                picture.usedH * (float(picture.texelsH) - 0.5f) / float(picture.texelsH));
    // One backdrop texel in UV units, for the reduction's taps.
    glUniform2f(u.pixel, 1.0f / float(size.w), 1.0f / float(size.h));
    glUniform1i(u.taps, backdropTaps(picture, rotate & 3, map, size));
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    gpu.drawQuad();

    // Blur across, then down (dimmed): texture coordinates in and out, so the flipped table.
    glUniform2fv(u.uv, 4, kFlippedUV);
    glUniform1i(u.step, 1);
    glUniform1f(u.sigma, size.sigma);
    glUniform1i(u.radius, size.radius);
    // A pass cannot read the texture it writes, so the blur ping-pongs: target to scratch across,
    // then scratch back to target down. The dimming is applied only in the second pass.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch, 0);
    glBindTexture(GL_TEXTURE_2D, target);
    glUniform2f(u.dir, 1.0f / float(size.w), 0.0f);
    glUniform1f(u.dim, 1.0f);
    gpu.drawQuad();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glBindTexture(GL_TEXTURE_2D, scratch);
    glUniform2f(u.dir, 0.0f, 1.0f / float(size.h));
    glUniform1f(u.dim, kBlurDim);
    gpu.drawQuad();
  }
  // Leave no texture attached: the target may be sampled or deleted later.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // The draw and read bindings are restored separately, because binding GL_FRAMEBUFFER above
  // replaced both.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return complete;
}

// ---------------------------------------------------------------------------------------------
// BackdropCache

void BackdropCache::init(int W, int H) {
  // The framebuffer is made once and kept. A zero size skips texture allocation, and backdrop()
  // then sizes the textures on demand.
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  if (W < 1 || H < 1) return;
  const BackdropSize size = backdropSize(float(W), float(H));
  // makeBackdropTexture binds its texture on the active unit, so unit 0 is selected first.
  glActiveTexture(GL_TEXTURE0);
  for (Slot& s : slots_) sizeTextures(size, s);
}

void BackdropCache::release() {
  // This needs the GL context current; forget instead drops every handle without a GL call.
  for (Slot& s : slots_) deleteSlot(s);
  if (scratch_ != 0) glDeleteTextures(1, &scratch_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  scratch_ = framebuffer_ = 0;
  scratchW_ = scratchH_ = 0;
}

void BackdropCache::forget() {
  for (Slot& s : slots_) s = Slot{};
  scratch_ = framebuffer_ = 0;
  scratchW_ = scratchH_ = 0;
}

// The slot keeps its texture and size but loses its key, so the next build reuses the texture
// instead of allocating a new one.
void BackdropCache::freeSlot(Slot& s) {
  Slot empty;
  empty.texture = s.texture;
  empty.w = s.w;
  empty.h = s.h;
  s = empty;
}

void BackdropCache::deleteSlot(Slot& s) {
  if (s.texture != 0) glDeleteTextures(1, &s.texture);
  s = Slot{};
}

// The slot's texture and the scratch texture at `size` (made or remade when it differs).
void BackdropCache::sizeTextures(const BackdropSize& size, Slot& slot) {
  if (slot.texture != 0 && (slot.w != size.w || slot.h != size.h)) deleteSlot(slot);
  if (slot.texture == 0) {
    slot.texture = makeBackdropTexture(size.w, size.h);
    slot.w = size.w;
    slot.h = size.h;
  }
  // The scratch texture is shared by all slots and follows the latest size, so alternating output
  // sizes remake it at each switch.
  if (scratchW_ != size.w || scratchH_ != size.h) {
    if (scratch_ != 0) glDeleteTextures(1, &scratch_);
    scratch_ = makeBackdropTexture(size.w, size.h);
    scratchW_ = size.w;
    scratchH_ = size.h;
  }
}

int32_t BackdropCache::live() const {
  int32_t n = 0;
  for (const Slot& s : slots_) n += s.filled ? 1 : 0;
  return n;
}

GLuint BackdropCache::backdrop(const GpuPrograms& gpu, const BlurPicture& picture, int W, int H,
                               int rotate, double now) {
  // Returns 0 with no picture, before init, or for an empty output.
  if (picture.texture == 0 || framebuffer_ == 0 || W < 1 || H < 1) return 0;
  // Masked, so rotations of 1 and 5 share a slot.
  rotate &= 3;
  Slot* oldest = &slots_[0];
  for (Slot& s : slots_) {
    if (s.filled && s.serial == picture.serial && s.page == picture.page && s.W == W &&
        s.H == H && s.rotate == rotate && s.pageW == picture.pageW && s.pageH == picture.pageH) {
      s.lastUsed = now;
      return s.texture;
    }
    // An empty slot first, else the one used longest ago.
    const bool sFree = !s.filled, oldestFree = !oldest->filled;
    // Once oldest points at a free slot it never moves, so the first free slot wins. Otherwise a
    // free slot, or one with an earlier lastUsed, replaces it. The key comparisons, floats
    // included, are exact.
    if (!oldestFree && (sFree || s.lastUsed < oldest->lastUsed)) oldest = &s;
  }
  const BackdropSize size = backdropSize(float(W), float(H));
  Slot& slot = *oldest;
  glActiveTexture(GL_TEXTURE0);
  sizeTextures(size, slot);
  if (!buildBackdrop(gpu, framebuffer_, picture, rotate, float(W), float(H), size, slot.texture,
                     scratch_)) {
    // On failure the slot is emptied but keeps its texture, and 0 is returned.
    freeSlot(slot);
    return 0;
  }
  builds_ += 1;
  slot.filled = true;
  slot.page = picture.page;
  slot.serial = picture.serial;
  slot.W = W;
  slot.H = H;
  slot.rotate = rotate;
  slot.pageW = picture.pageW;
  slot.pageH = picture.pageH;
  slot.lastUsed = now;
  return slot.texture;
}

void drawBlurFill(const GpuPrograms& gpu, GLuint a, GLuint b, float mix) {
  // mix 0 shows a only and mix 1 shows b only. A missing texture, or the same texture twice,
  // collapses to a single one. mix at or above 1 also shows b alone, and mix at or below 0 uses
  // the single-texture program.
  if (a == 0 && b == 0) return;
  if (b == 0) {
    b = a;
    mix = 0.0f;
  } else if (a == 0) {
    a = b;
    mix = 1.0f;
  }
  if (a == b) mix = 0.0f;
  if (mix >= 1.0f) {  // b alone, as the mix would draw it
    a = b;
    mix = 0.0f;
  }
  const bool both = mix > 0.0f;
  const BlurUniforms& u = gpu.blurUniforms(both);
  glUseProgram(gpu.blurProgram(both));
  bindTextureUnit(GL_TEXTURE0 + kUnitBlurB, b);
  bindTextureUnit(GL_TEXTURE0 + kUnitBlurA, a);
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kFlippedUV);
  glUniform1f(u.mix, mix);
  gpu.drawQuad();
}

}  // namespace vexo
