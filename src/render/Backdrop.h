#pragma once
// Everything of the frame that is not a page: the three blend setups, the rounded rectangle
// (drop shadows, the colour background, the status card's shapes), the drop shadow of a page
// box and the two backgrounds ("Color" and "Blur Fill", with the cache of built backdrops).
//
// The geometry and colour helpers (shadowFor, backgroundColour, blurCoverMap, backdropSize,
// backdropTaps) are pure. The
// draw functions run on the host's drawing thread inside the caller's GlStateGuard, with
// blending enabled and the equation GL_FUNC_ADD; the blend function is the caller's (use
// setBlend). They use the shared quad of GpuPrograms and leave their program, vertex array
// and textures bound for the guard to put back; texture unit 0 is left active.
// All colours are premultiplied RGBA. Output coordinates: pixels, top-left origin, y down.
#include <GL/glew.h>

#include <cstdint>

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

// The top `bandH` px of that rectangle (crisp edges), its rounded corners included: a card's
// accent bar, which would otherwise stick out of the card's corners.
void drawRoundedRectTop(const GpuPrograms& gpu, float W, float H, float x, float y, float w,
                        float h, float radius, float bandH, Rgba colour);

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

// ---- "Blur Fill" ----
// Each picture's backdrop (blurred, dimmed, cover-scaled and turned for the output) is built
// once into a small texture of its own: when its thumbnail arrives, the output size or the
// rotation changes. Every frame then draws one full-output quad from the finished backdrops.

constexpr float kBlurDim = 0.55f;
// Blur radius: the Gaussian's sigma as a fraction of the output's longer side.
constexpr float kBlurSigma = 0.015f;

// A picture a backdrop is made from: a page's thumbnail. texture 0 = not usable.
struct BlurPicture {
  GLuint texture = 0;
  int32_t page = -1;
  uint64_t serial = 0;             // the thumbnail's identity: a new thumbnail has a new one
  float pageW = 1, pageH = 1;      // the page's size (the cover mapping)
  int32_t texelsW = 1, texelsH = 1;  // the picture's size in texels (the pre-filter)
  float usedW = 1, usedH = 1;      // fraction of the texture the picture fills (padding)
};

// The cover mapping of a pageW x pageH picture turned by `rotate` quarter turns on a W x H
// output: out = scale x, scale y, offset x, offset y (screen UV -> displayed picture UV).
// The picture covers the output and is magnified a further 1 / 0.92.
void blurCoverMap(float pageW, float pageH, int rotate, float W, float H, float out[4]);

// The small texture a backdrop of a W x H output is built in: its longer side about 167
// texels (1/11.5 of a 1920 x 1080 output), so the blur is 2.5 of its texels; never larger
// than the output; no side a power of two. sigma and radius: the blur in its texels.
struct BackdropSize {
  int32_t w = 1, h = 1;
  float sigma = 1.0f;
  int32_t radius = 1;
};
BackdropSize backdropSize(float W, float H);
// Samples per side of one backdrop texel's footprint on the picture (1..8): two per picture
// texel it covers, so the reduction averages them all.
int32_t backdropTaps(const BlurPicture& picture, int rotate, const float map[4],
                     const BackdropSize& size);

// An empty RGBA8 texture for a backdrop (linear, clamped), left bound on the active unit.
GLuint makeBackdropTexture(int32_t w, int32_t h);

// Renders the backdrop of `picture` for a W x H output into `target` through `framebuffer`,
// with `scratch` (same size) between the two blur directions. Both textures are size.w x
// size.h. Puts the draw and read framebuffer bindings and the viewport back; leaves blending
// disabled, the backdrop program in use and unit 0 active. False when the framebuffer is not
// complete (nothing drawn).
bool buildBackdrop(const GpuPrograms& gpu, GLuint framebuffer, const BlurPicture& picture,
                   int rotate, float W, float H, const BackdropSize& size, GLuint target,
                   GLuint scratch);

// The backdrops of one player: at most kSlots, the least recently used slot reused first.
// Host drawing thread only, under the player's paramLock, inside a GlStateGuard; owns its
// framebuffer and textures (made by init / when a backdrop is built, deleted by release).
class BackdropCache {
 public:
  static constexpr int kSlots = 4;

  BackdropCache() = default;
  ~BackdropCache() = default;  // GL objects must be released by release() first
  BackdropCache(const BackdropCache&) = delete;
  BackdropCache& operator=(const BackdropCache&) = delete;

  // Creates the framebuffer (InitGL); with an output size, also the slot and scratch textures
  // of its backdrops, so frames create none while the size stays.
  void init(int W = 0, int H = 0);
  // Deletes every backdrop, the scratch texture and the framebuffer (DeInitGL).
  void release();
  // Forgets them without a GL call (DeInitGL after the host destroyed their context).
  void forget();
  // Forgets the backdrops whose thumbnail is gone or replaced: keep(page, serial) is false.
  // Their textures stay for the next backdrops.
  template <typename Keep>
  void forgetStale(Keep keep) {
    for (Slot& s : slots_) {
      if (s.filled && !keep(s.page, s.serial)) freeSlot(s);
    }
  }
  // The finished backdrop of `picture` for a W x H output turned by `rotate`; built now when
  // missing (see buildBackdrop for the state left behind). 0 when the picture is not usable
  // or building failed.
  GLuint backdrop(const GpuPrograms& gpu, const BlurPicture& picture, int W, int H, int rotate,
                  double now);

  int32_t builds() const { return builds_; }  // backdrops built so far (tests, benchmarks)
  int32_t live() const;                       // backdrops held now

 private:
  struct Slot {
    int32_t page = -1;
    uint64_t serial = 0;
    int W = 0, H = 0, rotate = 0;
    float pageW = 0, pageH = 0;
    GLuint texture = 0;    // kept when the slot empties
    int32_t w = 0, h = 0;  // texture size
    bool filled = false;   // holds a finished backdrop
    double lastUsed = 0.0;
  };
  void freeSlot(Slot& s);
  void deleteSlot(Slot& s);
  void sizeTextures(const BackdropSize& size, Slot& slot);

  Slot slots_[kSlots];
  GLuint framebuffer_ = 0;
  GLuint scratch_ = 0;
  int32_t scratchW_ = 0, scratchH_ = 0;
  int32_t builds_ = 0;
};

// "Blur Fill" over the whole output from finished backdrops: a cross-fades to b by mix
// (0 = a). Only a: a alone; only b: b alone; neither: nothing. Binds a on unit 0 and b on
// unit 1, leaves unit 0 active.
void drawBlurFill(const GpuPrograms& gpu, GLuint a, GLuint b, float mix);

}  // namespace vexo
