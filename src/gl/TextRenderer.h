#pragma once
// Draws single lines of text with the stored SDF font: a fill, an optional near-black
// outline beneath it and an adjustable weight, at any size.
//
// Lifecycle: all ids 0 (not initialised) -> initTextRenderer (InitGL) -> drawText any
// number of times -> releaseTextRenderer (DeInitGL) -> may be initialised again.
// Host drawing thread only, inside the caller's GlStateGuard: drawText leaves its program,
// atlas texture (unit 0 active) and vertex buffer bound for the guard to put back. The
// output is premultiplied; draw with the "over" blend (GL_ONE, GL_ONE_MINUS_SRC_ALPHA).
// drawText does NOT set blending, culling, scissor, depth test or the viewport.
#include <GL/glew.h>

#include <string_view>
#include <vector>

#include "gl/TextLayout.h"

namespace vexo {

enum class TextAlign : int { Left = 0, Center = 1, Right = 2 };

struct TextStyle {
  float size = kFontDesignSize;  // output pixels per em
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;  // fill colour, not premultiplied
  float outlineWidth = 0.0f;    // output pixels outside the edge; < 0.001 means none
  float outlineOpacity = 0.0f;  // multiplied by a
  TextAlign align = TextAlign::Left;  // where x lies on the line
  float weight = 0.0f;          // extra thickness as a fraction of size
};

struct TextRenderer {
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint vertexBuffer = 0;
  GLuint atlasTexture = 0;
  GLint locAtlas = -1;
  GLint locColor = -1;
  GLint locOutline = -1;
  GLint locParams = -1;
  // Vertex floats of the text being drawn; keeps its capacity so steady drawing allocates
  // nothing.
  std::vector<float> scratch;

  bool ready() const { return program != 0; }
};

// Builds the "text" program, its vertex array and buffer and uploads the atlas (unit 0).
// False when the program does not build; then nothing is created. An initialised renderer
// is released first.
bool initTextRenderer(TextRenderer& renderer);

// Deletes whatever exists and zeroes the ids. Safe on an uninitialised renderer.
void releaseTextRenderer(TextRenderer& renderer);

// Draws `text` (UTF-8) with its pen starting at x on the baseline y, both in output pixels
// from the top-left corner, y down, into an output of outWidth x outHeight pixels. One
// buffer upload and one draw call; no GL call at all when there is nothing to draw.
void drawText(TextRenderer& renderer, std::string_view text, float x, float baselineY,
              const TextStyle& style, float outWidth, float outHeight);

}  // namespace vexo
