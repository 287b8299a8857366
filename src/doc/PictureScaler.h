#pragma once
// Scaling of straight-alpha RGBA8 pictures in linear light, and premultiplication.
//
// Colour is treated as sRGB and filtered in linear light, alpha is linear and weights the
// colour, edges clamp. The filter is stb_image_resize's default (Mitchell to shrink,
// Catmull-Rom to grow), worked out here with weight tables made once per resize, in bands of
// output rows that each need only the plan and the source (so that several threads could
// share one resize); the library itself (compiled in PictureScaler.cpp only) remains as the
// reference the tests and the benchmark compare with. Large reductions first average
// whole-number boxes of pixels in linear light down to no less than twice the target size,
// because the filter's cost grows with the source size; the filter then does the rest. A
// region of exactly the target size is copied (the default downsampling filter would soften
// it).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vexo {

struct RgbaView {
  const uint8_t* pixels = nullptr;  // first pixel of the region
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
};

// Scales `source` to fill dstWidth x dstHeight pixels at `dst` (rows of dstWidth * 4 bytes).
// False when a size is not positive, the filter fails, or `cancel` (asked between bands of
// about a million pixels of work; may be empty) says stop. Throws only std::bad_alloc.
bool scaleRgba(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight,
               const std::function<bool()>& cancel = {});

// What scaleRgba gave before it had its own filter: the same box stage, then
// stb_image_resize in bands (for comparison in tests and the benchmark; several times slower).
bool scaleRgbaReference(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight,
                        const std::function<bool()>& cancel = {});

// stb_image_resize alone in one pass, without the box stage or bands (for comparison in tests
// and the benchmark).
bool scaleRgbaDirect(const RgbaView& source, uint8_t* dst, int dstWidth, int dstHeight);

// The 8-bit sRGB code of a linear-light value in 0..1 that the box stage writes: the code
// whose interval (halfway to its neighbours, in sRGB terms) holds the value; 0 below, 255
// above.
uint8_t srgbCodeOfLinear(float linear);

// Premultiplies `count` RGBA (or BGRA) pixels in place: alpha 255 unchanged, alpha 0 gives
// zero colour, otherwise each colour c becomes (c * a + 127) / 255.
void premultiplyPixels(uint8_t* pixels, std::size_t count);

}  // namespace vexo
