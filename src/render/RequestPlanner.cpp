/*
 * Turns laid-out view items into prioritised page requests and hands them to the loader's Channel.
 * Frame planning (planFrameRequests) and idle planning (idleRequests) both feed their items
 * through addItemRequests, which builds a thumbnail and a sharp request for each page and skips
 * what the cache already holds. sortByPriority then orders the list. Idle planning first picks the
 * page lists and position that fit the published document, working only on copies. RequestPlanner
 * compares each result with what was published before and only on a change swaps the Channel's
 * list and wakes the loader.
 */
#include "render/RequestPlanner.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "render/OutputSize.h"
#include "render/RequestSizes.h"
#include "render/TextureCache.h"

namespace vexo {

namespace {

// The next spread's thumbnails are lifted to kNextThumbPriority. Since thumbnails sort first
// within a priority, they come ahead of the sharp pictures on screen (priority 1).
constexpr int32_t kNextBase = 2;
constexpr int32_t kNextThumbPriority = 1;

const std::vector<PageSize>& sizesOf(const RequestSettings& s) {
  // A static empty list lets a null pageSizes be returned by reference without building a vector
  // on each call.
  static const std::vector<PageSize> kNone;
  return s.pageSizes ? *s.pageSizes : kNone;
}

// Priority is compared as well, so an otherwise identical list whose priorities moved still counts
// as changed.
bool sameWithPriority(const PageRequest& a, const PageRequest& b) {
  return sameRequest(a, b) && a.priority == b.priority;
}

bool heldBy(const TileSet& set, const PageRequest& request) {
  // A set with a matching descriptor but no tiles does not hold the request, so the sharp request
  // is still made.
  return set.hasTiles() && sameRequest(set.descriptor, request);
}

// nearest((spreads - 1) x value) clamped to the spreads; 0 with a single spread.
int32_t spreadAt(int32_t spreads, double value) {
  if (spreads < 2) return 0;
  // Example: 5 spreads, value 0.6 gives lround(2.4) = 2, and 0.7 gives lround(2.8) = 3. The clamp
  // keeps values outside 0..1 on a real spread.
  return std::clamp(int32_t(std::lround((spreads - 1) * value)), 0, spreads - 1);
}

}  // namespace

PageRequest thumbRequest(const RequestSettings& s, int32_t page) {
  PixelSize size = thumbnailSizeOfPage(sizesOf(s), page);
  PageRequest r;
  r.docGen = s.docGen;
  r.page = page;
  r.kind = RequestKind::Thumb;
  r.width = size.width;
  r.height = size.height;
  r.transparent = s.transparent;
  return r;
}

PageRequest sharpRequest(const RequestSettings& s, const ViewItem& item) {
  const std::vector<PageSize>& sizes = sizesOf(s);
  SharpSizeInput in;
  // A page outside the size list is sized as a 1 x 1 page, and capAtPage is switched off for it
  // because its own pixel size is unknown.
  bool known = item.page >= 0 && item.page < int32_t(sizes.size());
  in.page = known ? sizes[size_t(item.page)] : PageSize{1.0f, 1.0f};
  in.region = PageRegion{item.x0, item.y0, item.x1, item.y1};
  in.boxW = item.w;
  in.boxH = item.h;
  in.rotate = s.rotate;
  in.fast = s.fast;
  in.maxSharpSize = s.maxSharpSize;
  in.capAtPage = s.capAtPage && known;
  PixelSize size = sharpSize(in);
  PageRequest r;
  r.docGen = s.docGen;
  r.page = item.page;
  r.kind = RequestKind::Sharp;
  r.width = size.width;
  r.height = size.height;
  r.left = item.x0;
  r.top = item.y0;
  r.right = item.x1;
  r.bottom = item.y1;
  r.transparent = s.transparent;
  return r;
}

void addItemRequests(const RequestSettings& s, const TextureCache* cache,
                     const std::vector<ViewItem>& items, int32_t base, RequestPlan& plan,
                     double now) {
  for (const ViewItem& item : items) {
    // Out-of-range items are dropped entirely and are not even recorded in wantedPages.
    if (item.page < 0 || item.page >= s.pageCount) continue;
    // The page is recorded before the retry check, so a page backing off after a failure still
    // counts as wanted.
    plan.wantedPages.push_back(item.page);
    const PageTextures* e = cache ? cache->find(item.page) : nullptr;
    // While now < retryAt, neither the thumbnail nor the sharp request is made for this page.
    if (e && now < e->retryAt) continue;
    PageRequest thumb = thumbRequest(s, item.page);
    thumb.priority = base == kNextBase ? kNextThumbPriority : base;
    if (!(e && holdsThumbnail(*e, thumb))) {
      plan.requests.push_back(thumb);
    }
    PageRequest sharp = sharpRequest(s, item);
    sharp.priority = base + 1;
    // Only a whole-page region can be served by the thumbnail. It then must reach the sharp size
    // within the slack on both sides.
    bool goodEnough = thumbnailGoodEnough(PixelSize{thumb.width, thumb.height},
                                          PixelSize{sharp.width, sharp.height},
                                          PageRegion{sharp.left, sharp.top, sharp.right, sharp.bottom});
    // The sharp picture already shown (current) or being uploaded (pending) suppresses a repeat
    // request.
    bool held = e && (heldBy(e->current, sharp) || heldBy(e->pending, sharp));
    if (!goodEnough && !held) plan.requests.push_back(sharp);
  }
}

void sortByPriority(std::vector<PageRequest>& requests) {
  auto rank = [](const PageRequest& r) {
    // Example ranks: a thumb at 1 gives (1,0), a sharp at 1 gives (1,1), a sharp at 0 gives (0,1),
    // so the sharp at 0 sorts first. The stable sort keeps planning order (shown items before
    // neighbours) among equal ranks.
    return std::make_pair(r.priority, r.kind == RequestKind::Thumb ? 0 : 1);
  };
  std::stable_sort(requests.begin(), requests.end(),
                   [&](const PageRequest& a, const PageRequest& b) { return rank(a) < rank(b); });
}

std::vector<NeighbourSpread> neighbourSpreads(int32_t current, int32_t spreads, bool loop) {
  std::vector<NeighbourSpread> out;
  if (spreads <= 0) return out;
  // add skips a spread that does not exist, one equal to current, and one already listed. The
  // first base given to a spread therefore wins.
  auto add = [&](bool exists, int32_t spread, int32_t base) {
    if (!exists || spread == current) return;
    for (const NeighbourSpread& n : out) {
      if (n.spread == spread) return;
    }
    out.push_back(NeighbourSpread{spread, base});
  };
  // Example with 2 spreads and current 1: with loop, next is 0 (base 2), previous 0 is already
  // listed, and after-next (3 % 2 = 1) is current, giving {0 at 2}. Without loop there is no next
  // or after-next, giving {0 at 4}.
  int32_t next = current + 1 < spreads ? current + 1 : 0;
  add(current + 1 < spreads || loop, next, 2);
  int32_t previous = current > 0 ? current - 1 : spreads - 1;
  add(current > 0 || loop, previous, 4);
  int32_t afterNext = current + 2 < spreads ? current + 2 : (current + 2) % spreads;
  add(current + 2 < spreads || loop, afterNext, 6);
  return out;
}

std::vector<ViewItem> scrollNeighbourItems(const LayoutInput& layout, const ScrollLayout& scroll) {
  std::vector<ViewItem> out;
  bool hasLast = !scroll.items.empty();
  const ViewItem last = hasLast ? scroll.items.back() : ViewItem{};
  // At most two next pages, fewer when the scroll layout reports fewer.
  for (int32_t i = 0; i < scroll.nextCount && i < 2; ++i) {
    DisplayedPage shown = displayedPageSize(layout, scroll.next[i]);
    ViewItem item = last;
    item.page = scroll.next[i];
    item.x0 = shown.region.x0;
    item.y0 = shown.region.y0;
    item.x1 = shown.region.x1;
    item.y1 = shown.region.y1;
    // The extent along the cross axis is kept and the other side follows the page's aspect.
    // Example, vertical: last w = 800 with a page shown 600 x 900 gives h = 800 x 900 / 600 =
    // 1200.
    if (hasLast && layout.mode == LayoutMode::ScrollHorizontal) {
      item.w = item.h * shown.w / shown.h;
    } else if (hasLast) {
      item.h = item.w * shown.h / shown.w;
    }
    out.push_back(item);
  }
  return out;
}

RequestPlan planFrameRequests(const FramePlanInput& in, const TextureCache& cache, double now) {
  RequestPlan plan;
  const LayoutInput& layout = *in.layout;
  // Shown items go first so their pages lead wantedPages. A leaving spread is only planned in
  // paged layouts.
  addItemRequests(in.settings, &cache, *in.shown, 0, plan, now);
  bool scroll = isScrollLayout(layout.mode);
  if (!scroll && in.leaving) {
    addItemRequests(in.settings, &cache, *in.leaving, in.leavingBase, plan, now);
  }
  // visibleCount includes the leaving spread's pages but none of the neighbours added below.
  plan.visibleCount = int32_t(plan.wantedPages.size());
  if (scroll) {
    if (in.scroll) {
      addItemRequests(in.settings, &cache, scrollNeighbourItems(layout, *in.scroll), 2, plan, now);
    }
  } else {
    int32_t spreads = spreadCount(layout.mode, in.settings.pageCount);
    for (const NeighbourSpread& n : neighbourSpreads(in.currentSpread, spreads, layout.loop)) {
      addItemRequests(in.settings, &cache, layoutSpread(layout, n.spread), n.base, plan, now);
    }
  }
  sortByPriority(plan.requests);
  return plan;
}

bool sameRequestList(const std::vector<PageRequest>& a, const std::vector<PageRequest>& b) {
  // The size check must come first, because the three-iterator std::equal reads b for the whole
  // length of a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameWithPriority);
}

// ---------------------------------------------------------------------------------------------
// Idle planning

PublishedDocument copyPublishedDocument(Channel& channel, int32_t heldDocGen,
                                        int32_t keptDocGen) {
  PublishedDocument copy;
  // Every field is read under the Channel's mutex, so docGen, status and lists come from one
  // publication.
  std::lock_guard<std::mutex> lock(channel.mutex);
  copy.docGen = channel.docGen;
  copy.serial = channel.publishedSerial;
  copy.status = static_cast<DocStatus>(channel.status);
  copy.loading = channel.loading;
  copy.listsCopied = channel.docGen != heldDocGen && channel.docGen != keptDocGen;
  if (copy.listsCopied) {
    copy.pageSizes = channel.pageSizes;
    copy.pageNames = channel.pageNames;
  }
  return copy;
}

void idleOutputSize(int lastW, int lastH, int initW, int initH, float& W, float& H) {
  // Each pair is used only when both sides are at least 1; a half-set size falls through to the
  // next source.
  if (lastW >= 1 && lastH >= 1) {
    W = float(lastW);
    H = float(lastH);
  } else if (initW >= 1 && initH >= 1) {
    W = float(initW);
    H = float(initH);
  } else {
    OutputSize s = lastOutputSize();
    W = float(s.width);
    H = float(s.height);
  }
}

namespace {

// The temporary position idle planning lays out.
struct IdlePosition {
  int32_t spread = 0;
  double scroll = 0.0;
};

void applyPendingSeek(const IdlePlanInput& in, LayoutMode mode, int32_t n, IdlePosition& pos) {
  if (!in.slideSeekPending) return;
  if (isScrollLayout(mode)) {
    // Scroll layouts position in pages: 11 pages at seek 0.5 give 10 x 0.5 = 5.0.
    pos.scroll = double(std::max(n - 1, 0)) * in.slideSeekValue;
  } else {
    pos.spread = spreadAt(spreadCount(mode, n), in.slideSeekValue);
  }
}

IdlePosition heldPosition(const IdlePlanInput& in, LayoutMode mode, int32_t n) {
  IdlePosition pos{in.currentSpread, in.scrollPosition};
  // After a layout change, the spread and scroll are rebuilt from the first shown page, so the
  // same page stays in view. A pending seek still overrides both.
  if (mode != in.positionLayout) {
    pos.spread = spreadOfPage(mode, n, in.firstShownPage);
    pos.scroll = in.firstShownPage;
  }
  applyPendingSeek(in, mode, n, pos);
  return pos;
}

IdlePosition startPosition(const IdlePlanInput& in, const std::vector<std::string>& names,
                           LayoutMode mode, int32_t n) {
  // Once the player has been positioned, "Slide" no longer applies. The picked name only decides
  // the position while the slide is not positive.
  double w = in.positionedOnce ? 0.0 : in.slide;
  IdlePosition pos{spreadAt(spreadCount(mode, n), w), n > 1 ? (n - 1) * w : 0.0};
  if (!in.pickedName.empty() && w <= 0.0) {
    auto found = std::find(names.begin(), names.end(), in.pickedName);
    if (found != names.end()) {
      int32_t picked = int32_t(found - names.begin());
      pos.spread = spreadOfPage(mode, n, picked);
      pos.scroll = picked;
    }
  }
  applyPendingSeek(in, mode, n, pos);
  return pos;
}

}  // namespace

std::vector<PageRequest> idleRequests(const IdlePlanInput& in, const TextureCache& cache,
                                      double now) {
  const PublishedDocument& doc = in.published;
  static const std::vector<PageSize> kNone;
  // The kept copy stands in only when the Channel skipped copying lists for its generation and
  // that generation is not the player's own.
  const bool kept = !doc.listsCopied && in.keptCopy && in.keptCopy->docGen == doc.docGen &&
                    doc.docGen != in.heldDocGen;
  const PublishedDocument& lists = kept ? *in.keptCopy : doc;
  const std::vector<PageSize>& sizes =
      lists.listsCopied ? lists.pageSizes : (in.heldPageSizes ? *in.heldPageSizes : kNone);
  // A missing list resolves to the empty kNone, which ends planning here.
  if (doc.loading || doc.status != DocStatus::Ok || sizes.empty()) return {};
  const int32_t n = int32_t(sizes.size());
  // Only a document the player already shows with the same status keeps its position and cache.
  // Otherwise planning starts afresh with a null cache (below), so every request is made.
  const bool held = doc.docGen == in.heldDocGen && doc.status == in.heldStatus;
  LayoutInput layout = in.layout;
  layout.pageSizes = &sizes;
  RequestSettings settings = in.settings;
  settings.docGen = doc.docGen;
  settings.pageCount = n;
  settings.pageSizes = &sizes;
  IdlePosition pos = held ? heldPosition(in, layout.mode, n)
                          : startPosition(in, lists.pageNames, layout.mode, n);
  std::vector<ViewItem> items = isScrollLayout(layout.mode)
                                    ? layoutScroll(layout, pos.scroll).items
                                    : layoutSpread(layout, pos.spread);
  RequestPlan plan;
  addItemRequests(settings, held ? &cache : nullptr, items, 0, plan, now);
  if (in.autoTrim) {
    // Sharp requests are removed after planning, so a thumbnail still covers each item.
    auto sharp = [](const PageRequest& r) { return r.kind == RequestKind::Sharp; };
    plan.requests.erase(std::remove_if(plan.requests.begin(), plan.requests.end(), sharp),
                        plan.requests.end());
  }
  sortByPriority(plan.requests);
  return std::move(plan.requests);
}

// ---------------------------------------------------------------------------------------------
// Publication

RequestPlanner::RequestPlanner(std::function<void()> wake) : wake_(std::move(wake)) {}

bool RequestPlanner::publishUrgent(Channel& channel, const std::vector<PageRequest>& requests) {
  // The comparison uses lastPublished_ rather than the Channel's list, so an unchanged list takes
  // no Channel lock.
  if (sameRequestList(requests, lastPublished_)) return false;
  {
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.urgent = requests;
  }
  lastPublished_ = requests;
  if (wake_) wake_();
  return true;
}

bool RequestPlanner::publishPrefetch(Channel& channel, const std::vector<PageRequest>& requests) {
  {
    std::lock_guard<std::mutex> lock(channel.mutex);
    // Here the comparison is against the Channel's own prefetch list, inside the lock, because
    // idle planning may run on other threads.
    if (sameRequestList(requests, channel.prefetch)) return false;
    channel.prefetch = requests;
    auto unrequested = [&](const PageResult& r) {
      return std::none_of(requests.begin(), requests.end(),
                          [&](const PageRequest& q) { return sameRequest(q, r); });
    };
    auto& results = channel.results;
    // Results that no request in the new list matches are erased before the lock is released.
    results.erase(std::remove_if(results.begin(), results.end(), unrequested), results.end());
  }
  // The loader is woken after the lock is released, so wake_ never runs under the Channel's mutex.
  if (wake_) wake_();
  return true;
}

}  // namespace vexo
