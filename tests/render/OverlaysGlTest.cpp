/*
 * Tests the on-screen cards and labels: first the text and geometry rules that need no GPU, then
 * drawing through GL into a 200 × 150 target that is read back as RGBA. statusCardContent decides
 * which lines a status card shows from the open path, the status code, the loading state and the
 * times. statusCardGeometry and slideNumberPlacement give pixel positions, which the drawing tests
 * find again as panel colours and ink. The drawing tests share the OverlayDraw fixture, whose
 * programs are built in SetUp and released in TearDown for each test.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../gl/GlTestSupport.h"
#include "gl/TextLayout.h"
#include "render/Backdrop.h"
#include "render/Overlays.h"

namespace vexo {
namespace {

using test::expectPixels;
using test::PixelCase;

constexpr const char* kNoPictures =
    "No pictures in this folder (JPG PNG GIF BMP TGA PSD WEBP HEIC AVIF)";

// Positional StatusCardInput for a file opened at 10 s with nothing listed. now is the current
// time, so now − 10 is the time since opening.
StatusCardInput cardInput(std::string path, bool loading, int32_t status, double now) {
  return StatusCardInput{true, "Vexo Slides", std::move(path), loading, 10.0, 0, status, now};
}

// Three pictures listed (opened at 10 s): shown or not yet.
StatusCardInput listed(std::string path, bool loading, bool shown, double now) {
  return StatusCardInput{true,   "Vexo Slides", std::move(path), loading, 10.0, 3, 0, now,
                         shown};
}

// ---- file-name line (no GL) ----

TEST(FileNameLine, PrintableAsciiOf49CharactersAtMost) {
  // File names keep what follows the last '/' or '\'. Each accented letter (two bytes here)
  // becomes one '?', other non-printable ASCII becomes a space, and anything past 49 characters is
  // cut to 49 plus "...". The limit counts characters after that change, so 48 letters plus é make
  // exactly 49 with no dots.
  const std::string a49(49, 'a'), a60(60, 'b');
  const struct {
    std::string path, expected;
  } cases[] = {
      {"/pics/plain.jpg", "plain.jpg"},
      {"C:\\Pics\\b.jpg", "b.jpg"},
      {"C:\\Pics/mixed\\c.png", "c.png"},
      {"/pics/Caf\xC3\xA9 \xC3\xA9t\xC3\xA9.png", "Caf? ?t?.png"},  // accented letters
      {"/pics/a\tb.png", "a b.png"},                                // other ASCII: a space
      {"/pics/" + a60, a60.substr(0, 49) + "..."},
      {"/pics/" + a49, a49},
      {"/pics/" + a49 + "x", a49 + "..."},
      {"/pics/" + std::string(48, 'a') + "\xC3\xA9", std::string(48, 'a') + "?"},
      {"/pics/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fileNameLine(c.path), c.expected) << c.path;
}

// ---- status card content (no GL) ----

TEST(FailureCard, ReasonTexts) {
  struct Case {
    PageFailure failure;
    int32_t width, height;
    const char* text;
  };
  const Case cases[] = {
      {PageFailure::NotPicture, 0, 0, "not a picture"},
      {PageFailure::Damaged, 0, 0, "damaged or cut short"},
      {PageFailure::TooLarge, 30000, 20000, "too large: 30000 x 20000"},
      {PageFailure::Unreadable, 0, 0, "cannot be read"},
      {PageFailure::None, 0, 0, "cannot be shown"},  // out of memory, a PDF page
  };
  for (const Case& c : cases) EXPECT_EQ(failureReason(c.failure, c.width, c.height), c.text);
}

// The loading card waits 0.4 s from opening, so 10.39 is hidden and 10.4 is shown. The same wait
// applies when nothing is loading and the status is 0, and loading with status 2 at 10.2 is hidden
// as well. Once a picture is listed and shown, the card stays hidden, even while rescanning or
// after the path empties; an empty path with nothing shown brings back the hint card. Status 42
// reads like status 2.
TEST(StatusCardContent, ChoosesTheLines) {
  const struct {
    const char* name;
    StatusCardInput in;
    bool visible;
    std::string message, hint;
    bool fileName, dots;
  } cases[] = {
      {"no file", cardInput("", false, 1, 10.0), true,
       "Choose any picture in a folder: File > Open",
       "Every picture in that folder becomes a slide", false, false},
      {"no file, document",
       {false, "Vexo PDF", "", false, 10.0, 0, 0, 10.0},
       true,
       "Choose a PDF: File > Open",
       "Prev / Next Page to flip pages",
       false,
       false},
      {"loading 0.39 s", cardInput("/p/a.jpg", true, 0, 10.39), false, "", "", false, false},
      {"loading 0.4 s", cardInput("/p/a.jpg", true, 0, 10.4), true, "Loading...", "", true, true},
      {"not yet published", cardInput("/p/a.jpg", false, 0, 10.1), false, "", "", false, false},
      {"not yet published 1 s", cardInput("/p/a.jpg", false, 0, 11.0), true, "Loading...", "", true,
       true},
      {"loading over an error", cardInput("/p/a.jpg", true, 2, 10.2), false, "", "", false, false},
      {"listed, none shown 0.39 s", listed("/p/a.jpg", false, false, 10.39), false, "", "", false,
       false},
      {"listed, none shown 0.4 s", listed("/p/a.jpg", false, false, 10.4), true, "Loading...", "",
       true, true},
      {"listed, shown", listed("/p/a.jpg", false, true, 20.0), false, "", "", false, false},
      {"rescanning, shown", listed("/p/a.jpg", true, true, 20.0), false, "", "", false, false},
      {"rescanning, none shown", listed("/p/a.jpg", true, false, 20.0), true, "Loading...", "",
       true, true},
      {"listed, File emptied", listed("", false, false, 20.0), true,
       "Choose any picture in a folder: File > Open",
       "Every picture in that folder becomes a slide", false, false},
      {"listed and shown, File emptied", listed("", false, true, 20.0), false, "", "", false,
       false},
      {"not found", cardInput("/p/a.jpg", false, 1, 10.0), true, "File not found", "", true, false},
      {"no pictures", cardInput("/p/a.jpg", false, 2, 10.0), true, kNoPictures, "", true, false},
      {"unknown status", cardInput("/p/a.jpg", false, 42, 10.0), true, kNoPictures, "", true,
       false},
      {"password", cardInput("/p/a.pdf", false, 3, 10.0), true,
       "This PDF needs a password: type it in Password", "", true, false},
      {"wrong password", cardInput("/p/a.pdf", false, 7, 10.0), true,
       "Wrong password: type it again in Password", "", true, false},
      {"engine", cardInput("/p/a.pdf", false, 4, 10.0), true,
       "PDF engine missing: reinstall Vexo PDF", "", true, false},
      {"no pages", cardInput("/p/a.pdf", false, 5, 10.0), true, "This PDF has no pages", "", true,
       false},
      {"too large", cardInput("/p/a.pdf", false, 6, 10.0), true, "File is too large", "", true,
       false},
      {"document, no content",
       {false, "Vexo PDF", "/p/a.pdf", false, 10.0, 0, 2, 10.0},
       true,
       "Cannot open this PDF",
       "",
       true,
       false},
  };
  for (const auto& c : cases) {
    const StatusCardContent got = statusCardContent(c.in);
    EXPECT_EQ(got.visible, c.visible) << c.name;
    // A hidden card's other fields are not compared.
    if (!c.visible) continue;
    EXPECT_EQ(std::string(got.message), c.message) << c.name;
    // A null hint compares as an empty string.
    EXPECT_EQ(std::string(got.hint ? got.hint : ""), c.hint) << c.name;
    EXPECT_EQ(got.fileName, c.fileName) << c.name;
    EXPECT_EQ(got.dots, c.dots) << c.name;
  }
}

// ---- geometry and fitting (no GL) ----

// On outputs narrower than the message, the size drops in 8 % steps until the line fits
// within 92 % of the panel or the size is 6 px or less; a wide output keeps the start size.
TEST(StatusCardFit, MessageShrinksOnNarrowOutputs) {
  const struct {
    const char* text;
    float W, H;
    int steps;  // expected number of 8 % steps; -1: any
    bool fits;
  } cases[] = {{"Loading...", 1920, 1080, 0, true},
               {"Loading...", 150, 1000, 0, true},
               {kNoPictures, 1920, 1080, 5, true},
               {kNoPictures, 400, 1000, -1, true},
               {kNoPictures, 150, 1000, 1, false}};
  for (const auto& c : cases) {
    const StatusCardGeometry k = statusCardGeometry(c.W, c.H);
    const float maxWidth = 0.92f * k.panelW;
    const float size = fitTextSize(c.text, k.messageSize, maxWidth);
    // Counts the 8 % steps taken by inverting size = start × 0.92^steps; the next check confirms
    // the size is exactly such a power.
    const int steps =
        static_cast<int>(std::lround(std::log(size / k.messageSize) / std::log(0.92)));
    const std::string name = std::string(c.text) + " on " + std::to_string(int(c.W));
    EXPECT_NEAR(size, k.messageSize * std::pow(0.92f, steps), 1e-3) << name;
    if (c.steps >= 0) {
      EXPECT_EQ(steps, c.steps) << name;
    }
    // At 150 px the message is still too wide when the size reaches 6 px, where shrinking stops.
    EXPECT_EQ(measureText(c.text, size) <= maxWidth, c.fits) << name;
    if (steps > 0) {
      // One step fewer was too wide and still above 6 px.
      const float before = size / 0.92f;
      EXPECT_GT(before, 6.0f) << name;
      EXPECT_GT(measureText(c.text, before), maxWidth) << name;
    }
    if (!c.fits) {
      EXPECT_LE(size, 6.0f) << name;
    }
  }
}

TEST(StatusCardGeometry, PanelCentredAndSizedByTheSmallerSide) {
  // At 200 × 150 the panel is 180 × 63, centred at x = (200 − 180) / 2 = 10 and y = (150 − 63) / 2
  // = 43.5. Here 180 is 0.9 × 200, while 1920 × 1080 gives 1.25 × 1080 = 1350, so the width
  // matches the smaller of 0.9 × width and 1.25 × height. The radius 5.25 and bar 1.8 are 0.035
  // and 0.012 of 150.
  const StatusCardGeometry k = statusCardGeometry(200, 150);
  const float got[] = {k.panelX, k.panelY,   k.panelW,  k.panelH, k.panelRadius, k.barHeight,
                       k.titleY, k.messageY, k.secondY, k.dotsY,  k.dotRadius,   k.dotStep};
  const float want[] = {10, 43.5f, 180, 63, 5.25f, 1.8f, 64.92f, 80.04f, 92.64f, 98.94f, 1.8f, 9};
  for (size_t i = 0; i < std::size(got); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
  const StatusCardGeometry wide = statusCardGeometry(1920, 1080);
  EXPECT_NEAR(wide.panelW, 1350, 1e-3);  // 1.25 x the height on a wide output
}

TEST(LoadingDots, PulseTwicePerSecondEachBehindTheLast) {
  // The cases fit opacity = 0.35 + 0.65 × sin(π × phase), with phase = fmod(2 × now − 0.22 × i,
  // 1). Dot 0 at 0.61 has phase 0.22 and opacity 0.764, and dot 1 at 0.55 has phase 0.88 and
  // opacity 0.589. Dot 1 at 0.61 reaches exactly 1.0, which wraps to 0 and gives the floor of
  // 0.35.
  const struct {
    int i;
    double now;
    float opacity;
  } cases[] = {
      {0, 0.0, 0.35f},     {0, 0.25, 1.0f}, {0, 0.75, 1.0f},  {0, 0.61, 0.76431f},
      {1, 0.36, 1.0f},     {2, 0.47, 1.0f}, {1, 0.61, 0.35f},  // phase exactly 1: wraps to 0
      {1, 0.05, 0.35f},  // negative phase keeps the dividend's sign: dim
      {1, 0.55, 0.58905f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(dotOpacity(c.i, c.now), c.opacity, 1e-3) << c.i << " at " << c.now;
  }
}

TEST(SlideNumber, SizeOutlineAndPlacement) {
  // At 1920 × 1080 the size is 0.035 × 1080 = 37.8 with an outline of 0.08 × size, and the right
  // end and baseline sit 0.03 × 1080 = 32.4 in from the right and bottom. On smaller outputs the
  // size stops at 10 px (outline 0.8) while the inset keeps shrinking, to 6 px at 300 × 200.
  const struct {
    float W, H;
    SlideNumberPlacement expected;
  } cases[] = {{1920, 1080, {37.8f, 3.024f, 1887.6f, 1047.6f}},
               {300, 200, {10, 0.8f, 294, 194}},
               {200, 150, {10, 0.8f, 195.5f, 145.5f}}};
  for (const auto& c : cases) {
    const SlideNumberPlacement p = slideNumberPlacement(c.W, c.H);
    EXPECT_NEAR(p.size, c.expected.size, 1e-3) << c.W << "x" << c.H;
    EXPECT_NEAR(p.outline, c.expected.outline, 1e-3) << c.W << "x" << c.H;
    EXPECT_NEAR(p.rightX, c.expected.rightX, 1e-3) << c.W << "x" << c.H;
    EXPECT_NEAR(p.baselineY, c.expected.baselineY, 1e-3) << c.W << "x" << c.H;
  }
}

// ---- drawing ----

constexpr int kW = 200, kH = 150;

// Saves the picture and returns its path for the failure message. gtest builds a streamed message
// only when the check fails, so nothing is saved on success.
std::string fail(const std::string& name, const test::Image& image) {
  return "see " + test::savePicture(name, image);
}

// True only when every channel of every pixel is zero, alpha included.
bool empty(const test::Image& image) {
  return std::all_of(image.rgba.begin(), image.rgba.end(), [](uint8_t v) { return v == 0; });
}

// Bounding box of pixels with alpha above 20.
struct Ink {
  // These starting values mean an empty search leaves min above max, which then fails the later
  // nearness checks.
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  // Highest red channel among the counted pixels.
  int brightest = 0;
};
// Scans the half-open box [x0, x1) × [y0, y1). minRed also drops dark pixels such as the panel,
// whose red is 13, so only light text is counted.
Ink inkIn(const test::Image& image, int x0, int y0, int x1, int y1, int minRed = 0) {
  Ink ink;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const test::Rgba p = image.at(x, y);
      if (p.a <= 20 || p.r < minRed) continue;
      ink.minX = std::min(ink.minX, x);
      ink.maxX = std::max(ink.maxX, x);
      ink.minY = std::min(ink.minY, y);
      ink.maxY = std::max(ink.maxY, y);
      ink.brightest = std::max(ink.brightest, p.r);
    }
  }
  return ink;
}

class OverlayDraw : public test::GlSuite<kW, kH> {
 protected:
  // An ASSERT inside SetUp stops the test before its body runs if the programs fail to build.
  void SetUp() override {
    GlSuite::SetUp();
    ASSERT_TRUE(gpu_.init());
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    setBlend(BlendSetup::Add);  // the overlays must set "over" themselves
  }
  void TearDown() override { gpu_.release(); }

  GpuPrograms gpu_;
};

// 200 x 150: panel (10, 43.5, 180, 63) with radius 5.25, accent bar 1.8 px high on its top.
const test::Rgba kPanel{13, 11, 20, 230}, kAccent{230, 41, 64, 255}, kNone{0, 0, 0, 0};
// The points sit around the panel's edges. x = 9 and 190 lie just outside 10 to 190, y = 42 lies
// above 43.5, y = 107 lies below the bottom at 106.5, and (10, 106) falls in the rounded corner.
// Row 44 lies inside the 1.8 px accent bar.
const std::vector<PixelCase> kPanelPixels = {{"panel, left", 15, 100, kPanel},
                                             {"panel, left edge", 10, 75, kPanel},
                                             {"panel, under the bar", 15, 46, kPanel},
                                             {"panel, right", 185, 75, kPanel},
                                             {"accent bar", 100, 44, kAccent},
                                             {"accent bar, left", 16, 44, kAccent},
                                             {"above", 100, 42, kNone},
                                             {"below", 100, 107, kNone},
                                             {"left", 9, 75, kNone},
                                             {"right", 190, 75, kNone},
                                             {"rounded corner", 10, 106, kNone},
                                             {"output corner", 0, 0, kNone}};

TEST_F(OverlayDraw, HintCardAppearsAtOnceWithNoFile) {
  drawStatusCard(gpu_, kW, kH, cardInput("", false, 1, 10.0));
  const test::Image image = read();
  expectPixels(image, kPanelPixels, "card_hint", 3);
  // Title, message and hint lines each leave light ink, centred on the output.
  const int rows[3][2] = {{52, 67}, {73, 83}, {87, 95}};
  for (const auto& r : rows) {
    const Ink ink = inkIn(image, 10, r[0], 190, r[1], 90);
    EXPECT_GT(ink.brightest, 150) << "rows " << r[0] << " " << fail("card_hint", image);
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 100, 3)
        << "rows " << r[0] << " " << fail("card_hint", image);
  }
}

TEST_F(OverlayDraw, LoadingCardStaysHiddenForFourTenthsOfASecondThenAppears) {
  // Each draw starts from a cleared target, so an earlier time cannot leave ink in a later check.
  for (const double now : {10.0, 10.2, 10.39}) {
    clear();
    drawStatusCard(gpu_, kW, kH, cardInput("/pics/a.jpg", true, 0, now));
    const test::Image image = read();
    EXPECT_TRUE(empty(image)) << now << " " << fail("card_loading_hidden", image);
  }
  clear();
  // 0.625 s in: the dots' phases are 0.25, 0.03 and 0.81 -> opacity 0.81, 0.41, 0.72 over
  // the panel.
  drawStatusCard(gpu_, kW, kH, cardInput("/pics/a.jpg", true, 0, 10.625));
  const test::Image image = read();
  expectPixels(image, kPanelPixels, "card_loading", 3);
  // The dots sit near row 98, one dotStep of 9 px apart around x = 100. Opacity 0.81 makes dot 0
  // bright and 0.41 makes dot 1 dim over the panel colour.
  expectPixels(image,
               {{"dot 0", 91, 98, {209, 209, 210, 250}},
                {"dot 1", 100, 98, {112, 112, 116, 240}},
                {"dot 2", 109, 98, {186, 186, 188, 248}},
                {"between dots", 95, 98, kPanel}},
               "card_loading_dots", 4);
}

// The accent bar follows the card's rounded top corners: the pixel of the bar's row just
// outside a corner stays empty.
TEST_F(OverlayDraw, AccentBarStaysInsideTheRoundedCorners) {
  drawStatusCard(gpu_, kW, kH, cardInput("", false, 1, 10.0));
  // A radius of 5.25 from x = 10 leaves (10, 44) outside the curve, while x = 16 is already past
  // it. The right side mirrors this at 189 and 183.
  expectPixels(read(),
               {{"outside the top-left corner", 10, 44, kNone},
                {"outside the top-right corner", 189, 44, kNone},
                {"past the left corner", 16, 44, kAccent},
                {"past the right corner", 183, 44, kAccent}},
               "card_bar_corners", 3);
  // A failure card in the box (20, 20, 160, 100): radius 3.5, bar 1.2 px high.
  clear();
  drawFailureCard(gpu_, kW, kH, FailureCardInput{20, 20, 160, 100, "a.jpg", "damaged", 1.0f});
  // Here the radius of 3.5 keeps row 20 empty at x = 20 and 179, while x = 25 and 174 already lie
  // on the bar.
  expectPixels(read(),
               {{"outside the top-left corner", 20, 20, kNone},
                {"outside the top-right corner", 179, 20, kNone},
                {"past the left corner", 25, 20, kAccent},
                {"past the right corner", 174, 20, kAccent}},
               "failure_bar_corners", 3);
}

TEST_F(OverlayDraw, SlideLabelSitsRightAlignedAtTheBottomRight) {
  drawSlideNumber(gpu_, kW, kH, "3 / 12");
  const test::Image image = read();
  // all counts every visible pixel, outline included, while bright counts only fill pixels with
  // red of 200 or more.
  const Ink all = inkIn(image, 0, 0, kW, kH);
  const Ink bright = inkIn(image, 0, 0, kW, kH, 200);
  // Right end 195.5, baseline 145.5, size 10 (digits about 7 px high), outline 0.8 px.
  const float width = measureText("3 / 12", 10.0f);
  // maxX and maxY are pixel indices, so the right end at 195.5 and the baseline at 145.5 fall at
  // about 195 and 145. The expected left end follows from the measured text width.
  EXPECT_NEAR(all.maxX, 195, 2) << fail("slide_label", image);
  EXPECT_NEAR(all.maxY, 145, 2) << fail("slide_label", image);
  EXPECT_NEAR(all.minX, 195.5 - width, 3) << fail("slide_label", image);
  EXPECT_GE(all.minY, 134) << fail("slide_label", image);
  EXPECT_GT(bright.brightest, 240) << fail("slide_label", image);
}

}  // namespace
}  // namespace vexo
