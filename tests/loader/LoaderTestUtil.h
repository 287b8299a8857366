/*
 * Player-side test helpers that touch a Channel only while holding its mutex. requestOpen starts a
 * new open, setUrgent and setPrefetch replace the two request lists, takeResults drains the
 * answers, and published copies the loader-written fields into a plain snapshot. FakeClock
 * installs its static reader as the clock source for as long as it lives. The request builders
 * fill a PageRequest; sizes default to 64 x 32.
 */
#pragma once
// Small player-side helpers for loader tests: the steps a player does with its channel, a
// snapshot of the published state, request builders, and a settable clock.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader/Channel.h"
#include "loader/PageRequest.h"
#include "util/Clock.h"

namespace vexo::test {

// While alive, monotonicSeconds() reads `now`. Only for tests whose loader has no thread.
class FakeClock {
 public:
  // The source is a static function, so every FakeClock reads the same now_. Destroying any one of
  // them clears the source.
  FakeClock() { setClockSourceForTesting(&FakeClock::read); }
  ~FakeClock() { setClockSourceForTesting(nullptr); }
  static void set(double seconds) { now_.store(seconds); }
  // Example: after set(1000.0), advance(0.5) makes read() return 1000.5.
  static void advance(double seconds) { now_.store(now_.load() + seconds); }
  static double read() { return now_.load(); }

 private:
  // Starting at 1000.0 keeps times in the past, such as read() - 3.5, positive.
  static inline std::atomic<double> now_{1000.0};
};

// The player's open request (File changed): new path, next serial, lists emptied.
inline void requestOpen(Channel& ch, const std::string& path, bool watch = false) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  ch.path = path;
  ch.watch = watch;
  // Doubling plus one gives a different odd value for each open; for example, 3 becomes 7.
  ch.seed = ch.seed * 2 + 1;
  // The serial changes on every open, even when the path repeats.
  ++ch.openSerial;
  // An empty path leaves loading false, so published().loading is false for it.
  ch.loading = !path.empty();
  // The lists are cleared under the same lock that sets the new path, so no request from the old
  // document is ever seen together with the new path.
  ch.urgent.clear();
  ch.prefetch.clear();
}

// Holds only counts of pages and results, so a snapshot never copies images.
struct Published {
  int32_t docGen = 0;
  int32_t status = 0;
  bool loading = false;
  bool changedByWatch = false;
  int32_t stateVersion = 0;
  std::vector<std::string> pageNames;
  size_t pageCount = 0;
  size_t results = 0;
};

// Each call takes the lock once, so all fields come from one moment. Two calls in one expression,
// as in waitOpened, are two separate snapshots.
inline Published published(Channel& ch) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  Published p;
  p.docGen = ch.docGen;
  p.status = ch.status;
  p.loading = ch.loading;
  p.changedByWatch = ch.changedByWatch;
  p.stateVersion = ch.stateVersion;
  p.pageNames = ch.pageNames;
  p.pageCount = ch.pageSizes.size();
  p.results = ch.results.size();
  return p;
}

inline void setUrgent(Channel& ch, std::vector<PageRequest> list) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  ch.urgent = std::move(list);
}

inline void setPrefetch(Channel& ch, std::vector<PageRequest> list) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  ch.prefetch = std::move(list);
}

// Swapping with an empty deque empties the channel's results and returns them in one locked step.
inline std::deque<PageResult> takeResults(Channel& ch) {
  std::deque<PageResult> out;
  std::lock_guard<std::mutex> lock(ch.mutex);
  out.swap(ch.results);
  return out;
}

inline int32_t docGenOf(Channel& ch) { return published(ch).docGen; }

// The priority is the fourth parameter but is set last. Other PageRequest fields keep their
// defaults.
inline PageRequest pageRequest(int32_t gen, int32_t page, RequestKind kind, int32_t priority,
                               int32_t width = 64, int32_t height = 32) {
  PageRequest r;
  r.docGen = gen;
  r.page = page;
  r.kind = kind;
  r.width = width;
  r.height = height;
  r.priority = priority;
  return r;
}

// Thumbnails always use the default 64 x 32 size.
inline PageRequest thumb(int32_t gen, int32_t page, int32_t priority) {
  return pageRequest(gen, page, RequestKind::Thumb, priority);
}

inline PageRequest sharp(int32_t gen, int32_t page, int32_t priority, int32_t width = 64,
                         int32_t height = 32) {
  return pageRequest(gen, page, RequestKind::Sharp, priority, width, height);
}

}  // namespace vexo::test
