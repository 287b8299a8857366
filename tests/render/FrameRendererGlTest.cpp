// The drawing half of the frame in a real GL context: tiled sharp pictures streamed and drawn
// without seams, and small frame pictures from solid-colour pages fed straight into a Channel.
#include "render/FrameRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../gl/GlTestSupport.h"
#include "TextureFakes.h"
#include "render/Layout.h"
#include "render/Programs.h"
#include "render/ShaderSources.h"
#include "render/TextureCache.h"
#include "render/Transitions.h"

namespace vexo {
namespace {

// ---- tiled pictures ----

// Forwards to GL and counts what each frame uploads.
class RecordingGl : public TextureBackend {
 public:
  GLuint createImage(const PageImage& image) override { return gl_.createImage(image); }
  GLuint createEmpty(int32_t w, int32_t h, bool bgra) override {
    return gl_.createEmpty(w, h, bgra);
  }
  void beginUploads() override { gl_.beginUploads(); }
  void uploadRows(GLuint texture, const uint8_t* pixels, int32_t rowLength, int32_t srcX,
                  int32_t srcY, int32_t dstY, int32_t w, int32_t rows, bool bgra) override {
    bytes += int64_t(w) * rows * 4;
    oneRowPerStep += int64_t(w) * 4;
    gl_.uploadRows(texture, pixels, rowLength, srcX, srcY, dstY, w, rows, bgra);
  }
  void deleteTexture(GLuint texture) override { gl_.deleteTexture(texture); }

  int64_t bytes = 0;
  int64_t oneRowPerStep = 0;

 private:
  TextureBackend& gl_ = glTextureBackend();
};

// A picture whose neighbouring pixels all differ, so a seam or a shifted tile shows.
std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  uint8_t* p = rgba.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, p += 4) {
      p[0] = uint8_t(x * 37);
      p[1] = uint8_t(y * 53);
      p[2] = uint8_t((x * 11) ^ (y * 7));
      p[3] = 255;
    }
  }
  return rgba;
}

class TiledPicture : public test::GlSuite<64, 64> {};

// A page program over the whole output, showing page region `view`; the curl program with
// the fold still before the box, so the page lies flat.
void usePageProgram(const GpuPrograms& gpu, const PageRegion& view, int rotate,
                    PageVariant variant = PageVariant::Full) {
  const PageUniforms& u = gpu.pageUniforms(variant);
  glUseProgram(gpu.pageProgram(variant));
  glUniform1i(u.tex, 0);
  glUniform1i(u.thumb, 1);
  glUniform4f(u.view, view.x0, view.y0, view.x1, view.y1);
  glUniform1i(u.rot, rotate);
  glUniform1f(u.weight, 1.f);
  glUniform1f(u.thumbMix, 0.f);
  glUniform1i(u.paper, 0);
  glUniform2f(u.size, 64.f, 64.f);
  glUniform1f(u.radius, 0.f);
  glUniform1i(u.wipeMode, 0);
  glUniform2f(u.out, 64.f, 64.f);
  glUniform2fv(u.uv, 4, kUnitUV);
  glUniform4fv(u.p, 4, kFullOutputQuad);
  glUniform4f(u.texReg, 0.f, 0.f, 1.f, 1.f);
  glUniform2f(u.texMax, 1.f, 1.f);
  glUniform4f(u.curlBox, 0.f, 0.f, 64.f, 64.f);
  glUniform4f(u.curlP, -10.f, 2.f, 1.f, 0.f);
}

TEST_F(TiledPicture, StreamsWithinBudgetAndDrawsWithoutSeams) {
  constexpr int kW = 5000, kH = 3000;
  storeUploadRate(kInitialUploadRate);
  RecordingGl gl;
  TextureCache cache{gl};
  Channel channel;
  PageResult r = test::makeResult(1, 0, RequestKind::Sharp, kW, kH);
  r.image.pixels = pattern(kW, kH);
  test::queue(channel, std::move(r));
  cache.takeResults(channel, 1, 1.0);

  int frames = 0;
  while (cache.find(0)->pending.hasTiles() && frames < 200) {
    double budget = frameUploadBudget(uploadRate(), false).bytes;
    gl.bytes = gl.oneRowPerStep = 0;
    cache.uploadPending({0}, 1, false, 1.0 + frames / 60.0);
    EXPECT_LE(double(gl.bytes), budget + double(gl.oneRowPerStep)) << "frame " << frames;
    ++frames;
  }
  const PageTextures* e = cache.find(0);
  ASSERT_TRUE(e->current.complete);
  EXPECT_GT(frames, 1);
  ASSERT_EQ(e->current.tiles.size(), 6u);

  GpuPrograms gpu;
  ASSERT_TRUE(gpu.init());
  GLuint whole = test::makeTexture(kW, kH, pattern(kW, kH));
  // 16 x 16 pixels around the corner where four tiles meet, magnified four times; then the
  // seam between the top middle and top right tiles, turned a quarter.
  const struct {
    PageRegion view;
    int rotate;
  } views[] = {{{2040.f / kW, 2040.f / kH, 2056.f / kW, 2056.f / kH}, 0},
               {{4088.f / kW, 100.f / kH, 4104.f / kW, 116.f / kH}, 1}};
  for (const auto& v : views) {
    for (PageVariant variant : {PageVariant::Full, PageVariant::Simple, PageVariant::Curl}) {
      clear();
      usePageProgram(gpu, v.view, v.rotate, variant);
      ClipCorners corners = projectCorners(0, 0, 64, 64, DrawParams{}, 64, 64);
      drawTiledPage(gpu, e->current, v.view, v.rotate, corners, variant, 1);
      test::Image tiled = read();

      clear();
      usePageProgram(gpu, v.view, v.rotate);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, whole);
      gpu.drawQuad();
      test::Image single = read();

      int worst = 0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          test::Rgba a = tiled.at(x, y), b = single.at(x, y);
          worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                            std::abs(a.a - b.a)});
        }
      }
      EXPECT_LE(worst, 2) << "rotate " << v.rotate << " variant " << int(variant) << ": "
                          << test::savePicture("tiled", tiled) << " vs "
                          << test::savePicture("single", single);
    }
  }
  glDeleteTextures(1, &whole);
  cache.releaseAll(&channel, 2.0);
  cache.releasePool();
  gpu.release();
}

// ---- frames ----

constexpr int kOutW = 160, kOutH = 120;
constexpr int32_t kGen = 1;

struct Colour {
  uint8_t r, g, b, a;
};
constexpr Colour kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

class Frames : public test::GlSuite<kOutW, kOutH> {
 protected:
  void SetUp() override {
    GlSuite::SetUp();
    renderer = std::make_unique<FrameRenderer>(channel, [] {});
    ASSERT_TRUE(renderer->initGL(kOutW, kOutH));
    in.outputW = kOutW;
    in.outputH = kOutH;
    in.layout.mode = LayoutMode::Single;
    in.position = &position;
    in.document = &document;
    in.displayName = "Vexo Slides";
  }
  void TearDown() override {
    renderer->deInitGL();
    EXPECT_EQ(channel->pendingUploadBytes.load(), 0);
  }

  void pages(std::vector<PageSize> sizes) {
    document.docGen = kGen;
    document.status = DocStatus::Ok;
    document.pageCount = int32_t(sizes.size());
    document.pageSizes = std::move(sizes);
  }

  // A picture of w x h pixels for page p: `left` in the first `split` columns, else `rest`.
  void picture(int32_t page, RequestKind kind, int w, int h, Colour rest, Colour left = {},
               int split = 0) {
    PageResult r = test::makeResult(kGen, page, kind, w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Colour c = x < split ? left : rest;
        uint8_t* p = r.image.pixels.data() + (size_t(y) * w + x) * 4;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    }
    test::queue(*channel, std::move(r));
  }

  test::Image frame(double now) {
    renderer->takeResults(document.docGen, now);
    in.now = now;
    renderer->drawFrame(in);
    return read();
  }

  static bool near(test::Rgba p, Colour c, int tolerance = 3) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
           std::abs(p.b - c.b) <= tolerance && std::abs(p.a - c.a) <= tolerance;
  }

  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  std::unique_ptr<FrameRenderer> renderer;
  DocumentState document;
  PlaybackPosition position;
  FrameInputs in;
};

struct Probe {
  int x, y;
  Colour expected;
};

void expectProbes(const test::Image& image, const std::vector<Probe>& probes,
                  const std::string& name) {
  for (const Probe& p : probes) {
    test::Rgba got = image.at(p.x, p.y);
    bool ok = std::abs(got.r - p.expected.r) <= 3 && std::abs(got.g - p.expected.g) <= 3 &&
              std::abs(got.b - p.expected.b) <= 3 && std::abs(got.a - p.expected.a) <= 3;
    EXPECT_TRUE(ok) << name << " at (" << p.x << ", " << p.y << "): " << got.r << " " << got.g
                    << " " << got.b << " " << got.a << " -> " << test::savePicture(name, image);
  }
}

// A 200 x 100 picture, its first quarter blue. Fit: 160 x 80 at y 20..100, centred.
// Fill: 240 x 120 from x -40, cropped at both sides, so the blue quarter ends at x 20.
TEST_F(Frames, FitCoversExactlyTheExpectedBoxCentred) {
  const Colour none{0, 0, 0, 0};
  pages({{200, 100}});
  in.layout.fit = 0;
  picture(0, RequestKind::Thumb, 200, 100, kRed, kBlue, 50);
  expectProbes(frame(1.0),
               {{80, 19, none}, {80, 20, kRed}, {80, 99, kRed}, {80, 100, none}, {0, 60, kBlue},
                {159, 60, kRed}, {30, 60, kBlue}, {45, 60, kRed}},
               "fit");
}

TEST_F(Frames, FillCrops) {
  pages({{200, 100}});
  in.layout.fit = 1;
  picture(0, RequestKind::Thumb, 200, 100, kRed, kBlue, 50);
  expectProbes(frame(1.0),
               {{80, 0, kRed}, {80, 119, kRed}, {10, 60, kBlue}, {30, 60, kRed}, {159, 0, kRed}},
               "fill");
}

TEST_F(Frames, TwoUpPlacesBothPicturesWithTheGap) {
  // Two squares, Spacing 0.1: sum 210, zoom 160 / 210; pages at 0..76.2 and 83.8..160.
  pages({{100, 100}, {100, 100}});
  in.layout.mode = LayoutMode::TwoUp;
  in.layout.spacing = 0.1f;
  picture(0, RequestKind::Thumb, 100, 100, kRed);
  picture(1, RequestKind::Thumb, 100, 100, kGreen);
  const Colour none{0, 0, 0, 0};
  expectProbes(frame(1.0),
               {{2, 60, kRed}, {74, 60, kRed}, {78, 60, none}, {82, 60, none}, {86, 60, kGreen},
                {158, 60, kGreen}, {80, 15, none}},
               "two_up");
}

TEST_F(Frames, ColorFillsTheOutsideAndTransparentLeavesTheHostsPixels) {
  pages({{200, 100}});
  picture(0, RequestKind::Thumb, 200, 100, kGreen);
  const Colour host{64, 64, 64, 128};  // premultiplied half-transparent grey
  struct Case {
    const char* name;
    int32_t background;
    Colour outside;
  };
  // Color: hue 2/3, full saturation and brightness = blue, drawn under the host's half alpha.
  const Case cases[] = {{"transparent", 0, host}, {"color", 1, {64, 64, 191, 255}}};
  for (const Case& c : cases) {
    in.background = c.background;
    in.bgHue = 2.0f / 3.0f;
    in.bgSaturation = 1.0f;
    in.bgBrightness = 1.0f;
    in.bgAlpha = 1.0f;
    glClearColor(host.r / 255.f, host.g / 255.f, host.b / 255.f, host.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
    expectProbes(frame(1.0), {{80, 5, c.outside}, {80, 115, c.outside}, {80, 60, kGreen}},
                 c.name);
  }
}

TEST_F(Frames, ShadowDarkensBelowThePageAndNotAbove) {
  // Margin 0.1: the 136 x 68 page lies at y 26..94; its shadow drops 1.8 px with 3.6 px blur.
  pages({{200, 100}});
  in.layout.margin = 0.1f;
  in.shadow = 1.0f;
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  test::Image image = frame(1.0);
  EXPECT_TRUE(near(image.at(80, 60), kRed));
  EXPECT_GE(image.at(80, 96).a, 30) << test::savePicture("shadow", image);
  EXPECT_LE(image.at(80, 24).a, 2) << test::savePicture("shadow", image);
  EXPECT_EQ(image.at(80, 18).a, 0);
  EXPECT_EQ(image.at(80, 96).r, 0);  // black
}

TEST_F(Frames, CornersRoundThePage) {
  pages({{200, 100}});
  in.layout.margin = 0.1f;  // page box 12..148 x 26..94
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  const Colour none{0, 0, 0, 0};
  in.corners = 0.0f;
  expectProbes(frame(1.0), {{12, 26, kRed}, {147, 93, kRed}}, "corners0");
  clear();
  in.corners = 1.0f;  // radius 0.12 x 68 = 8.2 px
  expectProbes(frame(1.1), {{12, 26, none}, {147, 93, none}, {80, 26, kRed}, {12, 60, kRed}},
               "corners1");
}

TEST_F(Frames, ASharpPictureArrivingOnScreenFadesInWithinAFifthOfASecond) {
  pages({{200, 100}});
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  EXPECT_TRUE(near(frame(10.0).at(80, 60), kRed));
  picture(0, RequestKind::Sharp, 64, 32, kBlue);
  clear();
  test::Image start = frame(10.05);  // uploaded and promoted in this frame: fade 1
  clear();
  test::Image half = frame(10.15);
  clear();
  test::Image done = frame(10.26);
  EXPECT_TRUE(near(start.at(80, 60), kRed)) << test::savePicture("fade_start", start);
  EXPECT_NEAR(half.at(80, 60).r, 128, 4);
  EXPECT_NEAR(half.at(80, 60).b, 127, 4);
  EXPECT_TRUE(near(done.at(80, 60), kBlue)) << test::savePicture("fade_done", done);
}

TEST_F(Frames, FadeAtHalfTimeAddsBothSpreads) {
  pages({{200, 100}, {200, 100}});
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  picture(1, RequestKind::Thumb, 200, 100, kGreen);
  position.currentSpread = 1;
  position.transitionActive = true;
  position.transitionKind = 1;  // Fade
  position.transitionFrom = 0;
  position.transitionTo = 1;
  position.transitionStart = 9.75;
  position.transitionDuration = 0.5;
  test::Image image = frame(10.0);  // e = 0.5
  test::Rgba p = image.at(80, 60);
  EXPECT_NEAR(p.r, 128, 3);
  EXPECT_NEAR(p.g, 128, 3);
  EXPECT_EQ(p.a, 255);
}

// Each page draw takes the program with only the code it needs: a still page, a fade or
// any transition that only moves pages, the simple one; the curl program only for the page
// that curls; the full one for rounded corners, paper or a wipe.
TEST_F(Frames, EachPageDrawTakesTheProgramWithOnlyTheCodeItNeeds) {
  pages({{200, 100}, {200, 100}});
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  picture(1, RequestKind::Thumb, 200, 100, kGreen);
  struct Case {
    const char* name;
    int32_t transition;  // -1: none
    float corners;
    int32_t paper;
    int32_t simple, full, curl;
  };
  const Case cases[] = {{"still", -1, 0.f, 0, 1, 0, 0},
                        {"corners", -1, 1.f, 0, 0, 1, 0},
                        {"paper", -1, 0.f, 2, 0, 1, 0},
                        {"fade", int32_t(TransitionKind::Fade), 0.f, 0, 2, 0, 0},
                        {"curl", int32_t(TransitionKind::PageCurl), 0.f, 0, 1, 0, 1},
                        {"wipe", int32_t(TransitionKind::Wipe), 0.f, 0, 0, 2, 0}};
  for (const Case& c : cases) {
    position = PlaybackPosition{};
    position.currentSpread = 1;
    if (c.transition >= 0) {
      position.transitionActive = true;
      position.transitionKind = c.transition;
      position.transitionFrom = 0;
      position.transitionTo = 1;
      position.transitionStart = 9.75;
      position.transitionDuration = 0.5;
    }
    in.corners = c.corners;
    in.paper = c.paper;
    frame(10.0);
    const PageDrawCounts& n = renderer->lastPageDraws();
    EXPECT_EQ(n.byProgram[int(PageVariant::Simple)], c.simple) << c.name;
    EXPECT_EQ(n.byProgram[int(PageVariant::Full)], c.full) << c.name;
    EXPECT_EQ(n.byProgram[int(PageVariant::Curl)], c.curl) << c.name;
  }
}

// InitGL makes the textures a show at its output size needs: pictures arriving in frames
// (three thumbnails at once, then sharp pictures of two shapes) take them from the pool and
// show right from textures larger than they are.
TEST_F(Frames, AShowAfterInitGLCreatesNoTextureForItsPictures) {
  const TextureCreations atInit = renderer->cache().creations();
  ASSERT_GE(atInit.spares, int64_t(kThumbSpares + 1));
  pages({{200, 100}, {200, 100}, {100, 200}});
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  picture(1, RequestKind::Thumb, 200, 100, kGreen);
  picture(2, RequestKind::Thumb, 100, 200, kBlue);
  const Colour shown[] = {kRed, kGreen, kBlue};
  double now = 10.0;
  for (int32_t spread = 0; spread < 3; ++spread) {
    position.currentSpread = spread;
    test::Image thumb = frame(now);
    EXPECT_TRUE(near(thumb.at(80, 60), shown[spread])) << test::savePicture("spare_thumb", thumb);
    if (spread < 2) picture(spread, RequestKind::Sharp, 181, 91, shown[spread]);
    else picture(spread, RequestKind::Sharp, 68, 120, shown[spread]);
    for (int i = 0; i < 20; ++i) frame(now += 1.0 / 60.0);  // uploaded and faded in
    EXPECT_EQ(renderer->lastPageDraws().sharp, 1) << "spread " << spread;
    test::Image sharp = frame(now += 1.0 / 60.0);
    EXPECT_TRUE(near(sharp.at(80, 60), shown[spread])) << test::savePicture("spare_sharp", sharp);
    now += 1.0;
  }
  const TextureCreations& after = renderer->cache().creations();
  EXPECT_EQ(after.total - after.spares, atInit.total - atInit.spares);
  EXPECT_LE(after.maxPerFrame, 1);
}

TEST_F(Frames, PlansAndPublishesOnlyWhenSomethingChanged) {
  pages({{4000, 3000}, {4000, 3000}});
  frame(1.0);
  std::vector<PageRequest> first;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    first = channel->urgent;
  }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().kind, RequestKind::Thumb);
  EXPECT_EQ(renderer->lastPlan().visibleCount, 1);
  channel->urgent.clear();
  frame(1.02);
  EXPECT_TRUE(channel->urgent.empty());  // unchanged: not written again
}

// The pictures are listed but none is decoded yet: from 0.4 s after the open the loading
// card stands in for them, until the first thumbnail shows. A slow picture after that brings
// no card back. (12, 60) lies on the card's panel, left of its text.
TEST_F(Frames, LoadingCardUntilSomethingOfTheDocumentShows) {
  const Colour none{0, 0, 0, 0}, panel{13, 11, 20, 230};
  auto cleared = [this](double now) {
    clear();
    return frame(now);
  };
  pages({{200, 100}, {200, 100}});
  document.sentPath = "/pics/a.jpg";
  document.loadingSince = 1.0;
  expectProbes(cleared(1.3), {{12, 60, none}}, "loading_card_waits");
  expectProbes(cleared(1.5), {{12, 60, panel}}, "loading_card");
  picture(0, RequestKind::Thumb, 200, 100, kRed);
  expectProbes(cleared(1.6), {{12, 60, kRed}, {80, 60, kRed}}, "loading_card_gone");
  position.currentSpread = 1;  // nothing of page 1 yet
  expectProbes(cleared(3.0), {{12, 60, none}, {80, 60, none}}, "loading_card_stays_away");
  // Another document (the next open request's answer): its own wait, its own card.
  document.docSerial = 1;
  document.loadingSince = 3.0;
  expectProbes(cleared(3.5), {{12, 60, panel}}, "loading_card_next_document");
}

TEST_F(Frames, NoPagesDrawsOnlyTheStatusCard) {
  document.sentPath.clear();  // the hint card, shown at once
  test::Image image = frame(1.0);
  EXPECT_GT(image.at(kOutW / 2, kOutH / 2).a, 0);
  EXPECT_TRUE(renderer->lastPlan().requests.empty());
  EXPECT_TRUE(channel->urgent.empty());
}

}  // namespace
}  // namespace vexo
