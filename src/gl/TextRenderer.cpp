/*
 * Draws text by turning each glyph's atlas cell into two clip-space triangles and shading them
 * with a signed-distance fragment program. initTextRenderer builds the program, a vertex array
 * over one interleaved buffer, and the R8 atlas texture. drawText lays out glyphs into the
 * renderer's scratch vector with buildVertices, uploads that vector and issues one draw.
 * releaseTextRenderer deletes the objects and returns the ids to 0. The shader converts each
 * stored atlas value into a distance in output pixels, so one atlas serves every size.
 */
#include "gl/TextRenderer.h"

#include <cstdint>

#include "gl/ShaderBuild.h"

namespace vexo {
namespace {

constexpr GLsizei kVertexStride = 4 * sizeof(float);  // x, y (clip space), u, v

const char* const kTextVertexSource = R"(#version 410 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
out vec2 vUV;
void main() {
  vUV = aUV;
  gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// uParams: x = output pixels per unit of stored value, y = outline width (px), z = extra
// weight (px). d is the distance to the edge in output pixels, positive outside.
const char* const kTextFragmentSource = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uAtlas;
uniform vec4 uColor;
uniform vec4 uOutline;
uniform vec4 uParams;
void main() {
  float v = texture(uAtlas, vUV).r;
  float d = (0.5 - v) * uParams.x;
  float fill = clamp(0.5 - d + uParams.z, 0.0, 1.0);
  float ring = clamp(0.5 - (d - uParams.y), 0.0, 1.0) * step(0.001, uParams.y);
  float f = fill * uColor.a;
  float o = ring * uOutline.a;
  fragColor = vec4(uColor.rgb * f + uOutline.rgb * o * (1.0 - f), f + o * (1.0 - f));
}
)";

// The attribute layout is recorded in the vertex array while the buffer is bound. Later draws then
// only need to bind the array and refill the buffer. Position sits at float offset 0 and UV at
// offset 2 of each four-float vertex.
void createVertexArray(TextRenderer& r) {
  glGenVertexArrays(1, &r.vertexArray);
  glGenBuffers(1, &r.vertexBuffer);
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  glEnableVertexAttribArray(kAttribPos);
  glEnableVertexAttribArray(kAttribUV);
  glVertexAttribPointer(kAttribPos, 2, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
  glVertexAttribPointer(kAttribUV, 2, GL_FLOAT, GL_FALSE, kVertexStride,
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void uploadAtlas(TextRenderer& r) {
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &r.atlasTexture);
  glBindTexture(GL_TEXTURE_2D, r.atlasTexture);
  // A host may leave an unpack buffer bound or skip rows/pixels set: either would make
  // glTexImage2D read the atlas from the wrong place (or past its end).
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Texels are one byte wide, so rows are read without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kFontAtlasWidth, kFontAtlasHeight, 0, GL_RED,
               GL_UNSIGNED_BYTE, kFontAtlas);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // With MAX_LEVEL 0 the single-level texture is complete under linear minification, so no mipmaps
  // are expected.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Alignment goes back to the GL default of 4. The enclosing guard restores the host's own value.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Appends the two triangles of one glyph cell whose top-left lies at (left, top) in
// output pixels.
void appendGlyph(std::vector<float>& out, const GlyphRecord& g, float left, float top,
                 float scale, float outWidth, float outHeight) {
  // Pixels measured from the top-left, y down, become clip space. With outWidth 1920, left 960
  // maps to x 0, and top 0 maps to y 1.
  const float x0 = left / outWidth * 2.0f - 1.0f;
  const float y0 = 1.0f - top / outHeight * 2.0f;
  const float x1 = (left + g.cellW * scale) / outWidth * 2.0f - 1.0f;
  const float y1 = 1.0f - (top + g.cellH * scale) / outHeight * 2.0f;
  // Atlas row 0 is uploaded as t = 0, so cell coordinates map to texture coordinates without a
  // vertical flip.
  const float s0 = g.cellX / float(kFontAtlasWidth);
  const float t0 = g.cellY / float(kFontAtlasHeight);
  const float s1 = (g.cellX + g.cellW) / float(kFontAtlasWidth);
  const float t1 = (g.cellY + g.cellH) / float(kFontAtlasHeight);
  const float quad[6][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x0, y1, s0, t1},
                            {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
  for (const auto& vertex : quad) out.insert(out.end(), vertex, vertex + 4);
}

void buildVertices(std::vector<float>& out, std::string_view text, float x, float baselineY,
                   float scale, float outWidth, float outHeight) {
  out.clear();
  for (size_t pos = 0; pos < text.size();) {
    const GlyphRecord* g = findGlyph(decodeUtf8(text, pos));
    // A null glyph, possible only when '?' is missing, is skipped without moving the pen.
    if (!g) continue;
    // Glyphs with an empty cell, such as space, add no triangles but still advance the pen.
    if (g->cellW > 0) {
      appendGlyph(out, *g, x + g->offsetX * scale, baselineY + g->offsetY * scale, scale,
                  outWidth, outHeight);
    }
    x += g->advance * scale;
  }
}

}  // namespace

bool initTextRenderer(TextRenderer& r) {
  // Reinitialising releases the old objects first, so none of them leak.
  if (r.program != 0) releaseTextRenderer(r);
  r.program = buildProgram(kTextVertexSource, kTextFragmentSource, "text");
  // On failure every id is still 0, so ready() stays false.
  if (r.program == 0) return false;
  r.locAtlas = glGetUniformLocation(r.program, "uAtlas");
  r.locColor = glGetUniformLocation(r.program, "uColor");
  r.locOutline = glGetUniformLocation(r.program, "uOutline");
  r.locParams = glGetUniformLocation(r.program, "uParams");
  createVertexArray(r);
  uploadAtlas(r);
  return true;
}

void releaseTextRenderer(TextRenderer& r) {
  if (r.program != 0) glDeleteProgram(r.program);
  if (r.vertexBuffer != 0) glDeleteBuffers(1, &r.vertexBuffer);
  if (r.vertexArray != 0) glDeleteVertexArrays(1, &r.vertexArray);
  if (r.atlasTexture != 0) glDeleteTextures(1, &r.atlasTexture);
  // Zeroed ids make ready() false and make a second release do nothing. The -1 locations make GL
  // ignore any glUniform call on them.
  r.program = r.vertexBuffer = r.vertexArray = r.atlasTexture = 0;
  r.locAtlas = r.locColor = r.locOutline = r.locParams = -1;
}

void drawText(TextRenderer& r, std::string_view text, float x, float baselineY,
              const TextStyle& style, float outWidth, float outHeight) {
  // The negated comparisons also reject NaN output sizes.
  if (!r.ready() || text.empty() || !(outWidth > 0.0f) || !(outHeight > 0.0f)) return;
  const float scale = style.size / kFontDesignSize;
  // Center shifts the start left by half the measured width: a 200-pixel line centred at 960
  // starts at 860.
  if (style.align == TextAlign::Center) x -= measureText(text, style.size) / 2.0f;
  if (style.align == TextAlign::Right) x -= measureText(text, style.size);
  buildVertices(r.scratch, text, x, baselineY, scale, outWidth, outHeight);
  // Text made only of empty cells arrives here with no vertices, and then no GL call is made.
  if (r.scratch.empty()) return;

  glUseProgram(r.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r.atlasTexture);
  glUniform1i(r.locAtlas, 0);
  glUniform4f(r.locColor, style.r, style.g, style.b, style.a);
  // A near-black outline, so light text stays readable on any picture.
  glUniform4f(r.locOutline, 0.02f, 0.02f, 0.04f, style.outlineOpacity * style.a);
  // x converts a stored value into output pixels. At size 28 the scale is 0.5, so x is 8, and a
  // texel of 0.25 lies (0.5 - 0.25) * 8 = 2 px outside the edge. z widens the fill: weight 0.05 at
  // size 28 adds 1.4 px.
  glUniform4f(r.locParams, kFontDistanceRange * scale, style.outlineWidth,
              style.weight * style.size, 0.0f);
  glBindVertexArray(r.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
  // The buffer is respecified on each draw with the exact size of this line's vertices.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.scratch.size() * sizeof(float)),
               r.scratch.data(), GL_STREAM_DRAW);
  // Each vertex is four floats and each glyph six vertices, so 3 glyphs give 72 floats and 18
  // vertices.
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.scratch.size() / 4));
  glBindVertexArray(0);
}

}  // namespace vexo
