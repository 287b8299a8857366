#pragma once
// The constant record that configures the engine: which kind of show a Player makes and the
// product name on its status card. Compiled into the library; every Player keeps a copy.
#include <cstdint>

namespace vexo {

enum class PlayerMode : int32_t {
  Document = 0,  // the pages of one PDF file
  Slides = 1,    // every picture of one folder
};

struct ProductConfig {
  PlayerMode mode = PlayerMode::Slides;
  const char* displayName = "";  // static text
};

// This library's configuration: Slides mode, "Vexo Slides".
extern const ProductConfig kSlidesProductConfig;

}  // namespace vexo
