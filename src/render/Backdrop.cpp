#include "render/Backdrop.h"

#include <algorithm>
#include <cmath>

#include "render/ShaderSources.h"

namespace vexo {
namespace {

static_assert(sizeof(ClipCorners) == 16 * sizeof(float), "uP takes 4 packed vec4");

constexpr float kBlurCover = 0.92f;  // a further 1 / 0.92 magnification
constexpr float kBlurDim = 0.55f;
constexpr float kBlurSpread = 0.012f;

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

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

bool shadowFor(const ViewItem& item, const DrawParams& d, float W, float H, float shadow,
               float corners, ShadowDraw& out) {
  if (shadow <= 0.001f || d.weight <= kMinDrawnWeight || d.flipAngle != 0.0f || d.curl) return false;
  const float x = W / 2 + (item.x - W / 2) * d.scaleX + d.offsetX;
  const float y = (item.y - H / 2) * d.scaleY + H / 2 + d.offsetY;
  const float w = item.w * d.scaleX, h = item.h * d.scaleY;
  const float m = std::min(w, h);
  const float v = 0.035f * m * (shadow + 0.5f);
  const bool soft = v > 2.0f;
  out.blur = soft ? v : 2.0f;
  out.expand = soft ? 2.2f * v : 4.4f;
  out.x = x;
  out.y = y + 0.018f * m * (shadow + 0.5f);
  out.w = w;
  out.h = h;
  out.radius = corners * kCornerRadiusFactor * m;
  out.colour = Rgba{0.0f, 0.0f, 0.0f, 0.62f * shadow * d.weight};
  return true;
}

void drawShadow(const GpuPrograms& gpu, float W, float H, const ShadowDraw& s) {
  drawRoundedRect(gpu, W, H, s.x, s.y, s.w, s.h, s.radius, s.blur, s.expand, s.colour);
}

Rgba backgroundColour(float hue, float saturation, float brightness, float alpha) {
  const float f = 6.0f * (hue - std::floor(hue));
  const float channel[3] = {clamp01(std::fabs(f - 3.0f) - 1.0f),
                            clamp01(2.0f - std::fabs(f - 2.0f)),
                            clamp01(2.0f - std::fabs(f - 4.0f))};
  float c[3];
  for (int i = 0; i < 3; ++i) {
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

void drawBlurFill(const GpuPrograms& gpu, float W, float H, BlurPicture a, BlurPicture b, float mix,
                  int rotate) {
  if (a.texture == 0 && b.texture == 0) return;
  if (b.texture == 0) {
    b = a;
    mix = 0.0f;
  } else if (a.texture == 0) {
    a = b;
    mix = 1.0f;
  }
  float mapA[4], mapB[4];
  blurCoverMap(a.pageW, a.pageH, rotate, W, H, mapA);
  blurCoverMap(b.pageW, b.pageH, rotate, W, H, mapB);

  const BlurUniforms& u = gpu.blurU;
  glUseProgram(gpu.blur);
  bindTextureUnit(GL_TEXTURE0 + kUnitBlurB, b.texture);
  bindTextureUnit(GL_TEXTURE0 + kUnitBlurA, a.texture);
  glActiveTexture(GL_TEXTURE0);
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform2fv(u.uv, 4, kUnitUV);
  glUniform1i(u.a, kUnitBlurA);
  glUniform1i(u.b, kUnitBlurB);
  glUniform4fv(u.mapA, 1, mapA);
  glUniform4fv(u.mapB, 1, mapB);
  glUniform1i(u.rotA, rotate);
  glUniform1i(u.rotB, rotate);
  glUniform1f(u.mix, mix);
  glUniform1f(u.dim, kBlurDim);
  glUniform1f(u.spread, kBlurSpread);
  gpu.drawQuad();
}

}  // namespace vexo
