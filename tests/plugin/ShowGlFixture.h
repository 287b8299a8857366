#pragma once
// A Player linked into the test, drawing a show of flat-coloured pictures into a small
// offscreen framebuffer on the test's clock, with the pixels read back. The loader serves the
// pictures on its own thread; waits for it draw frames without moving the test's clock and use
// the real clock only for a generous deadline.
//
// Every test starts with Auto Play off, Background "Transparent", Shadow 0, Corners 0 and
// "Cut", so the pixels are the pages alone and nothing runs before the test asks for it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EglContext.h"
#include "TempDir.h"
#include "ffgl/FfglAbi.h"
#include "plugin/Player.h"
#include "plugin/SlidesPlugin.h"
#include "stb_image_write.h"
#include "util/Clock.h"

namespace vexo::test {

struct Rgb {
  int r, g, b;
};

struct Pixel {
  int r, g, b, a;
};

// Writes a width x height PNG of one opaque colour; written under another name and renamed,
// so the folder listing never sees half a picture.
inline bool writeSolidPicture(const std::string& path, int width, int height, Rgb c) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(c.r);
    pixels[i + 1] = static_cast<uint8_t>(c.g);
    pixels[i + 2] = static_cast<uint8_t>(c.b);
    pixels[i + 3] = 255;
  }
  const std::string partial = path + ".partial";
  if (!stbi_write_png(partial.c_str(), width, height, 4, pixels.data(), width * 4)) return false;
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

// Five pictures a.png .. e.png, one colour each (slides 1..5 in name order).
inline const std::vector<Rgb>& showColours() {
  static const std::vector<Rgb> colours = {
      {220, 40, 40}, {40, 60, 220}, {40, 200, 60}, {230, 200, 40}, {200, 40, 200}};
  return colours;
}
inline std::string pictureName(size_t i) { return std::string(1, char('a' + i)) + ".png"; }

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom

  Pixel at(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

inline bool closeTo(Pixel p, Pixel want, int tolerance) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance && std::abs(p.a - want.a) <= tolerance;
}
inline Pixel opaque(Rgb c) { return {c.r, c.g, c.b, 255}; }
inline std::string describe(Pixel p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
         ", " + std::to_string(p.a) + ")";
}

// Writes the picture next to the test binary; returns its path for the failure message.
inline std::string savePicture(const std::string& name, const Image& image) {
  std::string file = "failed_" + name + ".png";
  for (char& c : file) {
    if (c == ' ' || c == '/' || c == '"') c = '_';
  }
  tools::writePng(file, image.width, image.height, image.rgba);
  return file;
}

// What a mixer-like host leaves around the layer it asks for: a pixel unpack buffer bound, a
// sampler with mipmap filtering on units 0 and 1, and a viewport at (x, y) inside a
// framebuffer `x` and `y` pixels larger on every side, cleared to kHostColour first.
struct HostSetup {
  int x = 0;
  int y = 0;
  bool unpackBuffer = false;
  bool mipmapSampler = false;
};
inline const Pixel kHostColour{64, 128, 191, 255};

inline std::atomic<double> gShowNow{1000.0};
inline double showClock() { return gShowNow.load(); }

template <int Width, int Height>
class ShowGl : public ::testing::Test {
 public:
  static constexpr int kWidth = Width;
  static constexpr int kHeight = Height;
  static constexpr double kFrameStep = 1.0 / 60.0;
  static constexpr int kWaitSeconds = 20;

 protected:
  static void SetUpTestSuite() {
    context_ = std::make_unique<tools::EglContext>();
    if (!context_->create(Width, Height)) context_.reset();
  }
  static void TearDownTestSuite() { context_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(context_) << "no GL context";
    setClockSourceForTesting(showClock);
    createPlayer();
  }

  // A new instance in player_ (the old one, if any, is deleted first, as a host re-creating
  // its layer does), with the settings every test starts with.
  void createPlayer() {
    if (player_) player_->DeInitGL();
    player_.reset();
    player_ = std::make_unique<SlidesPlugin>();
    const ffgl::Viewport viewport{uint32_t(host_.x), uint32_t(host_.y), Width, Height};
    bindHostObjects(true);
    ASSERT_EQ(player_->InitGL(&viewport), ffgl::kSuccess);
    bindHostObjects(false);
    ASSERT_TRUE(player_->glReady()) << "the GPU programs did not build";
    set(ParamId::AutoPlay, 0);
    set(ParamId::Background, 0);  // "Transparent"
    set(ParamId::Shadow, 0);
    set(ParamId::Corners, 0);
    set(ParamId::Transition, 0);  // "Cut"
  }

  void TearDown() override {
    if (player_) player_->DeInitGL();
    player_.reset();
    setClockSourceForTesting(nullptr);
    if (context_ && (host_.x || host_.y || hostBuffer_ || hostSampler_)) useHostSetup({});
  }

  // Draws every following frame (and DeInitGL) as that host; the default is a plain host.
  static void useHostSetup(const HostSetup& setup) {
    if (host_.unpackBuffer) glDeleteBuffers(1, &hostBuffer_);
    if (host_.mipmapSampler) glDeleteSamplers(1, &hostSampler_);
    hostBuffer_ = hostSampler_ = 0;
    host_ = setup;
    context_->resize(Width + 2 * setup.x, Height + 2 * setup.y);
    if (setup.unpackBuffer) {
      glGenBuffers(1, &hostBuffer_);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer_);
      glBufferData(GL_PIXEL_UNPACK_BUFFER, 256, nullptr, GL_STREAM_DRAW);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    if (setup.mipmapSampler) {
      glGenSamplers(1, &hostSampler_);
      glSamplerParameteri(hostSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glSamplerParameteri(hostSampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    }
  }

  // Writes pictures a.png, b.png, ... of the given size in the show's colours.
  void writeShow(const TempDir& dir, size_t count, int width, int height) {
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(writeSolidPicture(dir.file(pictureName(i)), width, height, showColours()[i]))
          << "cannot write " << pictureName(i);
    }
  }

  uint32_t index(ParamId id) const { return static_cast<uint32_t>(player_->hostIndexOf(id)); }
  void set(ParamId id, float value) {
    EXPECT_EQ(player_->SetFloatParameter(index(id), value), ffgl::kSuccess);
  }
  void press(ParamId id) {
    set(id, 1.0f);
    set(id, 0.0f);
  }

  // One frame of `player` (of the test's player) into the offscreen framebuffer.
  static void draw(Player& player) {
    glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    if (host_.x != 0 || host_.y != 0) {
      glViewport(0, 0, context_->width(), context_->height());
      glClearColor(kHostColour.r / 255.f, kHostColour.g / 255.f, kHostColour.b / 255.f, 1.f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(host_.x, host_.y, Width, Height);
    bindHostObjects(true);
    const ffgl::ProcessOpenGLStruct gl{0, nullptr, context_->framebuffer()};
    EXPECT_EQ(player.ProcessOpenGL(&gl), ffgl::kSuccess);
    bindHostObjects(false);
  }
  // The host's unpack buffer and samplers around one of its calls.
  static void bindHostObjects(bool bind) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bind ? hostBuffer_ : 0);
    glBindSampler(0, bind ? hostSampler_ : 0);
    glBindSampler(1, bind ? hostSampler_ : 0);
  }
  void drawOne() { draw(*player_); }
  double now() const { return gShowNow.load(); }
  // Frames 1/60 s apart up to `time`, the last one exactly at `time`.
  void runTo(double time) {
    while (now() + kFrameStep < time) {
      gShowNow.store(now() + kFrameStep);
      drawOne();
    }
    gShowNow.store(time);
    drawOne();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      gShowNow.store(now() + kFrameStep);
      drawOne();
    }
  }

  // The layer: the host's viewport, rows top to bottom.
  Image grab() const {
    const Image all = grabFramebuffer();
    if (all.width == Width && all.height == Height) return all;
    Image layer{Width, Height, std::vector<uint8_t>(size_t(Width) * Height * 4)};
    const int top = all.height - host_.y - Height;  // the viewport's top row, rows downwards
    for (int row = 0; row < Height; ++row) {
      const uint8_t* from = all.rgba.data() + (size_t(top + row) * all.width + host_.x) * 4;
      std::copy(from, from + size_t(Width) * 4, layer.rgba.data() + size_t(row) * Width * 4);
    }
    return layer;
  }
  // The host's whole framebuffer.
  Image grabFramebuffer() const {
    return {context_->width(), context_->height(), context_->readPixels()};
  }

  // Draws frames on a frozen clock until the condition holds or kWaitSeconds of real time
  // passed.
  bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
      drawOne();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Waits until every probe (x, y) shows its colour: the pictures there have arrived.
  bool waitForColours(const std::vector<std::pair<std::pair<int, int>, Rgb>>& probes) {
    return waitUntil([&] {
      const Image image = grab();
      for (const auto& [xy, colour] : probes) {
        if (!closeTo(image.at(xy.first, xy.second), opaque(colour), 3)) return false;
      }
      return true;
    });
  }
  bool waitForColour(int x, int y, Rgb colour) { return waitForColours({{{x, y}, colour}}); }

  // Picks dir/name and waits for the loader to publish the folder.
  void showFolder(const TempDir& dir, const std::string& name) {
    const int32_t shownGen = document().docGen;
    const std::string path = dir.file(name);
    ASSERT_EQ(player_->SetTextParameter(index(ParamId::File), path.c_str()), ffgl::kSuccess);
    const bool loaded = waitUntil([&] {
      return document().docGen != shownGen && !document().loading;
    });
    ASSERT_TRUE(loaded) << "opening " << name << ": nothing published within " << kWaitSeconds
                        << " s";
    ASSERT_EQ(document().status, DocStatus::Ok);
  }

  const DocumentState& document() const { return player_->playback().document(); }
  const PlaybackPosition& position() const { return player_->playback().position(); }
  std::string display() {
    const char* text = player_->GetParameterDisplay(index(ParamId::Slide));
    return text ? text : "<null>";
  }

  static std::unique_ptr<tools::EglContext> context_;
  static inline HostSetup host_;
  static inline GLuint hostBuffer_ = 0;
  static inline GLuint hostSampler_ = 0;
  std::unique_ptr<Player> player_;
};

template <int Width, int Height>
std::unique_ptr<tools::EglContext> ShowGl<Width, Height>::context_;

}  // namespace vexo::test
