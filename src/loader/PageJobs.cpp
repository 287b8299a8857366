#include "loader/PageJobs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "util/Clock.h"
#include "util/Log.h"
#include "util/Paths.h"
#include "util/System.h"

namespace vexo {
namespace {

constexpr uint64_t kMinRenderBudget = 268435456;   // 256 MiB
constexpr uint64_t kMaxRenderBudget = 2147483648;  // 2 GiB
constexpr int32_t kNoJobPriority = 1073741824;     // 2^30: anything real beats it

// Caller holds channel.mutex.
bool resultWaiting(const Channel& channel, const PageRequest& request) {
  for (const PageResult& result : channel.results) {
    if (sameRequest(request, result)) return true;
  }
  return false;
}

// Caller holds channel.mutex.
const PageRequest* findRequest(const std::vector<PageRequest>& list, const PageRequest& request) {
  for (const PageRequest& record : list) {
    if (sameRequest(record, request)) return &record;
  }
  return nullptr;
}

int32_t raisedPriority(int32_t priority) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  return priority > max - kPrefetchPenalty ? max : priority + kPrefetchPenalty;
}

uint64_t pixelBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
}

bool isActive(const Channel& channel, double frameTime, double now) {
  return !channel.urgent.empty() && now - frameTime <= kActiveSeconds;
}

// Stamps of turns, in the order they are taken; shared by every loader of the process.
uint64_t nextTurn() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// A channel that has not had a turn since it started waiting goes before one that has, then
// the one that waited longest; stamps of 0 (never) come first.
bool fairerTurn(const Channel& ch, const PageJob& job) {
  if (ch.lastServed != job.lastServed) return ch.lastServed < job.lastServed;
  return ch.waitingSince < job.waitingSince;
}

// Offers the first record of the channel's list that beats the current job; with
// `deferSlow`, the sharp requests of slow pages are passed over. True when the channel has a
// request it could be served.
bool offerChannel(const std::shared_ptr<Channel>& channel, double now, uint64_t backlog,
                  uint64_t budget, bool deferSlow, PageJob& job) {
  Channel& ch = *channel;
  std::lock_guard<std::mutex> lock(ch.mutex);
  const double frameTime = ch.lastFrameTime.load();
  const ServedList served = servedList(ch, frameTime, now);
  PriorityInputs inputs;
  inputs.fromUrgentList = served.drawing;
  inputs.pendingUploadBytes = ch.pendingUploadBytes.load();
  inputs.idleBacklog = backlog;
  inputs.renderBudget = budget;
  bool wants = false;
  for (const PageRequest& record : *served.records) {
    if (record.docGen != ch.loaderGen) continue;
    if (deferSlow && record.kind == RequestKind::Sharp && slowPage(ch, record)) continue;
    int32_t priority = 0;
    if (!effectivePriority(record, inputs, priority)) continue;
    if (resultWaiting(ch, record)) continue;
    wants = true;
    const bool screenThumb = served.drawing && screenThumbnail(record);
    const bool beats =
        (screenThumb && !job.screenThumb) ||
        (screenThumb == job.screenThumb &&
         (priority < job.effectivePriority ||
          (priority == job.effectivePriority && fairerTurn(ch, job))));
    if (!beats) continue;
    job.channel = channel;
    job.request = record;
    job.screenThumb = screenThumb;
    job.effectivePriority = priority;
    job.lastServed = ch.lastServed;
    job.waitingSince = ch.waitingSince;
    return true;
  }
  return wants;
}

// Calls `visit` with each record of at most `maxPriority` of the open document that a drawing
// channel (a document, a frame within kActiveSeconds) is served from and has no answer for in
// its results, until `visit` returns true. Only tries each channel's mutex: false when one was
// busy and its records were left out.
template <class Visit>
bool visitDrawnRecords(const ChannelList& live, int32_t maxPriority, const Visit& visit) {
  const double now = monotonicSeconds();
  bool complete = true;
  for (const std::shared_ptr<Channel>& channel : live) {
    Channel& ch = *channel;
    if (!ch.doc) continue;
    const double frameTime = ch.lastFrameTime.load();
    if (now - frameTime > kActiveSeconds) continue;
    std::unique_lock<std::mutex> lock(ch.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      complete = false;
      continue;
    }
    for (const PageRequest& record : *servedList(ch, frameTime, now).records) {
      if (record.priority > maxPriority) break;
      if (record.docGen != ch.loaderGen || resultWaiting(ch, record)) continue;
      if (visit(channel, record)) return complete;
    }
  }
  return complete;
}

// A drawing channel has a record of at most `maxPriority` that `counts` and that is not
// answered in its results (see visitDrawnRecords).
template <class Counts>
bool drawingChannelWaits(const ChannelList& live, int32_t maxPriority, const Counts& counts) {
  bool waits = false;
  visitDrawnRecords(live, maxPriority, [&](const auto& channel, const PageRequest& record) {
    waits = counts(channel, record);
    return waits;
  });
  return waits;
}

// Urgent work (priority <= 1) other than the running job waits in a drawing channel. The
// sharp request of a slow page does not count: it waits for the running job, not the reverse.
bool urgentWorkWaiting(const PageJob& job, const ChannelList& live) {
  auto others = [&job](const auto& channel, const PageRequest& record) {
    if (record.kind == RequestKind::Sharp && slowPage(*channel, record)) return false;
    return !(channel == job.channel && sameRequest(record, job.request));
  };
  return drawingChannelWaits(live, kUrgentPriority, others);
}

// The Sharp request of the thumbnail's page in the channel's lists (the urgent list first).
bool sharpOfPage(Channel& ch, const PageRequest& thumb, PageRequest& sharp) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  for (const std::vector<PageRequest>* list : {&ch.urgent, &ch.prefetch}) {
    for (const PageRequest& record : *list) {
      if (record.kind == RequestKind::Sharp && record.page == thumb.page &&
          record.docGen == thumb.docGen) {
        sharp = record;
        return true;
      }
    }
  }
  return false;
}

// What the document is asked: a thumbnail names its page's sharp picture as the follow-up,
// so that one decode may serve both.
DocRequest docRequestOf(const PageJob& job) {
  DocRequest request = docRequestFor(job.request);
  PageRequest sharp;
  if (job.request.kind == RequestKind::Thumb && sharpOfPage(*job.channel, job.request, sharp)) {
    request.followUp = std::make_shared<const DocRequest>(docRequestFor(sharp));
  }
  return request;
}

// A thumbnail of priority 0 (a page on screen or coming in) waits in a drawing channel.
bool firstThumbnailWaiting(const ChannelList& live) {
  return drawingChannelWaits(live, 0, [](const auto&, const PageRequest& record) {
    return record.kind == RequestKind::Thumb;
  });
}

// Runs the render; false when it failed or threw.
bool renderJob(const PageJob& job, PageImage& image, const CancelCheck& cancel) {
  try {
    return job.channel->doc->render(docRequestOf(job), image, cancel);
  } catch (...) {
    return false;  // memory exhaustion or a faulty document: a failed render
  }
}

// The cache key of a Thumb job whose page has a file; false for other jobs and pages.
bool thumbnailKey(const PageJob& job, ThumbnailKey& key) {
  if (job.request.kind != RequestKind::Thumb || !job.channel->doc) return false;
  std::string path;
  int64_t fileSize = 0, modified = 0;
  if (!job.channel->doc->pageSource(job.request.page, path, fileSize, modified)) return false;
  key = thumbnailKeyOf(std::move(path), fileSize, modified, job.request);
  return true;
}

// Caller holds ch.mutex. The player asked to open another document: whatever the current one
// renders now is for a document that is about to be replaced.
bool documentReplaced(const Channel& ch) { return ch.openSerial != ch.openedSerial; }

// One line for the host's log, for example "Vexo PDF: page 12 of talk.pdf took 3.4 s for its
// thumbnail; its sharp picture waits until no other page is wanted".
void logSlowPage(Channel& ch, int32_t page, double seconds) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(ch.mutex);
    path = ch.path;
  }
  const bool pdf = ch.mode == kModeDocument;
  std::string name = pdf ? std::string() : ch.doc->pageName(page);
  if (name.empty()) name = "page " + std::to_string(page + 1) + " of " + fileNamePart(path);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 32) c = '?';  // one line, whatever the name holds
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  const std::string line = std::string(pdf ? "Vexo PDF: " : "Vexo Slides: ") + name + " took " +
                           took + " s for its thumbnail; its sharp picture waits until no " +
                           "other page is wanted";
  hostLog(line.c_str());
}

void noteThumbnailTime(const PageJob& job, double seconds) {
  if (job.request.kind != RequestKind::Thumb || !(seconds > kSlowThumbnailSeconds)) return;
  Channel& ch = *job.channel;
  if (ch.slowGen != job.request.docGen) {
    ch.slowGen = job.request.docGen;
    ch.slowPages.clear();
  }
  if (slowPage(ch, job.request)) return;
  try {
    ch.slowPages.push_back(job.request.page);
    logSlowPage(ch, job.request.page, seconds);
  } catch (...) {
    // Memory exhaustion: the page is not marked; its sharp render starts in turn.
  }
}

// Loader thread: steppedAside is the channel's loader-only field.
bool hasSteppedAside(const Channel& ch, const PageRequest& request) {
  if (ch.asideGen != request.docGen) return false;
  for (const PageRequest& record : ch.steppedAside) {
    if (sameRequest(record, request)) return true;
  }
  return false;
}

void noteSteppedAside(Channel& ch, const PageRequest& request) {
  if (ch.asideGen != request.docGen) {
    ch.asideGen = request.docGen;
    ch.steppedAside.clear();
  }
  if (hasSteppedAside(ch, request)) return;
  if (ch.steppedAside.size() >= kSteppedAsideLimit) ch.steppedAside.erase(ch.steppedAside.begin());
  try {
    ch.steppedAside.push_back(request);
  } catch (...) {
    // Memory exhaustion: the request may step aside once more.
  }
}

void forgetSteppedAside(Channel& ch, const PageRequest& request) {
  if (ch.asideGen != request.docGen) return;
  std::vector<PageRequest>& list = ch.steppedAside;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&request](const PageRequest& r) { return sameRequest(r, request); }),
             list.end());
}

// How many first pictures of pages they show (thumbnails of priority 0) drawing channels
// other than the job's wait for; false when the count is unknown (a channel's mutex was busy).
bool countFirstPictures(const PageJob& job, const ChannelList& live, int& count) {
  count = 0;
  return visitDrawnRecords(live, 0, [&](const auto& channel, const PageRequest& record) {
    if (channel != job.channel && record.kind == RequestKind::Thumb) ++count;
    return false;
  });
}

// The running job's side of stepping aside: it does when more first pictures wait elsewhere
// than when it started. Those waiting already were weighed when it was chosen (they tie with
// it, or it is a first picture itself): stepping aside for them would only undo the choice.
class StepAside {
 public:
  StepAside(const PageJob& job, const ChannelList& live)
      : job_(job), live_(live), allowed_(!hasSteppedAside(*job.channel, job.request)) {
    if (allowed_ && !countFirstPictures(job_, live_, waiting_)) waiting_ = -1;
  }

  // Called at a cancel check.
  bool now() {
    int count = 0;
    if (!allowed_ || !countFirstPictures(job_, live_, count)) return false;
    if (waiting_ >= 0 && count > waiting_) return true;
    waiting_ = waiting_ < 0 ? count : std::min(waiting_, count);  // withdrawn ones leave room
    return false;
  }

 private:
  const PageJob& job_;
  const ChannelList& live_;
  const bool allowed_;  // it has not stepped aside before
  int waiting_ = 0;     // first pictures waiting at the start; -1: not known yet
};

void queueResult(Channel& ch, PageResult&& result) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  if (!ch.alive.load() || result.docGen != ch.loaderGen || documentReplaced(ch)) return;
  ch.results.push_back(std::move(result));
}

}  // namespace

bool screenThumbnail(const PageRequest& record) {
  return record.kind == RequestKind::Thumb && record.priority <= kUrgentPriority;
}

ServedList servedList(const Channel& ch, double frameTime, double now) {
  if (now - frameTime > kActiveSeconds) return {&ch.prefetch, false};
  for (const PageRequest& record : ch.urgent) {
    if (record.docGen == ch.loaderGen) return {&ch.urgent, true};
  }
  return {&ch.prefetch, true};
}

uint64_t renderBudgetFor(uint64_t totalMemory) {
  if (totalMemory == 0) return kMinRenderBudget;
  return std::min(std::max(totalMemory / 32, kMinRenderBudget), kMaxRenderBudget);
}

uint64_t processRenderBudget() {
  static const uint64_t budget = renderBudgetFor(totalPhysicalMemory());
  return budget;
}

bool effectivePriority(const PageRequest& record, const PriorityInputs& inputs, int32_t& priority) {
  const bool sharp = record.kind == RequestKind::Sharp;
  if (sharp && inputs.pendingUploadBytes > kPendingUploadLimit) return false;
  if (inputs.fromUrgentList) {
    priority = record.priority;
    return true;
  }
  if (sharp && inputs.idleBacklog + pixelBytes(record.width, record.height) > inputs.renderBudget) {
    return false;
  }
  priority = raisedPriority(record.priority);
  return true;
}

uint64_t idleBacklogBytes(const ChannelList& live, double now) {
  uint64_t total = 0;
  for (const std::shared_ptr<Channel>& channel : live) {
    std::lock_guard<std::mutex> lock(channel->mutex);
    if (isActive(*channel, channel->lastFrameTime.load(), now)) continue;
    for (const PageResult& result : channel->results) total += result.image.pixels.size();
  }
  return total;
}

PageJob choosePageJob(const ChannelList& live, uint64_t renderBudget) {
  const double now = monotonicSeconds();
  const uint64_t backlog = idleBacklogBytes(live, now);
  PageJob job;
  uint64_t seen = 0;  // the stamp of this look, taken when a channel first waits
  for (const bool deferSlow : {true, false}) {
    job.effectivePriority = kNoJobPriority;
    for (const std::shared_ptr<Channel>& channel : live) {
      if (!channel->doc) continue;
      if (!offerChannel(channel, now, backlog, renderBudget, deferSlow, job)) continue;
      if (channel->waitingSince == 0) channel->waitingSince = seen ? seen : (seen = nextTurn());
    }
    if (job.channel) break;
  }
  return job;
}

bool slowPage(const Channel& channel, const PageRequest& request) {
  if (channel.slowGen != request.docGen) return false;
  const std::vector<int32_t>& pages = channel.slowPages;
  return std::find(pages.begin(), pages.end(), request.page) != pages.end();
}

bool shouldCancelJob(const PageJob& job, const ChannelList& live) {
  Channel& ch = *job.channel;
  if (!ch.alive.load()) return true;
  std::unique_lock<std::mutex> lock(ch.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (documentReplaced(ch)) return true;  // the next pass opens the new document at once
  const PageRequest* wanted = findRequest(ch.urgent, job.request);
  if (!wanted) wanted = findRequest(ch.prefetch, job.request);
  if (!wanted) return true;  // withdrawn: the player no longer wants it
  // The priority the player gives the request now (it may have moved between the lists).
  const int32_t priority = wanted->priority;
  lock.unlock();
  if (priority <= kUrgentPriority) return false;
  return urgentWorkWaiting(job, live);
}

bool followUpJob(const PageJob& done, const ChannelList& live, uint64_t renderBudget,
                 PageJob& next) {
  if (done.request.kind != RequestKind::Thumb || !done.channel || !done.channel->doc) {
    return false;
  }
  Channel& ch = *done.channel;
  PageRequest sharp;
  if (!sharpOfPage(ch, done.request, sharp) || sharp.priority > kUrgentPriority) return false;
  if (!ch.alive.load() || sharp.docGen != ch.loaderGen) return false;
  const double now = monotonicSeconds();
  PriorityInputs inputs;
  double frameTime = 0.0;
  {
    std::lock_guard<std::mutex> lock(ch.mutex);
    if (documentReplaced(ch) || resultWaiting(ch, sharp)) return false;
    frameTime = ch.lastFrameTime.load();
    inputs.fromUrgentList = isActive(ch, frameTime, now);
    inputs.pendingUploadBytes = ch.pendingUploadBytes.load();
  }
  inputs.renderBudget = renderBudget;
  if (!inputs.fromUrgentList) inputs.idleBacklog = idleBacklogBytes(live, now);
  int32_t priority = 0;
  if (!effectivePriority(sharp, inputs, priority)) return false;
  const DocRequest request = docRequestFor(sharp);
  if (!(ch.doc->hasDecoded(request) || ch.doc->rendersQuickly(request))) return false;
  if (firstThumbnailWaiting(live)) return false;
  next.channel = done.channel;
  next.request = sharp;
  next.screenThumb = false;
  next.effectivePriority = priority;
  return true;
}

bool answerFromThumbnails(const PageJob& job, ThumbnailCache& thumbnails) {
  ThumbnailKey key;
  if (!thumbnailKey(job, key)) return false;
  PageResult result = resultFor(job.request);
  if (!thumbnails.find(key, result)) return false;
  queueResult(*job.channel, std::move(result));
  return true;
}

void runPageJob(const PageJob& job, const ChannelList& live, ThumbnailCache* thumbnails) {
  Channel& ch = *job.channel;
  ch.lastServed = nextTurn();
  ch.waitingSince = 0;
  PageResult result = resultFor(job.request);
  StepAside stepAside(job, live);
  bool cancelled = false;
  bool steppedAside = false;
  const CancelCheck cancel = [&]() {
    if (cancelled) return true;
    cancelled = shouldCancelJob(job, live);
    if (!cancelled && stepAside.now()) cancelled = steppedAside = true;
    return cancelled;
  };
  const double start = monotonicSeconds();
  const bool ok = renderJob(job, result.image, cancel);
  noteThumbnailTime(job, monotonicSeconds() - start);
  if (steppedAside) noteSteppedAside(ch, job.request);
  if (cancelled) return;  // nothing is published; a request still wanted is chosen again
  forgetSteppedAside(ch, job.request);
  if (!ok) {
    result.failed = true;
    std::vector<uint8_t>().swap(result.image.pixels);
  } else if (job.request.kind == RequestKind::Thumb) {
    result.hasBounds = contentBounds(result.image, job.request.transparent, result.bounds);
    ThumbnailKey key;
    if (thumbnails && thumbnailKey(job, key)) thumbnails->store(key, result);
  }
  queueResult(*job.channel, std::move(result));
}

bool contentBounds(const PageImage& image, bool transparent, ContentBounds& bounds) {
  const int w = image.width;
  const int h = image.height;
  if (w <= 0 || h <= 0 || image.pixels.size() / 4 / static_cast<size_t>(w) < static_cast<size_t>(h)) {
    return false;
  }
  int minX = w, minY = h, maxX = -1, maxY = -1;
  const uint8_t* p = image.pixels.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, p += 4) {
      const bool content = p[3] > 12 && (transparent || std::min({p[0], p[1], p[2]}) < 238);
      if (!content) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return false;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  bounds.left = std::max(static_cast<float>(minX) / fw - 0.012f, 0.0f);
  bounds.top = std::max(static_cast<float>(minY) / fh - 0.012f, 0.0f);
  bounds.right = std::min(static_cast<float>(maxX + 1) / fw + 0.012f, 1.0f);
  bounds.bottom = std::min(static_cast<float>(maxY + 1) / fh + 0.012f, 1.0f);
  return bounds.right - bounds.left >= 0.02f && bounds.bottom - bounds.top >= 0.02f;
}

}  // namespace vexo
