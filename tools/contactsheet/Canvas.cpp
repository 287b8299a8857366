/*
 * Draws on straight-alpha RGBA8 images entirely on the CPU. Text comes from stb_easy_font:
 * textBlocks asks it for quads and keeps two opposite corners of each, and drawText scales those
 * corners into pixel rectangles that fillRect writes with clipping. scaleBox averages with alpha
 * weighting and compositeOver blends with a straight-alpha "over". readImageFile and writePngFile
 * always convert through four channels with stb_image and stb_image_write.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#include "stb_image_write.h"
#include "stb_easy_font.h"

namespace vexo::tools {

namespace {
// The layout stb_easy_font writes per vertex: three floats and four colour bytes.
struct FontVertex {
  float x, y, z;
  uint8_t colour[4];
};

// The glyph blocks of `text` in font units: x0, y0, x1, y1 per block.
std::vector<float> textBlocks(const std::string& text) {
  // The copy exists because stb_easy_font_print takes a non-const char pointer.
  std::string copy = text;
  // Allows 80 vertices per character plus 64 spare; stb stops at the byte size it is given and
  // returns how many quads it wrote.
  std::vector<FontVertex> vertices(copy.size() * 80 + 64);
  // The colour is null because only the positions are read back.
  const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(FontVertex)));
  std::vector<float> blocks;
  for (int q = 0; q < quads; ++q) {
    // Each quad is four vertices, and vertices 0 and 2 are opposite corners, so together they give
    // the block's x0, y0, x1, y1.
    const FontVertex& a = vertices[q * 4];
    const FontVertex& c = vertices[q * 4 + 2];
    blocks.insert(blocks.end(), {a.x, a.y, c.x, c.y});
  }
  return blocks;
}
}  // namespace

Image::Image(int w, int h, Colour fill) : width(w), height(h) {
  // Negative sizes give an empty buffer, while width and height keep the given values, so empty()
  // reports true. For example, Image(-2, 5) holds 0 bytes.
  rgba.resize(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = fill.r;
    rgba[i + 1] = fill.g;
    rgba[i + 2] = fill.b;
    rgba[i + 3] = fill.a;
  }
}

void fillRect(Image& image, int x, int y, int w, int h, Colour colour) {
  // Clips to the image. With x = -3, w = 10 on a width-5 image, columns run from 0 to 5; a zero or
  // negative w or h writes nothing.
  const int x0 = std::max(x, 0), x1 = std::min(x + w, image.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, image.height);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      uint8_t* p = image.at(px, py);
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = colour.a;
    }
  }
}

int textWidth(const std::string& text, int scale) {
  std::string copy = text;
  // One unit is taken off stb's width and the result is clamped at zero, so it is never negative
  // before scaling.
  return std::max(stb_easy_font_width(copy.data()) - 1, 0) * scale;
}

int textHeight(int scale) { return 10 * scale; }

void drawText(Image& image, int x, int y, const std::string& text, int scale, Colour colour) {
  const std::vector<float> blocks = textBlocks(text);
  for (size_t i = 0; i < blocks.size(); i += 4) {
    // Each corner is scaled and rounded on its own, then offset. At scale 2 a block spanning units
    // 1..3 covers pixels x+2..x+6.
    const int x0 = x + static_cast<int>(std::lround(blocks[i] * scale));
    const int y0 = y + static_cast<int>(std::lround(blocks[i + 1] * scale));
    const int x1 = x + static_cast<int>(std::lround(blocks[i + 2] * scale));
    const int y1 = y + static_cast<int>(std::lround(blocks[i + 3] * scale));
    fillRect(image, x0, y0, x1 - x0, y1 - y0, colour);
  }
}

void drawOutlinedText(Image& image, int x, int y, const std::string& text, int scale,
                      Colour colour, Colour outline) {
  // The outline colour is drawn at the eight offsets of one unit (scale pixels) first, and the
  // main text is drawn last so it covers the centre.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) drawText(image, x + dx * scale, y + dy * scale, text, scale, outline);
    }
  }
  drawText(image, x, y, text, scale, colour);
}

Image scaleBox(const Image& source, int width, int height) {
  Image out(width, height, Colour{0, 0, 0, 0});
  if (source.empty() || out.empty()) return out;
  for (int y = 0; y < height; ++y) {
    // Source rows [sy0, sy1) feed output row y, with long long keeping the product from
    // overflowing. Taking width 10 down to 4 gives column spans 0..2, 2..5, 5..7 and 7..10. The
    // max with sy0+1 makes an upscaled pixel still read one source pixel.
    const int sy0 = static_cast<int>(static_cast<long long>(y) * source.height / height);
    const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * source.height / height));
    for (int x = 0; x < width; ++x) {
      const int sx0 = static_cast<int>(static_cast<long long>(x) * source.width / width);
      const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * source.width / width));
      double sum[4] = {0, 0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          const uint8_t* p = source.at(sx, sy);
          // Colour is weighted by alpha, so transparent pixels add nothing to it, while alpha
          // itself is a plain mean over the count.
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * static_cast<double>(p[3]);
          sum[3] += p[3];
        }
      }
      const double count = static_cast<double>(sy1 - sy0) * (sx1 - sx0);
      uint8_t* q = out.at(x, y);
      // A fully transparent block gets colour 0. One opaque red pixel plus one transparent blue
      // pixel gives red 255 with alpha 255/2 + 0.5, which truncates to 128.
      for (int c = 0; c < 3; ++c) q[c] = sum[3] > 0 ? static_cast<uint8_t>(sum[c] / sum[3] + 0.5) : 0;
      q[3] = static_cast<uint8_t>(sum[3] / count + 0.5);
    }
  }
  return out;
}

void compositeOver(Image& target, const Image& source, int x, int y) {
  for (int sy = 0; sy < source.height; ++sy) {
    const int ty = y + sy;
    if (ty < 0 || ty >= target.height) continue;
    for (int sx = 0; sx < source.width; ++sx) {
      const int tx = x + sx;
      if (tx < 0 || tx >= target.width) continue;
      const uint8_t* s = source.at(sx, sy);
      uint8_t* t = target.at(tx, ty);
      const int a = s[3];
      // Adding 127 rounds the division by 255. Source 255 at alpha 128 over target 0 gives (32640
      // + 127) / 255 = 128, and an opaque target alpha stays at 128 + 127 = 255.
      for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>((s[c] * a + t[c] * (255 - a) + 127) / 255);
      t[3] = static_cast<uint8_t>(a + (t[3] * (255 - a) + 127) / 255);
    }
  }
}

void fillChecker(Image& image, int x, int y, int w, int h, int cell) {
  const Colour light{0x99, 0x99, 0x99, 255}, dark{0x66, 0x66, 0x66, 255};
  // Parity comes from the cell indices; the last row and column are cut to what remains by the
  // min. cell must be positive.
  for (int cy = 0; cy < h; cy += cell) {
    for (int cx = 0; cx < w; cx += cell) {
      const bool odd = ((cx / cell) + (cy / cell)) % 2 != 0;
      fillRect(image, x + cx, y + cy, std::min(cell, w - cx), std::min(cell, h - cy),
               odd ? dark : light);
    }
  }
}

bool readImageFile(const std::string& path, Image& image) {
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels makes stb expand any file to RGBA; channels receives the file's own
  // count and is not used.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  // Resetting before the check means a failed read leaves an empty image.
  image = Image();
  if (!data) return false;
  image.width = w;
  image.height = h;
  // The pixels are copied out because the buffer belongs to stb and is freed next.
  image.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return true;
}

bool writePngFile(const std::string& path, const Image& image) {
  if (image.empty()) return false;
  // Rows are tightly packed (stride width * 4); stbi_write_png returns nonzero on success.
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

}  // namespace vexo::tools
