/*
 * Test documents behind FakeLibrary. Each open copies the path's page list once, and the document
 * counts itself in liveDocs for as long as it exists. Every render is written to the library's
 * log, then goes through its switches and hooks: the throw, onRender, the stepped cancel checks,
 * then the failure. refresh compares the copy with the library's current list. Gate and waitUntil
 * let the test thread wait on work done on the loader thread, each with a deadline.
 */
#include "FakeDoc.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace vexo::test {
namespace {

// Holds a share of its library, so the counters it updates stay valid until the last document is
// gone, even after the test has replaced its own library pointer.
class FakeDoc : public Doc {
 public:
  FakeDoc(std::shared_ptr<FakeLibrary> library, std::string path, std::vector<std::string> names)
      : library_(std::move(library)), path_(std::move(path)), names_(std::move(names)) {
    // Raised here and lowered in the destructor, so liveDocs reads 0 once the loader has destroyed
    // every document it opened.
    ++library_->liveDocs;
  }
  ~FakeDoc() override { --library_->liveDocs; }

  int pageCount() override { return static_cast<int>(names_.size()); }

  void pageSize(int index, float& width, float& height) override {
    // The width grows with the index, so pages differ in size: page 2 is 102 x 50.
    width = 100.0f + static_cast<float>(index);
    height = 50.0f;
  }

  bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) override {
    // Logged before anything can throw or cancel, so renders() also lists renders that threw,
    // failed or were cancelled.
    library_->recordRender(path_, request);
    if (library_->throwOnRender) throw std::bad_alloc();
    if (library_->onRender) library_->onRender(request);
    // Clamped to at least one step: a stepsOf returning 0 or less still gives one cancel check,
    // and so does a missing stepsOf.
    const int steps = library_->stepsOf ? std::max(library_->stepsOf(request), 1) : 1;
    for (int step = 0; step < steps; ++step) {
      if (library_->onStep) library_->onStep(request, step);
      // A cancelled render leaves `out` untouched and is counted before it returns false.
      if (cancel && cancel()) {
        ++library_->cancelledRenders;
        return false;
      }
    }
    // Checked only after the cancel checks, so a render that is set to fail can still be counted
    // as cancelled first.
    if (library_->failRenders || request.width <= 0 || request.height <= 0) return false;
    out.width = request.width;
    out.height = request.height;
    // Four bytes per pixel, all set to 128: a 40 x 20 request gives 3,200 bytes.
    out.pixels.assign(static_cast<size_t>(request.width) * request.height * 4, 128);
    if (library_->sharedDecodes && request.followUp) {
      decodedPage_ = request.page;
      decodedWidth_ = request.followUp->width;
    }
    return true;
  }

  bool hasDecoded(const DocRequest& request) override {
    // Before any decode is kept, decodedPage_ is -1, so no page numbered from 0 up matches.
    return request.page == decodedPage_ && request.width <= decodedWidth_;
  }

  bool refresh() override {
    if (library_->throwOnRefresh) throw std::bad_alloc();
    std::vector<std::string> names;
    // When the path has been removed, pages() leaves `names` empty, so the document reports a
    // change to zero pages.
    library_->pages(path_, names);
    if (names == names_) return false;
    names_ = std::move(names);
    return true;
  }

  std::string pageName(int index) override {
    // An index out of range gives an empty name instead of reading past the list.
    return index >= 0 && index < pageCount() ? names_[static_cast<size_t>(index)] : std::string();
  }

  int findPage(const std::string& name) override {
    for (int i = 0; i < pageCount(); ++i) {
      if (names_[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
  }

 private:
  int decodedPage_ = -1;  // the page whose follow-up decode is kept, and its width
  int decodedWidth_ = 0;
  std::shared_ptr<FakeLibrary> library_;
  std::string path_;
  std::vector<std::string> names_;
};

}  // namespace

void FakeLibrary::setPages(const std::string& path, std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[path] = std::move(names);
}

void FakeLibrary::removePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_.erase(path);
}

bool FakeLibrary::pages(const std::string& path, std::vector<std::string>& names) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pages_.find(path);
  // Leaves `names` untouched when the path has no entry.
  if (it == pages_.end()) return false;
  names = it->second;
  return true;
}

DocOpener FakeLibrary::opener() {
  // shared_from_this needs the library to be owned by a shared_ptr. The lambda keeps that share
  // for every document it creates.
  std::shared_ptr<FakeLibrary> self = shared_from_this();
  return [self](const OpenRequest& request, DocStatus& status, std::string& detail) -> DocPtr {
    // Counted before the throw, so an open that throws still counts as an attempt.
    ++self->opens;
    detail.clear();
    if (self->throwOnOpen) throw std::bad_alloc();
    std::vector<std::string> names;
    if (!self->pages(request.path, names)) {
      status = DocStatus::NotFound;
      return nullptr;
    }
    if (names.empty()) {
      status = DocStatus::NoContent;
      return nullptr;
    }
    status = DocStatus::Ok;
    // The names are copied here once; later setPages calls reach this document only through
    // refresh.
    return std::make_unique<FakeDoc>(self, request.path, std::move(names));
  };
}

std::vector<RenderRecord> FakeLibrary::renders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the test can read it while the loader thread keeps appending.
  return renders_;
}

void FakeLibrary::recordRender(const std::string& path, const DocRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  renders_.push_back({path, request});
}

void Gate::open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  // Notified after the lock is released. A waiter re-checks open_ under the lock, so an open that
  // comes before the wait is not missed.
  opened_.notify_all();
}

bool Gate::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool Gate::waitOpen(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and a gate that is already open. The result is false
  // only when the deadline passed.
  return opened_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return open_; });
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // done() is asked before the deadline, so a condition that is already true returns true even
    // with zero seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vexo::test
