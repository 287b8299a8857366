#include "render/ShaderSources.h"

namespace vexo {

const char* const kSharedVertexSource = R"(#version 410 core
in vec2 aPos;
uniform vec4 uP[4];
uniform vec2 uUV[4];
out vec2 vUV;
void main() {
  int i = int(aPos.x + 0.5) + 2 * int(aPos.y + 0.5);
  gl_Position = uP[i];
  vUV = uUV[i];
}
)";

// Page textures carry no mipmaps, so every lookup uses level 0 explicitly: the curl samples
// inside per-fragment branches, where implicit derivatives are undefined.
// A software rasteriser runs both sides of a branch on a uniform: every feature compiled into a
// program costs every pixel it draws, used or not. So the source is compiled three ways
// (pageFragmentSource): the curl code only into "page curl" (PAGE_CURL), and "page simple"
// (PAGE_SIMPLE) leaves out the thumbnail mix, paper, rounded corners and wipe, for the draws
// of a page that need none of them: about half the cost per pixel of "page".
const char* const kPageFragmentSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uTex;
uniform sampler2D uThumb;
uniform vec4 uTexReg;
uniform vec2 uTexMax;
uniform vec4 uThumbReg;
uniform vec4 uView;
uniform int uRot;
uniform float uWeight;
uniform float uThumbMix;
uniform int uPaper;
uniform vec2 uSize;
uniform float uRadius;
uniform int uWipeMode;
uniform vec4 uWipe;
uniform vec2 uOut;
uniform vec2 uOrigin;
#ifdef PAGE_CURL
uniform vec4 uCurlBox;
uniform vec4 uCurlP;
uniform int uCurlPart;
#endif

const float PI = 3.14159265;

vec2 unrotate(vec2 d) {
  if (uRot == 1) return vec2(d.y, 1.0 - d.x);
  if (uRot == 2) return vec2(1.0 - d.x, 1.0 - d.y);
  if (uRot == 3) return vec2(1.0 - d.y, d.x);
  return d;
}

#ifndef PAGE_SIMPLE
vec4 paper(vec4 c) {
  if (uPaper < 2) return c;
  float a = max(c.a, 1e-5);
  vec3 s = clamp(c.rgb / a, 0.0, 1.0);
  if (uPaper == 2) {
    float al = max(1.0 - s.r, max(1.0 - s.g, 1.0 - s.b));
    vec3 f = max(s - (1.0 - al), 0.0);
    return vec4(f * c.a, al * c.a);
  }
  float lum = dot(s, vec3(0.299, 0.587, 0.114));
  vec3 s2 = clamp(s + (1.0 - 2.0 * lum), 0.0, 1.0);
  return vec4(s2 * c.a, c.a);
}
#endif

// d: point of the displayed box, 0..1, y down.
vec4 samplePage(vec2 d) {
  vec2 q = unrotate(clamp(d, 0.0, 1.0));
  vec2 p = mix(uView.xy, uView.zw, q);
  vec2 t = min((p - uTexReg.xy) / max(uTexReg.zw - uTexReg.xy, vec2(1e-6)), uTexMax);
  vec4 c = textureLod(uTex, t, 0.0);
#ifdef PAGE_SIMPLE
  return c;
#else
  // The thumbnail fills the top-left of its texture: xy scales page to texture, zw is its
  // last texel centre.
  if (uThumbMix > 0.0) c = mix(c, textureLod(uThumb, min(p * uThumbReg.xy, uThumbReg.zw), 0.0),
                               uThumbMix);
  return paper(c);
#endif
}

#if !defined(PAGE_CURL) && !defined(PAGE_SIMPLE)
float roundMask(vec2 d) {
  if (uRadius <= 0.0) return 1.0;
  vec2 p = (d - 0.5) * uSize;
  vec2 b = uSize * 0.5 - uRadius;
  vec2 q = abs(p) - b;
  float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - uRadius;
  return clamp(0.5 - dist, 0.0, 1.0);
}
#endif

// Output pixels from the top-left corner, y down. gl_FragCoord is in the host framebuffer's
// window pixels; uOrigin is the viewport's lower-left corner in them.
vec2 screenPixel() {
  vec2 p = gl_FragCoord.xy - uOrigin;
  return vec2(p.x, uOut.y - p.y);
}

#ifdef PAGE_CURL
// Curl frame: X runs from the starting edge into the page, Y from the box's middle row,
// both rotated by the tilt of the fold line.
vec2 toBox(float X, float Y) {
  float t = uCurlP.w;
  float x = X * cos(t) - Y * sin(t);
  float y = X * sin(t) + Y * cos(t);
  return vec2(uCurlP.z > 0.0 ? uCurlBox.z - x : x, y + 0.5 * uCurlBox.w);
}

float inside(vec2 b) {
  float edge = min(min(b.x, uCurlBox.z - b.x), min(b.y, uCurlBox.w - b.y));
  return clamp(edge + 0.5, 0.0, 1.0);
}

// A box of zero size must not divide by zero: inside() already masks it out, but 0 * NaN
// is still NaN.
vec4 sampleBox(vec2 b) {
  return samplePage(b / max(uCurlBox.zw, vec2(1e-6)));
}

vec4 backSide(vec4 c, float shade) {
  vec3 back = mix(vec3(0.94), clamp(c.rgb / max(c.a, 1e-5), 0.0, 1.0), 0.10) * shade;
  float a = max(c.a, 0.85);
  return vec4(back * a, a);
}

vec4 curl() {
  vec2 sp = screenPixel() - uCurlBox.xy;
  float X = uCurlP.z > 0.0 ? uCurlBox.z - sp.x : sp.x;
  float Y = sp.y - 0.5 * uCurlBox.w;
  float t = uCurlP.w;
  float Xr = X * cos(t) + Y * sin(t);
  float Yr = -X * sin(t) + Y * cos(t);
  float F = uCurlP.x;
  float r = max(uCurlP.y, 1.0);

  if (Xr >= F) {
    vec4 f = vec4(0.0);
    if (uCurlPart != 2) {
      vec2 b = toBox(Xr, Yr);
      f = sampleBox(b) * inside(b);
    }
    if (uCurlPart == 1) return f;
    // The sheet that went round the cylinder lies flat on top again, back side up.
    float Xo = 2.0 * F - PI * r - Xr;
    float m = Xo >= 0.0 ? inside(toBox(Xo, Yr)) : 0.0;
    if (m <= 0.0) return f;
    vec4 bk = backSide(sampleBox(toBox(Xo, Yr)), 0.93) * m;
    return bk + f * (1.0 - bk.a);
  }
  if (uCurlPart == 1) return vec4(0.0);

  if (Xr >= F - r) {
    float phi1 = asin(clamp((F - Xr) / r, -1.0, 1.0));
    float phi2 = PI - phi1;
    float Xo1 = F - r * phi1;
    float Xo2 = F - r * phi2;
    float m1 = Xo1 >= 0.0 ? inside(toBox(Xo1, Yr)) : 0.0;
    float m2 = Xo2 >= 0.0 ? inside(toBox(Xo2, Yr)) : 0.0;
    vec4 res = vec4(0.0);
    if (m1 > 0.0) {
      vec4 c = sampleBox(toBox(Xo1, Yr));
      res = vec4(c.rgb * (0.72 + 0.28 * cos(phi1)), c.a) * m1;
    }
    if (m2 > 0.0) {
      vec4 bk = backSide(sampleBox(toBox(Xo2, Yr)), 0.80 + 0.20 * sin(0.5 * phi2 + 0.6)) * m2;
      res = bk + res * (1.0 - bk.a);
    }
    return res;
  }

  // The area the sheet has left: the curl's soft shadow over what lies underneath.
  float s = 1.0 - smoothstep(0.0, 1.6 * r, (F - r) - Xr);
  return vec4(0.0, 0.0, 0.0, 0.38 * s * inside(toBox(Xr, Yr)));
}
#endif

void main() {
#if defined(PAGE_CURL)
  vec4 colour = curl();
#elif defined(PAGE_SIMPLE)
  vec4 colour = samplePage(vUV);
#else
  vec4 colour = samplePage(vUV) * roundMask(vUV);
#endif
  float w = uWeight;
#ifndef PAGE_SIMPLE
  if (uWipeMode != 0) {
    // smoothstep is undefined for equal edges, so a zero softness becomes a hard edge.
    float soft = max(uWipe.w, 1e-3);
    float m = smoothstep(uWipe.z - soft, uWipe.z + soft, dot(screenPixel(), uWipe.xy));
    w *= uWipeMode == 1 ? 1.0 - m : m;
  }
#endif
  fragColor = colour * w;
}
)";

std::string pageFragmentSource(PageVariant variant) {
  std::string source(kPageFragmentSource);
  const char* define = variant == PageVariant::Curl     ? "#define PAGE_CURL 1\n"
                       : variant == PageVariant::Simple ? "#define PAGE_SIMPLE 1\n"
                                                        : "";
  source.insert(source.find('\n') + 1, define);
  return source;
}

const char* const kRectFragmentSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform vec4 uColor;
uniform vec2 uSize;
uniform float uRadius;
uniform float uBlur;
uniform float uExpand;
void main() {
  vec2 full = uSize + 2.0 * uExpand;
  vec2 p = (vUV - 0.5) * full;
  // Never negative: a negative radius would grow the rectangle instead of rounding it.
  float r = max(min(uRadius, 0.5 * min(uSize.x, uSize.y)), 0.0);
  vec2 b = uSize * 0.5 - r;
  vec2 q = abs(p) - b;
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  float a = uBlur > 0.5 ? 1.0 - smoothstep(-uBlur, uBlur, d) : clamp(0.5 - d, 0.0, 1.0);
  fragColor = uColor * a;
}
)";

// The frame's "Blur Fill": a finished backdrop (already blurred, dimmed and laid out for the
// output), or two cross-faded while a transition mixes them ("blur mix", BLUR_MIX defined: a
// software rasteriser would read the second texture for every pixel of every frame).
const char* const kBlurFragmentSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uA;
uniform sampler2D uB;
uniform float uMix;

void main() {
  vec4 c = textureLod(uA, vUV, 0.0);
#ifdef BLUR_MIX
  c = mix(c, textureLod(uB, vUV, 0.0), uMix);
#endif
  fragColor = c;
}
)";

std::string blurFragmentSource(bool mix) {
  std::string source(kBlurFragmentSource);
  if (mix) source.insert(source.find('\n') + 1, "#define BLUR_MIX 1\n");
  return source;
}

// Builds one backdrop in a small target, in two kinds of pass (uStep):
// 0: the picture cover-scaled and turned onto the target, each target pixel the mean of
//    uTaps x uTaps bilinear samples spread over its footprint (a box pre-filter, so the
//    reduction cannot alias whatever the picture's detail);
// 1: one direction of a separable Gaussian (uDir = one texel of the source, uSigma in texels,
//    taps on texel centres out to uRadius), colour multiplied by uDim.
const char* const kBackdropFragmentSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSrc;
uniform int uStep;
uniform vec4 uMap;
uniform int uRot;
uniform vec4 uSrcScale;
uniform vec2 uPixel;
uniform int uTaps;
uniform vec2 uDir;
uniform float uSigma;
uniform int uRadius;
uniform float uDim;

vec2 rot(vec2 d, int turns) {
  if (turns == 1) return vec2(d.y, 1.0 - d.x);
  if (turns == 2) return vec2(1.0 - d.x, 1.0 - d.y);
  if (turns == 3) return vec2(1.0 - d.y, d.x);
  return d;
}

vec4 reduce() {
  vec4 sum = vec4(0.0);
  float n = float(uTaps);
  for (int j = 0; j < uTaps; ++j) {
    for (int i = 0; i < uTaps; ++i) {
      vec2 s = vUV + (vec2(float(i), float(j)) + 0.5 - 0.5 * n) / n * uPixel;
      vec2 p = rot(clamp((s - 0.5) * uMap.xy + 0.5 + uMap.zw, 0.0, 1.0), uRot);
      sum += textureLod(uSrc, min(p * uSrcScale.xy, uSrcScale.zw), 0.0);
    }
  }
  return sum / (n * n);
}

vec4 gaussian() {
  vec4 sum = textureLod(uSrc, vUV, 0.0);
  float total = 1.0;
  float k = -0.5 / (uSigma * uSigma);
  for (int i = 1; i <= uRadius; ++i) {
    float w = exp(k * float(i * i));
    sum += (textureLod(uSrc, vUV + uDir * float(i), 0.0) +
            textureLod(uSrc, vUV - uDir * float(i), 0.0)) * w;
    total += 2.0 * w;
  }
  vec4 c = sum / total;
  return vec4(c.rgb * uDim, c.a);
}

void main() {
  fragColor = uStep == 0 ? reduce() : gaussian();
}
)";

}  // namespace vexo
