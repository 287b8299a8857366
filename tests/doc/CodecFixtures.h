#pragma once
// WebP, HEIC and AVIF files made by the tests through the same libraries the product decodes
// them with (their encoders): still and animated WebP, HEIF with an orientation written as
// irot/imir boxes, alpha, ICC profiles and nclx code points.
#include <cstdint>
#include <string>
#include <vector>

#include "PictureFixtures.h"

namespace vexo::test {

Bytes encodeWebp(const Rgba& image, bool lossless, int quality = 90,
                 const Bytes& iccProfile = {});
// The WebP with a metadata chunk ("EXIF", "XMP ") added, in an extended file.
Bytes withWebpChunk(const Bytes& webp, const char* fourcc, const Bytes& payload);
// An animated WebP on a canvas: the first frame `first` at (x, y) (even numbers), then a
// second frame of the canvas's size filled with `secondFill` (0xAABBGGRR).
Bytes encodeAnimatedWebp(int canvasWidth, int canvasHeight, const Rgba& first, int x, int y,
                         uint32_t secondFill);

enum class HeifCodec { Hevc, Av1 };

struct HeifOptions {
  int orientation = 1;       // written as irot/imir (the EXIF code's meaning)
  int quality = 90;
  bool lossless = false;
  bool alpha = false;        // keep the alpha channel
  Bytes iccProfile;          // written as colr "prof"
  int primaries = 0;         // with transfer: written as colr "nclx" when not 0
  int transfer = 0;
  int exifOrientation = 0;   // an EXIF block with this orientation when not 0
  // When not 0: a thumbnail of this longest side, made from `thumbnailSource` (a picture of
  // the main picture's size, so that a test can tell which of the two was decoded).
  int thumbnailSize = 0;
  Rgba thumbnailSource;
};

// Empty when this build of libheif has no encoder for the codec.
Bytes encodeHeif(const Rgba& image, HeifCodec codec, const HeifOptions& options = {});
bool canEncodeHeif(HeifCodec codec);

}  // namespace vexo::test
