// The "Vexo PDF" library in the project's host: its own identity and Document-mode parameter
// table, clean first frames under every host profile and, with the real engine beside it,
// PDF files the test wrote: page turns, two pages side by side, the password and a file cut
// short, read through the "Page" parameter and the drawn pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PdfWriter.h"
#include "ShowHostTest.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

const std::string kPdfPlugin = VEXO_PDF_PLUGIN_PATH;

TEST(PdfPluginHost, Identity) {
  test::expectIdentity(kPdfPlugin, "KPLD", "Vexo PDF",
                       "Pick a PDF: its pages become slides. Single or two pages, scrolling, "
                       "transitions, auto play, BPM.");
}

// Document mode: page names, the "PDF" group, Password instead of the folder rows, Auto
// Trim and Paper, and its own defaults (Cut, no auto play, transparent background).
const std::vector<test::ParamRow> kRows = {
    {1, "Prev Page", ffgl::kTypeEvent, "PDF", 0, 0, 1, 0},
    {3, "Page", ffgl::kTypeStandard, "PDF", 0, 0, 1, 0},
    {5, "Last Page", ffgl::kTypeEvent, "PDF", 0, 0, 1, 0},
    {6, "Password", ffgl::kTypeText, "PDF", 0, 0, 1, 0},
    {7, "Transition", ffgl::kTypeOption, "Transition", 0, 0, 8, 9},
    {8, "Duration", ffgl::kTypeStandard, "Transition", 0.5f, 0, 3, 0},
    {10, "Auto Play", ffgl::kTypeBoolean, "Auto Play", 0, 0, 1, 0},
    {15, "Layout", ffgl::kTypeOption, "Layout", 0, 0, 4, 5},
    {23, "Auto Trim", ffgl::kTypeBoolean, "Layout", 0, 0, 1, 0},
    {27, "Paper", ffgl::kTypeOption, "Look", 0, 0, 3, 4},
    {28, "Background", ffgl::kTypeOption, "Look", 0, 0, 2, 3},
    {35, "Page Number", ffgl::kTypeBoolean, "Look", 0, 0, 1, 0},
    {36, "Quality", ffgl::kTypeOption, "Look", 0, 0, 1, 2},
};

TEST(PdfPluginHost, ParameterTable) {
  SessionResult scanned;
  ASSERT_TRUE(test::scanLibrary(kPdfPlugin, scanned));
  const auto& params = scanned.params;
  test::expectParamRows(params, kRows);
  ASSERT_EQ(params.size(), 37u);
  EXPECT_EQ(params[0].name, "File");
  EXPECT_EQ(params[0].type, ffgl::kTypeFile);
  EXPECT_EQ(params[0].group, "PDF");
  EXPECT_EQ(params[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(params[15].elements[1].name, "Two Pages");
  EXPECT_EQ(params[27].elements[3].name, "Dark Mode");
  for (const ParamInfo& p : params) {
    EXPECT_NE(p.name, "Order");
    EXPECT_NE(p.name, "Watch Folder");
  }
}

class PdfPluginProfiles : public ::testing::TestWithParam<std::string> {};

TEST_P(PdfPluginProfiles, FirstFramesAreClearedAndTheStateCheckIsClean) {
  test::expectFirstFramesCleared(kPdfPlugin, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Profiles, PdfPluginProfiles, ::testing::Values("conformant", "mixer"));

#ifdef VEXO_PDF_ENGINE_BESIDE
struct Colour {
  int r, g, b;
};
const Colour kPageColours[] = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}};

// Pages of 4:3 (the output's shape), each filled with its own colour.
std::string colouredPdf(const pdfgen::Options& options = {}) {
  std::vector<pdfgen::Page> pages;
  for (const Colour& c : kPageColours) {
    pdfgen::Page page;
    page.width = 400;
    page.height = 300;
    page.boxes = {{0, 0, 400, 300, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)}};
    pages.push_back(page);
  }
  return pdfgen::makePdf(pages, options);
}

class PdfShowHost : public test::ShowHostTest {
 protected:
  // A running session of 64 x 48 at 60 fps with "Page" shown, every frame's pixels kept.
  void start(const std::vector<std::string>& sets) {
    SessionOptions o = showSession(kPdfPlugin, "conformant", "Page", sets);
    o.width = 64;
    o.height = 48;
    o.pngEvery = 1;
    ShowHostTest::start(o);
  }

  const uint8_t* pixel(int x, int y) const {
    const FrameCapture& c = session_->result().captures.back();
    return c.rgba.data() + (static_cast<size_t>(y) * c.width + x) * 4;
  }
  bool pixelIs(int x, int y, const Colour& c) const {
    const uint8_t* p = pixel(x, y);
    return std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8 &&
           p[3] == 255;
  }

  // Draws frames until "Page" reads `display` and `drawn` holds, or kWaitSeconds passed.
  bool drawUntil(const std::string& display, const std::function<bool()>& drawn) {
    return ShowHostTest::drawUntil(
        [&](const ParamShow& s) { return s.display == display && drawn(); });
  }
};

TEST_F(PdfShowHost, PagesTurnAndTwoPagesShowSideBySide) {
  start({"File=" + dir_.write("talk.pdf", colouredPdf())});
  ASSERT_TRUE(drawUntil("1 / 3", [&] { return pixelIs(32, 24, kPageColours[0]); }))
      << "\"Page\" reads \"" << shown_.display << "\"";
  EXPECT_EQ(shown_.displayName, "Page 1 / 3");
  press("Next Page");
  EXPECT_TRUE(drawUntil("2 / 3", [&] { return pixelIs(32, 24, kPageColours[1]); }));
  press("Last Page");
  EXPECT_TRUE(drawUntil("3 / 3", [&] { return pixelIs(32, 24, kPageColours[2]); }));
  // "Two Pages": pages 1 and 2 share the output, each in its half.
  set("Layout", 1.f);
  press("First Page");
  EXPECT_TRUE(drawUntil("1-2 / 3", [&] {
    return pixelIs(16, 24, kPageColours[0]) && pixelIs(48, 24, kPageColours[1]);
  })) << "\"Page\" reads \"" << shown_.display << "\"";
  finish();
}

TEST_F(PdfShowHost, APasswordOpensTheProtectedFile) {
  start({"File=" + dir_.write("locked.pdf", colouredPdf({"s3cret"}))});
  // Without the password: no pages, and never the page's colour.
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    session_->renderFrame(frame_++);
    ASSERT_FALSE(pixelIs(32, 24, kPageColours[0]));
  }
  ASSERT_TRUE(session_->readShown("Page", shown_));
  EXPECT_EQ(shown_.displayName, "Page (no PDF)");
  setText("Password", "s3cret");
  EXPECT_TRUE(drawUntil("1 / 3", [&] { return pixelIs(32, 24, kPageColours[0]); }))
      << "\"Page\" reads \"" << shown_.display << "\"";
  finish();
}

TEST_F(PdfShowHost, AFileCutShortShowsNoPagesAndTheNextFileOpens) {
  const std::string whole = colouredPdf();
  start({"File=" + dir_.write("cut.pdf", whole.substr(0, whole.size() / 2))});
  for (int i = 0; i < 30; ++i) session_->renderFrame(frame_++);
  ASSERT_TRUE(session_->readShown("Page", shown_));
  EXPECT_EQ(shown_.displayName, "Page (no PDF)");
  setText("File", dir_.write("whole.pdf", whole));
  EXPECT_TRUE(drawUntil("1 / 3", [&] { return pixelIs(32, 24, kPageColours[0]); }));
  finish();
}
#endif

}  // namespace
}  // namespace vexo::tools
