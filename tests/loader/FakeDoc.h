#pragma once
// Test documents for the loader: a FakeLibrary holds the page names of each fake path and
// records what the loader did with the documents it opened through the library's opener.
//
// Threads: the test thread writes the page lists and reads the counters; the loader thread
// (a real one or the test thread running passes) opens, renders and refreshes. Page lists
// and the render log are guarded by `mutex_`; counters and switches are atomics. The render
// hook is set before the loader runs and called on the loader thread inside render, before
// the document asks its cancel check.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "doc/Doc.h"
#include "loader/DocOpener.h"

namespace vexo::test {

struct RenderRecord {
  std::string path;  // which document rendered
  DocRequest request;
};

class FakeLibrary : public std::enable_shared_from_this<FakeLibrary> {
 public:
  // A path with no entry opens as NotFound; an empty list as NoContent.
  void setPages(const std::string& path, std::vector<std::string> names);
  void removePath(const std::string& path);
  bool pages(const std::string& path, std::vector<std::string>& names) const;

  DocOpener opener();
  std::vector<RenderRecord> renders() const;
  void recordRender(const std::string& path, const DocRequest& request);

  std::function<void(const DocRequest&)> onRender;  // loader thread, inside render
  // A render asks its cancel check this many times (at least once), as a progressive one
  // does between steps, and calls onStep (when set) before each check. Loader thread.
  std::function<int(const DocRequest&)> stepsOf;
  std::function<void(const DocRequest&, int step)> onStep;

  std::atomic<int> opens{0};
  std::atomic<int> liveDocs{0};
  std::atomic<int> cancelledRenders{0};
  std::atomic<bool> throwOnOpen{false};
  std::atomic<bool> throwOnRender{false};
  std::atomic<bool> throwOnRefresh{false};
  std::atomic<bool> failRenders{false};
  // A render with a follow-up keeps a decode that serves it (hasDecoded), as a picture
  // decoded once for its thumbnail and its sharp picture does.
  std::atomic<bool> sharedDecodes{false};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> pages_;  // guarded by mutex_
  std::vector<RenderRecord> renders_;                      // guarded by mutex_
};

// A one-shot gate for a render that must wait for the test: the loader thread waits in it,
// the test thread opens it. Waits give up after a generous deadline so a broken test fails
// instead of hanging.
class Gate {
 public:
  void open();
  bool isOpen() const;
  bool waitOpen(double seconds = 20.0);

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mutex_
};

// Polls `done` until it is true or `seconds` passed; true when it became true.
bool waitUntil(const std::function<bool()>& done, double seconds = 20.0);

// True when every object the lists point to is freed.
template <class T>
bool allExpired(const std::vector<std::vector<std::weak_ptr<T>>>& lists) {
  for (const auto& list : lists) {
    for (const auto& weak : list) {
      if (!weak.expired()) return false;
    }
  }
  return true;
}

}  // namespace vexo::test
