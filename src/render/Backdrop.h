#pragma once
// Everything of the frame that is not a page: the three blend setups, the rounded rectangle
// (drop shadows, the colour background, the status card's shapes), the drop shadow of a page
// box and the two backgrounds ("Color" and "Blur Fill").
//
// The geometry and colour helpers (shadowFor, backgroundColour, blurCoverMap) are pure. The
// draw functions run on the host's drawing thread inside the caller's GlStateGuard, with
// blending enabled and the equation GL_FUNC_ADD; the blend function is the caller's (use
// setBlend). They use the shared quad of GpuPrograms and leave their program, vertex array
// and textures bound for the guard to put back; texture unit 0 is left active.
// All colours are premultiplied RGBA. Output coordinates: pixels, top-left origin, y down.
#include <GL/glew.h>

#include "render/Layout.h"
#include "render/Programs.h"

namespace vexo {

// over: pages, status card, text; add: cross-fades; under: shadows and background drawn after
// the pages, composited beneath them.
enum class BlendSetup { Over, Add, Under };

// glBlendFuncSeparate with the same factors for colour and alpha.
void setBlend(BlendSetup s);

// Premultiplied colour.
struct Rgba {
  float r, g, b, a;
};

// Rectangle (x, y, w, h) on a W x H output with corner radius `radius` (clamped by the shader
// to half the smaller side) and an edge softened over `blur` px (<= 0.5: crisp 1-px edge).
// The quad is grown by `expand` px on every side to leave room for the soft edge.
void drawRoundedRect(const GpuPrograms& gpu, float W, float H, float x, float y, float w, float h,
                     float radius, float blur, float expand, Rgba colour);

// One drop shadow, ready for drawRoundedRect.
struct ShadowDraw {
  float x, y, w, h, radius, blur, expand;
  Rgba colour;
};

// The shadow of page box `item` (output px, before d) under d, with "Shadow" 0..1 and
// "Corners" 0..1. False (nothing to draw) when shadow <= 0.001, d.weight <= 0.001, the page
// flips or curls. Whether the page has textures at all is the caller's test.
bool shadowFor(const ViewItem& item, const DrawParams& d, float W, float H, float shadow,
               float corners, ShadowDraw& out);

// drawRoundedRect of one ShadowDraw.
void drawShadow(const GpuPrograms& gpu, float W, float H, const ShadowDraw& s);

// "BG Color" hue, saturation, brightness and alpha (each 0..1) as a premultiplied colour.
Rgba backgroundColour(float hue, float saturation, float brightness, float alpha);

// A picture for "Blur Fill": a page's thumbnail and the page's size. texture 0 = not usable.
struct BlurPicture {
  GLuint texture = 0;
  float pageW = 1, pageH = 1;
};

// The cover mapping of a pageW x pageH picture turned by `rotate` quarter turns on a W x H
// output: out = scale x, scale y, offset x, offset y (uMapA / uMapB). The picture covers the
// output and is magnified a further 1 / 0.92.
void blurCoverMap(float pageW, float pageH, int rotate, float W, float H, float out[4]);

// "Blur Fill" over the whole output: a cross-fades to b by mix (0 = a). Only a usable: a alone;
// only b usable: b alone; neither: nothing. rotate = "Rotate" option 0..3. Binds a on unit 0
// and b on unit 1.
void drawBlurFill(const GpuPrograms& gpu, float W, float H, BlurPicture a, BlurPicture b, float mix,
                  int rotate);

}  // namespace vexo
