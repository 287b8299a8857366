// Loader passes run synchronously on a loader without a thread, with test documents and a
// settable clock: opening, retries, rescans, generations, job choice and cancellation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeDoc.h"
#include "LoaderTestUtil.h"
#include "TempDir.h"
#include "loader/Loader.h"
#include "util/Log.h"

namespace vexo {
namespace {

using test::FakeClock;
using test::FakeLibrary;
using test::published;
using test::requestOpen;
using test::setPrefetch;
using test::setUrgent;
using test::sharp;
using test::thumb;

constexpr int32_t kNotFound = static_cast<int32_t>(DocStatus::NotFound);
constexpr int32_t kNoContent = static_cast<int32_t>(DocStatus::NoContent);
constexpr int32_t kOk = static_cast<int32_t>(DocStatus::Ok);

class LoaderPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts at 1000 s, so each advance is measured from a fixed point.
    FakeClock::set(1000.0);
    loader = makeLoader(0);
  }

  std::unique_ptr<Loader> makeLoader(uint64_t budget) {
    Loader::Options options;
    // The opener is bound to the library that exists now. Tests that replace `library` also build
    // a new loader.
    options.opener = library->opener();
    options.renderBudget = budget;
    options.startsThread = false;
    return std::make_unique<Loader>(std::move(options));
  }

  std::shared_ptr<Channel> addChannel(const std::string& path, int32_t mode = kModeSlides,
                                      bool watch = false) {
    auto ch = makeChannel(mode, nullptr, nullptr);
    // With an empty path no open is requested, so the channel has nothing to open.
    if (!path.empty()) requestOpen(*ch, path, watch);
    loader->registerChannel(ch);
    return ch;
  }

  // A registered channel whose document (pages p0..p{n-1}) is open.
  std::shared_ptr<Channel> openChannel(const std::string& path, int pages = 3, bool watch = false) {
    std::vector<std::string> names;
    // Page names follow the pattern p0, p1, ...: three pages give p0, p1, p2.
    for (int i = 0; i < pages; ++i) names.push_back("p" + std::to_string(i));
    library->setPages(path, names);
    auto ch = addChannel(path, kModeSlides, watch);
    pass();
    EXPECT_EQ(published(*ch).status, kOk) << path;
    return ch;
  }

  void pass(int count = 1) {
    for (int i = 0; i < count; ++i) loader->runPass();
  }

  size_t renderCount() const { return library->renders().size(); }

  // A frame ten seconds old: older than any frame age these tests still count as drawing.
  static void makeIdle(Channel& ch) { ch.lastFrameTime.store(FakeClock::read() - 10.0); }

  FakeClock clock;
  // Must be owned by a shared_ptr, because opener() uses shared_from_this.
  std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
  std::unique_ptr<Loader> loader;
};

TEST_F(LoaderPass, EmptyPathPublishesNotFoundAtOnce) {
  auto ch = addChannel("");
  pass();
  const test::Published p = published(*ch);
  EXPECT_EQ(p.status, kNotFound);
  EXPECT_FALSE(p.loading);
  EXPECT_GT(p.docGen, 0);
  // 2 counts one step for the start of the open and one for its publication.
  EXPECT_EQ(p.stateVersion, 2) << "one step for the start of the open, one for the publication";
  EXPECT_EQ(p.pageCount, 0u);
  EXPECT_EQ(library->opens.load(), 0) << "an empty path is not handed to the opener";
  // 5 s is well past the 2 s retry rhythm, yet an empty path must still not be retried.
  FakeClock::advance(5.0);
  pass();
  EXPECT_EQ(published(*ch).stateVersion, 2) << "an empty path is never retried";
}

TEST_F(LoaderPass, OpenPublishesThePageList) {
  auto ch = openChannel("/pics/a.png", 3);
  const test::Published p = published(*ch);
  EXPECT_FALSE(p.loading);
  EXPECT_FALSE(p.changedByWatch);
  EXPECT_EQ(p.pageNames, (std::vector<std::string>{"p0", "p1", "p2"}));
  EXPECT_EQ(p.pageCount, 3u);
}

TEST_F(LoaderPass, DocumentModePublishesNoNames) {
  library->setPages("/doc.pdf", {"1", "2"});
  auto ch = addChannel("/doc.pdf", kModeDocument);
  pass();
  EXPECT_EQ(published(*ch).pageCount, 2u);
  EXPECT_TRUE(published(*ch).pageNames.empty());
}

TEST_F(LoaderPass, QuickRequestsLeadToOneOpenOfTheLatest) {
  library->setPages("/b", {"b0"});
  auto ch = addChannel("/a");
  // The three requests come before any pass, so the pass sees only the latest one, /b.
  requestOpen(*ch, "/x");
  requestOpen(*ch, "/b");
  pass();
  EXPECT_EQ(library->opens.load(), 1);
  EXPECT_EQ(published(*ch).pageNames, std::vector<std::string>{"b0"});
  // The second pass must not open /b again.
  pass();
  EXPECT_EQ(library->opens.load(), 1);
}

// Failed opens are retried every 2 s: NotFound once the path exists, NoContent in Slides mode.
TEST_F(LoaderPass, RetryOfFailedOpens) {
  struct Case {
    const char* name;
    int32_t mode;
    bool emptyFolderFirst;  // false: nothing at the path
    bool fileOnDisk;        // the path exists when the retry looks
    double wait;
    bool reopened;
  };
  const Case cases[] = {
      {"missing file appears", kModeSlides, false, true, 2.01, true},
      {"missing file appears, before 2 s", kModeSlides, false, true, 1.99, false},
      {"still missing on disk", kModeSlides, false, false, 2.01, false},
      {"empty folder gains a picture", kModeSlides, true, true, 2.01, true},
      {"empty folder, before 2 s", kModeSlides, true, true, 1.99, false},
      {"Document mode NoContent is final", kModeDocument, true, true, 2.01, false},
      {"Document mode missing file appears", kModeDocument, false, true, 2.01, true},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.file("a.png");
    // Each case gets a fresh library and a loader bound to it, so the open counts start at zero.
    auto lib = std::make_shared<FakeLibrary>();
    library = lib;
    loader = makeLoader(0);
    // An empty page list makes the first open give NoContent instead of NotFound.
    if (c.emptyFolderFirst) lib->setPages(path, {});
    auto ch = addChannel(path, c.mode);
    pass();
    ASSERT_EQ(published(*ch).status, c.emptyFolderFirst ? kNoContent : kNotFound) << c.name;
    // The fake would open the path now; whether the loader tries again depends on the mode, the
    // wait and, for NotFound, on a file on disk.
    lib->setPages(path, {"a.png"});
    // A NotFound open is retried only once the path exists, so the case writes a real file.
    if (c.fileOnDisk) dir.write("a.png", "x");
    FakeClock::advance(c.wait);
    pass();
    EXPECT_EQ(lib->opens.load(), c.reopened ? 2 : 1) << c.name;
    EXPECT_EQ(published(*ch).status == kOk, c.reopened) << c.name;
    loader.reset();
  }
}

TEST_F(LoaderPass, RetriesKeepTheirTwoSecondRhythm) {
  test::TempDir dir;
  auto ch = addChannel(dir.file("none.png"));
  // The only open of none.png. The six later passes over 9 s never ask the opener again, since the
  // file never appears on disk.
  pass();
  for (int i = 0; i < 3; ++i) {
    FakeClock::advance(2.01);
    pass();
    FakeClock::advance(1.0);
    pass();
  }
  EXPECT_EQ(library->opens.load(), 1) << "the path never existed: the opener is not asked again";
  library->setPages("/empty", {});
  // /empty opens as NoContent, which in Slides mode is retried without looking at the disk.
  requestOpen(*ch, "/empty");
  pass();
  // Each round waits 1.0 s (too early) and then 1.01 s more, so there is one retry every 2.01 s.
  // Three rounds give three retries, and 1 + 1 + 3 = 5 opens.
  for (int i = 0; i < 3; ++i) {
    FakeClock::advance(1.0);
    pass();
    FakeClock::advance(1.01);
    pass();
  }
  EXPECT_EQ(library->opens.load(), 1 + 1 + 3);
}

TEST_F(LoaderPass, ChannelsGetDistinctGenerationsAndNeverServeEachOther) {
  auto a = openChannel("/a", 2);
  auto b = openChannel("/b", 2);
  const int32_t genA = test::docGenOf(*a);
  const int32_t genB = test::docGenOf(*b);
  EXPECT_NE(genA, genB);
  // B asks for A's pages with A's generation; three passes render nothing.
  setUrgent(*b, {thumb(genA, 0, 0), sharp(genA, 1, 0)});
  pass(3);
  EXPECT_EQ(renderCount(), 0u) << "a request of A's generation was served by B's document";
  EXPECT_EQ(published(*b).results, 0u);

  setUrgent(*b, {thumb(genB, 1, 0)});
  pass();
  const auto renders = library->renders();
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].path, "/b");
  const auto results = test::takeResults(*b);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].docGen, genB);
  EXPECT_EQ(published(*a).results, 0u);
}

TEST_F(LoaderPass, ReopenDropsResultsAndIgnoresRequestsOfTheOldGeneration) {
  auto ch = openChannel("/a", 2);
  const int32_t oldGen = test::docGenOf(*ch);
  setUrgent(*ch, {thumb(oldGen, 0, 0)});
  pass();
  ASSERT_EQ(published(*ch).results, 1u);
  requestOpen(*ch, "/a");
  // This request still names the old generation and must be ignored after the reopen.
  setUrgent(*ch, {thumb(oldGen, 1, 0)});  // a frame that has not seen the new state yet
  pass(2);
  const test::Published p = published(*ch);
  EXPECT_GT(p.docGen, oldGen);
  EXPECT_EQ(p.results, 0u);
  // Only the render made before the reopen.
  EXPECT_EQ(renderCount(), 1u);
  // One live document: the reopened one.
  EXPECT_EQ(library->liveDocs.load(), 1) << "the old document is destroyed by the reopen";
}

TEST_F(LoaderPass, RescanPublishesOnlyWhenTheFolderChanged) {
  auto ch = openChannel("/w", 2, /*watch=*/true);
  const test::Published opened = published(*ch);
  setUrgent(*ch, {thumb(opened.docGen, 0, 0)});
  pass();
  ASSERT_EQ(published(*ch).results, 1u);

  // 2.01 s later the rescan finds the same list and publishes nothing.
  FakeClock::advance(2.01);
  pass();
  EXPECT_EQ(published(*ch).stateVersion, opened.stateVersion) << "unchanged folder published";
  EXPECT_EQ(published(*ch).results, 1u);

  library->setPages("/w", {"p0", "p1", "new"});
  // Only 1 s after the last rescan, so the change is not seen yet.
  FakeClock::advance(1.0);
  pass();
  EXPECT_EQ(published(*ch).stateVersion, opened.stateVersion) << "rescanned before 2 s";

  // 2.01 s after the last rescan, the changed list is published as a new generation.
  FakeClock::advance(1.01);
  pass();
  const test::Published rescanned = published(*ch);
  EXPECT_TRUE(rescanned.changedByWatch);
  EXPECT_GT(rescanned.docGen, opened.docGen);
  EXPECT_EQ(rescanned.stateVersion, opened.stateVersion + 1);
  EXPECT_EQ(rescanned.results, 0u);
  EXPECT_EQ(rescanned.pageNames.size(), 3u);
  // The thumbnail request of the old generation is still listed, but it is not rendered again.
  EXPECT_EQ(renderCount(), 1u) << "the request of the old generation was served";
  // The rescan refreshes the open document instead of opening it again.
  EXPECT_EQ(library->opens.load(), 1);
}

TEST_F(LoaderPass, RescanToAnEmptyFolderPublishesNoContentAndWatchOffNeverRescans) {
  auto watched = openChannel("/w", 2, true);
  auto unwatched = openChannel("/u", 2, false);
  const int32_t versionU = published(*unwatched).stateVersion;
  library->setPages("/w", {});
  library->setPages("/u", {});
  FakeClock::advance(2.01);
  pass();
  EXPECT_EQ(published(*watched).status, kNoContent);
  EXPECT_TRUE(published(*watched).changedByWatch);
  // The unwatched channel is never rescanned, so its empty list stays unseen.
  EXPECT_EQ(published(*unwatched).stateVersion, versionU);
}

TEST_F(LoaderPass, AnswerWaitingInResultsIsNotRenderedAgain) {
  auto ch = openChannel("/a");
  const int32_t gen = test::docGenOf(*ch);
  setUrgent(*ch, {thumb(gen, 0, 0)});
  pass();
  ASSERT_EQ(renderCount(), 1u);
  // Three more passes while the answer waits in the results add no render.
  pass(3);
  EXPECT_EQ(renderCount(), 1u);
  ASSERT_EQ(test::takeResults(*ch).size(), 1u);
  pass();
  // Once the results are taken, the still-listed request is rendered again.
  EXPECT_EQ(renderCount(), 2u) << "once the player took the answer, a still wanted page is rendered";
}

// A running render of a prefetch request, and what another channel does meanwhile.
TEST_F(LoaderPass, CancelChecksOfARunningRender) {
  enum class During {
    Nothing, OtherAsksUrgent, Withdraw, OpenAnother, OpenAnotherStillListed, PromoteToUrgent,
    SwapResults
  };
  struct Case {
    const char* name;
    // A is idle, so this request sits on its prefetch list.
    int32_t runningPriority;  // on A's prefetch list (A is not drawing)
    During during;
    int32_t otherPriority;    // B's urgent request
    double otherFrameAge;     // seconds since B's last frame
    bool otherStale;          // B's request is of an older generation
    bool otherAnswered;       // B's answer is already waiting in its results
    bool cancelled;
  };
  const Case cases[] = {
      {"nothing happens", 2, During::Nothing, 0, 0, false, false, false},
      {"drawing channel asks with priority 0", 2, During::OtherAsksUrgent, 0, 0, false, false, true},
      {"drawing channel asks with priority 1", 5, During::OtherAsksUrgent, 1, 0, false, false, true},
      // B comes to wait for a first picture: any render steps aside (LoaderTurnTest.cpp).
      {"running urgent request, a first picture asks", 1, During::OtherAsksUrgent, 0, 0, false,
       false, true},
      {"running urgent request, a thumbnail of priority 1 asks", 1, During::OtherAsksUrgent, 1, 0,
       false, false, false},
      {"other request is not urgent", 2, During::OtherAsksUrgent, 2, 0, false, false, false},
      {"other channel stopped drawing", 2, During::OtherAsksUrgent, 0, 3.5, false, false, false},
      {"other request is stale", 2, During::OtherAsksUrgent, 0, 0, true, false, false},
      {"other request already answered", 2, During::OtherAsksUrgent, 0, 0, false, true, false},
      {"request withdrawn", 2, During::Withdraw, 0, 0, false, false, true},
      {"the player switched folders", 1, During::OpenAnother, 0, 0, false, false, true},
      {"request promoted to urgent", 2, During::PromoteToUrgent, 0, 0, false, false, false},
      {"player swaps the results queue", 2, During::SwapResults, 0, 0, false, false, false},
      // Even while a list still names the request: the document is about to be replaced.
      {"another document asked for", 0, During::OpenAnotherStillListed, 0, 0, false, false, true},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    loader = makeLoader(0);
    auto a = openChannel("/a", 2);
    auto b = openChannel("/b", 2);
    const int32_t genA = test::docGenOf(*a);
    const int32_t genB = test::docGenOf(*b);
    // A is made idle, so its request is prefetch work.
    makeIdle(*a);
    // An age of 3.5 s means B has stopped drawing; an age of 0 means it is drawing.
    b->lastFrameTime.store(FakeClock::read() - c.otherFrameAge);
    const PageRequest running = sharp(genA, 0, c.runningPriority);
    setPrefetch(*a, {running});
    // 100 generations back gives a request that no open document matches.
    const PageRequest other = thumb(c.otherStale ? genB - 100 : genB, 1, c.otherPriority);
    // Only the first render acts, so any later render in the case runs undisturbed.
    bool first = true;
    library->onRender = [&](const DocRequest&) {
      if (!first) return;
      first = false;
      switch (c.during) {
        case During::Nothing:
          break;
        case During::OtherAsksUrgent: {
          // Locked by hand because both the urgent list and the results are written under one
          // lock.
          std::lock_guard<std::mutex> lock(b->mutex);
          b->urgent = {other};
          // Puts B's answer in its results already, so B's request needs no render.
          if (c.otherAnswered) b->results.push_back(resultFor(other));
          break;
        }
        case During::Withdraw:
          setPrefetch(*a, {});
          break;
        case During::OpenAnother:
          requestOpen(*a, "/b");
          break;
        case During::PromoteToUrgent: {
          PageRequest promoted = running;
          promoted.priority = 0;
          setUrgent(*a, {promoted});
          setPrefetch(*a, {});
          break;
        }
        case During::SwapResults:
          test::takeResults(*a);
          break;
        case During::OpenAnotherStillListed:
          requestOpen(*a, "/c");
          setPrefetch(*a, {running});
          break;
      }
    };
    // No stepsOf is set, so the render asks exactly one cancel check, just after onRender has
    // changed the lists.
    pass();
    EXPECT_EQ(library->cancelledRenders.load(), c.cancelled ? 1 : 0) << c.name;
    EXPECT_EQ(published(*a).results, c.cancelled ? 0u : 1u) << c.name;
    // In these cases only B's urgent priorities 0 and 1 cancel. A priority-1 thumbnail cancels a
    // running priority 5 but not a running priority 1.
    if (c.cancelled && c.during == During::OtherAsksUrgent) {
      pass();
      const auto renders = library->renders();
      ASSERT_EQ(renders.size(), 2u) << c.name;
      EXPECT_EQ(renders[1].path, "/b") << c.name << ": the urgent page is rendered next";
      pass();
      EXPECT_EQ(published(*a).results, 1u) << c.name << ": the abandoned page, still wanted, follows";
    }
    // Cleared before the next case, since the hook refers to this case's locals by reference.
    library->onRender = nullptr;
    loader.reset();
  }
}

TEST_F(LoaderPass, ChannelDestroyedDuringRenderIsCancelledAndFreedNextPass) {
  auto ch = openChannel("/a");
  setUrgent(*ch, {thumb(test::docGenOf(*ch), 0, 0)});
  std::weak_ptr<Channel> weak = ch;
  Channel* raw = ch.get();
  // Retires the channel from inside its own render, on the thread that runs the pass.
  library->onRender = [&](const DocRequest&) { retireChannel(*raw, *loader); };
  pass();
  library->onRender = nullptr;
  EXPECT_EQ(library->cancelledRenders.load(), 1);
  EXPECT_EQ(published(*ch).results, 0u);
  ch.reset();  // the player drops its share
  // The loader still holds a share after the render, until its next pass.
  EXPECT_FALSE(weak.expired()) << "the loader keeps the channel until its next pass";
  pass();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(library->liveDocs.load(), 0);
  EXPECT_EQ(loader->channelCount(), 0u);
}

TEST_F(LoaderPass, DeadChannelWithQueuedResultsIsFreed) {
  auto ch = openChannel("/a");
  setUrgent(*ch, {thumb(test::docGenOf(*ch), 0, 0)});
  pass();
  ASSERT_EQ(published(*ch).results, 1u);
  std::weak_ptr<Channel> weak = ch;
  // Retired while a result still waits in its queue.
  retireChannel(*ch, *loader);
  pass();
  // The pass empties the queue even though the player still holds a share.
  EXPECT_EQ(published(*ch).results, 0u) << "results are emptied although the player still holds a share";
  EXPECT_EQ(library->liveDocs.load(), 0);
  ch.reset();
  EXPECT_TRUE(weak.expired());
}

// Which request of two channels is rendered first.
TEST_F(LoaderPass, JobChoice) {
  struct Lists {
    double frameAge;
    // Each pair is (page, priority) and becomes a Thumb request.
    std::vector<std::pair<int32_t, int32_t>> urgent;    // (page, priority), Thumb
    std::vector<std::pair<int32_t, int32_t>> prefetch;  // (page, priority), Thumb
  };
  struct Case {
    const char* name;
    Lists a, b;
    std::string path;  // expected first render
    int32_t page;
  };
  // A's prefetch 0 counts as 3 here: B's urgent 2 beats it, but an urgent 4 does not.
  const Case cases[] = {
      {"lower priority wins", {0.1, {{0, 2}}, {}}, {0.2, {{1, 1}}, {}}, "/b", 1},
      // No frame has taken over b's new document yet: idle planning's list is what it draws.
      {"a new document's first plan before urgent work", {0.1, {{0, 1}}, {}}, {0.2, {}, {{1, 0}}},
       "/b", 1},
      {"a new document's first plan before prefetch", {5.0, {}, {{0, 0}}}, {0.2, {}, {{1, 1}}},
       "/b", 1},
      {"prefetch is raised by 3", {5.0, {}, {{0, 0}}}, {0.1, {{1, 2}}, {}}, "/b", 1},
      {"prefetch 0 beats urgent 4", {5.0, {}, {{0, 0}}}, {0.1, {{1, 4}}, {}}, "/a", 0},
      {"stopped drawing: served from prefetch only", {3.5, {{0, 0}}, {{2, 1}}}, {10, {}, {}}, "/a", 2},
      {"empty urgent list: served from prefetch", {0.0, {}, {{2, 1}}}, {10, {}, {}}, "/a", 2},
      {"first record of a list that beats the best is taken", {0.1, {{1, 3}, {0, 0}}, {}}, {10, {}, {}},
       "/a", 1},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    loader = makeLoader(0);
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    // Applies each side's lists to its channel with that channel's own generation.
    for (auto [ch, lists] : {std::make_pair(a.get(), &c.a), std::make_pair(b.get(), &c.b)}) {
      const int32_t gen = test::docGenOf(*ch);
      ch->lastFrameTime.store(FakeClock::read() - lists->frameAge);
      std::vector<PageRequest> urgent, prefetch;
      for (auto [page, priority] : lists->urgent) urgent.push_back(thumb(gen, page, priority));
      for (auto [page, priority] : lists->prefetch) prefetch.push_back(thumb(gen, page, priority));
      setUrgent(*ch, urgent);
      setPrefetch(*ch, prefetch);
    }
    pass();
    const auto renders = library->renders();
    // One render per pass, so the first job chosen is the only one logged.
    ASSERT_EQ(renders.size(), 1u) << c.name;
    EXPECT_EQ(renders[0].path, c.path) << c.name;
    EXPECT_EQ(renders[0].request.page, c.page) << c.name;
    loader.reset();
  }
}

// A thumbnail a drawing channel shows (priority 0 or 1) never waits behind sharp work that
// has not started, whatever its priority or which channel drew last.
TEST_F(LoaderPass, ScreenThumbnailsComeBeforeSharpWork) {
  struct Case {
    const char* name;
    // A drew more recently (0.1 s ago) than B (0.2 s ago).
    int32_t sharpPriority;  // a's urgent Sharp of page 0; a drew last
    int32_t thumbPriority;  // b's Thumb of page 1
    bool thumbIdle;         // b stopped drawing: its Thumb is on its prefetch list
    std::string path;       // expected first render
  };
  const Case cases[] = {
      {"screen thumbnail against a tie", 1, 1, false, "/b"},
      {"screen thumbnail against sharp priority 0", 0, 1, false, "/b"},
      {"next spread's thumbnail waits", 1, 2, false, "/a"},
      {"a channel nobody draws waits", 1, 0, true, "/a"},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    loader = makeLoader(0);
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    a->lastFrameTime.store(FakeClock::read() - 0.1);
    // Ten seconds without a frame puts B's thumbnail on its prefetch list instead of the urgent
    // one.
    b->lastFrameTime.store(FakeClock::read() - (c.thumbIdle ? 10.0 : 0.2));
    setUrgent(*a, {sharp(test::docGenOf(*a), 0, c.sharpPriority)});
    const PageRequest t = thumb(test::docGenOf(*b), 1, c.thumbPriority);
    if (c.thumbIdle) {
      setPrefetch(*b, {t});
    } else {
      setUrgent(*b, {t});
    }
    pass();
    const auto renders = library->renders();
    ASSERT_EQ(renders.size(), 1u) << c.name;
    EXPECT_EQ(renders[0].path, c.path) << c.name;
    loader.reset();
  }
}

// A thumbnail names its page's sharp picture as the follow-up; when the document decoded for
// both, the sharp picture of a page on screen follows in the same pass, ahead of the next
// spread's thumbnails, unless a drawing channel waits for a first thumbnail.
TEST_F(LoaderPass, TheSharpPictureFollowsTheThumbnailThatDecodedForIt) {
  struct Case {
    const char* name;
    bool shared;             // the document keeps a decode for the follow-up
    int32_t sharpPriority;   // of page 0's sharp picture
    bool otherWaits;         // another drawing channel waits for a priority-0 thumbnail
    std::vector<std::pair<std::string, int>> renders;  // document and page, in order
  };
  const Case cases[] = {
      {"follows at once", true, 1, false, {{"/a", 0}, {"/a", 0}}},
      {"no decode kept: the next thumbnail first", false, 1, false, {{"/a", 0}}},
      {"not on screen", true, 3, false, {{"/a", 0}}},
      {"a first thumbnail waits elsewhere", true, 1, true, {{"/a", 0}}},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    // When set, a thumbnail with a follow-up keeps its decode, so hasDecoded is true for the sharp
    // picture.
    library->sharedDecodes = c.shared;
    loader = makeLoader(0);
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    a->lastFrameTime.store(FakeClock::read() - 0.1);
    b->lastFrameTime.store(FakeClock::read() - 0.2);
    const int32_t gen = test::docGenOf(*a);
    // Page 0's thumbnail is asked first, then the next page's thumbnail, then page 0's sharp
    // picture.
    setUrgent(*a, {thumb(gen, 0, 0), thumb(gen, 1, 1), sharp(gen, 0, c.sharpPriority)});
    if (c.otherWaits) setUrgent(*b, {thumb(test::docGenOf(*b), 2, 0)});
    pass();
    const auto renders = library->renders();
    // Two renders in one pass show that the sharp picture followed in the same pass; one render
    // shows that it did not.
    ASSERT_EQ(renders.size(), c.renders.size()) << c.name;
    for (size_t i = 0; i < renders.size(); ++i) {
      EXPECT_EQ(renders[i].path, c.renders[i].first) << c.name << " " << i;
      EXPECT_EQ(renders[i].request.page, c.renders[i].second) << c.name << " " << i;
    }
    ASSERT_TRUE(renders[0].request.followUp) << c.name << ": the thumbnail's follow-up";
    // The thumbnail names page 0's 64-wide sharp picture as its follow-up.
    EXPECT_EQ(renders[0].request.followUp->width, 64) << c.name;
    if (renders.size() > 1) {
      EXPECT_EQ(renders[1].request.width, 64) << c.name << ": the sharp picture";
      EXPECT_FALSE(renders[1].request.followUp) << c.name;
    }
    loader.reset();
  }
}

// A function-local static, so keepLogLine, a plain function pointer with no user data, can reach
// it.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Copies each line at once, so the lines can be read after the call has returned.
void keepLogLine(const char* line) { logLines().push_back(line); }

// A page whose thumbnail took longer than 2 s has calls the engine cannot interrupt for as
// long: its sharp picture starts only when no other request of any instance waits, and the
// host's log hears of the page once.
TEST_F(LoaderPass, TheSharpPictureOfASlowPageWaitsForEveryOtherRequest) {
  struct Case {
    const char* name;
    double thumbSeconds;  // how long page 0's thumbnail takes
    // -1 means B asks for nothing.
    int32_t otherPriority;  // b's request (a thumbnail of page 1), -1: none
    bool otherIdle;         // b is not drawing: its request is on its prefetch list
    int32_t sharpPage;      // a's sharp request (priority 1)
    std::vector<std::pair<std::string, int>> renders;  // document and page, in order
    bool logged;
  };
  const Case cases[] = {
      {"slow page: the other instance's page first", 2.5, 5, false, 0,
       {{"/a", 0}, {"/b", 1}, {"/a", 0}}, true},
      {"slow page: an idle instance's prefetch first", 2.5, 0, true, 0,
       {{"/a", 0}, {"/b", 1}, {"/a", 0}}, true},
      {"slow page, nothing else waits", 2.5, -1, false, 0, {{"/a", 0}, {"/a", 0}}, true},
      {"2 s is not slow", 2.0, 5, false, 0, {{"/a", 0}, {"/a", 0}, {"/b", 1}}, false},
      {"another page's sharp picture is not held", 2.5, 5, false, 2,
       {{"/a", 0}, {"/a", 2}, {"/b", 1}}, true},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    loader = makeLoader(0);
    auto a = openChannel("/a");
    auto b = openChannel("/b");
    a->lastFrameTime.store(FakeClock::read());
    b->lastFrameTime.store(FakeClock::read() - (c.otherIdle ? 10.0 : 0.1));
    const int32_t genA = test::docGenOf(*a);
    // Only page 0's thumbnail (width 64) moves the clock, so only that page can count as slow.
    library->onRender = [&](const DocRequest& r) {
      if (r.page == 0 && r.width == 64) FakeClock::advance(c.thumbSeconds);
    };
    logLines().clear();
    setHostLogCallback(&keepLogLine);
    // The sharp request is 640 x 320, so it is not taken for the 64-wide thumbnail in the hook.
    setUrgent(*a, {thumb(genA, 0, 0), sharp(genA, c.sharpPage, 1, 640, 320)});
    pass();
    // B asks only after the first pass, when page 0's thumbnail has already been rendered.
    if (c.otherPriority >= 0) {
      const PageRequest other = thumb(test::docGenOf(*b), 1, c.otherPriority);
      // The conditional expression picks which list gets B's request.
      c.otherIdle ? setPrefetch(*b, {other}) : setUrgent(*b, {other});
    }
    pass(4);
    setHostLogCallback(nullptr);
    library->onRender = nullptr;
    const auto renders = library->renders();
    ASSERT_EQ(renders.size(), c.renders.size()) << c.name;
    for (size_t i = 0; i < renders.size(); ++i) {
      EXPECT_EQ(renders[i].path, c.renders[i].first) << c.name << " " << i;
      EXPECT_EQ(renders[i].request.page, c.renders[i].second) << c.name << " " << i;
    }
    const std::vector<std::string> logged{
        "Vexo Slides: p0 took 2.5 s for its thumbnail; its sharp picture waits until no other "
        "page is wanted"};
    // 2.5 s is slow and 2.0 s is not: the line is expected exactly once, and only when the page is
    // slow.
    EXPECT_EQ(logLines(), c.logged ? logged : std::vector<std::string>()) << c.name;
    loader.reset();
  }
}

// The page stays slow for its document: thumbnails rendered again are logged no more, and a
// new document starts with no slow pages.
TEST_F(LoaderPass, ASlowPageIsLoggedOncePerDocument) {
  library->setPages("/folder/doc.pdf", {"1", "2"});
  auto ch = addChannel("/folder/doc.pdf", kModeDocument);
  pass();
  library->onRender = [](const DocRequest& r) {
    // Each thumbnail takes 3.04 s, which the log shows as 3.0 s.
    if (r.width == 64) FakeClock::advance(3.04);
  };
  logLines().clear();
  setHostLogCallback(&keepLogLine);
  // Two rounds render the slow page twice, yet the log line is expected once.
  for (int round = 0; round < 2; ++round) {
    ch->lastFrameTime.store(FakeClock::read());
    setUrgent(*ch, {thumb(test::docGenOf(*ch), 1, 0)});
    pass();
    ASSERT_EQ(test::takeResults(*ch).size(), 1u);
  }
  EXPECT_EQ(logLines(), std::vector<std::string>{"Vexo PDF: page 2 of doc.pdf took 3.0 s for its "
                                                 "thumbnail; its sharp picture waits until no "
                                                 "other page is wanted"});
  // Opening the same path again creates a new document, whose slow pages start empty, so a second
  // line follows.
  requestOpen(*ch, "/folder/doc.pdf");
  pass();
  ch->lastFrameTime.store(FakeClock::read());
  setUrgent(*ch, {thumb(test::docGenOf(*ch), 1, 0)});
  pass();
  ASSERT_EQ(test::takeResults(*ch).size(), 1u);
  setHostLogCallback(nullptr);
  library->onRender = nullptr;
  EXPECT_EQ(logLines().size(), 2u) << "the document opened again";
}

TEST_F(LoaderPass, PendingUploadsHoldBackSharpWorkButNotUrgentThumbs) {
  // 768 MiB, counted in bytes.
  constexpr int64_t kLimit = 768LL * 1024 * 1024;
  auto ch = openChannel("/a");
  const int32_t gen = test::docGenOf(*ch);
  // One byte over the limit.
  ch->pendingUploadBytes.store(kLimit + 1);
  // Urgent sharp work and an urgent thumbnail; over three passes only the thumbnail is rendered.
  setUrgent(*ch, {sharp(gen, 0, 0), thumb(gen, 1, 1)});
  pass(3);
  auto renders = library->renders();
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].request.page, 1) << "the urgent Thumb is served";

  auto idle = openChannel("/b");
  makeIdle(*idle);
  idle->pendingUploadBytes.store(kLimit + 1);
  setPrefetch(*idle, {sharp(test::docGenOf(*idle), 0, 0)});
  pass(3);
  EXPECT_EQ(library->renders().size(), 1u) << "Sharp work above 768 MiB of pending uploads";

  // Exactly at the limit, sharp work is no longer held: both sharp pictures render in the next two
  // passes.
  ch->pendingUploadBytes.store(kLimit);
  idle->pendingUploadBytes.store(kLimit);
  pass(2);
  EXPECT_EQ(library->renders().size(), 3u);
}

TEST_F(LoaderPass, IdleBacklogBoundsSharpPrefetch) {
  // A budget of 100 KiB is 102,400 bytes.
  loader = makeLoader(100 * 1024);  // 100 KiB budget
  auto holder = openChannel("/holder");
  auto fetcher = openChannel("/fetcher");
  makeIdle(*holder);
  makeIdle(*fetcher);
  PageResult waiting = resultFor(thumb(test::docGenOf(*holder), 0, 0));
  // 80 KiB (81,920 bytes) waits in the results of an idle channel.
  waiting.image.pixels.resize(80 * 1024);
  {
    std::lock_guard<std::mutex> lock(holder->mutex);
    holder->results.push_back(std::move(waiting));
  }
  // 100 x 100 x 4 = 40,000 bytes. Adding 81,920 gives 121,920, which is more than 102,400.
  setPrefetch(*fetcher, {sharp(test::docGenOf(*fetcher), 0, 0, 100, 100)});  // 40,000 bytes
  pass(2);
  EXPECT_EQ(renderCount(), 0u) << "80 KiB waiting + 40,000 bytes exceed the 100 KiB budget";

  holder->lastFrameTime.store(FakeClock::read());
  // A drawing channel's results do not count, so 40,000 bytes fit and the fetcher's request
  // renders.
  setUrgent(*holder, {thumb(test::docGenOf(*holder), 0, 0)});  // drawing: its results do not count
  pass();
  ASSERT_EQ(renderCount(), 1u);
  EXPECT_EQ(library->renders()[0].path, "/fetcher");
}

TEST_F(LoaderPass, ResultsOfRenders) {
  struct Case {
    const char* name;
    RequestKind kind;
    bool fail;
    bool throws;
    bool failed;
    bool hasBounds;
  };
  const Case cases[] = {
      {"thumb gets content bounds", RequestKind::Thumb, false, false, false, true},
      {"sharp has no bounds", RequestKind::Sharp, false, false, false, false},
      {"failed render", RequestKind::Thumb, true, false, true, false},
      {"render throws", RequestKind::Sharp, false, true, true, false},
  };
  for (const Case& c : cases) {
    library = std::make_shared<FakeLibrary>();
    loader = makeLoader(0);
    library->failRenders = c.fail;
    library->throwOnRender = c.throws;
    auto ch = openChannel("/a");
    // Page 1, at 40 x 20, with priority 0.
    setUrgent(*ch, {test::pageRequest(test::docGenOf(*ch), 1, c.kind, 0, 40, 20)});
    pass();
    auto results = test::takeResults(*ch);
    ASSERT_EQ(results.size(), 1u) << c.name;
    const PageResult& r = results[0];
    EXPECT_EQ(r.failed, c.failed) << c.name;
    EXPECT_EQ(r.hasBounds, c.hasBounds) << c.name;
    // A failed render comes back with no pixels.
    EXPECT_EQ(r.image.pixels.empty(), c.failed) << c.name;
    EXPECT_EQ(r.page, 1) << c.name;
    EXPECT_EQ(r.kind, c.kind) << c.name;
    loader.reset();
  }
}

TEST_F(LoaderPass, MemoryExhaustionWhileOpeningPublishesAStatus) {
  auto healthy = openChannel("/ok");
  library->setPages("/big", {"x"});
  // The open throws bad_alloc and must be turned into a published status, not an error out of the
  // pass.
  library->throwOnOpen = true;
  auto ch = addChannel("/big");
  pass();
  EXPECT_EQ(published(*ch).status, kNoContent);
  EXPECT_FALSE(published(*ch).loading);
  library->throwOnOpen = false;
  FakeClock::advance(2.01);
  pass();
  // After 2.01 s it is tried again, as an empty folder would be.
  EXPECT_EQ(published(*ch).status, kOk) << "retried like an empty folder";
  setUrgent(*healthy, {thumb(test::docGenOf(*healthy), 0, 0)});
  pass();
  // The healthy channel is still served after the failure.
  EXPECT_EQ(published(*healthy).results, 1u);
}

TEST_F(LoaderPass, MemoryExhaustionWhileRescanningPublishesAStatus) {
  auto ch = openChannel("/w", 2, true);
  const int32_t gen = test::docGenOf(*ch);
  // The rescan's refresh throws bad_alloc.
  library->throwOnRefresh = true;
  FakeClock::advance(2.01);
  pass();
  EXPECT_EQ(published(*ch).status, kNoContent);
  EXPECT_GT(published(*ch).docGen, gen);
  // The failed document is destroyed; liveDocs is 0.
  EXPECT_EQ(library->liveDocs.load(), 0);
  library->throwOnRefresh = false;
  FakeClock::advance(2.01);
  pass();
  // 2.01 s later the path opens again.
  EXPECT_EQ(published(*ch).status, kOk);
}

struct CallbackProbe {
  // Passed to the channel as its user pointer and handed back to planIdle.
  Channel* channel = nullptr;
  Loader* loader = nullptr;
  int calls = 0;
};

// Does what the player's idle planner does: locks its channel, publishes, wakes the loader.
void planIdle(void* user) {
  auto* probe = static_cast<CallbackProbe*>(user);
  ++probe->calls;
  std::lock_guard<std::mutex> lock(probe->channel->mutex);
  // Cleared under the channel's lock, as a player writes its lists.
  probe->channel->prefetch.clear();
  probe->loader->wakeLoader();
}

TEST_F(LoaderPass, ReadyCallbackAtEveryOpenAndOncePerGenerationForIdlePlayers) {
  library->setPages("/w", {"a"});
  CallbackProbe probe;
  probe.loader = loader.get();
  // The channel calls planIdle with the probe as user data.
  auto ch = makeChannel(kModeSlides, &probe, &planIdle);
  probe.channel = ch.get();
  requestOpen(*ch, "/w", true);
  loader->registerChannel(ch);
  pass();
  // One call at the first open.
  EXPECT_EQ(probe.calls, 1) << "a drawing player plans a document just opened at once";
  // After 0.51 s without a frame the player is idle, yet the same generation gets no second call.
  FakeClock::advance(0.51);
  pass(2);
  EXPECT_EQ(probe.calls, 1) << "it stopped drawing, but has planned this generation";
  library->setPages("/w", {"a", "b"});
  FakeClock::advance(2.01);
  pass();
  // A rescan with a changed list is a new generation, which earns a second call.
  EXPECT_EQ(probe.calls, 2) << "a changed rescan is a new generation for an idle player";
  // Retired before the new open, so the reopen calls nothing.
  retireChannel(*ch, *loader);
  requestOpen(*ch, "/w");
  pass();
  EXPECT_EQ(probe.calls, 2) << "no callback after the player cleared it";
}

}  // namespace
}  // namespace vexo
