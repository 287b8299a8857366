// The loader with real picture folders (PNG files in temporary folders) and the library's
// own document opener: synchronous passes with a settable clock, the process-wide loader and
// its thread, and a stress run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoc.h"
#include "LoaderTestUtil.h"
#include "TempDir.h"
#include "loader/Loader.h"
#include "loader/ThumbnailCache.h"
#include "stb_image_write.h"

namespace vexo {
namespace {

using test::FakeClock;
using test::published;
using test::requestOpen;
using test::setUrgent;
using test::thumb;
using test::waitUntil;

// Published statuses are compared as int32_t, so the enum values are converted once here.
constexpr int32_t kOk = static_cast<int32_t>(DocStatus::Ok);
constexpr int32_t kNotFound = static_cast<int32_t>(DocStatus::NotFound);
constexpr int32_t kNoContent = static_cast<int32_t>(DocStatus::NoContent);

// A w x h PNG of one colour, with an optional black square of `square` pixels in the middle.
std::string writePng(const test::TempDir& dir, const std::string& name, int w, int h, uint8_t r,
                     uint8_t g, uint8_t b, int square = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      // Compared in doubled coordinates so the middle is exact for even and odd sizes. For w = 40
      // and square = 20, x runs from 10 to 29, where |2x+1-40| ≤ 19 < 20. That is 20 pixels,
      // centred.
      const bool inSquare = std::abs(2 * x + 1 - w) < square && std::abs(2 * y + 1 - h) < square;
      p[0] = inSquare ? 0 : r;
      p[1] = inSquare ? 0 : g;
      p[2] = inSquare ? 0 : b;
      p[3] = 255;
    }
  }
  const std::string path = dir.file(name);
  // The row stride is w * 4. stbi_write_png returns 0 when it cannot write the file.
  EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0) << path;
  return path;
}

// --- synchronous passes, the library's opener ---

class FolderPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts at 1000 s so that advances in the tests are measured from a fixed point.
    FakeClock::set(1000.0);
    Loader::Options options;
    options.opener = openDocumentDefault;
    // Without a thread, the passes run only through runPass on the test thread, so every step is
    // deterministic.
    options.startsThread = false;
    // Every channel of this loader shares the fixture's cache; the thumbnail test relies on that.
    options.thumbnails = &thumbnails;
    loader = std::make_unique<Loader>(std::move(options));
  }

  std::shared_ptr<Channel> addChannel(const std::string& path, bool watch = false) {
    auto ch = makeChannel(kModeSlides, nullptr, nullptr);
    // The open is requested before registering, so the first pass already sees the path.
    requestOpen(*ch, path, watch);
    loader->registerChannel(ch);
    return ch;
  }

  void pass(int count = 1) {
    for (int i = 0; i < count; ++i) loader->runPass();
  }

  FakeClock clock;
  test::TempDir dir;
  ThumbnailCache thumbnails;
  // Declared last so it is destroyed first, before the cache it points to and the folder its
  // documents read.
  std::unique_ptr<Loader> loader;
};

TEST_F(FolderPass, OpensTheFolderOfThePickedPictureAndRendersThumbsWithBounds) {
  writePng(dir, "a.png", 40, 20, 200, 0, 0);
  // A 40 x 40 white picture with a 20-pixel black square from x = 10 to 29: its content is about a
  // quarter to three quarters of the width.
  const std::string b = writePng(dir, "b.png", 40, 40, 255, 255, 255, 20);
  auto ch = addChannel(b);
  pass();
  const test::Published p = published(*ch);
  ASSERT_EQ(p.status, kOk);
  EXPECT_EQ(p.pageNames, (std::vector<std::string>{"a.png", "b.png"}));
  // Page 1 has priority 0 and page 0 has priority 1, so the square's page is expected first in the
  // results.
  setUrgent(*ch, {thumb(p.docGen, 1, 0), thumb(p.docGen, 0, 1)});
  // One render ends a pass, so two thumbnails take two passes.
  pass(2);
  auto results = test::takeResults(*ch);
  ASSERT_EQ(results.size(), 2u);
  const PageResult& square = results[0];
  EXPECT_EQ(square.page, 1);
  EXPECT_FALSE(square.failed);
  // The thumbnail is 64 x 32, so 8,192 bytes.
  EXPECT_EQ(square.image.pixels.size(), 64u * 32 * 4);
  ASSERT_TRUE(square.hasBounds) << "the black square on white paper is content";
  EXPECT_NEAR(square.bounds.left, 0.25f - 0.012f, 0.05f);
  EXPECT_NEAR(square.bounds.right, 0.75f + 0.012f, 0.05f);
  const PageResult& red = results[1];
  EXPECT_EQ(red.page, 0);
  ASSERT_TRUE(red.hasBounds);
  // The red picture has no paper colour at all, so its bounds are the whole picture.
  EXPECT_EQ(red.bounds.left, 0.0f);
  EXPECT_EQ(red.bounds.bottom, 1.0f);
}

// A second channel on the same folder (another instance, a switch back, a re-created one)
// gets every thumbnail in its first pass, the same pixels without decoding again; a file
// that changed is decoded anew.
TEST_F(FolderPass, RecentThumbnailsServeTheNextDocumentOfTheSameFolder) {
  writePng(dir, "a.png", 40, 20, 200, 0, 0);
  writePng(dir, "b.png", 40, 40, 0, 200, 0);
  const std::string c = writePng(dir, "c.png", 20, 40, 0, 0, 200);
  auto first = addChannel(c);
  pass();
  const int32_t gen1 = published(*first).docGen;
  // Three thumbnails are asked at once; one pass renders only one of them, as the next check
  // shows.
  setUrgent(*first, {thumb(gen1, 0, 0), thumb(gen1, 1, 0), thumb(gen1, 2, 0)});
  pass();
  EXPECT_EQ(published(*first).results, 1u) << "a render ends the pass";
  pass(2);
  const auto rendered = test::takeResults(*first);
  ASSERT_EQ(rendered.size(), 3u);
  EXPECT_EQ(thumbnails.count(), 3u);

  // b.png is rewritten with another size and colour, so its cached thumbnail no longer matches the
  // file.
  writePng(dir, "b.png", 30, 30, 250, 250, 0);  // changed: other size on disk and on screen
  auto second = addChannel(c);
  pass();
  const int32_t gen2 = published(*second).docGen;
  // A second channel on the same path gets its own generation.
  ASSERT_NE(gen2, gen1);
  setUrgent(*second, {thumb(gen2, 0, 0), thumb(gen2, 2, 0), thumb(gen2, 1, 0)});
  // A single pass answers all three: two come from the cache and one is a new render of the
  // changed file.
  pass();
  const auto answered = test::takeResults(*second);
  ASSERT_EQ(answered.size(), 3u) << "two from the cache and the changed file's render";
  for (const PageResult& r : answered) {
    EXPECT_EQ(r.docGen, gen2);
    EXPECT_FALSE(r.failed);
    if (r.page == 1) {
      // The first byte is red: 250 belongs to the new yellow picture, not the old green one.
      EXPECT_EQ(r.image.pixels[0], 250) << "the changed file was decoded anew";
      continue;
    }
    const PageResult& before = rendered[size_t(r.page)];
    EXPECT_EQ(r.image.pixels, before.image.pixels) << "page " << r.page;
    EXPECT_EQ(r.hasBounds, before.hasBounds);
  }
}

TEST_F(FolderPass, MissingFolderOpensWhenItAppears) {
  const std::string path = dir.file("later/a.png");
  auto ch = addChannel(path);
  pass();
  EXPECT_EQ(published(*ch).status, kNotFound);
  dir.makeFolder("later");
  writePng(dir, "later/a.png", 8, 8, 1, 2, 3);
  // One second after the failed open is under the 2 s retry rhythm, so this pass does not look
  // again.
  FakeClock::advance(1.0);
  pass();
  EXPECT_EQ(published(*ch).status, kNotFound) << "retried before 2 s";
  // 2.01 s in total, so this pass retries and finds the picture.
  FakeClock::advance(1.01);
  pass();
  EXPECT_EQ(published(*ch).status, kOk);
}

TEST_F(FolderPass, FolderWithoutPicturesOpensOnceOneIsAdded) {
  // A text file picks its folder, which holds no picture, so the open gives NoContent.
  const std::string notes = dir.write("notes.txt", "no picture here");
  auto ch = addChannel(notes);
  pass();
  EXPECT_EQ(published(*ch).status, kNoContent);
  writePng(dir, "c.png", 8, 8, 1, 2, 3);
  FakeClock::advance(2.01);
  pass();
  EXPECT_EQ(published(*ch).status, kOk);
  EXPECT_EQ(published(*ch).pageNames, std::vector<std::string>{"c.png"});
}

TEST_F(FolderPass, RescanPublishesANewFileAndNothingForAnUnchangedFolder) {
  const std::string a = writePng(dir, "a.png", 8, 8, 1, 2, 3);
  auto ch = addChannel(a, /*watch=*/true);
  pass();
  const test::Published opened = published(*ch);
  ASSERT_EQ(opened.status, kOk);
  setUrgent(*ch, {thumb(opened.docGen, 0, 0)});
  pass();
  ASSERT_EQ(published(*ch).results, 1u);
  // A rescan after 2 s finds the same files and must publish nothing.
  FakeClock::advance(2.01);
  pass();
  EXPECT_EQ(published(*ch).stateVersion, opened.stateVersion) << "an unchanged folder published";
  writePng(dir, "b.png", 8, 8, 4, 5, 6);
  FakeClock::advance(2.01);
  pass();
  const test::Published rescanned = published(*ch);
  EXPECT_TRUE(rescanned.changedByWatch);
  EXPECT_GT(rescanned.docGen, opened.docGen);
  // The rescan starts a new generation, so the thumbnail answered for the old one is dropped.
  EXPECT_EQ(rescanned.results, 0u);
  EXPECT_EQ(rescanned.pageNames, (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(FolderPass, RequestsAreServedOnlyByTheDocumentOfTheirGeneration) {
  // A second temporary folder, so the two channels read different pictures.
  test::TempDir other;
  const std::string red = writePng(dir, "r.png", 8, 8, 255, 0, 0);
  const std::string blue = writePng(other, "b.png", 8, 8, 0, 0, 255);
  auto a = addChannel(red);
  auto b = addChannel(blue);
  pass();
  const int32_t genA = test::docGenOf(*a);
  const int32_t genB = test::docGenOf(*b);
  ASSERT_NE(genA, genB);
  // Channel B asks with A's generation; over two passes nothing answers it.
  setUrgent(*b, {thumb(genA, 0, 0)});
  pass(2);
  EXPECT_EQ(published(*b).results, 0u);
  setUrgent(*b, {thumb(genB, 0, 0)});
  pass();
  auto results = test::takeResults(*b);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].image.pixels.empty());
  // Byte 2 of RGBA is blue, so the pixel comes from B's blue picture.
  EXPECT_EQ(results[0].image.pixels[2], 255) << "blue comes from B's own folder";
  EXPECT_EQ(results[0].image.pixels[0], 0);
}

// A real document whose renders report each cancel check to the test before asking the
// loader's own check.
class WatchedDoc : public Doc {
 public:
  WatchedDoc(DocPtr doc, std::function<void(int calls)> onCheck)
      : doc_(std::move(doc)), onCheck_(std::move(onCheck)) {}
  int pageCount() override { return doc_->pageCount(); }
  void pageSize(int index, float& width, float& height) override {
    doc_->pageSize(index, width, height);
  }
  bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) override {
    // The test's hook runs before the loader's own check, so a change the hook makes is already
    // visible to that same check.
    return doc_->render(request, out, [&] {
      onCheck_(++checks);
      // A null cancel check counts as not cancelled.
      return cancel && cancel();
    });
  }
  bool refresh() override { return doc_->refresh(); }
  std::string pageName(int index) override { return doc_->pageName(index); }
  int findPage(const std::string& name) override { return doc_->findPage(name); }

  // How many cancel checks this document's renders have asked so far.
  int checks = 0;

 private:
  DocPtr doc_;
  std::function<void(int)> onCheck_;
};

// A big render whose page leaves the screen, whose folder is switched away from, or whose
// instance is destroyed stops at the next check it asks: nothing is queued.
TEST_F(FolderPass, ARenderStopsAtTheFirstCheckAfterItsPageIsGone) {
  enum class Gone { LeftTheScreen, FolderSwitched, InstanceDestroyed };
  const Gone cases[] = {Gone::LeftTheScreen, Gone::FolderSwitched, Gone::InstanceDestroyed};
  // A large picture with a 400-pixel square, so a full-size render is big enough to ask for cancel
  // checks.
  const std::string big = writePng(dir, "big.png", 1600, 1200, 30, 60, 90, 400);
  for (Gone gone : cases) {
    SCOPED_TRACE(int(gone));
    std::shared_ptr<Channel> ch;
    WatchedDoc* watched = nullptr;
    int checksWhenGone = -1;
    Loader::Options options;
    options.startsThread = false;
    options.thumbnails = &thumbnails;
    // Captures this iteration's locals by reference. `ch` is assigned before the first pass, so
    // the callback sees it.
    options.opener = [&](const OpenRequest& request, DocStatus& status, std::string& detail) {
      auto doc = std::make_unique<WatchedDoc>(openDocumentDefault(request, status, detail),
                                              [&](int calls) {
                                                // Acts only at the first check; checksWhenGone
                                                // records its number.
                                                if (checksWhenGone >= 0) return;
                                                checksWhenGone = calls;
                                                if (gone == Gone::LeftTheScreen) setUrgent(*ch, {});
                                                if (gone == Gone::FolderSwitched) requestOpen(*ch, "");
                                                if (gone == Gone::InstanceDestroyed) ch->alive = false;
                                              });
      watched = doc.get();
      return doc;
    };
    // Its own loader, so this opener does not touch the fixture's loader.
    Loader own(std::move(options));
    ch = makeChannel(kModeSlides, nullptr, nullptr);
    requestOpen(*ch, big);
    own.registerChannel(ch);
    own.runPass();
    ASSERT_NE(watched, nullptr);
    const int32_t gen = published(*ch).docGen;
    // A full-size sharp request (1600 x 1200) with priority 1.
    PageRequest request = test::sharp(gen, 0, 1, 1600, 1200);
    setUrgent(*ch, {request});
    own.runPass();
    // The page disappeared during check 1. Exactly one check in total proves that the render
    // stopped at that same check.
    EXPECT_EQ(checksWhenGone, 1) << "the render asked no check";
    EXPECT_EQ(watched->checks, 1) << "the render went on after its page was gone";
    EXPECT_EQ(published(*ch).results, 0u);
    // The opener's callback refers to this iteration's locals; the channel is marked dead and
    // passed once more so the loader releases it and its document inside this iteration.
    ch->alive = false;
    own.runPass();  // frees the channel and its document on this thread
  }
}

// --- the process-wide loader and its thread ---

TEST(ProcessLoader, EmptyPathPublishesNotFoundAtOnce) {
  auto ch = makeChannel(kModeSlides, nullptr, nullptr);
  registerChannel(ch);
  // The loader has its own thread here, so publication is awaited by polling. The first
  // publication gives a docGen above 0.
  ASSERT_TRUE(waitUntil([&] { return published(*ch).docGen > 0; })) << "nothing published";
  EXPECT_EQ(published(*ch).status, kNotFound);
  EXPECT_FALSE(published(*ch).loading);
  std::weak_ptr<Channel> weak = ch;
  // Retire first, then drop the test's share; the weak pointer expires only once the loader has
  // let go too.
  retireChannel(*ch);
  ch.reset();
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

TEST(ProcessLoader, MissingFolderOpensWithoutANewRequest) {
  test::TempDir dir;
  auto ch = makeChannel(kModeSlides, nullptr, nullptr);
  requestOpen(*ch, dir.file("sub/pic.png"));
  registerChannel(ch);
  ASSERT_TRUE(waitUntil([&] { return published(*ch).docGen > 0; })) << "nothing published";
  EXPECT_EQ(published(*ch).status, kNotFound);
  dir.makeFolder("sub");
  writePng(dir, "sub/pic.png", 8, 8, 9, 9, 9);
  // No new open request is made: the loader's own retry finds the folder.
  EXPECT_TRUE(waitUntil([&] { return published(*ch).status == kOk; }))
      << "the folder appeared but was not opened";
  retireChannel(*ch);
}

// Four threads create and destroy 1,000 channels on real folders while the process-wide
// loader opens and renders them; the two channels that remain are still served.
TEST(ProcessLoader, StressManyChannelsOnRealFolders) {
  constexpr int kThreads = 4;
  // 4 threads x 250 = 1,000 channels, spread over 12 pictures in 4 folders.
  constexpr int kPerThread = 250;
  constexpr int kFolders = 4;
  std::vector<std::unique_ptr<test::TempDir>> folders;
  std::vector<std::string> pictures;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(std::make_unique<test::TempDir>());
    for (int i = 0; i < 3; ++i) {
      pictures.push_back(writePng(*folders.back(), "p" + std::to_string(i) + ".png", 64, 48,
                                  static_cast<uint8_t>(40 * f), 90, 200));
    }
  }
  auto keep1 = makeChannel(kModeSlides, nullptr, nullptr);
  auto keep2 = makeChannel(kModeSlides, nullptr, nullptr);
  requestOpen(*keep1, pictures[0], true);
  // pictures[4] is the second picture of the second folder, so the two kept channels watch
  // different folders.
  requestOpen(*keep2, pictures[4], true);
  registerChannel(keep1);
  registerChannel(keep2);

  std::vector<std::vector<std::weak_ptr<Channel>>> gone(kThreads);
  std::vector<std::thread> players;
  for (int t = 0; t < kThreads; ++t) {
    players.emplace_back([&, t] {
      // A fixed seed per thread makes each thread choose the same pictures on every run; only the
      // timing varies.
      std::mt19937 rng(static_cast<uint32_t>(t) + 7);
      for (int i = 0; i < kPerThread; ++i) {
        auto ch = makeChannel(kModeSlides, nullptr, nullptr);
        requestOpen(*ch, pictures[rng() % pictures.size()], rng() % 2 == 0);
        registerChannel(ch);
        // From 0 to 3 steps, so some channels are retired before they ever ask for anything.
        const int steps = static_cast<int>(rng() % 4);
        for (int step = 0; step < steps; ++step) {
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          const int32_t gen = published(*ch).docGen;
          // Asks only after the first publication, since a request must carry the document's
          // generation.
          if (gen > 0) {
            setUrgent(*ch, {thumb(gen, static_cast<int32_t>(rng() % 3), 0)});
            test::setPrefetch(*ch, {test::sharp(gen, 0, 3, 64, 48)});
            wakeLoader();
          }
          // Results are taken and thrown away, as a player would take them.
          test::takeResults(*ch);
        }
        // Each thread writes only its own list, so the lists need no lock.
        gone[static_cast<size_t>(t)].push_back(ch);
        retireChannel(*ch);
      }
    });
  }
  for (std::thread& p : players) p.join();

  ASSERT_TRUE(waitUntil([] { return Loader::instance().channelCount() == 2; }))
      << "dead channels are not dropped: " << Loader::instance().channelCount() << " left";
  // The loader drops a dead channel from its list before it lets go of its last share.
  ASSERT_TRUE(waitUntil([&] { return test::allExpired(gone); })) << "a destroyed channel leaked";
  for (Channel* ch : {keep1.get(), keep2.get()}) {
    ASSERT_TRUE(waitUntil([&] { return published(*ch).status == kOk; }));
    const int32_t gen = published(*ch).docGen;
    // Marks the channel as drawing now, so its thumbnail counts as urgent work.
    ch->lastFrameTime.store(monotonicSeconds());
    setUrgent(*ch, {thumb(gen, 2, 0)});
    wakeLoader();
    EXPECT_TRUE(waitUntil([&] { return published(*ch).results == 1; }))
        << "a remaining channel is no longer served";
  }
  std::weak_ptr<Channel> weak1 = keep1, weak2 = keep2;
  retireChannel(*keep1);
  retireChannel(*keep2);
  keep1.reset();
  keep2.reset();
  EXPECT_TRUE(waitUntil([&] { return weak1.expired() && weak2.expired(); }));
}

}  // namespace
}  // namespace vexo
