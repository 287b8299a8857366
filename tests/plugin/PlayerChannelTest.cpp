// The Player's side of the loader channel without GL: creation and registration, the
// prototype that never reaches the loader, open requests from the source parameters, and
// retirement on destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ffgl/CFFGLPlugin.h"
#include "loader/Loader.h"
#include "plugin/Player.h"
#include "plugin/ProductConfig.h"
#include "util/Clock.h"

namespace vexo {
namespace {

// A settable clock for the seeds of open requests; the loader thread reads it too.
std::atomic<double> gNow{5000.0};
// Reads an atomic because the loader thread calls the clock too while a test moves it.
double testClock() { return gNow.load(); }

struct TestClock {
  // Installed for the scope of one test and removed at its end, so later tests do not run on the
  // frozen value.
  TestClock() { setClockSourceForTesting(testClock); }
  ~TestClock() { setClockSourceForTesting(nullptr); }
};

// Waits (on the real clock) until the loader has dropped the channels of destroyed players.
bool loaderHolds(size_t count) {
  // The wait uses the steady clock, not the test clock, polling every 5 ms for up to 20 s, since
  // channels are dropped by the loader thread in its own time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Loader::instance().channelCount() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The request fields a Player writes into its channel, copied out so a step can compare them all
// at once.
struct SentRequest {
  std::string path;
  int32_t order = 0;
  uint32_t seed = 0;
  bool watch = false;
  int32_t openSerial = 0;
  bool loading = false;
};

// All fields are copied under one hold of the channel mutex, so they come from the same request.
SentRequest sentRequest(Channel& channel) {
  std::lock_guard<std::mutex> lock(channel.mutex);
  return SentRequest{channel.path,       channel.order,      channel.seed,
                     channel.watch,      channel.openSerial, channel.loading};
}

TEST(PlayerChannel, CreatedRegisteredAndRetired) {
  // Instances of earlier tests may still be on their way out.
  ASSERT_TRUE(loaderHolds(0)) << "the loader kept channels of destroyed players";
  // Held outside the players' scope so the channel outlives them and its state after destruction
  // can be read.
  std::shared_ptr<Channel> channel;
  {
    Player player(kSlidesProductConfig);
    channel = player.channel();
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->mode, kModeSlides);
    {
      std::lock_guard<std::mutex> lock(channel->callbackMutex);
      EXPECT_EQ(channel->callbackUser, static_cast<void*>(&player));
      EXPECT_NE(channel->readyCallback, nullptr);
    }
    EXPECT_TRUE(channel->alive.load());
    // Exactly one, which needs the empty loader asserted at the start.
    EXPECT_EQ(Loader::instance().channelCount(), 1u);

    Player document(ProductConfig{PlayerMode::Document, "Vexo Pages"});
    EXPECT_EQ(document.channel()->mode, kModeDocument);
    EXPECT_EQ(Loader::instance().channelCount(), 2u);
  }
  {
    // After destruction the callback and its user pointer are cleared, so a later ready notice has
    // nothing to call.
    std::lock_guard<std::mutex> lock(channel->callbackMutex);
    EXPECT_EQ(channel->callbackUser, nullptr);
    EXPECT_EQ(channel->readyCallback, nullptr);
  }
  EXPECT_FALSE(channel->alive.load());
  EXPECT_TRUE(loaderHolds(0)) << "the loader did not drop the retired channels";
}

TEST(PlayerChannel, ThePrototypeNeverReachesTheLoader) {
  ASSERT_TRUE(loaderHolds(0)) << "the loader kept channels of destroyed players";
  // Players constructed while this scope lives are prototypes, which register no channel.
  ffgl::detail::PrototypeScope prototypeScope;
  Player prototype(kSlidesProductConfig);
  ASSERT_TRUE(prototype.isPrototype());
  // A File path is still accepted, yet the loader count stays at zero.
  EXPECT_EQ(prototype.SetTextParameter(0, "/pics/a.jpg"), ffgl::kSuccess);
  EXPECT_EQ(Loader::instance().channelCount(), 0u);
}

TEST(PlayerChannel, SourceParametersMakeOpenRequests) {
  TestClock clock;
  Player player(kSlidesProductConfig);
  Channel& channel = *player.channel();
  const uint32_t file = static_cast<uint32_t>(player.hostIndexOf(ParamId::File));
  const uint32_t order = static_cast<uint32_t>(player.hostIndexOf(ParamId::Order));
  const uint32_t watch = static_cast<uint32_t>(player.hostIndexOf(ParamId::WatchFolder));

  struct Step {
    const char* what;
    bool isText;
    uint32_t index;
    const char* text;
    float value;
    bool newRequest;
    const char* path;
    int32_t order;
    bool watch;
  };
  // A step with `newRequest` must raise the open serial by one and empty both request lists; the
  // rest must change neither. The same path, even padded with spaces and tabs, sends nothing;
  // Watch Folder alone sends nothing and is only carried by the next path; a File of spaces alone
  // opens an empty path.
  const Step steps[] = {
      {"first path", true, file, "/pics/b.jpg", 0, true, "/pics/b.jpg", 0, true},
      {"same path", true, file, "/pics/b.jpg", 0, false, "/pics/b.jpg", 0, true},
      {"spaces around it", true, file, "  /pics/b.jpg \t", 0, false, "/pics/b.jpg", 0, true},
      {"Shuffle", false, order, nullptr, 3, true, "/pics/b.jpg", 3, true},
      {"Shuffle again", false, order, nullptr, 3, false, "/pics/b.jpg", 3, true},
      {"Watch off alone", false, watch, nullptr, 0, false, "/pics/b.jpg", 3, true},
      {"new path, Watch off", true, file, "/pics/c.jpg", 0, true, "/pics/c.jpg", 3, false},
      {"Name", false, order, nullptr, 0, true, "/pics/c.jpg", 0, false},
      {"Shuffle once more", false, order, nullptr, 3, true, "/pics/c.jpg", 3, false},
      {"no file", true, file, "   ", 0, true, "", 3, false},
  };
  // Counting starts from the serial the channel already has, whatever construction left there.
  int32_t serial = sentRequest(channel).openSerial;
  uint32_t lastSeed = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Moving the clock 1.5 s before each step gives every request a different time to seed from.
    gNow.store(gNow.load() + 1.5);  // a new millisecond count for every seed
    {
      // What the planner published before: an open request empties it.
      std::lock_guard<std::mutex> lock(channel.mutex);
      // Fake earlier plans, so that the emptying by an open request can be seen.
      channel.urgent.assign(2, PageRequest{});
      channel.prefetch.assign(3, PageRequest{});
    }
    const uint32_t result = step.isText ? player.SetTextParameter(step.index, step.text)
                                        : player.SetFloatParameter(step.index, step.value);
    ASSERT_EQ(result, ffgl::kSuccess);
    const SentRequest sent = sentRequest(channel);
    if (step.newRequest) ++serial;
    EXPECT_EQ(sent.openSerial, serial);
    EXPECT_EQ(sent.path, step.path);
    EXPECT_EQ(sent.order, step.order);
    EXPECT_EQ(sent.watch, step.watch);
    std::lock_guard<std::mutex> lock(channel.mutex);
    // The lists are cleared exactly when a new open request was sent, and kept otherwise.
    EXPECT_EQ(channel.urgent.empty(), step.newRequest);
    EXPECT_EQ(channel.prefetch.empty(), step.newRequest);
    if (!step.newRequest) continue;
    // Seeds are odd and each differs from the one before, so even a repeated Shuffle reorders.
    EXPECT_EQ(sent.seed % 2, 1u) << "seeds are odd";
    EXPECT_NE(sent.seed, lastSeed) << "every request shuffles anew";
    lastSeed = sent.seed;
  }
}

TEST(PlayerChannel, DestroyedWhileTheLoaderWorks) {
  // Instances that come and go while their folders are being opened: the loader cleans up
  // after each, and none calls into a destroyed player.
  for (int i = 0; i < 30; ++i) {
    Player player(kSlidesProductConfig);
    // Paths under a folder that does not exist, so each open keeps the loader busy with a failure
    // while the player is destroyed.
    const std::string path = "/definitely/missing/folder-" + std::to_string(i) + "/a.png";
    ASSERT_EQ(player.SetTextParameter(0, path.c_str()), ffgl::kSuccess);
    // Every third instance lives about a millisecond longer, varying how far the loader gets
    // before the player goes.
    if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(loaderHolds(0)) << "the loader did not drop the retired channels";
}

}  // namespace
}  // namespace vexo
