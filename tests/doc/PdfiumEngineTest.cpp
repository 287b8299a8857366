// PdfDoc over the real PDF engine, the Vexo-pdfium.bin built for the plugin libraries, with
// PDF files written by the test: pixels of rendered pages, filled forms, passwords, files cut
// short and a document of a thousand pages. The error paths the real engine cannot be made to take
// (a missing entry point, failing bitmaps, cancelled renders) stay with the fake engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PdfWriter.h"
#include "TempDir.h"
#include "doc/PdfDoc.h"

namespace vexo {
namespace {

PdfEngine& engine() {
  static PdfEngine* e = new PdfEngine(VEXO_PDF_ENGINE);
  return *e;
}

struct Rgba {
  int r, g, b, a;
};

// The pixel at (x, y) of a BGRA page image, as RGBA.
Rgba at(const PageImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  return {p[2], p[1], p[0], p[3]};
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 3) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.r << "," << got.g << "," << got.b << ","
                                       << got.a << ") instead of (" << want.r << "," << want.g
                                       << "," << want.b << "," << want.a << ")";
}

// A 200 x 100 point page: a red square in the top-left corner (0..50 x 0..50) and a blue bar
// along the bottom right (150..200 x 80..100), on white.
pdfgen::Page markedPage(int rotate = 0) {
  pdfgen::Page page;
  page.width = 200;
  page.height = 100;
  page.rotate = rotate;
  page.boxes = {{0, 0, 50, 50, 255, 0, 0}, {150, 80, 50, 20, 0, 0, 255}};
  return page;
}

class PdfiumEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine().available()) << engine().message(); }

  std::unique_ptr<PdfDoc> open(const std::string& bytes, const std::string& password,
                               DocStatus& status) {
    DocPtr doc = openPdfDoc(engine(), dir.write("doc.pdf", bytes), password, status);
    return std::unique_ptr<PdfDoc>(static_cast<PdfDoc*>(doc.release()));
  }
  std::unique_ptr<PdfDoc> open(const std::string& bytes, const std::string& password = "") {
    DocStatus status = DocStatus::NotFound;
    auto doc = open(bytes, password, status);
    EXPECT_EQ(status, DocStatus::Ok);
    return doc;
  }
  static PageImage render(PdfDoc& doc, const DocRequest& request) {
    PageImage image;
    EXPECT_TRUE(doc.render(request, image, nullptr));
    return image;
  }

  test::TempDir dir;
};

TEST_F(PdfiumEngineTest, PagesAreDrawnWhereTheFileSays) {
  auto doc = open(pdfgen::makePdf({markedPage(), markedPage(90)}));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pageCount(), 2);
  float w = 0, h = 0;
  doc->pageSize(0, w, h);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_FLOAT_EQ(h, 100);
  doc->pageSize(1, w, h);  // /Rotate 90: upright, the page is portrait
  EXPECT_FLOAT_EQ(w, 100);
  EXPECT_FLOAT_EQ(h, 200);

  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  struct Probe {
    const char* what;
    int page;
    DocRequest request;
    int x, y;
    Rgba want;
  };
  const Probe probes[] = {
      {"whole page: red corner", 0, {0, 200, 100}, 10, 10, red},
      {"whole page: blue bar", 0, {0, 200, 100}, 190, 95, blue},
      {"whole page: paper", 0, {0, 200, 100}, 100, 50, white},
      {"whole page: beside the square", 0, {0, 200, 100}, 60, 10, white},
      // The left half at 200 x 200 pixels: the page drawn 400 pixels wide, from x = 0.
      {"left half: red corner scaled", 0, {0, 200, 200, 0, 0, 0.5f, 1}, 90, 90, red},
      {"left half: past the square", 0, {0, 200, 200, 0, 0, 0.5f, 1}, 110, 90, white},
      {"right half: blue bar", 0, {0, 100, 100, 0.5f, 0, 1, 1}, 90, 90, blue},
      // Turned a quarter clockwise: the top-left corner goes to the top right.
      {"rotated: red corner top right", 1, {1, 100, 200}, 90, 10, red},
      {"rotated: blue bar bottom left", 1, {1, 100, 200}, 10, 190, blue},
      {"rotated: top left is paper", 1, {1, 100, 200}, 10, 10, white},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    PageImage image = render(*doc, p.request);
    ASSERT_EQ(image.width, p.request.width);
    ASSERT_EQ(image.height, p.request.height);
    EXPECT_TRUE(image.bgra);
    EXPECT_TRUE(near(at(image, p.x, p.y), p.want));
  }
}

TEST_F(PdfiumEngineTest, TransparentPaperKeepsOnlyTheMarksPremultiplied) {
  pdfgen::Page page = markedPage();
  page.boxes.push_back({60, 0, 40, 40, 255, 255, 255});  // white ink stays white
  auto doc = open(pdfgen::makePdf({page}));
  ASSERT_TRUE(doc);
  DocRequest request{0, 200, 100};
  request.transparent = true;
  PageImage image = render(*doc, request);
  EXPECT_TRUE(near(at(image, 10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(image, 80, 20), {255, 255, 255, 255}));
  EXPECT_TRUE(near(at(image, 120, 50), {0, 0, 0, 0}, 0));
}

// The dark, opaque pixels in [x0, x1) x [y0, y1) of a page image.
int darkPixels(const PageImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgba p = at(image, x, y);
      if (p.a > 128 && p.r < 128 && p.g < 128 && p.b < 128) ++count;
    }
  }
  return count;
}

// A filled form shows its values: a text field drawn from the appearance saved with it, and
// one the engine draws itself because the form asks for it (/NeedAppearances).
TEST_F(PdfiumEngineTest, FilledTextFieldsShowTheirValues) {
  for (const bool appearance : {true, false}) {
    SCOPED_TRACE(appearance ? "saved appearance" : "appearance drawn by the engine");
    pdfgen::Page page;
    page.width = 200;
    page.height = 100;
    page.boxes = {{0, 80, 20, 20, 0, 0, 255}};  // the page itself is drawn too
    pdfgen::TextField field;
    field.x = 20;
    field.y = 20;
    field.width = 160;
    field.height = 40;
    field.name = "name";
    field.value = "HELLO WORLD";
    field.size = 20;
    field.appearance = appearance;
    page.fields = {field};
    auto doc = open(pdfgen::makePdf({page}));
    ASSERT_TRUE(doc);
    for (const bool transparent : {false, true}) {
      SCOPED_TRACE(transparent ? "transparent" : "white paper");
      DocRequest request{0, 400, 200};  // 2 pixels a point: the field is 40..360 x 40..120
      request.transparent = transparent;
      const PageImage image = render(*doc, request);
      EXPECT_GT(darkPixels(image, 40, 40, 360, 120), 400) << "the value's letters";
      EXPECT_EQ(darkPixels(image, 0, 0, 400, 36) + darkPixels(image, 0, 124, 400, 160), 0);
      EXPECT_TRUE(near(at(image, 10, 190), {0, 0, 255, 255}));
    }
  }
}

TEST_F(PdfiumEngineTest, PasswordProtectedFiles) {
  const std::string bytes = pdfgen::makePdf({markedPage()}, {"s3cret"});
  struct Case {
    const char* password;
    DocStatus status;
  };
  for (const Case& c : {Case{"", DocStatus::PasswordNeeded},
                        Case{"guess", DocStatus::WrongPassword}, Case{"s3cret", DocStatus::Ok}}) {
    SCOPED_TRACE(c.password);
    DocStatus status = DocStatus::NotFound;
    auto doc = open(bytes, c.password, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(doc != nullptr, c.status == DocStatus::Ok);
    // The right password decrypts the page's drawing too, not just the opening.
    if (doc) {
      EXPECT_TRUE(near(at(render(*doc, {0, 200, 100}), 10, 10), {255, 0, 0, 255}));
    }
  }
}

// A file encrypted with an empty user password opens as readers open it, without asking: with
// Password empty, with its owner password, and with a password that is neither.
TEST_F(PdfiumEngineTest, AnEmptyUserPasswordOpensWhateverPasswordIsTyped) {
  pdfgen::Options options;
  options.ownerPassword = "own3r";
  const std::string bytes = pdfgen::makePdf({markedPage()}, options);
  for (const char* password : {"", "own3r", "guess"}) {
    SCOPED_TRACE(password);
    DocStatus status = DocStatus::NotFound;
    auto doc = open(bytes, password, status);
    EXPECT_EQ(status, DocStatus::Ok);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(near(at(render(*doc, {0, 200, 100}), 10, 10), {255, 0, 0, 255}));
  }
}

// Files cut short before their page tree (written last) are refused with a status, never a
// crash (under ASan too).
TEST_F(PdfiumEngineTest, TruncatedFilesAreRefusedWithAStatus) {
  std::vector<pdfgen::Page> pages(3, markedPage());
  const std::string whole = pdfgen::makePdf(pages);
  const size_t catalog = whole.rfind("\n1 0 obj");
  for (size_t keep : {size_t(9), size_t(200), whole.size() / 2, catalog + 10}) {
    SCOPED_TRACE(keep);
    DocStatus status = DocStatus::Ok;
    auto doc = open(whole.substr(0, keep), "", status);
    EXPECT_NE(status, DocStatus::Ok);
    EXPECT_EQ(doc, nullptr);
  }
}

TEST_F(PdfiumEngineTest, AThousandPagesOpenAndTheLastOneRenders) {
  std::vector<pdfgen::Page> pages(1000, markedPage());
  pages[999].boxes[0] = {0, 0, 50, 50, 0, 160, 0};
  pages[500].width = 300;
  auto doc = open(pdfgen::makePdf(pages));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pageCount(), 1000);
  float w = 0, h = 0;
  doc->pageSize(500, w, h);
  EXPECT_FLOAT_EQ(w, 300);
  doc->pageSize(999, w, h);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_TRUE(near(at(render(*doc, {999, 200, 100}), 10, 10), {0, 160, 0, 255}));
}

}  // namespace
}  // namespace vexo
