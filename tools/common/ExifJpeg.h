#pragma once
// EXIF orientation for generated JPEG files: an APP1 block holding one Orientation tag,
// spliced in right after the start-of-image marker, and the stored pixels that a reader turns
// upright under a given orientation code. Used by vexo-samplegen and by tests.
//
// Codes are the EXIF Orientation values: 1 as stored, 3 rotated 180, 6 "rotate 90 clockwise to
// view", 8 "rotate 90 counter-clockwise to view"; mirrored codes (2, 4, 5, 7) are supported too.
#include <cstdint>
#include <vector>

namespace vexo::tools {

using ByteBuffer = std::vector<uint8_t>;

// The whole APP1 segment (FF E1, length, "Exif\0\0", TIFF header, one IFD with the
// Orientation tag) in little-endian ("II") or big-endian ("MM") byte order.
ByteBuffer exifOrientationSegment(int orientation, bool bigEndian);

// `jpeg` with the segment inserted right after its SOI marker (FF D8). Returns an empty buffer
// when `jpeg` does not start with SOI.
ByteBuffer spliceExifOrientation(const ByteBuffer& jpeg, int orientation, bool bigEndian);

// The pixels to store (RGBA8, rows top to bottom) so that a reader applying `orientation`
// sees `upright`. Sets storedWidth/storedHeight (swapped for codes 5..8).
std::vector<uint8_t> storedForOrientation(const std::vector<uint8_t>& upright, int width,
                                          int height, int orientation, int& storedWidth,
                                          int& storedHeight);

}  // namespace vexo::tools
