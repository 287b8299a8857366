// The loader with its own thread (loop() on a thread the test joins), test documents and the
// real clock: work that happens while the player acts, destruction during work, and a stress
// run of many channels created and destroyed from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoc.h"
#include "LoaderTestUtil.h"
#include "TempDir.h"
#include "loader/Loader.h"

namespace vexo {
namespace {

using test::FakeLibrary;
using test::Gate;
using test::published;
using test::requestOpen;
using test::waitUntil;

constexpr int32_t kOk = static_cast<int32_t>(DocStatus::Ok);
constexpr int32_t kNotFound = static_cast<int32_t>(DocStatus::NotFound);

// Builds a Loader without its own thread and runs loop() on a std::thread only when start() is
// called. Tests can therefore set pages and render hooks first. TearDown stops the loop and joins
// the thread.
class LoaderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Loader::Options options;
    // Documents come from the FakeLibrary, so each test decides a path's pages and can hook
    // renders.
    options.opener = library->opener();
    options.startsThread = false;
    loader = std::make_unique<Loader>(std::move(options));
  }

  void start() {
    // The lambda captures this. The fixture outlives the thread because TearDown joins it.
    thread = std::thread([this] { loader->loop(); });
  }

  void TearDown() override {
    // The loop is asked to stop first, so the join waits for loop() to return.
    loader->stopLoopForTesting();
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<Channel> addChannel(const std::string& path) {
    auto ch = makeChannel(kModeSlides, nullptr, nullptr);
    // The open is requested before registration, so the loader already sees the path when the
    // channel first appears to it.
    requestOpen(*ch, path);
    loader->registerChannel(ch);
    return ch;
  }

  // Waits until the channel has published an open document; its generation, or 0.
  int32_t waitOpened(Channel& ch) {
    // Status Ok with loading false means the open has finished. On timeout it returns 0, which
    // makes the callers' ASSERT_GT fail.
    if (!waitUntil([&] { return published(ch).status == kOk && !published(ch).loading; })) return 0;
    return published(ch).docGen;
  }

  // Declared before loader, so the library is destroyed after the loader that uses its opener.
  std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
  std::unique_ptr<Loader> loader;
  std::thread thread;
};

TEST_F(LoaderThread, MissingFileOpensWhenItAppearsWithoutANewRequest) {
  test::TempDir dir;
  const std::string path = dir.file("later.png");
  start();
  auto ch = addChannel(path);
  // A docGen above 0 shows that an answer for the open was published even though the file is
  // missing.
  ASSERT_TRUE(waitUntil([&] { return published(*ch).docGen > 0; })) << "nothing published";
  EXPECT_EQ(published(*ch).status, kNotFound);
  // Pages are set before the file is written, so the reopen that the file triggers finds them.
  library->setPages(path, {"later.png"});
  dir.write("later.png", "x");
  // No wake from the player: the loader's own 100 ms passes find the file (after ~2 s).
  EXPECT_TRUE(waitUntil([&] { return published(*ch).status == kOk; }))
      << "the file appeared but the channel was not reopened";
}

TEST_F(LoaderThread, ChannelDestroyedDuringRenderIsFreed) {
  library->setPages("/a", {"a0"});
  Gate entered, release;
  // entered signals that the render has started. release keeps it blocked until the channel has
  // been retired and dropped.
  library->onRender = [&](const DocRequest&) {
    entered.open();
    release.waitOpen();
  };
  start();
  auto ch = addChannel("/a");
  const int32_t gen = waitOpened(*ch);
  ASSERT_GT(gen, 0);
  test::setUrgent(*ch, {test::thumb(gen, 0, 0)});
  loader->wakeLoader();
  ASSERT_TRUE(entered.waitOpen()) << "the render did not start";
  std::weak_ptr<Channel> weak = ch;
  // The channel is retired while its render is still blocked inside onRender.
  retireChannel(*ch, *loader);
  ch.reset();
  release.open();
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); })) << "the channel was not freed";
  EXPECT_TRUE(waitUntil([&] { return library->liveDocs.load() == 0; })) << "the document lives on";
  // Exactly one cancellation: the render that was running when the channel was retired.
  EXPECT_EQ(library->cancelledRenders.load(), 1);
  EXPECT_EQ(loader->channelCount(), 0u);
}

TEST_F(LoaderThread, UrgentRequestOfADrawingChannelPreemptsAPrefetchRender) {
  library->setPages("/a", {"a0"});
  library->setPages("/b", {"b0"});
  Gate entered, release;
  std::atomic<bool> first{true};
  // Only the first render blocks. exchange returns true once, so every later render returns at
  // once.
  library->onRender = [&](const DocRequest&) {
    if (!first.exchange(false)) return;
    entered.open();
    release.waitOpen();
  };
  start();
  auto a = addChannel("/a");
  auto b = addChannel("/b");
  const int32_t genA = waitOpened(*a);
  const int32_t genB = waitOpened(*b);
  ASSERT_GT(genA, 0);
  ASSERT_GT(genB, 0);
  // A last frame 10 s ago marks A as not drawing; its page goes in the prefetch list.
  a->lastFrameTime.store(monotonicSeconds() - 10.0);
  test::setPrefetch(*a, {test::sharp(genA, 0, 2)});
  loader->wakeLoader();
  ASSERT_TRUE(entered.waitOpen()) << "the prefetch render did not start";
  // B draws now and asks urgently while A's prefetch render is held.
  b->lastFrameTime.store(monotonicSeconds());
  test::setUrgent(*b, {test::thumb(genB, 0, 0)});
  loader->wakeLoader();
  release.open();
  ASSERT_TRUE(waitUntil([&] { return published(*b).results == 1; })) << "urgent page not served";
  EXPECT_TRUE(waitUntil([&] { return published(*a).results == 1; })) << "prefetch page not resumed";
  // One cancellation: A's prefetch stops for B's page and runs again afterwards, which gives at
  // least three renders in the order A, B, A.
  EXPECT_EQ(library->cancelledRenders.load(), 1);
  const auto renders = library->renders();
  ASSERT_GE(renders.size(), 3u);
  EXPECT_EQ(renders[1].path, "/b") << "the urgent page is the next render";
}

// Serves as the user data of the channel's ready callback. blockingPlan counts each call and
// blocks until release opens.
struct BlockingPlanner {
  Gate entered;
  Gate release;
  std::atomic<int> calls{0};
};

void blockingPlan(void* user) {
  auto* planner = static_cast<BlockingPlanner*>(user);
  ++planner->calls;
  planner->entered.open();
  planner->release.waitOpen();
}

TEST_F(LoaderThread, RetireWaitsForARunningReadyCallback) {
  library->setPages("/a", {"a0"});
  BlockingPlanner planner;
  auto ch = makeChannel(kModeSlides, &planner, &blockingPlan);
  ch->lastFrameTime.store(monotonicSeconds() - 10.0);  // not drawing
  requestOpen(*ch, "/a");
  start();
  loader->registerChannel(ch);
  ASSERT_TRUE(planner.entered.waitOpen()) << "the ready callback was not called";
  std::atomic<bool> retired{false};
  std::thread player([&] {
    retireChannel(*ch, *loader);
    retired = true;
  });
  // A 50 ms grace period: if retire did not wait for the callback, retired would already be true.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(retired.load()) << "retire returned while the callback was still running";
  planner.release.open();
  player.join();
  EXPECT_TRUE(retired.load());
  std::weak_ptr<Channel> weak = ch;
  ch.reset();
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
  // A count of 1 shows the callback was not run again after retire.
  EXPECT_EQ(planner.calls.load(), 1);
}

// Several "player" threads create and destroy 1,000 channels while their documents are
// opened and rendered; two long-lived channels must still be served afterwards.
TEST_F(LoaderThread, StressManyChannelsFromSeveralThreads) {
  // 4 threads x 250 gives 1,000 channels over 8 paths of 3 pages each.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  constexpr int kPaths = 8;
  for (int i = 0; i < kPaths; ++i) library->setPages("/s" + std::to_string(i), {"x", "y", "z"});
  library->setPages("/keep", {"k0", "k1"});
  start();
  auto keep1 = addChannel("/keep");
  auto keep2 = addChannel("/keep");

  std::vector<std::vector<std::weak_ptr<Channel>>> gone(kThreads);
  std::vector<std::thread> players;
  for (int t = 0; t < kThreads; ++t) {
    players.emplace_back([&, t] {
      // Seeding each thread with t + 1 makes its sequence of paths and waits repeat from run to
      // run.
      std::mt19937 rng(static_cast<uint32_t>(t) + 1);
      for (int i = 0; i < kPerThread; ++i) {
        auto ch = makeChannel(kModeSlides, nullptr, nullptr);
        requestOpen(*ch, "/s" + std::to_string(rng() % kPaths));
        loader->registerChannel(ch);
        // Waits of 0 to 3 steps of 200 µs. Some channels are retired before their document opens,
        // others after asking for pages.
        const int wait = static_cast<int>(rng() % 4);
        for (int step = 0; step < wait; ++step) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          const int32_t gen = published(*ch).docGen;
          if (gen > 0) {
            // Pages 0 to 2 stay within the three pages that each /s path has.
            test::setUrgent(*ch, {test::thumb(gen, static_cast<int32_t>(rng() % 3), 0)});
            test::setPrefetch(*ch, {test::sharp(gen, 0, 3)});
            loader->wakeLoader();
          }
          // Results are drained at each step so they do not pile up in the channel.
          test::takeResults(*ch);
        }
        // A weak pointer is kept for each channel to check later that the loader let go of it.
        gone[static_cast<size_t>(t)].push_back(ch);
        retireChannel(*ch, *loader);
      }
    });
  }
  for (std::thread& p : players) p.join();
  std::printf("stress: %d opens, %zu renders, %d cancelled\n", library->opens.load(),
              library->renders().size(), library->cancelledRenders.load());

  // Only the two /keep channels should remain once every retired channel has been dropped.
  ASSERT_TRUE(waitUntil([&] { return loader->channelCount() == 2; }))
      << "dead channels are not dropped: " << loader->channelCount() << " left";
  // The loader drops a dead channel from its list before it lets go of its last share.
  ASSERT_TRUE(waitUntil([&] { return test::allExpired(gone); })) << "a destroyed channel leaked";
  // Two live documents: the keep channels hold one each even though they share a path.
  EXPECT_TRUE(waitUntil([&] { return library->liveDocs.load() == 2; }));
  for (Channel* ch : {keep1.get(), keep2.get()}) {
    const int32_t gen = waitOpened(*ch);
    ASSERT_GT(gen, 0);
    // A current lastFrameTime marks the channel as drawing before it asks for page 1.
    ch->lastFrameTime.store(monotonicSeconds());
    test::setUrgent(*ch, {test::thumb(gen, 1, 0)});
    loader->wakeLoader();
    EXPECT_TRUE(waitUntil([&] { return published(*ch).results == 1; }))
        << "a remaining channel is no longer served";
  }
  retireChannel(*keep1, *loader);
  retireChannel(*keep2, *loader);
  keep1.reset();
  keep2.reset();
  // Once both are retired, the loader should hold no channel and no document.
  EXPECT_TRUE(waitUntil([&] { return loader->channelCount() == 0 && library->liveDocs.load() == 0; }));
}

}  // namespace
}  // namespace vexo
