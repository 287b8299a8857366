#pragma once
// Page jobs: which one page image the loader renders in a pass, and how it is run.
//
// Thread: everything here runs on the loader thread (the one that owns the channels' `doc`
// and loader-only fields). Each channel's mutex is taken one at a time for short reads and
// for queueing the result; no lock is held while a document renders, and the cancel check
// only tries locks, so it never blocks.
//
// Does NOT: wake the player (it takes results at its next frame), render more than one page
// per call, or keep state between passes other than the channels' loader-only fields and the
// process's counter of turns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "doc/Doc.h"
#include "loader/Channel.h"
#include "loader/PageRequest.h"
#include "loader/ThumbnailCache.h"

namespace vexo {

using ChannelList = std::vector<std::shared_ptr<Channel>>;

// Limits of job selection.
constexpr int64_t kPendingUploadLimit = 805306368;  // 768 MiB: no Sharp work above this
constexpr double kActiveSeconds = 3.0;              // a player that drew this recently is active
constexpr int32_t kPrefetchPenalty = 3;             // prefetch priorities are raised by this
constexpr int32_t kUrgentPriority = 1;              // at most this: needed right away
// A page whose thumbnail took longer than this to render is slow: the engine cannot be
// interrupted inside one of its calls, and a sharp render of such a page holds up for as long
// whatever is asked meanwhile, so it starts only when no other request waits.
constexpr double kSlowThumbnailSeconds = 2.0;
// Requests a channel remembers as having stepped aside (Channel::steppedAside); the oldest
// is forgotten beyond this.
constexpr size_t kSteppedAsideLimit = 16;

// Prefetch bound for Sharp images: totalMemory / 32, at least 256 MiB, at most 2 GiB;
// 256 MiB when the total is unknown (0).
uint64_t renderBudgetFor(uint64_t totalMemory);
// renderBudgetFor(totalPhysicalMemory()), computed once per process.
uint64_t processRenderBudget();

// What selection sees of one record besides the record itself.
struct PriorityInputs {
  bool fromUrgentList = false;  // false: the prefetch list
  int64_t pendingUploadBytes = 0;
  uint64_t idleBacklog = 0;     // bytes waiting in idle channels' results
  uint64_t renderBudget = 0;
};
// Effective priority of a record (lower wins), or false when the record is held back.
bool effectivePriority(const PageRequest& record, const PriorityInputs& inputs, int32_t& priority);

// Bytes of pixels waiting in the results of channels that are not drawing (urgent list
// empty, or no frame for more than 3 s).
uint64_t idleBacklogBytes(const ChannelList& live, double now);

// A thumbnail of a page on screen or about to be (priority 0 or 1). Those of drawing channels
// come before every other request of every channel, so that a page that must be drawn never
// waits behind a sharp render that has not started.
bool screenThumbnail(const PageRequest& record);

// The list a channel is served from, and whether as a drawing channel (no penalty): a channel
// with a frame within kActiveSeconds is served from its urgent list, or, while its urgent
// list holds nothing of the open document's generation (no frame has taken the document
// over yet), from the prefetch list its idle planning made for the frame that will; any
// other channel from its prefetch list. Caller holds ch.mutex; loader thread.
struct ServedList {
  const std::vector<PageRequest>* records = nullptr;
  bool drawing = false;
};
ServedList servedList(const Channel& ch, double frameTime, double now);

struct PageJob {
  std::shared_ptr<Channel> channel;  // null: nothing to do
  PageRequest request;
  bool screenThumb = false;  // a drawing channel's screenThumbnail: before any other request
  int32_t effectivePriority = 0;
  uint64_t lastServed = 0;    // the channel's turn stamps at selection
  uint64_t waitingSince = 0;
};

// The most urgent request of all live channels that have a document: the screen thumbnails
// of drawing channels first, then by effective priority; a request whose answer waits in
// results is passed over. Ties go round the channels: the one whose last render started
// longest ago first (never served before all others), then the one that has waited longest
// for a turn; neither the order of registration nor that of drawing decides, except between
// channels that are equal in both. The sharp requests of slow pages come last, whatever their
// priority: they are chosen only when no other request waits. Every pass, over every channel's
// list: records each channel's first wait for a turn.
PageJob choosePageJob(const ChannelList& live, uint64_t renderBudget);

// True when the request's page is slow (see kSlowThumbnailSeconds). Loader thread.
bool slowPage(const Channel& channel, const PageRequest& request);

// The cancel check of a running job: true when the channel is dead, the player asked to open
// another document (openSerial moved past the one the document was opened for), the request
// is in neither list any more, or (for a request of priority 2 or more) a drawing channel has an
// urgent request waiting. Never blocks: a busy channel mutex means "keep going".
bool shouldCancelJob(const PageJob& job, const ChannelList& live);

// Renders the job through its channel's document and queues the result, unless the render
// was cancelled, the channel died, the generation moved on or another document was asked
// for. Exceptions from the document count as a failed render. A thumbnail of a page with a
// file of its own is kept in `thumbnails` (when given). A thumbnail render, finished or not,
// that took longer than kSlowThumbnailSeconds marks its page slow, which the host's log hears
// once per page and document. The start of the render is the channel's turn.
//
// Besides shouldCancelJob, the render steps aside (stops at its document's next cancel
// check) when, while it runs, another drawing channel comes to wait for a thumbnail of
// priority 0, the first picture of a page it shows: a long render of one instance never holds
// up what another has nothing of on screen. The request stays in its lists, so it is chosen
// again in turn; nothing is published, so it is neither failed nor backed off. Each request
// steps aside once: next time it runs to its end whoever asks, so that two instances asking
// each other out both finish. First pictures that waited already when the render started do
// not ask it to: the choice put it before them.
void runPageJob(const PageJob& job, const ChannelList& live, ThumbnailCache* thumbnails = nullptr);

// The sharp picture of a page on screen whose thumbnail `done` just decoded for it (see
// DocRequest::followUp), or that the document expects to render quickly: it runs straight
// after the thumbnail, before the thumbnails of other pages, unless a drawing channel waits
// for a thumbnail of priority 0 or the request is held back. False when there is no such job.
bool followUpJob(const PageJob& done, const ChannelList& live, uint64_t renderBudget,
                 PageJob& next);

// Answers a Thumb job from `thumbnails` without rendering: true when the result was found
// and queued. Cheap, so the loader may answer several of these in one pass.
bool answerFromThumbnails(const PageJob& job, ThumbnailCache& thumbnails);

// Content box of a thumbnail. Content: alpha > 12 and, unless transparent, the smallest
// colour byte below 238. Bounds get a 0.012 margin, clamped to 0..1. False for an invalid
// image, no content, or a box narrower or lower than 0.02 (bounds are still written then).
bool contentBounds(const PageImage& image, bool transparent, ContentBounds& bounds);

}  // namespace vexo
