#pragma once
// Photoshop files written by the tests: every colour mode, depth and compression, PSD and
// PSB, with the ways a file marks (or does not mark) its composite's transparency.
#include <cstdint>
#include <vector>

#include "PictureFixtures.h"

namespace vexo::test {

// How the layer and mask section tells of the composite's transparency.
enum class PsdTransparency {
  None,           // no layers, no mark: every channel after the colours is a spot/alpha channel
  NegativeCount,  // a layer info whose count is -1 (one empty layer)
  Lr16Count,      // an empty layer info and an "Lr16" block whose count is -1
  MergedBlock,    // an empty layer info and an "Mtrn" block
};

struct PsdLayout {
  int version = 1;      // 2: PSB (8-byte section lengths, 4-byte row counts)
  int mode = 3;         // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel,
                        // 8 duotone, 9 Lab
  int depth = 8;        // 1 (bitmap), 8, 16, 32 (floats)
  int compression = 0;  // 0 raw, 1 PackBits; any other code is written before raw planes
  // When marked, the picture's alpha is written as the channel after the colours, and the
  // colours blended against white, as Photoshop writes a transparent composite.
  PsdTransparency transparency = PsdTransparency::None;
  int spotChannels = 0;      // further channels (value 0.05 everywhere), named in resource 1006
  Bytes icc;                 // image resource 1039 when not empty
  int transparentIndex = -1; // indexed: image resource 1047
};

// Channel planes as values 0..1 (8 and 16 bits: code / 255 or / 65535; 32 bits: the float
// itself), colour channels first, written with the layout's depth, compression, version and
// transparency mark. For hand-made samples (Lab, CMYK with black).
Bytes encodePsdPlanes(int width, int height, const std::vector<std::vector<double>>& planes,
                      const PsdLayout& layout);

// The picture in the layout's mode: RGB from its channels; greyscale, duotone and
// multichannel (three channels) from its red channel; bitmap: red below 128 is black;
// indexed: a palette of its colours (at most 256); CMYK: red, green, blue as the stored
// (inverted) C, M, Y and no black; Lab: red, green, blue as the stored L, a, b codes.
// 32 bits: the sRGB codes written as linear floats. Throws std::invalid_argument for more
// than 256 colours in indexed mode.
Bytes encodePsdLayout(const Rgba& image, const PsdLayout& layout);

}  // namespace vexo::test
