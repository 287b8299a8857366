#include "loader/Loader.h"

#include <chrono>
#include <deque>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "loader/ListingCache.h"
#include "util/Clock.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/System.h"

namespace vexo {

// The channel's request as one pass reads it: what to open, and how to keep it.
struct Loader::ChannelRequest {
  OpenRequest open;
  bool watch = false;
  int32_t openSerial = 0;
};

namespace {

// The page list of a document as the channel publishes it.
struct PageList {
  std::vector<PageSize> sizes;
  std::vector<std::string> names;
  std::vector<std::string> keys;
};

PageList gatherPageList(Doc* doc, int32_t mode) {
  PageList list;
  if (!doc) return list;
  const int count = doc->pageCount();
  for (int i = 0; i < count; ++i) {
    PageSize size;
    doc->pageSize(i, size.width, size.height);
    list.sizes.push_back(size);
    if (mode == kModeSlides) {
      list.names.push_back(doc->pageName(i));
      list.keys.push_back(doc->pageKey(i));
    }
  }
  return list;
}

// Publication: the new state replaces the old one and the queued results, which belong to
// an older generation, are dropped (destroyed after the lock is released).
void storeState(Channel& ch, int32_t gen, DocStatus status, PageList&& list, std::string&& detail,
                bool changedByWatch) {
  std::deque<PageResult> stale;
  std::lock_guard<std::mutex> lock(ch.mutex);
  ch.docGen = gen;
  ch.status = static_cast<int32_t>(status);
  ch.pageSizes = std::move(list.sizes);
  ch.loading = false;
  ch.changedByWatch = changedByWatch;
  ch.pageNames = std::move(list.names);
  ch.pageKeys = std::move(list.keys);
  ch.detail = std::move(detail);
  ch.publishedSerial = ch.openedSerial;
  ++ch.stateVersion;
  stale.swap(ch.results);
}

// Publishes the channel's document (or none). When memory runs out while gathering the page
// list, the document is given up and NoContent is published instead: storing empty lists
// allocates nothing, so a status always reaches the player.
void publish(Channel& ch, int32_t gen, DocStatus status, std::string detail, bool changedByWatch,
             int32_t mode) {
  PageList list;
  try {
    list = gatherPageList(ch.doc.get(), mode);
  } catch (...) {
    ch.doc.reset();
    storeState(ch, gen, DocStatus::NoContent, PageList(), std::string(), changedByWatch);
    return;
  }
  storeState(ch, gen, status, std::move(list), std::move(detail), changedByWatch);
}

void beginOpen(Channel& ch) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  ++ch.stateVersion;
  ch.loading = true;
}

// Keeps the listing of a folder just opened for players that open it again (a re-created
// instance, a second one, a switch back). folderModified was read before the listing.
void rememberListing(Doc& doc, const OpenRequest& open, const std::string& folder,
                     int64_t folderModified) {
  const int count = doc.pageCount();
  if (count <= 0 || static_cast<size_t>(count) > kListingCacheMaxPages) return;
  FolderListing listing;
  listing.folder = folder;
  listing.folderModified = folderModified;
  listing.order = open.order;
  for (int i = 0; i < count; ++i) {
    PageSize size;
    doc.pageSize(i, size.width, size.height);
    PictureSource source;
    if (!doc.pageSource(i, source.path, source.fileSize, source.modified)) return;
    listing.pageSizes.push_back(size);
    listing.pageNames.push_back(doc.pageName(i));
    listing.pageKeys.push_back(doc.pageKey(i));
    listing.sources.push_back(std::move(source));
  }
  ListingCache::process().store(std::move(listing));
}

DocStatus publishedStatus(Channel& ch) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  return static_cast<DocStatus>(ch.status);
}

void callReadyCallback(Channel& ch) {
  std::lock_guard<std::mutex> lock(ch.callbackMutex);
  if (!ch.readyCallback || !ch.alive.load()) return;
  restoreThreadPriority();
  try {
    ch.readyCallback(ch.callbackUser);
  } catch (...) {
    // Player code must not end the loader thread.
  }
  lowerThreadPriority();
}

}  // namespace

Loader::Loader(Options options)
    : opener_(std::move(options.opener)),
      renderBudget_(options.renderBudget ? options.renderBudget : processRenderBudget()),
      startsThread_(options.startsThread),
      thumbnails_(options.thumbnails ? *options.thumbnails : ThumbnailCache::process()) {}

void Loader::registerChannel(std::shared_ptr<Channel> channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(std::move(channel));
  if (startsThread_ && !threadStarted_) {
    pinModule();
    try {
      std::thread([this] { loop(); }).detach();
      threadStarted_ = true;
    } catch (const std::system_error&) {
      // No thread now; the next registration tries again.
    }
  }
  wake_ = true;
  wakeCondition_.notify_one();
}

void Loader::wakeLoader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
  }
  wakeCondition_.notify_one();
}

size_t Loader::channelCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.size();
}

void Loader::stopLoopForTesting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wakeCondition_.notify_one();
}

bool Loader::stopRequested() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void Loader::loop() {
  setThreadName("vexo-loader");
  lowerThreadPriority();
  while (!stopRequested()) {
    waitForWork();
    runPass();
  }
}

bool Loader::waitForWork() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
  wakeCondition_.wait_until(lock, deadline, [this] { return wake_ || stop_; });
  const bool woken = wake_;
  wake_ = false;
  return woken;
}

void Loader::runPass() {
  try {
    ChannelList live, dead;
    takeChannels(live, dead);
    freeDeadChannels(dead);
    const double now = monotonicSeconds();
    for (const std::shared_ptr<Channel>& channel : live) maintainChannel(*channel, now);
    notifyIdlePlayers(live);
    // Thumbnails kept from earlier documents cost a copy: a switch back or a second instance
    // gets all it shows in one pass. The first job that needs a render ends the pass.
    for (int i = 0; i <= kCachedAnswersPerPass; ++i) {
      const PageJob job = choosePageJob(live, renderBudget_);
      if (!job.channel) break;
      if (i < kCachedAnswersPerPass && answerFromThumbnails(job, thumbnails_)) continue;
      runPageJob(job, live, &thumbnails_);
      PageJob sharp;
      if (followUpJob(job, live, renderBudget_, sharp)) runPageJob(sharp, live, &thumbnails_);
      // The next request may already be waiting (its list did not change, so nobody wakes
      // the loader): the next pass starts at once instead of after the player's next frame.
      wakeLoader();
      break;
    }
  } catch (...) {
    // Memory exhaustion outside the guarded steps (copying the channel list or a request):
    // nothing was half-changed; the next pass tries again.
  }
}

void Loader::takeChannels(ChannelList& live, ChannelList& dead) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reserved first so that nothing below allocates once channels_ starts to change.
  live.reserve(channels_.size());
  dead.reserve(channels_.size());
  auto kept = channels_.begin();
  for (auto it = channels_.begin(); it != channels_.end(); ++it) {
    if (!(*it)->alive.load()) {
      dead.push_back(std::move(*it));
      continue;
    }
    live.push_back(*it);
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  channels_.erase(kept, channels_.end());
}

void Loader::freeDeadChannels(ChannelList& dead) {
  for (const std::shared_ptr<Channel>& channel : dead) {
    channel->doc.reset();
    std::deque<PageResult> results;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      results.swap(channel->results);
    }
  }
  dead.clear();  // the last share frees the channel
}

void Loader::maintainChannel(Channel& channel, double now) {
  try {
    maintain(channel, now);
  } catch (...) {
    failDocument(channel, now);
  }
}

void Loader::maintain(Channel& ch, double now) {
  ChannelRequest request;
  {
    std::lock_guard<std::mutex> lock(ch.mutex);
    request.open.path = ch.path;
    request.open.password = ch.password;
    request.watch = ch.watch;
    request.openSerial = ch.openSerial;
    request.open.mode = ch.mode;
    request.open.order = ch.order;
    request.open.seed = ch.seed;
  }
  if (ch.openedSerial != request.openSerial) {
    openDocument(ch, request);
  } else if (!ch.doc) {
    retryFailedOpen(ch, request, now);
  } else if (request.open.mode == kModeSlides && request.watch && now >= ch.nextWatchTime) {
    rescan(ch, now);
  }
}

void Loader::retryFailedOpen(Channel& ch, const ChannelRequest& request, double now) {
  if (request.open.path.empty() || now < ch.nextRetryTime) return;
  ch.nextRetryTime = now + kRetrySeconds;
  const DocStatus status = publishedStatus(ch);
  const bool appeared = status == DocStatus::NotFound && pathExists(request.open.path);
  const bool mayHaveContent = status == DocStatus::NoContent && request.open.mode == kModeSlides;
  if (appeared || mayHaveContent) openDocument(ch, request);
}

void Loader::rescan(Channel& ch, double now) {
  ch.nextWatchTime = now + kRetrySeconds;
  if (!ch.doc->refresh()) return;
  const int32_t gen = nextGeneration();
  ch.loaderGen = gen;
  const DocStatus status = ch.doc->pageCount() <= 0 ? DocStatus::NoContent : DocStatus::Ok;
  publish(ch, gen, status, std::string(), true, kModeSlides);
}

void Loader::openDocument(Channel& ch, const ChannelRequest& request) {
  beginOpen(ch);
  ch.doc.reset();
  DocStatus status = DocStatus::NotFound;
  std::string detail;
  DocPtr doc;
  // The folder's time before it is listed: a change while listing makes it newer.
  const bool slides = request.open.mode == kModeSlides && !request.open.path.empty();
  const std::string folder = slides ? folderOfChoice(request.open.path) : std::string();
  const int64_t folderModified = folder.empty() ? -1 : fileModifiedTime(folder);
  if (!request.open.path.empty()) doc = tryOpen(request, status, detail);
  const int32_t gen = nextGeneration();
  ch.doc = std::move(doc);
  ch.loaderGen = gen;
  ch.openedSerial = request.openSerial;
  ch.nextRetryTime = ch.nextWatchTime = monotonicSeconds() + kRetrySeconds;
  publish(ch, gen, status, std::move(detail), false, request.open.mode);
  if (ch.doc && status == DocStatus::Ok && folderModified >= 0) {
    try {
      rememberListing(*ch.doc, request.open, folder, folderModified);
    } catch (...) {
      // Memory exhaustion: the listing is only a shortcut.
    }
  }
  // The player plans the first pictures of the new document now, drawing or not, so that
  // the next pass renders them instead of waiting for the player's next frame.
  if (ch.doc && status == DocStatus::Ok) {
    ch.notifiedGen = gen;
    callReadyCallback(ch);
  }
}

DocPtr Loader::tryOpen(const ChannelRequest& request, DocStatus& status, std::string& detail) {
  try {
    DocPtr doc = opener_(request.open, status, detail);
    if (!doc && status == DocStatus::Ok) status = DocStatus::NoContent;
    return doc;
  } catch (...) {
    // Memory exhaustion while listing or probing: reported like an unreadable source, which
    // Slides mode retries every 2 s.
    detail.clear();
    status = DocStatus::NoContent;
    return nullptr;
  }
}

void Loader::failDocument(Channel& ch, double now) {
  // Memory exhaustion in a rescan or while copying the request: the document (possibly
  // half-refreshed) is given up and NoContent published; Slides mode reopens after 2 s.
  ch.doc.reset();
  const int32_t gen = nextGeneration();
  ch.loaderGen = gen;
  ch.nextRetryTime = now + kRetrySeconds;
  publish(ch, gen, DocStatus::NoContent, std::string(), false, kModeDocument);
}

void Loader::notifyIdlePlayers(const ChannelList& live) {
  const double now = monotonicSeconds();
  for (const std::shared_ptr<Channel>& channel : live) {
    Channel& ch = *channel;
    if (!ch.doc || ch.notifiedGen == ch.loaderGen) continue;
    if (now - ch.lastFrameTime.load() <= kIdleNotifySeconds) continue;
    ch.notifiedGen = ch.loaderGen;
    callReadyCallback(ch);
  }
}

int32_t Loader::nextGeneration() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++genCounter_;
}

}  // namespace vexo
