// Many instances of the real plugin code (linked in, so the sanitizers see all of it) in one
// GL context, for a bounded time, while everything a host and a user can do happens at once:
//   - the drawing thread draws 16 instances per round and checks, after every frame, that
//     the GL state is handed back unchanged and no GL error is left behind;
//   - two host threads set random parameters (out-of-range indices, NaN, infinities, huge
//     values; "File" switched between folders, missing files, empty, over-long and broken
//     UTF-8 texts) and send beat information with odd tempos and phases;
//   - instances are destroyed and created again while their pictures are decoded and
//     uploaded, and DeInitGL / InitGL runs on instances with uploads half done;
//   - a user adds, rewrites (in place, so half-written files are seen), renames and deletes
//     pictures of the watched folder during the show.
// Nothing is asserted on time: the worst ProcessOpenGL time of each instance slot is
// printed as a figure to read.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "EglContext.h"
#include "GlStateProbe.h"
#include "PictureFixtures.h"
#include "TempDir.h"
#include "ffgl/FfglAbi.h"
#include "plugin/Player.h"
#include "plugin/SlidesPlugin.h"

namespace vexo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInstances = 16;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// Seconds of stress: VEXO_STRESS_SECONDS, default 12.
double stressSeconds() {
  const char* s = std::getenv("VEXO_STRESS_SECONDS");
  const double v = s ? std::atof(s) : 0.0;
  return v > 0 ? v : 12.0;
}

// Pictures of every format, a large JPEG (so decoding and tiled uploads take a while), an
// EXIF-rotated one, a damaged one and one whose header lies about its size.
void writeShowFolder(const test::TempDir& dir, const std::string& sub) {
  using namespace test;
  dir.makeFolder(sub);
  const Rgba small = gradientPicture(64, 40);
  dir.write(sub + "/01.png", encodePng(small));
  dir.write(sub + "/02.jpg", encodeJpeg(gradientPicture(1600, 1000), 85));
  dir.write(sub + "/03.bmp", encodeBmp(gradientPicture(90, 120)));
  dir.write(sub + "/04.gif", encodeGif(Rgba(50, 40, 0xFF2060A0u)));
  dir.write(sub + "/05.tga", encodeTga(small, true));
  dir.write(sub + "/06.psd", encodePsd(small));
  dir.write(sub + "/07.jpg",
            spliceAfterSoi(encodeJpeg(gradientPicture(300, 200), 80), {exifSegment(6, true)}));
  Bytes damaged = encodeJpeg(gradientPicture(400, 300), 90);
  damaged.resize(damaged.size() / 3);
  dir.write(sub + "/08.jpg", damaged);
  dir.write(sub + "/09.png", lyingPng(30000, 30000));
}

struct Slot {
  std::shared_mutex lock;  // shared: calls into the instance; exclusive: replace it
  std::unique_ptr<Player> player;
  int lives = 0;
  long frames = 0;
  double worstMs = 0;
};

class Stress {
 public:
  Stress() : seconds_(stressSeconds()) {
    writeShowFolder(dir_, "a");
    writeShowFolder(dir_, "b");
    dir_.makeFolder("empty");
    files_ = {dir_.file("a/01.png"), dir_.file("a/05.tga"), dir_.file("b/02.jpg"),
              dir_.file("b/08.jpg"), dir_.file("empty/none.png"), dir_.file("missing/x.jpg"),
              "", dir_.path(), "relative.png", std::string(9000, 'a'), "\xff\xfe/\xc3(\x80.png",
              dir_.file("a/new-3.png")};
  }

  void run() {
    tools::EglContext context;
    ASSERT_TRUE(context.create(kWidth, kHeight)) << context.error();
    for (int i = 0; i < kInstances; ++i) create(slots_[i], i);

    std::vector<std::thread> threads;
    threads.emplace_back([this] { hostThread(1, true); });
    threads.emplace_back([this] { hostThread(2, false); });
    threads.emplace_back([this] { userThread(3); });

    std::mt19937 rng(4);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds_);
    long rounds = 0;
    while (Clock::now() < end && !::testing::Test::HasFatalFailure()) {
      for (int i = 0; i < kInstances; ++i) drawOne(context, slots_[i], i);
      ++rounds;
      if (rounds % 7 == 0) replace(slots_[rng() % kInstances], rng);
      if (rounds % 5 == 0) reinitGl(slots_[rng() % kInstances]);
    }
    stop_ = true;
    for (std::thread& t : threads) t.join();
    std::string shown;  // the "Slide" text of each instance at the end: what it got to show
    for (Slot& slot : slots_) {
      const char* text = slot.player->GetParameterDisplay(
          static_cast<uint32_t>(slot.player->hostIndexOf(ParamId::Slide)));
      shown += std::string(" [") + (text ? text : "") + "]";
    }
    for (int i = 0; i < kInstances; ++i) destroy(slots_[i]);

    std::printf("stress: %.0f s, %ld rounds of %d instances, %ld host calls, %ld folder changes\n",
                seconds_, rounds, kInstances, hostCalls_.load(), folderChanges_.load());
    std::printf("  shown at the end:%s\n", shown.c_str());
    for (int i = 0; i < kInstances; ++i)
      std::printf("  slot %2d: %d instances, %ld frames, worst ProcessOpenGL %.1f ms\n", i,
                  slots_[i].lives, slots_[i].frames, slots_[i].worstMs);
    EXPECT_GT(rounds, 0);
  }

 private:
  void create(Slot& slot, int index) {
    std::unique_lock<std::shared_mutex> hold(slot.lock);
    slot.player = std::make_unique<SlidesPlugin>();
    const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
    EXPECT_EQ(slot.player->InitGL(&viewport), ffgl::kSuccess);
    const std::string file = files_[static_cast<size_t>(index) % 4];
    EXPECT_EQ(slot.player->SetTextParameter(
                  static_cast<uint32_t>(slot.player->hostIndexOf(ParamId::File)), file.c_str()),
              ffgl::kSuccess);
    // Fast transitions and auto play keep pages changing, so uploads are always under way.
    slot.player->SetFloatParameter(static_cast<uint32_t>(slot.player->hostIndexOf(ParamId::Seconds)),
                                   0.5f);
    ++slot.lives;
  }

  void destroy(Slot& slot) {
    std::unique_lock<std::shared_mutex> hold(slot.lock);
    if (!slot.player) return;
    EXPECT_EQ(slot.player->DeInitGL(), ffgl::kSuccess);
    slot.player.reset();
  }

  // Destroyed and created again: its pictures are most likely being decoded or uploaded.
  void replace(Slot& slot, std::mt19937& rng) {
    destroy(slot);
    create(slot, static_cast<int>(rng() % 4));
  }

  // DeInitGL with uploads half done, then InitGL again at another size.
  void reinitGl(Slot& slot) {
    std::shared_lock<std::shared_mutex> hold(slot.lock);
    if (!slot.player) return;
    EXPECT_EQ(slot.player->DeInitGL(), ffgl::kSuccess);
    const ffgl::Viewport viewport{0, 0, kWidth / 2, kHeight};
    EXPECT_EQ(slot.player->InitGL(&viewport), ffgl::kSuccess);
  }

  void drawOne(tools::EglContext& context, Slot& slot, int index) {
    std::shared_lock<std::shared_mutex> hold(slot.lock);
    if (!slot.player) return;
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer());
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const tools::GlState before = tools::readGlState();
    const ffgl::ProcessOpenGLStruct gl{0, nullptr, context.framebuffer()};
    const auto start = Clock::now();
    const uint32_t result = slot.player->ProcessOpenGL(&gl);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::vector<unsigned> errors = tools::drainGlErrors();
    const std::vector<std::string> problems =
        tools::checkGlCall(before, tools::readGlState(), errors, 0);
    EXPECT_EQ(result, ffgl::kSuccess) << "slot " << index;
    EXPECT_TRUE(problems.empty()) << "slot " << index << ": " << problems.front();
    slot.worstMs = std::max(slot.worstMs, ms);
    ++slot.frames;
  }

  static float oddValue(std::mt19937& rng) {
    static const float kOdd[] = {0.f, 1.f, 0.5f, -1.f, 2.f, 1e9f, -1e9f, 1e-30f, 3.f, 8.f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    if (rng() % 2) return std::uniform_real_distribution<float>(0.f, 1.f)(rng);
    return kOdd[rng() % (sizeof kOdd / sizeof kOdd[0])];
  }

  // Host calls on random instances. Only the `readsPointers` thread calls the getters that
  // return pointers into the instance, under the slot's exclusive lock, as a host reads
  // them before its next call.
  void hostThread(uint32_t seed, bool readsPointers) {
    std::mt19937 rng(seed);
    while (!stop_) {
      Slot& slot = slots_[rng() % kInstances];
      const int action = static_cast<int>(rng() % 10);
      if (readsPointers && action == 9) {
        std::unique_lock<std::shared_mutex> hold(slot.lock);
        if (!slot.player) continue;
        const uint32_t count = static_cast<uint32_t>(slot.player->descriptors().size());
        const uint32_t index = static_cast<uint32_t>(rng() % (count + 3));
        if (const char* text = slot.player->GetParameterDisplay(index)) (void)std::strlen(text);
        if (const char* text = slot.player->GetTextParameter(index)) (void)std::strlen(text);
        ++hostCalls_;
        continue;
      }
      std::shared_lock<std::shared_mutex> hold(slot.lock);
      if (!slot.player) continue;
      Player& p = *slot.player;
      const uint32_t count = static_cast<uint32_t>(p.descriptors().size());
      switch (action) {
        case 0:
        case 1:
        case 2: {
          const uint32_t index = static_cast<uint32_t>(rng() % (count + 3));
          const uint32_t r = p.SetFloatParameter(index, oddValue(rng));
          EXPECT_TRUE(r == ffgl::kSuccess || r == ffgl::kFail);
          break;
        }
        case 3:
        case 4: {
          const std::string& file = files_[rng() % files_.size()];
          EXPECT_EQ(p.SetTextParameter(static_cast<uint32_t>(p.hostIndexOf(ParamId::File)),
                                       file.c_str()),
                    ffgl::kSuccess);
          break;
        }
        case 5: {
          const ParamId buttons[] = {ParamId::Next, ParamId::Prev, ParamId::First, ParamId::Last};
          const uint32_t index = static_cast<uint32_t>(p.hostIndexOf(buttons[rng() % 4]));
          p.SetFloatParameter(index, 1.f);
          p.SetFloatParameter(index, 0.f);
          break;
        }
        case 6: {
          const ParamId choices[] = {ParamId::Layout, ParamId::Transition, ParamId::Order,
                                     ParamId::Fit, ParamId::Background, ParamId::Motion,
                                     ParamId::Timing, ParamId::Rotate};
          const uint32_t index = static_cast<uint32_t>(p.hostIndexOf(choices[rng() % 8]));
          p.SetFloatParameter(index, static_cast<float>(rng() % 10));
          break;
        }
        case 7:
          p.SetBeatInfo(oddValue(rng) * 240.f, oddValue(rng));
          break;
        default:
          p.GetFloatParameter(static_cast<uint32_t>(rng() % (count + 3)));
          p.SetTextParameter(static_cast<uint32_t>(rng() % (count + 3)), nullptr);
          break;
      }
      ++hostCalls_;
      if (rng() % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A user changing folder "a" during the show: new pictures, pictures rewritten in place
  // (a reader may see half a file), renamed and deleted ones.
  void userThread(uint32_t seed) {
    std::mt19937 rng(seed);
    int made = 0;
    while (!stop_) {
      const std::string a = dir_.file("a/");
      const std::string name = a + "new-" + std::to_string(rng() % 6) + ".png";
      switch (rng() % 4) {
        case 0:
          ++made;
          dir_.write("a/new-" + std::to_string(made % 6) + ".png",
                     test::encodePng(test::gradientPicture(40 + made % 50, 30)));
          break;
        case 1:
          dir_.write("a/01.png", test::encodePng(test::gradientPicture(64 + made % 9, 40)));
          break;
        case 2:
          std::rename(name.c_str(), (a + "new-" + std::to_string(rng() % 6) + ".png").c_str());
          break;
        default:
          std::remove(name.c_str());
          break;
      }
      ++folderChanges_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));
    }
  }

  const double seconds_;
  test::TempDir dir_;
  std::vector<std::string> files_;
  Slot slots_[kInstances];
  std::atomic<bool> stop_{false};
  std::atomic<long> hostCalls_{0};
  std::atomic<long> folderChanges_{0};
};

TEST(PluginStress, SixteenInstancesHostThreadsAndAChangingFolder) {
  Stress stress;
  stress.run();
}

}  // namespace
}  // namespace vexo
