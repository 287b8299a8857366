// Transitions and motion through a real Player: flat-coloured pictures of the output's aspect
// fill the 200 x 100 output ("Fit", no margin), the test's clock puts each frame at an exact
// point of the transition, and the pixels are read back. Slide 1 is red, slide 2 blue, slide 3
// green.
#include <cmath>
#include <string>
#include <vector>

#include "ShowGlFixture.h"

namespace vexo {
namespace {

using test::Image;
using test::Pixel;
using test::Rgb;

constexpr double kPi = 3.14159265358979;

class Transitions : public test::ShowGl<200, 100> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    writeShow(dir_, 3, kWidth, kHeight);
    if (HasFatalFailure()) return;
    showFolder(dir_, "a.png");
    if (HasFatalFailure()) return;
    // Visit every slide with cuts so that all three pictures are in textures, then go back to
    // the first.
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(i)))
          << "slide " << i + 1 << " was not drawn within " << kWaitSeconds << " s";
      press(ParamId::Next);
      frames(1);
    }
    ASSERT_EQ(display(), "1 / 3");  // Loop wrapped
    ASSERT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(0)));
  }

  static Rgb colour(size_t slide) { return test::showColours()[slide]; }
  // Each case of pixelCases(): slide 1 to 2 at a point of the transition, probes checked.
  void checkPixelCases();

  // Presses Next in a frame 1/60 s from now and checks that it started a transition there.
  double pressNext() {
    const double start = now() + kFrameStep;
    press(ParamId::Next);
    runTo(start);
    EXPECT_TRUE(position().transitionActive);
    EXPECT_DOUBLE_EQ(position().transitionStart, start);
    return start;
  }

  test::TempDir dir_;
};

// Outgoing and incoming colours added with weights 1 - w and w.
Pixel mixed(Rgb out, Rgb in, double w) {
  auto ch = [w](int a, int b) { return int(std::lround(a * (1.0 - w) + b * w)); };
  return {ch(out.r, in.r), ch(out.g, in.g), ch(out.b, in.b), 255};
}

enum class Shows { Outgoing, Incoming, Half, SheetBack };

struct Probe {
  int x, y;
  Shows shows;
};

struct PixelCase {
  const char* name;
  float transition;  // element of "Transition"
  float direction;   // element of "Direction"
  double progress;   // of the 1 s "Duration"
  std::vector<Probe> probes;
};

bool matches(Pixel p, Shows shows, Rgb out, Rgb in) {
  switch (shows) {
    case Shows::Outgoing: return test::closeTo(p, test::opaque(out), 3);
    case Shows::Incoming: return test::closeTo(p, test::opaque(in), 3);
    case Shows::Half: return test::closeTo(p, mixed(out, in, 0.5), 3);
    case Shows::SheetBack:
      // Light paper, slightly tinted by the picture, fully opaque.
      return p.a == 255 && p.r >= 180 && p.g >= 180 && p.b >= 180;
  }
  return false;
}

// Slide 1 to slide 2 by Next (forward). Eased progress e = 4p^3 below p = 0.5, else
// 1 - (2 - 2p)^3 / 2: p 0.25 -> 0.0625, 0.4 -> 0.256, 0.5 -> 0.5, 0.75 -> 0.9375.
const std::vector<PixelCase>& pixelCases() {
  static const std::vector<PixelCase> cases = {
      // Fade: both at half weight, added: opaque everywhere.
      {"Fade", 1, 0, 0.5,
       {{100, 50, Shows::Half}, {10, 10, Shows::Half}, {190, 90, Shows::Half}}},
      // Push, "Auto" forward (content moves left): the outgoing page is moved by -e W, the
      // incoming one starts at (1 - e) W: the seam is at x = 187.5, 100 and 12.5.
      {"Push 0.25", 3, 0, 0.25, {{180, 50, Shows::Outgoing}, {195, 50, Shows::Incoming}}},
      {"Push 0.5", 3, 0, 0.5, {{95, 50, Shows::Outgoing}, {105, 50, Shows::Incoming}}},
      {"Push 0.75", 3, 0, 0.75,
       {{5, 50, Shows::Outgoing}, {20, 50, Shows::Incoming}, {190, 50, Shows::Incoming}}},
      // Push "Up": the incoming page comes from below; the seam at y = (1 - e) H = 50.
      {"Push Up", 3, 3, 0.5, {{100, 44, Shows::Outgoing}, {100, 56, Shows::Incoming}}},
      // Wipe "Auto" forward: the edge sweeps from the right, softness 12 px either side of
      // x = W - (-212 + e 224): x = 154.7 at p 0.4, 100 at p 0.5.
      {"Wipe 0.4", 5, 0, 0.4,
       {{130, 50, Shows::Outgoing}, {60, 20, Shows::Outgoing}, {170, 50, Shows::Incoming},
        {195, 95, Shows::Incoming}}},
      {"Wipe 0.5", 5, 0, 0.5, {{85, 50, Shows::Outgoing}, {115, 50, Shows::Incoming}}},
      // Wipe "Up": from the bottom; the edge at y = 50 at p 0.5.
      {"Wipe Up", 5, 3, 0.5,
       {{100, 35, Shows::Outgoing}, {20, 5, Shows::Outgoing}, {100, 65, Shows::Incoming},
        {180, 95, Shows::Incoming}}},
      // Flip: the outgoing page turns away in the first half (the incoming one is not drawn),
      // the incoming one turns in during the second.
      {"Flip 0.25", 6, 0, 0.25, {{100, 50, Shows::Outgoing}}},
      {"Flip 0.75", 6, 0, 0.75, {{100, 50, Shows::Incoming}}},
      // Page Curl "Auto" forward, curling from the right edge: radius r = 0.07 W + 0.05 H = 19,
      // fold F = e (0.990216 W + 0.13954312 H + 1.2 r + pi r) = 75.4 at p 0.4, 147.2 at p 0.5
      // (measured from the right edge along the tilted fold). The incoming page lies where the
      // sheet has left, the flat outgoing page further left, and the sheet's back lies folded
      // over it next to the curl.
      {"Page Curl 0.4", 7, 0, 0.4,
       {{60, 50, Shows::Outgoing}, {116, 50, Shows::SheetBack}, {190, 50, Shows::Incoming}}},
      {"Page Curl 0.5", 7, 0, 0.5, {{25, 50, Shows::SheetBack}, {180, 50, Shows::Incoming}}},
  };
  return cases;
}

void Transitions::checkPixelCases() {
  for (const PixelCase& c : pixelCases()) {
    SCOPED_TRACE(c.name);
    set(ParamId::Transition, c.transition);
    set(ParamId::Direction, c.direction);
    set(ParamId::Duration, 1.0f);
    const double start = pressNext();
    runTo(start + c.progress);
    ASSERT_TRUE(position().transitionActive);
    const Image image = grab();
    bool ok = true;
    for (const Probe& probe : c.probes) {
      const Pixel p = image.at(probe.x, probe.y);
      if (!matches(p, probe.shows, colour(0), colour(1))) {
        ok = false;
        ADD_FAILURE() << "at (" << probe.x << ", " << probe.y << ") expected kind "
                      << int(probe.shows) << ", got " << test::describe(p);
      }
    }
    if (!ok) ADD_FAILURE() << "frame written to " << test::savePicture(c.name, image);
    // Back to slide 1 with a cut, pictures still in their textures.
    set(ParamId::Transition, 0);
    press(ParamId::First);
    frames(1);
    ASSERT_TRUE(waitForColour(kWidth / 2, kHeight / 2, colour(0)));
  }
}

TEST_F(Transitions, PixelsFollowTheTransition) { checkPixelCases(); }

// A host that draws the layer into a sub-rectangle of its framebuffer, with a pixel unpack
// buffer and mipmap-filtering samplers left bound: the pictures still upload and sample, the
// wipe and the curl sit where they do at (0, 0), and nothing outside the viewport is touched.
class TransitionsInAMixerHost : public Transitions {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context_) << "no GL context";
    useHostSetup(test::HostSetup{24, 10, true, true});
    Transitions::SetUp();
  }
};

TEST_F(TransitionsInAMixerHost, PixelsFollowTheTransitionInsideTheViewport) {
  checkPixelCases();
  const Image all = grabFramebuffer();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {0, 0}, {23, 60}, {all.width - 1, all.height - 1}, {120, 5}, {120, all.height - 5}})
    EXPECT_TRUE(test::closeTo(all.at(x, y), test::kHostColour, 1))
        << "host pixel (" << x << ", " << y << ") became " << test::describe(all.at(x, y));
}

TEST_F(Transitions, FlipAtTheMiddleShowsTheIncomingSpreadEdgeOn) {
  set(ParamId::Transition, 6);
  set(ParamId::Duration, 1.0f);
  const double start = pressNext();
  runTo(start + 0.5);  // e = 0.5: the outgoing spread has weight 0, the incoming is edge-on
  const Image image = grab();
  int drawn = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Pixel p = image.at(x, y);
      if (p.a <= 2) continue;
      ++drawn;
      if (std::abs(x - kWidth / 2) > 2 || test::closeTo(p, test::opaque(colour(0)), 40)) ++outside;
    }
  }
  EXPECT_EQ(outside, 0) << "pixels away from the centre line; frame written to "
                        << test::savePicture("flip_middle", image);
  EXPECT_LE(drawn, 5 * kHeight);
}

TEST_F(Transitions, DurationAboveTwoHundredthsAnimates) {
  struct Case {
    float duration;
    bool animates;
  };
  const Case cases[] = {{0.0f, false}, {0.02f, false}, {0.03f, true}};
  size_t shown = 0;  // slide index shown
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    set(ParamId::Transition, 1);  // "Fade"
    set(ParamId::Duration, c.duration);
    const double start = now() + kFrameStep;
    press(ParamId::Next);
    runTo(start);
    const Rgb from = colour(shown), to = colour((shown + 1) % 3);
    shown = (shown + 1) % 3;
    EXPECT_EQ(position().transitionActive, c.animates);
    Image image = grab();
    EXPECT_TRUE(test::closeTo(image.at(100, 50), test::opaque(c.animates ? from : to), 3))
        << test::describe(image.at(100, 50));
    runTo(start + 0.015);
    image = grab();
    const Pixel want = c.animates ? mixed(from, to, 0.5) : test::opaque(to);
    EXPECT_TRUE(test::closeTo(image.at(100, 50), want, 3))
        << test::describe(image.at(100, 50)) << "; frame written to "
        << test::savePicture("duration_" + std::to_string(c.duration), image);
    runTo(start + 0.03);
    EXPECT_FALSE(position().transitionActive);
    EXPECT_TRUE(test::closeTo(grab().at(100, 50), test::opaque(to), 3));
  }
}

TEST_F(Transitions, ASecondNextRestartsFromWhereTheFirstWasHeading) {
  set(ParamId::Transition, 1);  // "Fade"
  set(ParamId::Duration, 1.0f);
  const double first = pressNext();  // slide 1 -> 2
  runTo(first + 0.3);                // e = 0.108: mostly slide 1 still
  const double second = pressNext(); // slide 2 -> 3, at once
  EXPECT_EQ(position().transitionFrom, 1);
  EXPECT_EQ(position().transitionTo, 2);
  EXPECT_EQ(display(), "3 / 3");
  Image image = grab();
  EXPECT_TRUE(test::closeTo(image.at(100, 50), test::opaque(colour(1)), 3))
      << "the restarted transition must begin on slide 2 alone: "
      << test::describe(image.at(100, 50)) << "; frame written to "
      << test::savePicture("second_next_start", image);
  runTo(second + 0.5);
  image = grab();
  EXPECT_TRUE(test::closeTo(image.at(100, 50), mixed(colour(1), colour(2), 0.5), 3))
      << test::describe(image.at(100, 50)) << "; frame written to "
      << test::savePicture("second_next_middle", image);
  runTo(second + 1.0);
  EXPECT_FALSE(position().transitionActive);
  EXPECT_TRUE(test::closeTo(grab().at(100, 50), test::opaque(colour(2)), 3));
}

// ---------------------------------------------------------------------------------------------
// Motion: square pictures with Margin 0.2 give a 60 x 60 page box in the middle of the output
// (margin 20 px), so the box can grow by 22 % and drift without leaving the output.

class MotionShow : public test::ShowGl<200, 100> {
 protected:
  void SetUp() override {
    ShowGl::SetUp();
    if (HasFatalFailure()) return;
    writeShow(dir_, 3, 100, 100);
    set(ParamId::Margin, 0.2f);
    set(ParamId::MotionAmount, 1.0f);
  }

  // The page box measured with sub-pixel accuracy from the coverage: width and centre along
  // the middle row, height and centre along the middle column.
  struct Box {
    double w = 0, h = 0, cx = 0, cy = 0;
  };
  static Box measure(const Image& image) {
    Box b;
    double sx = 0, sy = 0;
    for (int x = 0; x < kWidth; ++x) {
      const double a = image.at(x, kHeight / 2).a / 255.0;
      b.w += a;
      sx += a * (x + 0.5);
    }
    for (int y = 0; y < kHeight; ++y) {
      const double a = image.at(kWidth / 2, y).a / 255.0;
      b.h += a;
      sy += a * (y + 0.5);
    }
    b.cx = b.w > 0 ? sx / b.w : 0;
    b.cy = b.h > 0 ? sy / b.h : 0;
    return b;
  }

  test::TempDir dir_;
};

// Auto Play off: the period is max(10 + Duration, 4) = 10.8 s; f = (2 - q) q with q = t / 10.8.
TEST_F(MotionShow, MotionMovesThePageBox) {
  constexpr double kPeriod = 10.8;
  // Ken Burns on spread 1 (slide 2): hash 1534179274, h & 1023 = 970, bit 10 set: zooming in.
  const double theta = 970.0 / 1023.0 * 2.0 * kPi;
  struct Case {
    const char* name;
    float motion;
    const char* picked;
    std::function<double(double f)> scale;
    std::function<double(double f)> driftX, driftY;
  };
  auto none = [](double) { return 0.0; };
  const Case cases[] = {
      {"Slow Zoom In", 1, "a.png", [](double f) { return 1.0 + 0.18 * f; }, none, none},
      {"Slow Zoom Out", 2, "c.png", [](double f) { return 1.0 + 0.18 * (1.0 - f); }, none, none},
      {"Ken Burns", 3, "b.png", [](double f) { return 1.04 + 0.18 * f; },
       [&](double f) { return std::cos(theta) * 0.05 * kWidth * (f - 0.5); },
       [&](double f) { return std::sin(theta) * 0.05 * kHeight * (f - 0.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(ParamId::Motion, c.motion);
    showFolder(dir_, c.picked);  // each case another picture: the same path sends nothing
    ASSERT_TRUE(waitForColour(100, 50, test::showColours()[c.picked[0] - 'a']));
    const double shownAt = position().lastChangeTime;
    ASSERT_EQ(now(), shownAt);
    for (double t : {0.0, kPeriod / 2, kPeriod, 2 * kPeriod}) {
      SCOPED_TRACE("t = " + std::to_string(t));
      runTo(shownAt + t);
      const double q = t / kPeriod;
      const double f = q < 1 ? (2 - q) * q : 1;
      const double g = c.scale(f);
      const Image image = grab();
      const Box box = measure(image);
      const bool ok = std::fabs(box.w - 60 * g) < 1.0 && std::fabs(box.h - 60 * g) < 1.0 &&
                      std::fabs(box.cx - (100 + c.driftX(f))) < 0.5 &&
                      std::fabs(box.cy - (50 + c.driftY(f))) < 0.5;
      EXPECT_TRUE(ok) << "box " << box.w << " x " << box.h << " at (" << box.cx << ", "
                      << box.cy << "), expected " << 60 * g << " at (" << 100 + c.driftX(f)
                      << ", " << 50 + c.driftY(f) << "); frame written to "
                      << test::savePicture(std::string(c.name) + "_" + std::to_string(int(t)),
                                           image);
    }
  }
}

// Slow Zoom In with a Fade: the outgoing picture, shown for 5 s, keeps the scale it had in the
// last still frame when Next starts the transition (its incoming partner has weight ~0 in the
// first frame, so the box measured is the outgoing one).
TEST_F(MotionShow, TheOutgoingPictureKeepsItsMotionIntoATransition) {
  constexpr double kPeriod = 10.8;
  auto scaleAt = [](double t) {
    const double q = t / kPeriod;
    return 1.0 + 0.18 * (q < 1 ? (2 - q) * q : 1);
  };
  set(ParamId::Motion, 1);
  set(ParamId::Transition, 1);  // "Fade"
  set(ParamId::Duration, 1.0f);
  showFolder(dir_, "a.png");
  ASSERT_TRUE(waitForColour(100, 50, test::showColours()[0]));
  const double shownAt = position().lastChangeTime;
  // Next must start the transition at once: the next picture has arrived (else the change
  // waits for it, however many frames the 5 s below take on this machine).
  ASSERT_TRUE(waitUntil([&] { return player_->renderer().pageDrawable(1, document().docGen); }));
  runTo(shownAt + 5.0);
  const Box still = measure(grab());
  press(ParamId::Next);
  runTo(shownAt + 5.0 + kFrameStep);
  ASSERT_TRUE(position().transitionActive);
  const Box first = measure(grab());
  EXPECT_NEAR(still.w, 60 * scaleAt(5.0), 1.0);
  EXPECT_NEAR(first.w, 60 * scaleAt(5.0 + kFrameStep), 1.0);
  EXPECT_NEAR(first.w, still.w, 0.3) << "the outgoing picture jumped at the transition's start";
  EXPECT_NEAR(first.h, still.h, 0.3);
}

}  // namespace
}  // namespace vexo
