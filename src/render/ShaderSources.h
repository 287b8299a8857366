#pragma once
// GLSL sources of the page-drawing programs and the corner tables their draws pass.
// Every program shares one vertex stage: the four vertices of the shared buffer carry only a
// corner id (0 or 1 in x and y); the clip-space position and the vUV of each corner come from
// the uniform arrays uP (4 x vec4, with w so that vUV interpolates perspective-correctly on
// flipped pages) and uUV (4 x vec2). Corner order: top-left, top-right, bottom-left,
// bottom-right; every draw is a 4-vertex triangle strip.
//
// All outputs are premultiplied RGBA; page textures are read as premultiplied.

#include <string>

namespace vexo {

extern const char* const kSharedVertexSource;
// The page programs, one source compiled three ways (pageFragmentSource):
// "page" (Full): one page or one tile of it, with rotation, visible-region mapping, thumbnail
//   mix, paper treatment, rounded corners and wipe masking;
// "page simple": the same without thumbnail mix, paper, rounded corners and wipe (for a draw
//   with uThumbMix 0, uPaper < 2, uRadius 0 and uWipeMode 0 it draws the same pixels);
// "page curl": the page (no rounded corners) drawn through the page curl over the whole output.
enum class PageVariant { Simple, Full, Curl };
constexpr int kPageVariants = 3;
extern const char* const kPageFragmentSource;
// kPageFragmentSource with the variant's define after its #version line.
std::string pageFragmentSource(PageVariant variant);
// "rect": a filled rounded rectangle with a crisp or soft edge (shadows, backgrounds, card).
extern const char* const kRectFragmentSource;
// "blur": the "Blur Fill" over the whole output from one finished backdrop; "blur mix":
// cross-fading two (kBlurFragmentSource with BLUR_MIX defined, from blurFragmentSource).
extern const char* const kBlurFragmentSource;
std::string blurFragmentSource(bool mix);
// "backdrop": the passes that build one backdrop (reduction, then a separable Gaussian).
extern const char* const kBackdropFragmentSource;

// uUV for a whole picture: vUV runs left to right and top to bottom.
inline constexpr float kUnitUV[8] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
// uUV that turns a full-output draw upside down: vUV is then the texture coordinate of a
// framebuffer texture at that point (row 0 is the bottom of a framebuffer).
inline constexpr float kFlippedUV[8] = {0.f, 1.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f};
// uP covering the whole output.
inline constexpr float kFullOutputQuad[16] = {-1.f, 1.f,  0.f, 1.f, 1.f, 1.f,  0.f, 1.f,
                                              -1.f, -1.f, 0.f, 1.f, 1.f, -1.f, 0.f, 1.f};

}  // namespace vexo
