#pragma once
// Shared pieces of the GL tests: one small offscreen context per test suite, pixel access,
// PNG output of failing pictures and a capture of the host log.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EglContext.h"
#include "util/Log.h"

namespace vexo::test {

struct Rgba {
  int r, g, b, a;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom

  Rgba at(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// Writes the picture next to the test binary and returns the path for the failure message.
inline std::string savePicture(const std::string& name, const Image& image) {
  const std::string path = "failed_" + name + ".png";
  tools::writePng(path, image.width, image.height, image.rgba);
  return path;
}

// One pixel a test expects; `what` names it in the failure message.
struct PixelCase {
  PixelCase(int x, int y, Rgba expected) : x(x), y(y), expected(expected) {}
  PixelCase(const char* what, int x, int y, Rgba expected)
      : what(what), x(x), y(y), expected(expected) {}
  std::string what;
  int x, y;
  Rgba expected;
};

// Expects every case within `tolerance` per channel; a failure saves the picture as
// failed_<name>.png and names it.
inline void expectPixels(const Image& image, const std::vector<PixelCase>& cases,
                         const std::string& name, int tolerance) {
  for (const PixelCase& c : cases) {
    const Rgba p = image.at(c.x, c.y);
    const bool near =
        std::abs(p.r - c.expected.r) <= tolerance && std::abs(p.g - c.expected.g) <= tolerance &&
        std::abs(p.b - c.expected.b) <= tolerance && std::abs(p.a - c.expected.a) <= tolerance;
    EXPECT_TRUE(near) << name << ": " << c.what << (c.what.empty() ? "" : " ") << "at " << c.x
                      << "," << c.y << ": got " << p.r << " " << p.g << " " << p.b << " " << p.a
                      << ", want " << c.expected.r << " " << c.expected.g << " " << c.expected.b
                      << " " << c.expected.a << "; see " << savePicture(name, image);
  }
}

// A test suite whose tests share one context of Width x Height pixels, with its offscreen
// framebuffer bound and the viewport covering it.
template <int Width, int Height>
class GlSuite : public ::testing::Test {
 public:
  static constexpr int kWidth = Width;
  static constexpr int kHeight = Height;

 protected:
  static void SetUpTestSuite() {
    context_ = std::make_unique<tools::EglContext>();
    if (!context_->create(Width, Height)) {
      error_ = context_->error();
      context_.reset();
    }
  }
  static void TearDownTestSuite() { context_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(context_) << "no GL context: " << error_;
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    glViewport(0, 0, Width, Height);
    clear();
  }

  static void clear() {
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  static Image read() { return {Width, Height, context_->readPixels()}; }
  static unsigned framebuffer() { return context_->framebuffer(); }

 private:
  static inline std::unique_ptr<tools::EglContext> context_;
  static inline std::string error_;
};

// Collects host log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    setHostLogCallback(&LogCapture::append);
  }
  ~LogCapture() { setHostLogCallback(nullptr); }
  const std::vector<std::string>& captured() const { return lines(); }

 private:
  static void append(const char* line) { lines().emplace_back(line); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
  }
};

// GL names of the objects that exist among the first `range` ids.
struct LiveObjects {
  std::vector<GLuint> shaders, programs, textures, buffers, vertexArrays;
  bool operator==(const LiveObjects& o) const {
    return shaders == o.shaders && programs == o.programs && textures == o.textures &&
           buffers == o.buffers && vertexArrays == o.vertexArrays;
  }
};

inline LiveObjects liveObjects(GLuint range = 256) {
  LiveObjects live;
  for (GLuint id = 1; id <= range; ++id) {
    if (glIsShader(id)) live.shaders.push_back(id);
    if (glIsProgram(id)) live.programs.push_back(id);
    if (glIsTexture(id)) live.textures.push_back(id);
    if (glIsBuffer(id)) live.buffers.push_back(id);
    if (glIsVertexArray(id)) live.vertexArrays.push_back(id);
  }
  return live;
}

// A 2D RGBA8 texture with nearest or linear filtering and clamped edges; rows top to bottom
// become texture rows v = 0 upwards, so texel (x, y) sits at page point ((x+.5)/w, (y+.5)/h).
inline GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba,
                          GLint filter = GL_LINEAR) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return texture;
}

}  // namespace vexo::test
