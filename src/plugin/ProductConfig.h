#pragma once
// The constant record that configures the engine: which kind of show a Player makes and the
// product name on its status card. Compiled into the library; every Player keeps a copy.
#include <cstdint>

namespace vexo {

enum class PlayerMode : int32_t {
  Document = 0,  // the pages of one PDF file
  Slides = 1,    // every picture of one folder
};

// Static texts throughout. The library tells the host its identity (pluginIdentity in
// plugin/Registration.h) from the same record its Players get.
struct ProductConfig {
  PlayerMode mode = PlayerMode::Slides;
  const char* displayName = "";  // the status card's title and the library's name
  const char* uniqueId = "";     // the host's four-character identifier of the library
  const char* description = "";
  const char* about = "";
};

// The two libraries built from these sources: "Vexo Slides" (Slides mode) and "Vexo PDF"
// (Document mode). Each library's factory passes its own record to the Player.
extern const ProductConfig kSlidesProductConfig;
extern const ProductConfig kPdfProductConfig;

}  // namespace vexo
