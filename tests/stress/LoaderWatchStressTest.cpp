// The process-wide loader's threading core with real folders that change while they are
// watched, meant for the ThreadSanitizer build (it needs no GL). Player threads behave as the
// plugin does: a channel with a ready callback that takes the player's own lock, open
// requests (switching folders, missing files), urgent and prefetch lists for the published
// generation each "frame", results taken and checked, idle spells long enough for the
// loader to call the ready callback, and channels retired and made again. A user thread adds,
// rewrites in place, renames and deletes pictures of the watched folder all along. Bounded
// in time (VEXO_STRESS_SECONDS, default 10); nothing is asserted on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../loader/LoaderTestUtil.h"
#include "PictureFixtures.h"
#include "TempDir.h"
#include "loader/Channel.h"
#include "loader/Loader.h"
#include "util/Clock.h"

namespace vexo {
namespace {

using Clock = std::chrono::steady_clock;

double stressSeconds() {
  const char* s = std::getenv("VEXO_STRESS_SECONDS");
  const double v = s ? std::atof(s) : 0.0;
  return v > 0 ? v : 10.0;
}

// What the player's ready callback touches: its own lock (the plugin's paramLock), then its
// channel's mutex, as the idle request planner does.
struct FakePlayer {
  std::mutex paramLock;
  std::shared_ptr<Channel> channel;
  std::atomic<int> callbacks{0};
};

void readyCallback(void* user) {
  auto* player = static_cast<FakePlayer*>(user);
  std::lock_guard<std::mutex> lock(player->paramLock);
  ++player->callbacks;
  const int32_t gen = test::docGenOf(*player->channel);
  if (gen > 0) test::setPrefetch(*player->channel, {test::thumb(gen, 0, 3)});
  wakeLoader();
}

void writeFolder(const test::TempDir& dir) {
  using namespace test;
  dir.write("w/01.png", encodePng(gradientPicture(80, 60)));
  dir.write("w/02.jpg",
            spliceAfterSoi(encodeJpeg(gradientPicture(320, 200), 80), {exifSegment(6, false)}));
  dir.write("w/03.bmp", encodeBmp(gradientPicture(40, 30)));
  dir.write("w/04.tga", encodeTga(gradientPicture(30, 40), true));
  dir.write("other/a.png", encodePng(gradientPicture(50, 50)));
}

TEST(LoaderWatchStress, PlayersAndAChangingWatchedFolder) {
  test::TempDir dir;
  writeFolder(dir);
  const std::vector<std::string> files = {dir.file("w/01.png"), dir.file("w/02.jpg"),
                                          dir.file("other/a.png"), dir.file("missing/x.png"),
                                          dir.file("w/new-1.png")};
  const double seconds = stressSeconds();
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<long> served{0}, failed{0}, channels{0}, changes{0}, callbacks{0};
  std::vector<std::weak_ptr<Channel>> gone;
  std::mutex goneMutex;

  std::thread user([&] {
    std::mt19937 rng(99);
    int made = 0;
    while (Clock::now() < end) {
      const std::string name = dir.file("w/new-" + std::to_string(rng() % 4) + ".png");
      switch (rng() % 4) {
        case 0:
          ++made;
          dir.write("w/new-" + std::to_string(made % 4) + ".png",
                    test::encodePng(test::gradientPicture(20 + made % 40, 20)));
          break;
        case 1:
          dir.write("w/01.png", test::encodePng(test::gradientPicture(80 + made % 7, 60)));
          break;
        case 2:
          std::rename(name.c_str(), dir.file("w/new-" + std::to_string(rng() % 4) + ".png").c_str());
          break;
        default:
          std::remove(name.c_str());
          break;
      }
      ++changes;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 50));
    }
  });

  std::vector<std::thread> players;
  for (int t = 0; t < 6; ++t) {
    players.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t) + 1);
      while (Clock::now() < end) {
        FakePlayer player;
        player.channel = makeChannel(kModeSlides, &player, &readyCallback);
        test::requestOpen(*player.channel, files[rng() % files.size()], true);
        registerChannel(player.channel);
        ++channels;
        const int frames = 50 + static_cast<int>(rng() % 400);
        for (int f = 0; f < frames && Clock::now() < end; ++f) {
          {
            std::lock_guard<std::mutex> lock(player.paramLock);
            Channel& ch = *player.channel;
            ch.lastFrameTime.store(monotonicSeconds());
            const test::Published state = test::published(ch);
            if (state.docGen > 0 && state.pageCount > 0) {
              const int32_t page = static_cast<int32_t>(rng() % state.pageCount);
              test::setUrgent(ch, {test::thumb(state.docGen, page, 0),
                                   test::sharp(state.docGen, page, 1, 96, 64)});
              wakeLoader();
            }
            for (const PageResult& r : test::takeResults(ch)) {
              if (r.failed) {
                ++failed;
                continue;
              }
              ++served;
              EXPECT_EQ(r.image.pixels.size(),
                        static_cast<size_t>(r.image.width) * r.image.height * 4);
            }
            if (rng() % 97 == 0) {
              test::requestOpen(ch, files[rng() % files.size()], rng() % 4 != 0);
              wakeLoader();
            }
          }
          // Now and then an idle spell: the loader may call the ready callback meanwhile.
          const int pause = rng() % 151 == 0 ? 600 : 2;
          std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        retireChannel(*player.channel);
        callbacks += player.callbacks.load();
        std::lock_guard<std::mutex> lock(goneMutex);
        gone.push_back(player.channel);
      }
    });
  }
  for (std::thread& p : players) p.join();
  user.join();

  // The loader frees a retired channel on its next pass (at most 100 ms, or a render later).
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto allFreed = [&] {
    for (const auto& weak : gone)
      if (!weak.expired()) return false;
    return true;
  };
  while (!allFreed() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(allFreed()) << "a retired channel was not freed by the loader";
  std::printf("loader stress: %.0f s, %ld channels, %ld folder changes, %ld results "
              "(%ld failed), %ld ready callbacks\n",
              seconds, channels.load(), changes.load(), served.load(), failed.load(),
              callbacks.load());
  EXPECT_GT(served.load(), 0);
}

}  // namespace
}  // namespace vexo
