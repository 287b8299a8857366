#include "loader/PageJobs.h"

#include <algorithm>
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

// Offers the first record of the channel's list that beats the current job; with
// `deferSlow`, the sharp requests of slow pages are passed over.
void offerChannel(const std::shared_ptr<Channel>& channel, double now, uint64_t backlog,
                  uint64_t budget, bool deferSlow, PageJob& job) {
  Channel& ch = *channel;
  std::lock_guard<std::mutex> lock(ch.mutex);
  const double frameTime = ch.lastFrameTime.load();
  const bool active = isActive(ch, frameTime, now);
  PriorityInputs inputs;
  inputs.fromUrgentList = active;
  inputs.pendingUploadBytes = ch.pendingUploadBytes.load();
  inputs.idleBacklog = backlog;
  inputs.renderBudget = budget;
  for (const PageRequest& record : active ? ch.urgent : ch.prefetch) {
    if (record.docGen != ch.loaderGen) continue;
    if (deferSlow && record.kind == RequestKind::Sharp && slowPage(ch, record)) continue;
    int32_t priority = 0;
    if (!effectivePriority(record, inputs, priority)) continue;
    const bool screenThumb = active && screenThumbnail(record);
    const bool beats =
        (screenThumb && !job.screenThumb) ||
        (screenThumb == job.screenThumb &&
         (priority < job.effectivePriority ||
          (priority == job.effectivePriority && frameTime > job.frameTime)));
    if (!beats || resultWaiting(ch, record)) continue;
    job.channel = channel;
    job.request = record;
    job.screenThumb = screenThumb;
    job.effectivePriority = priority;
    job.frameTime = frameTime;
    return;
  }
}

// A drawing channel (a document, a frame within kActiveSeconds) has an urgent record of at
// most `maxPriority` that `counts` and that is not answered in its results. Only tries each
// channel's mutex.
template <class Counts>
bool drawingChannelWaits(const ChannelList& live, int32_t maxPriority, const Counts& counts) {
  for (const std::shared_ptr<Channel>& channel : live) {
    Channel& ch = *channel;
    if (!ch.doc) continue;
    if (monotonicSeconds() - ch.lastFrameTime.load() > kActiveSeconds) continue;
    std::unique_lock<std::mutex> lock(ch.mutex, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    for (const PageRequest& record : ch.urgent) {
      if (record.priority > maxPriority) break;
      if (record.docGen != ch.loaderGen || !counts(channel, record)) continue;
      if (!resultWaiting(ch, record)) return true;
    }
  }
  return false;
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

void queueResult(Channel& ch, PageResult&& result) {
  std::lock_guard<std::mutex> lock(ch.mutex);
  if (!ch.alive.load() || result.docGen != ch.loaderGen || documentReplaced(ch)) return;
  ch.results.push_back(std::move(result));
}

}  // namespace

bool screenThumbnail(const PageRequest& record) {
  return record.kind == RequestKind::Thumb && record.priority <= kUrgentPriority;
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
  for (const bool deferSlow : {true, false}) {
    job.effectivePriority = kNoJobPriority;
    for (const std::shared_ptr<Channel>& channel : live) {
      if (channel->doc) offerChannel(channel, now, backlog, renderBudget, deferSlow, job);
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
  next.frameTime = frameTime;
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
  PageResult result = resultFor(job.request);
  bool cancelled = false;
  const CancelCheck cancel = [&job, &live, &cancelled]() {
    if (!cancelled) cancelled = shouldCancelJob(job, live);
    return cancelled;
  };
  const double start = monotonicSeconds();
  const bool ok = renderJob(job, result.image, cancel);
  noteThumbnailTime(job, monotonicSeconds() - start);
  if (cancelled) return;  // nothing is published; a request still wanted is chosen again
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
