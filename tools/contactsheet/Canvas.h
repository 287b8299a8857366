#pragma once
// CPU drawing for the picture tools (vexo-contactsheet, vexo-samplegen): RGBA8 images,
// rectangles, a small bitmap font (stb_easy_font, drawn as filled blocks at an integer scale),
// box-filter scaling, alpha compositing and PNG reading and writing.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::tools {

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Straight-alpha RGBA8, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h, Colour fill = {});
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* at(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

// Clipped to the image; replaces the pixels.
void fillRect(Image& image, int x, int y, int w, int h, Colour colour);

// The font: glyph cells are about 6 x 10 units, one unit = `scale` pixels.
int textWidth(const std::string& text, int scale);
int textHeight(int scale);  // one line, descenders included
// Draws `text` with its top-left at (x, y); '\n' starts a new line.
void drawText(Image& image, int x, int y, const std::string& text, int scale, Colour colour);
// The same with a dark outline one unit wide, readable on any background.
void drawOutlinedText(Image& image, int x, int y, const std::string& text, int scale,
                      Colour colour, Colour outline);

// `source` averaged into width x height pixels (each output pixel the mean of the source
// pixels it covers, weighted by alpha).
Image scaleBox(const Image& source, int width, int height);

// Draws `source` over `target` at (x, y) (straight alpha "over"), clipped.
void compositeOver(Image& target, const Image& source, int x, int y);

// A checkerboard of `cell`-pixel squares over the rectangle, clipped (shows transparency).
void fillChecker(Image& image, int x, int y, int w, int h, int cell);

// PNG, JPEG (EXIF ignored), BMP, TGA, GIF and more through stb_image. False (and an empty
// image) when the file cannot be read or decoded.
bool readImageFile(const std::string& path, Image& image);
bool writePngFile(const std::string& path, const Image& image);

}  // namespace vexo::tools
