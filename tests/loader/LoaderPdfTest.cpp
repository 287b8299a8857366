// Loader passes over PDF documents drawn by the test engine library: which of a page's images
// a pass hands out, and how many engine renders they cost.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LoaderTestUtil.h"
#include "TempDir.h"
#include "doc/PdfDoc.h"
#include "loader/Loader.h"
#include "util/Clock.h"
#include "util/System.h"
#include "../doc/fake_pdfium/FakePdfiumStats.h"

namespace vexo {
namespace {

using test::published;
using test::requestOpen;
using test::setUrgent;

PdfEngine& engine() {
  static PdfEngine* fake = new PdfEngine(FAKE_PDFIUM_PATH);
  return *fake;
}

void* engineSymbol(const char* name) {
  return findLibrarySymbol(loadLibraryBeside(FAKE_PDFIUM_PATH), name);
}

// FPDF_RenderPageBitmap_Start calls so far.
int engineRenders() {
  using StatsFn = void (*)(FakePdfiumStats*);
  static auto stats = reinterpret_cast<StatsFn>(engineSymbol("FakePdfium_Stats"));
  FakePdfiumStats s{};
  stats(&s);
  return s.startCalls;
}

// 2 ms for every row drawn of a page marked slow: such pages take time, others none.
double slowRowsClock() {
  static auto rows = reinterpret_cast<long (*)()>(engineSymbol("FakePdfium_SlowRows"));
  return 1000.0 + 0.002 * static_cast<double>(rows());
}

class LoaderPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine().available()) << engine().message();
    setClockSourceForTesting(&slowRowsClock);
    Loader::Options options;
    options.opener = [](const OpenRequest& r, DocStatus& status, std::string&) {
      return openPdfDoc(engine(), r.path, r.password, status);
    };
    options.startsThread = false;
    loader = std::make_unique<Loader>(std::move(options));
  }
  void TearDown() override {
    loader.reset();
    setClockSourceForTesting(nullptr);
  }

  std::shared_ptr<Channel> openChannel(const std::string& text) {
    auto ch = makeChannel(kModeDocument, nullptr, nullptr);
    requestOpen(*ch, dir.write("doc.pdf", text));
    loader->registerChannel(ch);
    loader->runPass();
    EXPECT_EQ(published(*ch).status, static_cast<int32_t>(DocStatus::Ok));
    return ch;
  }

  test::TempDir dir;
  std::unique_ptr<Loader> loader;
};

std::vector<RequestKind> kindsOf(const std::deque<PageResult>& results) {
  std::vector<RequestKind> kinds;
  for (const PageResult& r : results) kinds.push_back(r.kind);
  return kinds;
}

// A page on screen asks for its thumbnail and its sharp picture. A cheap page gets both in
// one pass: the document's first page from a quick thumbnail render followed by the sharp
// render, a later one from one engine render. An expensive page gets its thumbnail alone
// first.
TEST_F(LoaderPdf, ACheapPageGetsBothImagesInOnePassAnExpensiveOneItsThumbnailFirst) {
  auto ch = openChannel("FAKEPDF\npage 100 50\npage 100 50\npage 100 50 slow\n");
  const int32_t gen = published(*ch).docGen;
  using Kinds = std::vector<RequestKind>;
  const Kinds both{RequestKind::Thumb, RequestKind::Sharp};
  struct Case {
    const char* what;
    int32_t page;
    Kinds firstPass;
    Kinds secondPass;
    int firstPassRenders;  // -1: not counted
  };
  const Case cases[] = {
      {"the document's first page", 0, both, {}, 2},
      {"a cheap page", 1, both, {}, 1},
      {"an expensive page", 2, {RequestKind::Thumb}, {RequestKind::Sharp}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ch->lastFrameTime.store(monotonicSeconds());
    setUrgent(*ch, {test::thumb(gen, c.page, 0), test::sharp(gen, c.page, 1, 400, 200)});
    const int before = engineRenders();
    loader->runPass();
    const std::deque<PageResult> first = test::takeResults(*ch);
    EXPECT_EQ(kindsOf(first), c.firstPass);
    if (c.firstPassRenders >= 0) {
      EXPECT_EQ(engineRenders() - before, c.firstPassRenders);
    }
    for (const PageResult& r : first) {
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(r.page, c.page);
      const size_t sizes[] = {64 * 32 * 4, 400 * 200 * 4};
      EXPECT_EQ(r.image.pixels.size(), sizes[static_cast<int>(r.kind)]);
      if (!r.image.pixels.empty()) {
        EXPECT_EQ(std::vector<uint8_t>(r.image.pixels.end() - 4, r.image.pixels.end()),
                  (std::vector<uint8_t>{255, 0, 0, 255}));
      }
    }
    // The next frame asks only for what it does not hold.
    std::vector<PageRequest> missing;
    if (first.size() < 2) missing.push_back(test::sharp(gen, c.page, 1, 400, 200));
    ch->lastFrameTime.store(monotonicSeconds());
    setUrgent(*ch, missing);
    loader->runPass();
    EXPECT_EQ(kindsOf(test::takeResults(*ch)), c.secondPass);
    setUrgent(*ch, {});
  }
}

}  // namespace
}  // namespace vexo
