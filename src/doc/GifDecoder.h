#pragma once
// GIF files: the first frame on its canvas, decoded here rather than by the packaged
// stb_image, whose GIF decoder needs an LZW clear code at the start of the data (valid files
// without one fail), keeps 9 bytes per canvas pixel, and has known memory-safety faults.
//
// Reads the open file through a small buffer; memory is the RGBA canvas and 16 KiB of LZW
// tables. Pixels outside the first frame and transparent pixels are (0, 0, 0, 0); a frame
// without any colour table is opaque black but for its transparent index.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vexo {

// True when the bytes start with "GIF87a" or "GIF89a".
bool looksLikeGif(const uint8_t* data, std::size_t n);

// Canvas width and height from the header of the open file (positioned at its start).
bool gifReadSize(std::FILE* file, int& width, int& height);

// Decodes the first frame of the open file (positioned at its start) onto the canvas, RGBA.
// False for damaged files, data that ends before the frame is complete, or a canvas of more
// than maxPixels pixels or more than the file's LZW data could paint (both checked before
// allocating).
bool gifDecode(std::FILE* file, int64_t maxPixels, std::vector<uint8_t>& rgba, int& width,
               int& height);

}  // namespace vexo
