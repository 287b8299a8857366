#pragma once
// Loader: the one background thread of the process that opens documents and renders page
// images for every player, and the list of channels it serves.
//
// Each pass of the loop (at most every wake, at least every 100 ms): drop dead channels with
// their documents and results; open documents players asked for (a new openSerial); retry
// failed opens and rescan watched folders every 2 s; let players plan requests for a newly
// opened document at once, and idle players for a rescanned one (readyCallback); render the
// single most urgent page request of all channels (PageJobs.h), and after a thumbnail that was
// decoded for its page's sharp picture too, that sharp picture (followUpJob). A pass that
// rendered is followed by the next at once.
//
// Threads and ownership:
// - registerChannel, wakeLoader, channelCount and stopLoopForTesting: any thread. They take
//   `mutex_` only, never while holding it take anything else, so a player may call them while
//   holding its channel's mutex (lock order: callbackMutex -> paramLock -> Channel::mutex ->
//   Loader mutex).
// - loop, waitForWork and runPass: the loader thread only (tests may call runPass on a loader
//   that has no thread; the calling thread is then the loader thread). Every Doc is created,
//   used and destroyed there. The loader never holds `mutex_` while taking a channel's mutex,
//   and never holds two channel mutexes at once.
// - The process-wide instance (instance()) is created on first use and never destroyed; its
//   thread starts with the first registerChannel, is detached, and runs until the process
//   ends; the library pins itself in memory at that moment.
//
// Does NOT: call into a player except through readyCallback; wake players; throw out of the
// loop (opening failures are published statuses, render failures failed results).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "loader/Channel.h"
#include "loader/DocOpener.h"
#include "loader/PageJobs.h"

namespace vexo {

constexpr double kRetrySeconds = 2.0;        // failed opens and folder rescans
constexpr double kIdleNotifySeconds = 0.5;   // no frame for longer: the player is idle
constexpr int kWaitMilliseconds = 100;       // longest sleep between passes
constexpr int kCachedAnswersPerPass = 64;    // thumbnails answered from the cache in one pass

class Loader {
 public:
  struct Options {
    DocOpener opener;           // required; the process-wide loader uses openDocumentDefault
    uint64_t renderBudget = 0;  // prefetch bound for Sharp images; 0: processRenderBudget()
    bool startsThread = true;   // false: no thread; the owner runs the passes (tests)
    // Recent thumbnails; null: the process's cache (ThumbnailCache::process()).
    ThumbnailCache* thumbnails = nullptr;
  };

  explicit Loader(Options options);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  // Only for loaders without a running thread (tests); destroys the remaining channels'
  // documents on the calling thread.
  ~Loader() = default;

  // The process-wide loader with the library's opener. Never destroyed.
  static Loader& instance();

  // Appends the channel (its mode, lastFrameTime and callback already set), starts the
  // thread on the first call, and wakes the loader.
  void registerChannel(std::shared_ptr<Channel> channel);
  // Marks work as pending and wakes the loader thread.
  void wakeLoader();

  // --- loader thread ---
  // Runs passes until stopLoopForTesting: lowered priority, waitForWork, runPass.
  void loop();
  // Step 1 of a pass: waits until woken or 100 ms passed (a steady-clock deadline fixed
  // before waiting), then clears the wake flag. True when it was woken.
  bool waitForWork();
  // Steps 2-7 of a pass, without waiting. Never throws.
  void runPass();

  // --- any thread ---
  size_t channelCount();
  // Makes loop() return after its current pass (tests run loop() on their own thread).
  void stopLoopForTesting();

 private:
  struct ChannelRequest;  // what maintenance copies out of a channel

  void takeChannels(ChannelList& live, ChannelList& dead);
  static void freeDeadChannels(ChannelList& dead);
  void maintainChannel(Channel& channel, double now);
  void maintain(Channel& channel, double now);
  void retryFailedOpen(Channel& channel, const ChannelRequest& request, double now);
  void rescan(Channel& channel, double now);
  void openDocument(Channel& channel, const ChannelRequest& request);
  DocPtr tryOpen(const ChannelRequest& request, DocStatus& status, std::string& detail);
  void failDocument(Channel& channel, double now);
  static void notifyIdlePlayers(const ChannelList& live);
  int32_t nextGeneration();
  bool stopRequested();

  const DocOpener opener_;        // called on the loader thread only
  const uint64_t renderBudget_;
  const bool startsThread_;
  ThumbnailCache& thumbnails_;  // shared; used on the loader thread

  // --- the following fields are protected by mutex_ ---
  std::mutex mutex_;
  std::condition_variable wakeCondition_;  // one waiter: the loader thread
  ChannelList channels_;   // registered; the share keeps a channel until it is cleaned up
  bool threadStarted_ = false;
  bool wake_ = false;      // work pending; cleared at the start of each pass
  int32_t genCounter_ = 0;  // document generations, unique across all channels
  bool stop_ = false;      // tests only
};

// The player's calls, on the process-wide loader: registerChannel after makeChannel;
// wakeLoader after an open request or new request lists; retireChannel(channel, instance())
// in its destructor.
void registerChannel(std::shared_ptr<Channel> channel);
void wakeLoader();
void retireChannel(Channel& channel);

// Tests only: the process-wide loader opens documents through `opener` from its next open on;
// an empty one restores the library's opener. Any thread.
void setProcessOpenerForTesting(DocOpener opener);

}  // namespace vexo
