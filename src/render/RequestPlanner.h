#pragma once
// Page request planning: which pages the player asks the loader for, at which pixel size and
// which part of each page, in order of importance. For every page on screen a thumbnail first
// and, unless the thumbnail is sharp enough, a sharp picture at the on-screen resolution; for
// the pages likely to be shown next the same at lower priority. Skips what the texture cache
// already holds or is uploading, and pages backing off after a failure. Lists are published
// only when they changed.
//
// Priorities: 0/1 thumbnails/sharp pictures on screen (both spreads during a transition);
// 2/3 the next spread (scroll layouts: the next two pages); 4/5 the previous spread;
// 6/7 the spread after the next. The thumbnails of base 2 are raised to 1 and come before
// the sharp pictures on screen: a thumbnail costs a fraction of a sharp render (a JPEG is
// decoded at 1/8), and it is what the next change of spread waits for, so auto play or Next
// never waits behind the sharp render of the picture it leaves. Within a priority,
// thumbnails come first.
//
// Threads and locks: the RequestPlanner belongs to one player (FrameRenderer). Frame planning
// runs on the host's drawing thread under the player's paramLock; idle planning runs under
// paramLock on a host thread or on the loader thread (through the Channel's readyCallback,
// callbackMutex held). Both take the Channel's mutex only to publish (and, idle, to copy the
// published document state and prune results), never while waiting on anything else.
// The cache is only read here (no GL).
//
// Does NOT: lay out the visible items (the frame passes them), upload or evict (TextureCache),
// or change the player's position (idle planning works on copies).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doc/Doc.h"
#include "loader/Channel.h"
#include "loader/PageRequest.h"
#include "render/Layout.h"
#include "render/TileGeometry.h"

namespace vexo {

class TextureCache;

// What request building reads besides the item.
struct RequestSettings {
  int32_t docGen = 0;
  int32_t pageCount = 0;                          // pages with page >= pageCount are skipped
  const std::vector<PageSize>* pageSizes = nullptr;  // borrowed; null acts as empty
  int32_t rotate = 0;                             // "Rotate" element 0..3
  bool fast = false;                              // "Quality" is "Fast"
  bool transparent = false;                       // "Paper" is "Transparent" (Document mode)
  int32_t maxSharpSize = kInitialMaxSharpSize;    // the cache's cap
  bool capAtPage = false;  // Slides mode: sharp sizes at most the picture's own pixels
};

// Thumb request of page p: the longer side 320, region (0, 0, 1, 1), priority 0.
PageRequest thumbRequest(const RequestSettings& s, int32_t page);
// Sharp request of an item: its visible region at the on-screen size, stepped and capped.
PageRequest sharpRequest(const RequestSettings& s, const ViewItem& item);

// A planned list: the requests, sorted by priority once complete; the pages wanted in
// planning order (repeats possible); how many of them come from the items on screen.
struct RequestPlan {
  std::vector<PageRequest> requests;
  std::vector<int32_t> wantedPages;
  int32_t visibleCount = 0;
};

// Appends the requests of `items` at base priority `base` (thumbnail base, sharp base + 1;
// thumbnails of base 2 at 1).
// cache may be null (an empty cache).
void addItemRequests(const RequestSettings& s, const TextureCache* cache,
                     const std::vector<ViewItem>& items, int32_t base, RequestPlan& plan,
                     double now);

// Stable sort by priority, thumbnails before sharp pictures of the same priority.
void sortByPriority(std::vector<PageRequest>& requests);

// A neighbouring spread to plan and its base priority.
struct NeighbourSpread {
  int32_t spread = 0;
  int32_t base = 0;
};
// Next (base 2), previous (4), after next (6) of spread `current` among `spreads`, with the
// Loop rules; spreads equal to current or already listed are left out.
std::vector<NeighbourSpread> neighbourSpreads(int32_t current, int32_t spreads, bool loop);

// Items for the next pages of a scroll layout: copies of the last visible item (zero when
// there is none) with the page, its region and, when there was an item, the size adapted to
// the page's displayed aspect.
std::vector<ViewItem> scrollNeighbourItems(const LayoutInput& layout, const ScrollLayout& scroll);

// What the frame planning needs: the frame's layout input and the items it laid out.
struct FramePlanInput {
  RequestSettings settings;
  const LayoutInput* layout = nullptr;          // required
  int32_t currentSpread = 0;                    // paged layouts
  const std::vector<ViewItem>* shown = nullptr;    // current spread / scroll items; required
  const std::vector<ViewItem>* leaving = nullptr;  // spread being left during a transition
  // Base priority of `leaving`: 0 during a transition; 2 while the change waits for the
  // incoming pages, so that a sharp render of the spread being left gives way to them.
  int32_t leavingBase = 0;
  const ScrollLayout* scroll = nullptr;         // scroll layouts: for the next two pages
};

// Steps 1-6 of the frame planning (lists only, nothing published).
RequestPlan planFrameRequests(const FramePlanInput& in, const TextureCache& cache, double now);

// Request lists equal in length and in every field, priority included.
bool sameRequestList(const std::vector<PageRequest>& a, const std::vector<PageRequest>& b);

// ---- idle planning ----

// The document state the loader published, copied under the Channel's mutex.
struct PublishedDocument {
  int32_t docGen = 0;
  int32_t serial = 0;  // the open request it answers (Channel::publishedSerial)
  DocStatus status = DocStatus::NotFound;
  bool loading = false;
  // Empty when listsCopied is false: the player holds this generation's lists already.
  std::vector<PageSize> pageSizes;
  std::vector<std::string> pageNames;
  bool listsCopied = true;
};
// Every generation identifies one publication, so when the Channel still publishes
// heldDocGen (the player's own lists) or keptDocGen (a copy the player kept) the page lists
// are not copied: the cost does not grow with the number of pages. -1 copies them always.
PublishedDocument copyPublishedDocument(Channel& channel, int32_t heldDocGen = -1,
                                        int32_t keptDocGen = -1);

// What idle planning reads from the player (copied under paramLock). Nothing here is written
// back: the position below is a copy that idle planning may change freely.
struct IdlePlanInput {
  PublishedDocument published;
  // The player's page sizes (borrowed), used when published.listsCopied is false.
  const std::vector<PageSize>* heldPageSizes = nullptr;
  // A copy of a generation the frames have not taken over yet, kept by the player between
  // calls (borrowed; may be null): its lists stand in when published.docGen is its docGen
  // and the lists were not copied again.
  const PublishedDocument* keptCopy = nullptr;
  // The player's document and position.
  int32_t heldDocGen = 0;
  DocStatus heldStatus = DocStatus::NotFound;
  bool positionedOnce = false;
  LayoutMode positionLayout = LayoutMode::Single;  // the layout of the player's last frame
  int32_t currentSpread = 0;
  double scrollPosition = 0.0;
  int32_t firstShownPage = 0;
  // Controls not yet applied by a frame.
  bool slideSeekPending = false;
  float slideSeekValue = 0.0f;
  float slide = 0.0f;            // "Slide" 0..1
  std::string pickedName;        // Slides mode: file-name part of the chosen "File"; else ""
  bool autoTrim = false;         // "Auto Trim" (Document mode): no Sharp requests
  // Layout: output size (see idleOutputSize), mode from "Layout", the layout parameters.
  // pageSizes of layout are ignored: the right list is chosen here.
  LayoutInput layout;
  RequestSettings settings;      // rotate, fast, transparent; docGen, pageCount, sizes chosen here
};

// The output size idle planning lays out for: the player's last output size when both sides
// are at least 1, else the InitGL viewport, else the process-wide last known output size.
void idleOutputSize(int lastW, int lastH, int initW, int initH, float& W, float& H);

// Step 3 of idle planning: the sorted requests of the items the next frame would show. Empty
// when the copy is loading, not Ok or without pages. `cache` is the player's cache (ignored
// for a document the player has not taken over yet).
std::vector<PageRequest> idleRequests(const IdlePlanInput& in, const TextureCache& cache,
                                      double now);

// The player's request publisher: keeps lastPublished, wakes the loader after a change.
class RequestPlanner {
 public:
  // wake: called after a publication (the Player passes its wakeLoader).
  explicit RequestPlanner(std::function<void()> wake);

  // Frame step 7: replaces the Channel's urgent list and wakes the loader when `requests`
  // differ from lastPublished; true when published.
  bool publishUrgent(Channel& channel, const std::vector<PageRequest>& requests);
  // Idle step 4: replaces prefetch when different, drops queued results that match none of
  // the new requests, wakes the loader; true when published.
  bool publishPrefetch(Channel& channel, const std::vector<PageRequest>& requests);

  // An open request emptied the Channel's lists: forget what was published.
  void clearPublished() { lastPublished_.clear(); }
  const std::vector<PageRequest>& lastPublished() const { return lastPublished_; }

 private:
  std::function<void()> wake_;
  std::vector<PageRequest> lastPublished_;  // paramLock
};

}  // namespace vexo
