#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "TempDir.h"
#include "doc/PdfDoc.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Paths.h"
#include "util/System.h"
#include "fake_pdfium/FakePdfiumStats.h"

namespace vexo {
namespace {

// The test engine library, and what it tells about the calls it received.
struct FakeEngine {
  PdfEngine engine{FAKE_PDFIUM_PATH};

  FakePdfiumStats stats() const {
    using StatsFn = void (*)(FakePdfiumStats*);
    auto fn = reinterpret_cast<StatsFn>(
        findLibrarySymbol(loadLibraryBeside(FAKE_PDFIUM_PATH), "FakePdfium_Stats"));
    FakePdfiumStats s{};
    fn(&s);
    return s;
  }
  std::string takeEvents() const {
    using EventsFn = const char* (*)();
    auto fn = reinterpret_cast<EventsFn>(
        findLibrarySymbol(loadLibraryBeside(FAKE_PDFIUM_PATH), "FakePdfium_TakeEvents"));
    return fn();
  }
};

FakeEngine& fake() {
  static FakeEngine* engine = new FakeEngine;
  return *engine;
}

TEST(PdfEngine, MissingFileNamesTheExpectedPath) {
  PdfEngine engine("/no/such/folder/engine.bin");
  EXPECT_FALSE(engine.available());
  EXPECT_EQ(engine.message(), "PDF engine missing: /no/such/folder/engine.bin");
  DocStatus status = DocStatus::Ok;
  EXPECT_EQ(openPdfDoc(engine, "/any.pdf", "", status), nullptr);
  EXPECT_EQ(status, DocStatus::EngineMissing);
}

TEST(PdfEngine, ProcessEngineLooksBesideTheModule) {
  std::string detail = "unchanged";
  EXPECT_FALSE(pdfEngineAvailable(detail));
  EXPECT_EQ(detail, "PDF engine missing: " + joinPath(moduleFolder(), "Vexo-pdfium.bin"));
  std::string again;
  EXPECT_FALSE(pdfEngineAvailable(again));  // not retried, same answer
  EXPECT_EQ(again, detail);
}

TEST(PdfEngine, IncompleteLibraryNamesTheMissingFunction) {
  PdfEngine engine(FAKE_PDFIUM_INCOMPLETE_PATH);
  EXPECT_FALSE(engine.available());
  EXPECT_EQ(engine.message(), "PDF engine incomplete (FPDFBitmap_FillRect)");
}

TEST(PdfEngine, CompleteLibraryIsInitialisedWithVersion2) {
  EXPECT_TRUE(fake().engine.available());
  EXPECT_EQ(fake().engine.message(), "");
  EXPECT_GE(fake().stats().initCount, 1);
  EXPECT_EQ(fake().stats().configVersion, 2);
}

class PdfDocTest : public ::testing::Test {
 protected:
  std::unique_ptr<PdfDoc> open(const std::string& text, const std::string& password = "") {
    DocStatus status = DocStatus::NotFound;
    DocPtr doc = openPdfDoc(fake().engine, dir.write("doc.pdf", text), password, status);
    EXPECT_EQ(status, DocStatus::Ok);
    return std::unique_ptr<PdfDoc>(static_cast<PdfDoc*>(doc.release()));
  }
  void TearDown() override {
    setClockSourceForTesting(nullptr);
    EXPECT_EQ(fake().stats().openDocuments, 0);
    EXPECT_EQ(fake().stats().openPages, 0);
    EXPECT_EQ(fake().stats().liveBitmaps, 0);
    EXPECT_EQ(fake().stats().openForms, 0);
    fake().takeEvents();
  }
  test::TempDir dir;
};

TEST_F(PdfDocTest, OpenStatuses) {
  struct Case { const char* what; std::string text; std::string password; DocStatus status; };
  const Case cases[] = {
      {"document", "FAKEPDF\npage 100 200\n", "", DocStatus::Ok},
      {"empty file", "", "", DocStatus::NoContent},
      {"not a PDF", "hello\n", "", DocStatus::NoContent},
      {"no password", "FAKEPDF\npassword s3cret\npages 1\n", "", DocStatus::PasswordNeeded},
      {"wrong password", "FAKEPDF\npassword s3cret\npages 1\n", "guess", DocStatus::WrongPassword},
      {"password to an open file", "FAKEPDF\npages 1\n", "guess", DocStatus::Ok},
      {"right password", "FAKEPDF\npassword s3cret\npages 1\n", "s3cret", DocStatus::Ok},
      // An empty user password: "" is passed, never null; a password typed for another file
      // does not lock it.
      {"empty user password, none typed", "FAKEPDF\nowner 0wn\npages 1\n", "", DocStatus::Ok},
      {"empty user password, owner typed", "FAKEPDF\nowner 0wn\npages 1\n", "0wn", DocStatus::Ok},
      {"empty user password, another typed", "FAKEPDF\nowner 0wn\npages 1\n", "s3cret",
       DocStatus::Ok},
      {"no pages", "FAKEPDF\n", "", DocStatus::NoPages},
  };
  for (const Case& c : cases) {
    DocStatus status = DocStatus::Ok;
    DocPtr doc = openPdfDoc(fake().engine, dir.write("c.pdf", c.text), c.password, status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(doc != nullptr, c.status == DocStatus::Ok) << c.what;
  }
  DocStatus status = DocStatus::Ok;
  EXPECT_EQ(openPdfDoc(fake().engine, dir.file("missing.pdf"), "", status), nullptr);
  EXPECT_EQ(status, DocStatus::NotFound);
}

TEST_F(PdfDocTest, FilesOf4GiBAreTooLarge) {
  std::string path = dir.write("big.pdf", "FAKEPDF\n");
  std::error_code ec;
  std::filesystem::resize_file(path, 4294967296ULL, ec);  // sparse
  if (ec) GTEST_SKIP() << "cannot make a 4 GiB sparse file here";
  DocStatus status = DocStatus::Ok;
  EXPECT_EQ(openPdfDoc(fake().engine, path, "", status), nullptr);
  EXPECT_EQ(status, DocStatus::TooLarge);
}

TEST_F(PdfDocTest, PageSizesFallBackToLetter) {
  auto doc = open("FAKEPDF\n"
                  "page 100 200\npage x 0\npage 0 0\npage nan 100\npage inf 100\n"
                  "page 0.4 500\npage 100 0.6\npage 1e9 300\npage 612 -5\n");
  ASSERT_TRUE(doc);
  struct Case { int index; float width; float height; };
  const Case cases[] = {{0, 100, 200},   {1, 612, 792}, {2, 612, 792}, {3, 612, 792},
                        {4, 612, 792},   {5, 612, 792}, {6, 100, 0.6f}, {7, 200000, 300},
                        {8, 612, 792},   {-1, 1, 1},    {9, 1, 1}};
  for (const Case& c : cases) {
    float w = 0, h = 0;
    doc->pageSize(c.index, w, h);
    EXPECT_FLOAT_EQ(w, c.width) << c.index;
    EXPECT_FLOAT_EQ(h, c.height) << c.index;
  }
  EXPECT_EQ(doc->pageCount(), 9);
  EXPECT_EQ(doc->pageName(0), "");
  EXPECT_EQ(doc->pageName(-1), "");
  EXPECT_EQ(doc->findPage(""), -1);
  EXPECT_EQ(doc->findPage("doc.pdf"), -1);
  EXPECT_FALSE(doc->refresh());
}

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

void keepLogLine(const char* line) { logLines().push_back(line); }

// The pages past the first 100,000 are not shown, and the host's log says so.
TEST_F(PdfDocTest, PageCountIsCapped) {
  struct Case { int pages; std::vector<std::string> log; };
  const Case cases[] = {
      {150000, {"Vexo PDF: doc.pdf has 150000 pages; only the first 100000 are shown"}},
      {100000, {}},
  };
  for (const Case& c : cases) {
    logLines().clear();
    setHostLogCallback(&keepLogLine);
    auto doc = open("FAKEPDF\npages " + std::to_string(c.pages) + "\n");
    setHostLogCallback(nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 100000);
    EXPECT_EQ(doc->filePageCount(), c.pages);
    EXPECT_EQ(logLines(), c.log);
  }
}

DocRequest request(int page, int width, int height, float left = 0, float top = 0,
                   float right = 1, float bottom = 1, bool transparent = false) {
  DocRequest r;
  r.page = page;
  r.width = width;
  r.height = height;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  r.transparent = transparent;
  return r;
}

std::vector<int> place(const FakePdfiumStats& s) {
  return {s.lastPlace[0], s.lastPlace[1], s.lastPlace[2], s.lastPlace[3]};
}

TEST_F(PdfDocTest, PlacementCoversTheBitmapWithTheRectangle) {
  auto doc = open("FAKEPDF\npage 612 792\n");
  ASSERT_TRUE(doc);
  struct Case { DocRequest r; std::vector<int> placement; };
  const Case cases[] = {
      {request(0, 500, 1000, 0, 0, 0.5f, 1), {0, 0, 1000, 1000}},       // left half
      {request(0, 500, 1000, 0.5f, 0, 1, 1), {-500, 0, 1000, 1000}},    // right half
      // Thumbnail-sized renders are drawn at twice their size.
      {request(0, 4, 4, 0.15625f, 0.15625f, 0.65625f, 0.65625f), {-3, -3, 16, 16}},  // -2.5
      {request(0, 3, 2, 0, 0, 1, 1), {0, 0, 6, 4}},
      {request(0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f), {-1000000, -1000000, 2000000, 2000000}},
      {request(0, 320, 320, 0, 0, 1, 1), {0, 0, 640, 640}},
      {request(0, 321, 100, 0, 0, 1, 1), {0, 0, 321, 100}},
  };
  for (const Case& c : cases) {
    PageImage image;
    ASSERT_TRUE(doc->render(c.r, image, {}));
    EXPECT_EQ(place(fake().stats()), c.placement);
    EXPECT_EQ(fake().stats().lastRotate, 0);
    // Annotations always; thumbnail-sized renders (at most 320 on both sides) also draw
    // images without smoothing.
    const bool quick = c.r.width <= 320 && c.r.height <= 320;
    EXPECT_EQ(fake().stats().lastFlags, quick ? 0x2001 : 0x0001);
    EXPECT_EQ(fake().stats().pauseVersion, 1);
    EXPECT_TRUE(image.bgra);
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(c.r.width) * c.r.height * 4);
  }
}

std::vector<uint8_t> pixelAt(const PageImage& image, int x, int y) {
  auto at = image.pixels.begin() + (y * image.width + x) * 4;
  return std::vector<uint8_t>(at, at + 4);
}

TEST_F(PdfDocTest, PaperIsWhiteOrTransparentAndTransparentPagesArePremultiplied) {
  auto doc = open("FAKEPDF\npage 100 100 colour 80FF0000\n");
  ASSERT_TRUE(doc);
  // The page starts 100 pixels into a 300-pixel bitmap: the first columns are paper.
  PageImage opaque, clear;
  ASSERT_TRUE(doc->render(request(0, 300, 10, -0.5f, 0, 1, 1, false), opaque, {}));
  ASSERT_TRUE(doc->render(request(0, 300, 10, -0.5f, 0, 1, 1, true), clear, {}));
  EXPECT_EQ(pixelAt(opaque, 50, 5), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(pixelAt(clear, 50, 5), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(opaque, 200, 5), (std::vector<uint8_t>{0, 0, 255, 128}));  // as drawn
  EXPECT_EQ(pixelAt(clear, 200, 5), (std::vector<uint8_t>{0, 0, 128, 128}));
}

double linearOfCode(uint8_t code) {
  const double c = code / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A white page ruled with a grid of black lines 0.5 units wide every 2 units: a quarter of
// each axis is line, so the page averages (3/4)^2 = 0.5625 of white in linear light. The
// engine draws each line at least a pixel wide, so a thumbnail drawn at 1 pixel per unit
// turns half of each axis black (0.25), a dark plaid; drawn at twice the size and filtered
// down, the lines are one pixel wide and the average holds.
TEST_F(PdfDocTest, ThumbnailOfFineLinesKeepsThePagesAverage) {
  auto doc = open("FAKEPDF\npage 320 320 colour FFFFFFFF lines 2 0.5\n");
  ASSERT_TRUE(doc);
  // The whole page, and its top-left quarter, at 1 pixel per unit.
  for (const DocRequest& r : {request(0, 320, 320), request(0, 160, 160, 0, 0, 0.5f, 0.5f)}) {
    PageImage image;
    ASSERT_TRUE(doc->render(r, image, {}));
    double sum = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) sum += linearOfCode(image.pixels[i + c]);
      EXPECT_EQ(image.pixels[i + 3], 255);
    }
    EXPECT_NEAR(sum / (3.0 * r.width * r.height), 0.5625, 0.03) << r.width;
  }
}

double steppingClock() {
  static double now = 1000.0;
  now += 0.005;  // every question to the clock takes 5 ms
  return now;
}

TEST_F(PdfDocTest, ProgressiveRenderPausesAndCompletes) {
  auto doc = open("FAKEPDF\npage 100 100 colour FF00FF00\n");
  ASSERT_TRUE(doc);
  setClockSourceForTesting(&steppingClock);
  int before = fake().stats().continueCalls;
  int cancelChecks = 0;
  PageImage image;
  ASSERT_TRUE(doc->render(request(0, 20, 60), image, [&] { ++cancelChecks; return false; }));
  int continues = fake().stats().continueCalls - before;
  EXPECT_GE(continues, 10);  // a pause every few rows of 60
  // One check before each step, one after the page load and one before the form fields.
  EXPECT_EQ(cancelChecks, continues + 2);
  for (int y : {0, 30, 59}) EXPECT_EQ(pixelAt(image, 19, y), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(PdfDocTest, CancelStopsTheRenderAndReleasesIt) {
  auto doc = open("FAKEPDF\npage 100 100\n");
  ASSERT_TRUE(doc);
  setClockSourceForTesting(&steppingClock);
  int checks = 0;
  PageImage image;
  EXPECT_FALSE(doc->render(request(0, 20, 60), image, [&] { return ++checks == 3; }));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(fake().stats().liveBitmaps, 0);
  EXPECT_TRUE(doc->render(request(0, 20, 60), image, {}));  // the page is still usable
}

TEST_F(PdfDocTest, FailuresReject) {
  auto doc = open("FAKEPDF\npage 100 100\npage 100 100 fail\npage 100 100 noload\n");
  ASSERT_TRUE(doc);
  const DocRequest requests[] = {
      request(-1, 10, 10), request(3, 10, 10), request(0, 0, 10), request(0, 10, -1),
      request(1, 10, 10),  // the engine fails
      request(2, 10, 10),  // the page does not load
      request(0, 1000, 10, 0, 0, 1e-7f, 1),  // 10,000,000,000 pixels per page width
      request(0, 10, 10, NAN, 0, 1, 1),
      request(0, 20000, 20000),
  };
  for (const DocRequest& r : requests) {
    PageImage image;
    EXPECT_FALSE(doc->render(r, image, {})) << r.page << " " << r.width;
  }
}

TEST_F(PdfDocTest, KeepsThreePagesOpen) {
  auto doc = open("FAKEPDF\npages 5\n");
  ASSERT_TRUE(doc);
  fake().takeEvents();
  PageImage image;
  EXPECT_EQ(fake().takeEvents(), "") << "no form-fill environment before the first page";
  for (int page : {0, 1, 2, 3}) ASSERT_TRUE(doc->render(request(page, 4, 4), image, {}));
  // The form-fill environment hears of every page after it loads and before it closes.
  EXPECT_EQ(fake().takeEvents(), "F+ L0 A0 L1 A1 L2 A2 L3 A3 B0 C0 ");
  ASSERT_TRUE(doc->render(request(1, 4, 4), image, {}));  // open: moves to the front
  EXPECT_EQ(fake().takeEvents(), "");
  ASSERT_TRUE(doc->render(request(0, 4, 4), image, {}));  // 2 is now the longest unused
  EXPECT_EQ(fake().takeEvents(), "L0 A0 B2 C2 ");
  doc.reset();
  EXPECT_EQ(fake().takeEvents(), "B0 C0 B1 C1 B3 C3 F- ") << "pages close before the forms";
}

// A page with a form field (left half, green) on a red page: the field is drawn over the
// finished page with the page's placement and flags, opaque and transparent, thumbnail and
// sharp, and only where the page is.
TEST_F(PdfDocTest, FormFieldsAreDrawnOverThePage) {
  auto doc = open("FAKEPDF\npage 100 100 colour FFFF0000 field FF00FF00\npage 100 100\n");
  ASSERT_TRUE(doc);
  const std::vector<uint8_t> field{0, 255, 0, 255}, page{0, 0, 255, 255};
  struct Case {
    const char* what;
    DocRequest r;
    int fieldX, pageX;  // a column of the field, one of the page beside it
    int flags;
  };
  const Case cases[] = {
      {"whole page, thumbnail", request(0, 100, 100), 20, 80, 0x2001},
      {"whole page, sharp", request(0, 400, 400), 80, 320, 0x0001},
      {"right half: the field is off the bitmap", request(0, 50, 100, 0.5f, 0, 1, 1), -1, 10,
       0x2001},
      {"transparent paper", request(0, 100, 100, 0, 0, 1, 1, true), 20, 80, 0x2001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int draws = fake().stats().formDraws;
    PageImage image;
    ASSERT_TRUE(doc->render(c.r, image, {}));
    const FakePdfiumStats s = fake().stats();
    EXPECT_EQ(s.formDraws, draws + 1);
    EXPECT_EQ(s.formVersion, 2);
    EXPECT_EQ(s.formXfaDisabled, 1);
    EXPECT_EQ(std::vector<int>(s.lastFormPlace, s.lastFormPlace + 4), place(s));
    EXPECT_EQ(s.lastFormFlags, c.flags);
    if (c.fieldX >= 0) {
      EXPECT_EQ(pixelAt(image, c.fieldX, 50), field);
    }
    EXPECT_EQ(pixelAt(image, c.pageX, 50), page);
  }
  PageImage plain;
  ASSERT_TRUE(doc->render(request(1, 100, 100), plain, {}));
  EXPECT_EQ(pixelAt(plain, 20, 50), (std::vector<uint8_t>{255, 0, 0, 255}))
      << "a page without fields";
}

// A user's engine build without form filling still draws pages, without their fields, and
// says once why.
TEST_F(PdfDocTest, EngineWithoutFormFillingDrawsPagesWithoutFields) {
  logLines().clear();
  setHostLogCallback(&keepLogLine);
  PdfEngine engine(FAKE_PDFIUM_NOFORMS_PATH);
  setHostLogCallback(nullptr);
  ASSERT_TRUE(engine.available()) << engine.message();
  EXPECT_EQ(engine.formsMessage(),
            "PDF engine without form filling (FPDFDOC_InitFormFillEnvironment): form fields are "
            "not drawn");
  EXPECT_EQ(logLines(), std::vector<std::string>{"Vexo PDF: " + engine.formsMessage()});
  EXPECT_EQ(fake().engine.formsMessage(), "");
  DocStatus status = DocStatus::NotFound;
  const std::string text = "FAKEPDF\npage 100 100 colour FFFF0000 field FF00FF00\n";
  DocPtr doc = openPdfDoc(engine, dir.write("f.pdf", text), "", status);
  ASSERT_TRUE(doc);
  PageImage image;
  ASSERT_TRUE(doc->render(request(0, 100, 100), image, {}));
  EXPECT_EQ(pixelAt(image, 20, 50), (std::vector<uint8_t>{0, 0, 255, 255})) << "the page's red";
}

// Loading a page and drawing the form fields are single engine calls that cannot pause: a
// cancel seen after the page load starts no drawing, one seen after the page's last step
// draws no form fields.
TEST_F(PdfDocTest, CancelAfterThePageLoadOrThePageStartsNothingMore) {
  auto doc = open("FAKEPDF\npage 100 100 field FF00FF00\n");
  ASSERT_TRUE(doc);
  setClockSourceForTesting(&steppingClock);
  PageImage image;
  int checksOfAWholeRender = 0;
  ASSERT_TRUE(doc->render(request(0, 20, 60), image, [&] {
    ++checksOfAWholeRender;
    return false;
  }));
  struct Case {
    const char* what;
    int cancelAt;
    int starts;  // FPDF_RenderPageBitmap_Start calls
  };
  const Case cases[] = {
      {"after the page load", 1, 0},
      {"before the form fields", checksOfAWholeRender, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FakePdfiumStats before = fake().stats();
    int checks = 0;
    EXPECT_FALSE(doc->render(request(0, 20, 60), image, [&] { return ++checks == c.cancelAt; }));
    EXPECT_EQ(checks, c.cancelAt);
    EXPECT_EQ(fake().stats().startCalls - before.startCalls, c.starts);
    EXPECT_EQ(fake().stats().formDraws, before.formDraws);
    EXPECT_EQ(fake().stats().liveBitmaps, 0);
  }
}

// What FakePdfium_SlowRows counts, 2 ms each: the clock of a machine on which the pages
// marked slow take time to draw and every other page none.
double slowRowsClock() {
  using RowsFn = long (*)();
  static auto rows = reinterpret_cast<RowsFn>(
      findLibrarySymbol(loadLibraryBeside(FAKE_PDFIUM_PATH), "FakePdfium_SlowRows"));
  return 1000.0 + 0.002 * static_cast<double>(rows());
}

DocRequest withFollowUp(DocRequest thumb, const DocRequest& sharp) {
  thumb.followUp = std::make_shared<const DocRequest>(sharp);
  return thumb;
}

// A cheap page's sharp picture comes with its thumbnail. The document's first thumbnail is
// drawn the quick way, and its time says the sharp picture renders quickly; once a full render
// is timed, the thumbnail is scaled down from the sharp render, which is kept for the request
// that follows: one engine render for both. On white or transparent paper.
TEST_F(PdfDocTest, ACheapPagesSharpPictureComesWithItsThumbnail) {
  struct Case {
    const char* what;
    const char* colour;
    bool transparent;
    std::vector<uint8_t> pixel;  // B, G, R, A, premultiplied
  };
  const Case cases[] = {
      {"opaque page", "FF00FF00", false, {0, 255, 0, 255}},
      {"half-transparent page", "8000FF00", true, {0, 128, 0, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open(std::string("FAKEPDF\npage 100 50 colour ") + c.colour +
                    "\npage 100 50 colour " + c.colour + "\n");
    ASSERT_TRUE(doc);
    for (const bool first : {true, false}) {
      SCOPED_TRACE(first ? "the first page: a quick thumbnail, then the sharp render"
                         : "the next page: the thumbnail scaled from the sharp render");
      const int page = first ? 0 : 1;
      const DocRequest sharp = request(page, 400, 200, 0, 0, 1, 1, c.transparent);
      const FakePdfiumStats before = fake().stats();
      PageImage thumb;
      ASSERT_TRUE(doc->render(
          withFollowUp(request(page, 64, 32, 0, 0, 1, 1, c.transparent), sharp), thumb, {}));
      EXPECT_EQ(fake().stats().startCalls - before.startCalls, 1);
      EXPECT_EQ(fake().stats().lastFlags, first ? kQuickFlags : kFullFlags);
      ASSERT_EQ(thumb.width, 64);
      ASSERT_EQ(thumb.height, 32);
      EXPECT_EQ(pixelAt(thumb, 0, 0), c.pixel);
      EXPECT_EQ(pixelAt(thumb, 63, 31), c.pixel);
      EXPECT_EQ(doc->hasDecoded(sharp), !first);
      EXPECT_TRUE(doc->hasDecoded(sharp) || doc->rendersQuickly(sharp));
      const DocRequest otherPaper = request(page, 400, 200, 0, 0, 1, 1, !c.transparent);
      EXPECT_FALSE(doc->hasDecoded(otherPaper) || doc->rendersQuickly(otherPaper));
      PageImage image;
      ASSERT_TRUE(doc->render(sharp, image, {}));
      EXPECT_EQ(fake().stats().startCalls - before.startCalls, first ? 2 : 1);
      ASSERT_EQ(image.width, 400);
      ASSERT_EQ(image.pixels.size(), 400u * 200 * 4);
      EXPECT_EQ(pixelAt(image, 399, 199), c.pixel);
      EXPECT_FALSE(doc->hasDecoded(sharp)) << "handed out once";
    }
  }
}

// A page found expensive gets its thumbnail the quick way before its sharp picture; a sharp
// picture that does not show what the thumbnail shows is never rendered for it.
TEST_F(PdfDocTest, AnExpensivePageKeepsItsThumbnailFirst) {
  auto doc = open("FAKEPDF\npage 100 50 slow\npage 100 50 slow\npage 100 50\n");
  ASSERT_TRUE(doc);
  setClockSourceForTesting(&slowRowsClock);
  struct Case {
    const char* what;
    DocRequest thumb;
    int starts;      // FPDF_RenderPageBitmap_Start calls for the thumbnail
    bool sharpKept;  // the follow-up was rendered and kept
    bool sharpAloneBefore = false;  // the follow-up rendered on its own before the thumbnail
  };
  auto sharp = [](int page) { return request(page, 400, 200); };
  const Case cases[] = {
      {"the document's first page: its quick thumbnail took long",
       withFollowUp(request(0, 64, 32), sharp(0)), 1, false},
      {"another page: its quick thumbnail took long too",
       withFollowUp(request(1, 64, 32), sharp(1)), 1, false},
      {"a page whose own full render was fast", withFollowUp(request(2, 64, 32), sharp(2)), 1,
       true, true},
      {"a slow page after a fast one: the sharp render given up",
       withFollowUp(request(1, 64, 32), sharp(1)), 2, false},
      {"the same page again: not tried", withFollowUp(request(1, 64, 32), sharp(1)), 1, false},
      {"a follow-up of another region", withFollowUp(request(2, 64, 32), request(2, 400, 100, 0,
       0, 1, 0.5f)), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageImage alone;
    if (c.sharpAloneBefore) {
      ASSERT_TRUE(doc->render(*c.thumb.followUp, alone, {}));
    }
    const FakePdfiumStats before = fake().stats();
    PageImage thumb;
    ASSERT_TRUE(doc->render(c.thumb, thumb, {}));
    EXPECT_EQ(fake().stats().startCalls - before.startCalls, c.starts);
    EXPECT_EQ(fake().stats().lastFlags, c.sharpKept ? kFullFlags : kQuickFlags);
    EXPECT_EQ(pixelAt(thumb, 32, 16), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(doc->hasDecoded(*c.thumb.followUp), c.sharpKept);
    EXPECT_FALSE(doc->rendersQuickly(*c.thumb.followUp));
  }
}

}  // namespace
}  // namespace vexo
