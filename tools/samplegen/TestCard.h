#pragma once
// The upright content of one generated sample picture: a colour gradient, a ring (shows
// stretching), coloured corner squares (show mirroring), an arrow pointing up (shows rotation),
// a large number and a name.
#include <string>

#include "Canvas.h"

namespace vexo::tools {

struct TestCardSpec {
  int width = 0;
  int height = 0;
  int number = 0;
  std::string name;     // e.g. "Landscape 16:9"
  std::string details;  // e.g. "1920x1080 JPEG EXIF 6"
  float hue = 0.f;      // 0..1, the gradient's starting hue
  bool cutout = false;  // transparent outside a rounded square, fading alpha inside
};

Image drawTestCard(const TestCardSpec& spec);

}  // namespace vexo::tools
