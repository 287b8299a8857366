#pragma once
// The picture the host shows for the plugin in its browser: 160 x 120 words in row order, top
// row first, one per pixel with red in the most significant byte, then green, blue, and alpha
// in the least significant byte.
#include <cstdint>

namespace vexo {

constexpr uint32_t kThumbnailWidth = 160;
constexpr uint32_t kThumbnailHeight = 120;

// kThumbnailWidth * kThumbnailHeight words of constant data: "Vexo Slides" (a slide with a
// photograph) and "Vexo PDF" (two facing document pages).
const uint32_t* thumbnailWords();
const uint32_t* pdfThumbnailWords();

}  // namespace vexo
