/*
 * Paints the upright test card into an RGBA Image. drawTestCard sizes every element from u, the
 * shorter side, and paints in a fixed order: gradient, ring, border, corner squares, arrow,
 * number, name, details and an "UP" label. Each later layer overwrites the pixels beneath it. The
 * optional cutOut runs last because it only rewrites the alpha of what is already drawn.
 */
#include "TestCard.h"

#include <algorithm>
#include <cmath>

namespace vexo::tools {

namespace {
const Colour kWhite{255, 255, 255, 255};
const Colour kInk{20, 20, 24, 255};

// HSV to RGB with the hue wrapped into [0,1), so hues above 1 simply go on round the wheel. The
// sector i decides which of v, p, q and t feed each channel; sector 0 falls to the default r=v,
// g=t, b=p.
Colour hsv(float h, float s, float v) {
  h = (h - std::floor(h)) * 6.f;
  const int i = static_cast<int>(h) % 6;
  const float f = h - std::floor(h);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r = v, g = t, b = p;
  switch (i) {
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
  }
  auto byte = [](float x) { return static_cast<uint8_t>(std::clamp(x, 0.f, 1.f) * 255.f + 0.5f); };
  return {byte(r), byte(g), byte(b), 255};
}

// A diagonal gradient between two hues, darker towards the bottom.
void drawGradient(Image& image, float hue) {
  // t runs from 0 at the top-left to just under 1 at the bottom-right, so the hue turns by up to a
  // quarter. The value falls from 0.95 on the top row towards 0.60 at the bottom.
  const float span = static_cast<float>(image.width + image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float t = (x + y) / span;
      const Colour c = hsv(hue + 0.25f * t, 0.65f, 0.95f - 0.35f * y / image.height);
      uint8_t* p = image.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
}

// Only rows within radius plus thickness of the centre are scanned, clamped to the image. A pixel
// is painted white when the distance from its centre (x+0.5, y+0.5) is within half the thickness
// of the radius.
void drawRing(Image& image, float cx, float cy, float radius, float thickness) {
  const int y0 = std::max(0, static_cast<int>(cy - radius - thickness));
  const int y1 = std::min(image.height, static_cast<int>(cy + radius + thickness) + 1);
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      if (std::fabs(d - radius) <= thickness * 0.5f) std::copy_n(&kWhite.r, 4, image.at(x, y));
    }
  }
}

// An arrow pointing up: a triangle head on a rectangular shaft, tip at (cx, top).
void drawArrow(Image& image, int cx, int top, int length, Colour colour) {
  // Example with length 324 (short side 1080): the head is 129 rows, widening to a half-width of
  // 108; the shaft below it is 65 pixels wide and 195 tall.
  const int head = length * 2 / 5;
  const int halfHead = length / 3;
  for (int dy = 0; dy < head; ++dy) {
    const int half = halfHead * dy / std::max(head, 1);
    fillRect(image, cx - half, top + dy, 2 * half + 1, 1, colour);
  }
  const int halfShaft = std::max(length / 10, 1);
  fillRect(image, cx - halfShaft, top + head, 2 * halfShaft + 1, length - head, colour);
}

void drawCorners(Image& image, int size) {
  fillRect(image, 0, 0, size, size, {230, 40, 40, 255});
  fillRect(image, image.width - size, 0, size, size, {40, 200, 60, 255});
  fillRect(image, 0, image.height - size, size, size, {40, 90, 230, 255});
  fillRect(image, image.width - size, image.height - size, size, size, {240, 220, 40, 255});
}

void drawBorder(Image& image, int thickness) {
  fillRect(image, 0, 0, image.width, thickness, kWhite);
  fillRect(image, 0, image.height - thickness, image.width, thickness, kWhite);
  fillRect(image, 0, 0, thickness, image.height, kWhite);
  fillRect(image, image.width - thickness, 0, thickness, image.height, kWhite);
}

// Text centred on x at y, at the largest scale <= maxScale that fits maxWidth.
void drawCentredText(Image& image, int cx, int y, const std::string& text, int maxScale,
                     int maxWidth) {
  // The scale starts at 1 or more, so a computed maxScale of 0 still draws. It then drops one step
  // at a time until the text fits or the scale reaches 1, so text at scale 1 can still be wider
  // than maxWidth.
  int scale = std::max(maxScale, 1);
  while (scale > 1 && textWidth(text, scale) > maxWidth) --scale;
  drawOutlinedText(image, cx - textWidth(text, scale) / 2, y, text, scale, kWhite, kInk);
}

// Transparent outside a rounded square, alpha fading from left (opaque) to right (40 %).
void cutOut(Image& image) {
  // A pixel is inside when its centre lies in a square of half-size half whose corners are rounded
  // with radius round. Inside pixels get an alpha falling from 255 at the left to about 102 at the
  // right; all others become 0. For 800x800: half is 360 and round is 108, so the midpoint of the
  // left edge is outside.
  const float cx = image.width * 0.5f, cy = image.height * 0.5f;
  const float half = std::min(cx, cy) * 0.9f, round = half * 0.3f;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float dx = std::max(std::fabs(x + 0.5f - cx) - (half - round), 0.f);
      const float dy = std::max(std::fabs(y + 0.5f - cy) - (half - round), 0.f);
      const bool inside = std::hypot(dx, dy) <= round;
      const float fade = 1.f - 0.6f * x / image.width;
      image.at(x, y)[3] = inside ? static_cast<uint8_t>(255 * fade) : 0;
    }
  }
}
}  // namespace

// Worked sizes for 1920x1080: u=1080, ring radius about 497, border 10, corner squares 77, arrow
// tip at y=65, number scale 40, name top 774, name scale 10, details scale 6, UP scale 7. When u
// is below 175 the details scale works out to 0, and drawCentredText raises it to 1.
Image drawTestCard(const TestCardSpec& spec) {
  Image image(spec.width, spec.height);
  drawGradient(image, spec.hue);
  const int u = std::min(spec.width, spec.height);
  const int cx = spec.width / 2, cy = spec.height / 2;
  drawRing(image, cx, cy, u * 0.46f, std::max(u * 0.012f, 2.f));
  drawBorder(image, std::max(u / 100, 2));
  drawCorners(image, std::max(u / 14, 6));
  drawArrow(image, cx, cy - u * 44 / 100, u * 30 / 100, kInk);
  const int numberScale = std::max(u * 26 / 100 / 7, 2);
  const std::string number = std::to_string(spec.number);
  drawCentredText(image, cx, cy - u * 8 / 100, number, numberScale, spec.width * 9 / 10);
  const int nameTop = cy - u * 8 / 100 + 8 * numberScale;
  drawCentredText(image, cx, nameTop, spec.name, u * 7 / 100 / 7, spec.width * 9 / 10);
  drawCentredText(image, cx, nameTop + u * 10 / 100, spec.details, u * 4 / 100 / 7,
                  spec.width * 9 / 10);
  const int upScale = std::max(u * 5 / 100 / 7, 1);
  drawOutlinedText(image, cx + u * 12 / 100, cy - u * 40 / 100, "UP", upScale, kWhite, kInk);
  // Runs last so that none of the opaque layers above can overwrite the alpha it writes.
  if (spec.cutout) cutOut(image);
  return image;
}

}  // namespace vexo::tools
