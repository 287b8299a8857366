// Page request planning without GL: request building, neighbours and Loop, publication only
// on change, idle planning and the pruning of queued results.
#include "render/RequestPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TextureFakes.h"
#include "render/TextureCache.h"

namespace vexo {
namespace {

using test::FakeTextures;
using test::makeResult;

// The document generation that every request and queued result carries in these tests; results
// built with kGen + 1 belong to another document and are treated as foreign.
constexpr int32_t kGen = 3;

// n pages of one 4:3 landscape size; thumbRequest turns such a page into a 320-wide thumbnail.
std::vector<PageSize> landscapes(int n) { return std::vector<PageSize>(size_t(n), {4000, 3000}); }

// Only a pointer to sizes is kept, so the vector must outlive the settings; each caller keeps it
// as a local in the same scope.
RequestSettings settingsFor(const std::vector<PageSize>& sizes) {
  RequestSettings s;
  s.docGen = kGen;
  s.pageCount = int32_t(sizes.size());
  s.pageSizes = &sizes;
  s.maxSharpSize = kGlMaxSharpSize;
  return s;
}

// A 1920 x 1080 output; like settingsFor it stores a pointer to sizes rather than a copy.
LayoutInput layoutFor(const std::vector<PageSize>& sizes, LayoutMode mode, bool loop) {
  LayoutInput in;
  in.outputW = 1920;
  in.outputH = 1080;
  in.mode = mode;
  in.pageSizes = &sizes;
  in.loop = loop;
  return in;
}

// (page, kind, priority) of each request, in order.
struct Brief {
  int32_t page;
  RequestKind kind;
  int32_t priority;
  // All three fields are compared, so EXPECT_EQ on vectors of Brief checks the order of requests
  // as well as their content.
  bool operator==(const Brief& o) const {
    return page == o.page && kind == o.kind && priority == o.priority;
  }
};
// Lets gtest print a failing list as {page T|S priority}.
std::ostream& operator<<(std::ostream& os, const Brief& b) {
  return os << "{" << b.page << (b.kind == RequestKind::Thumb ? " T " : " S ") << b.priority
            << "}";
}
std::vector<Brief> brief(const std::vector<PageRequest>& requests) {
  std::vector<Brief> out;
  for (const PageRequest& r : requests) out.push_back({r.page, r.kind, r.priority});
  return out;
}
// Short names so expected lists read as (page, T or S, priority).
constexpr RequestKind T = RequestKind::Thumb;
constexpr RequestKind S = RequestKind::Sharp;

// ---- neighbours ----

TEST(Neighbours, FollowTheLoopRules) {
  // A case is the current spread, the spread count, Loop, and the (spread, base) pairs expected in
  // order: next spread at base 2, previous at 4, after next at 6.
  struct Case {
    int32_t current, spreads;
    bool loop;
    std::vector<std::pair<int32_t, int32_t>> expected;  // spread, base
  };
  // Without Loop neighbours past either end drop out; with Loop they wrap. A neighbour that
  // repeats an earlier one or is the current spread is dropped, so with 2 spreads only spread 1
  // remains; 0 or 1 spreads give none.
  const Case cases[] = {
      {4, 5, false, {{3, 4}}},                  // last spread: only the previous one
      {4, 5, true, {{0, 2}, {3, 4}, {1, 6}}},   // next 0, previous 3, after next 1
      {0, 2, true, {{1, 2}}},                   // previous and after next repeat 1 and 0
      {0, 5, false, {{1, 2}, {2, 6}}},
      {3, 5, false, {{4, 2}, {2, 4}}},
      {0, 1, true, {}},
      {0, 0, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const NeighbourSpread& n : neighbourSpreads(c.current, c.spreads, c.loop)) {
      got.push_back({n.spread, n.base});
    }
    EXPECT_EQ(got, c.expected) << "current " << c.current << " of " << c.spreads << " loop "
                               << c.loop;
  }
}

TEST(FramePlan, PagedNeighboursWithAndWithoutLoop) {
  const auto sizes = landscapes(5);
  FakeTextures fake;
  TextureCache cache{fake};
  struct Case {
    bool loop;
    std::vector<Brief> expected;
    std::vector<int32_t> wanted;
  };
  // Current spread 4 of 5: the shown page gets thumbnail 0 and sharp 1. Without Loop only the
  // previous spread 3 follows, at 4 and 5. With Loop the next spread 0 (base 2) gets 1 and 3,
  // previous 3 gets 4 and 5, after next 1 (base 6) gets 6 and 7; the list comes out in ascending
  // priority.
  const Case cases[] = {
      {false, {{4, T, 0}, {4, S, 1}, {3, T, 4}, {3, S, 5}}, {4, 3}},
      {true,
       {{4, T, 0}, {0, T, 1}, {4, S, 1}, {0, S, 3}, {3, T, 4}, {3, S, 5}, {1, T, 6}, {1, S, 7}},
       {4, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    LayoutInput layout = layoutFor(sizes, LayoutMode::Single, c.loop);
    std::vector<ViewItem> shown = layoutSpread(layout, 4);
    FramePlanInput in;
    in.settings = settingsFor(sizes);
    in.layout = &layout;
    in.currentSpread = 4;
    in.shown = &shown;
    RequestPlan plan = planFrameRequests(in, cache, 1.0);
    EXPECT_EQ(brief(plan.requests), c.expected) << "loop " << c.loop;
    // wantedPages lists the pages in the order their spreads were planned, shown spread first;
    // visibleCount counts only the shown item.
    EXPECT_EQ(plan.wantedPages, c.wanted);
    EXPECT_EQ(plan.visibleCount, 1);
  }
}

TEST(FramePlan, TransitionPlansBothSpreadsFirst) {
  const auto sizes = landscapes(5);
  FakeTextures fake;
  TextureCache cache{fake};
  LayoutInput layout = layoutFor(sizes, LayoutMode::Single, false);
  std::vector<ViewItem> shown = layoutSpread(layout, 2), leaving = layoutSpread(layout, 1);
  FramePlanInput in;
  in.settings = settingsFor(sizes);
  in.layout = &layout;
  in.currentSpread = 2;
  in.shown = &shown;
  in.leaving = &leaving;
  // Spread 2 is shown and spread 1 is leaving; both get thumbnail 0 and sharp 1 before any
  // neighbour. Neighbours of 2 without Loop: next 3 at base 2, previous 1 at base 4, after next 4
  // at base 6.
  RequestPlan plan = planFrameRequests(in, cache, 1.0);
  // The previous spread is the one being left: planned again as a neighbour (repeats allowed).
  const std::vector<Brief> expected = {{2, T, 0}, {1, T, 0}, {3, T, 1}, {2, S, 1}, {1, S, 1},
                                       {3, S, 3}, {1, T, 4}, {1, S, 5}, {4, T, 6}, {4, S, 7}};
  EXPECT_EQ(brief(plan.requests), expected);
  // visibleCount covers the shown and the leaving item together.
  EXPECT_EQ(plan.visibleCount, 2);
  // Page 1 is wanted twice, once as the leaving page and once as the previous neighbour.
  EXPECT_EQ(plan.wantedPages, (std::vector<int32_t>{2, 1, 3, 1, 4}));
}

TEST(FramePlan, ScrollPlansTheNextTwoPagesWithTheirAspect) {
  std::vector<PageSize> sizes = {{4000, 3000}, {4000, 3000}, {1000, 2000}, {4000, 3000}};
  LayoutInput layout = layoutFor(sizes, LayoutMode::ScrollVertical, false);
  // A square 1000 x 1000 output: each 4:3 page is 1000 x 750 at full width, so at position 0 pages
  // 0 and 1 are shown and two further pages are next.
  layout.outputW = 1000;
  layout.outputH = 1000;
  ScrollLayout scroll = layoutScroll(layout, 0.0);
  ASSERT_EQ(scroll.items.size(), 2u);
  ASSERT_EQ(scroll.nextCount, 2);
  std::vector<ViewItem> next = scrollNeighbourItems(layout, scroll);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].page, 2);
  EXPECT_FLOAT_EQ(next[0].w, 1000.0f);
  EXPECT_FLOAT_EQ(next[0].h, 2000.0f);  // keeps the width, adapts the height
  EXPECT_FLOAT_EQ(next[1].h, 750.0f);

  FakeTextures fake;
  TextureCache cache{fake};
  FramePlanInput in;
  in.settings = settingsFor(sizes);
  in.layout = &layout;
  in.shown = &scroll.items;
  in.scroll = &scroll;
  RequestPlan plan = planFrameRequests(in, cache, 1.0);
  // Shown pages 0 and 1 get thumbnail 0 and sharp 1; the two next pages get 1 and 3, as a next
  // spread of base 2 does in paged layouts.
  const std::vector<Brief> expected = {{0, T, 0}, {1, T, 0}, {2, T, 1}, {3, T, 1},
                                       {0, S, 1}, {1, S, 1}, {2, S, 3}, {3, S, 3}};
  EXPECT_EQ(brief(plan.requests), expected);
  EXPECT_EQ(plan.wantedPages, (std::vector<int32_t>{0, 1, 2, 3}));
}

// ---- one item ----

TEST(ItemRequests, SkipWhatIsHeldOrBackingOff) {
  const auto sizes = landscapes(3);
  const RequestSettings s = settingsFor(sizes);
  // Page 1 in a 1920 x 1440 box over the whole page; as in RequestSizesTest this asks for 2048 x
  // 1536.
  const ViewItem item{1, 0, 0, 1920, 1440, 0, 0, 1, 1};
  const PageRequest thumb = thumbRequest(s, 1);
  const PageRequest sharp = sharpRequest(s, item);
  ASSERT_EQ(thumb.width, 320);
  ASSERT_EQ(sharp.width, 2048);
  ASSERT_EQ(sharp.height, 1536);

  // What the cache holds for page 1 before planning.
  enum class Held { Nothing, Thumb, ThumbAndCurrent, ThumbAndPending, BackingOff, OtherThumb };
  struct Case {
    const char* name;
    Held held;
    std::vector<Brief> expected;
  };
  const Case cases[] = {
      {"nothing", Held::Nothing, {{1, T, 0}, {1, S, 1}}},
      {"thumbnail", Held::Thumb, {{1, S, 1}}},
      {"thumbnail of another size", Held::OtherThumb, {{1, T, 0}, {1, S, 1}}},
      {"sharp current", Held::ThumbAndCurrent, {}},
      {"sharp pending", Held::ThumbAndPending, {}},
      {"backing off", Held::BackingOff, {}},
  };
  for (const Case& c : cases) {
    FakeTextures fake;
    TextureCache cache{fake};
    Channel ch;
    // Results are queued on the channel; takeResults then moves those of generation kGen into the
    // cache.
    auto add = [&](PageResult r) { test::queue(ch, std::move(r)); };
    PageRegion whole;
    switch (c.held) {
      case Held::Nothing: break;
      case Held::Thumb: add(makeResult(kGen, 1, T, thumb.width, thumb.height)); break;
      // A 160 x 120 thumbnail does not match the 320 x 240 one planned, so the thumbnail is asked
      // for again.
      case Held::OtherThumb: add(makeResult(kGen, 1, T, 160, 120)); break;
      case Held::ThumbAndCurrent:
      case Held::ThumbAndPending:
        add(makeResult(kGen, 1, T, thumb.width, thumb.height));
        add(makeResult(kGen, 1, S, sharp.width, sharp.height, whole));
        break;
      // A failed sharp result puts page 1 into back-off: nothing is requested, not even the
      // missing thumbnail.
      case Held::BackingOff: add(test::failedResult(kGen, 1, S)); break;
    }
    cache.takeResults(ch, kGen, 1.0);
    // Only ThumbAndCurrent uploads the sharp result; ThumbAndPending leaves it in the cache, and
    // both suppress a new sharp request.
    if (c.held == Held::ThumbAndCurrent) cache.uploadPending({1}, 1, true, 1.0);
    RequestPlan plan;
    // Planned at 1.2, after the results were taken at 1.0; the back-off still holds then.
    addItemRequests(s, &cache, {item}, 0, plan, 1.2);
    EXPECT_EQ(brief(plan.requests), c.expected) << c.name;
    // Page 1 stays wanted even when nothing is requested for it.
    EXPECT_EQ(plan.wantedPages, std::vector<int32_t>{1}) << c.name;
  }
}

TEST(ItemRequests, SmallBoxesAndForeignPages) {
  const auto sizes = landscapes(3);
  const RequestSettings s = settingsFor(sizes);
  struct Case {
    const char* name;
    ViewItem item;
    std::vector<Brief> expected;
    std::vector<int32_t> wanted;
  };
  // A 300 x 225 box gives a 304 x 228 sharp size, within 1.05 of the 320 x 240 thumbnail, so only
  // the thumbnail is asked; a half-page region always adds a sharp request; pages outside 0..2
  // give no request and are not wanted.
  const Case cases[] = {
      {"304 x 228 is within 1.05 of the thumbnail", {0, 0, 0, 300, 225, 0, 0, 1, 1},
       {{0, T, 0}}, {0}},
      {"10 x 7.5 box", {0, 0, 0, 10, 7.5f, 0, 0, 1, 1}, {{0, T, 0}}, {0}},
      {"a part of the page is always sharp", {0, 0, 0, 150, 225, 0, 0, 0.5f, 1},
       {{0, T, 0}, {0, S, 1}}, {0}},
      {"page past the end", {3, 0, 0, 300, 225, 0, 0, 1, 1}, {}, {}},
      {"negative page", {-1, 0, 0, 300, 225, 0, 0, 1, 1}, {}, {}},
  };
  for (const Case& c : cases) {
    RequestPlan plan;
    // With no cache, each item plans as though nothing is held.
    addItemRequests(s, nullptr, {c.item}, 0, plan, 1.0);
    EXPECT_EQ(brief(plan.requests), c.expected) << c.name;
    EXPECT_EQ(plan.wantedPages, c.wanted) << c.name;
  }
}

// ---- publication ----

TEST(Publication, AnUnchangedPictureIsPublishedOnce) {
  const auto sizes = landscapes(1);
  FakeTextures fake;
  TextureCache cache{fake};
  Channel channel;
  int wakes = 0;
  // The callback counts wakes; each publication that changes a list calls it once.
  RequestPlanner planner([&] { ++wakes; });
  LayoutInput layout = layoutFor(sizes, LayoutMode::Single, false);
  std::vector<ViewItem> shown = layoutSpread(layout, 0);
  FramePlanInput in;
  in.settings = settingsFor(sizes);
  in.layout = &layout;
  in.shown = &shown;
  int publications = 0;
  // 100 frames of the same picture at advancing times: only the first publication changes the
  // urgent list.
  for (int frame = 0; frame < 100; ++frame) {
    RequestPlan plan = planFrameRequests(in, cache, 1.0 + frame / 60.0);
    publications += planner.publishUrgent(channel, plan.requests) ? 1 : 0;
  }
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(brief(channel.urgent), (std::vector<Brief>{{0, T, 0}, {0, S, 1}}));

  // An open request emptied the lists: the same list is published again.
  channel.urgent.clear();
  // clearPublished forgets the last list, so the identical plan counts as a change and wakes
  // again.
  planner.clearPublished();
  RequestPlan plan = planFrameRequests(in, cache, 3.0);
  EXPECT_TRUE(planner.publishUrgent(channel, plan.requests));
  EXPECT_EQ(channel.urgent.size(), 2u);
  EXPECT_EQ(wakes, 2);
}

TEST(Publication, PrefetchPrunesResultsAndPublishesOnlyChanges) {
  Channel channel;
  int wakes = 0;
  RequestPlanner planner([&] { ++wakes; });
  const auto sizes = landscapes(4);
  const RequestSettings s = settingsFor(sizes);
  PageRequest wantedThumb = thumbRequest(s, 1);
  // Three queued thumbnails: page 1 and page 2 of kGen, and page 1 of kGen + 1; only one page-1
  // result survives the prefetch of page 1 alone.
  test::queue(channel, makeResult(kGen, 1, T, wantedThumb.width, wantedThumb.height));
  test::queue(channel, makeResult(kGen, 2, T, wantedThumb.width, wantedThumb.height));
  test::queue(channel, makeResult(kGen + 1, 1, T, wantedThumb.width, wantedThumb.height));
  wantedThumb.priority = 0;
  std::vector<PageRequest> list = {wantedThumb};
  EXPECT_TRUE(planner.publishPrefetch(channel, list));
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(channel.results.size(), 1u);
  EXPECT_EQ(channel.results.front().page, 1);
  EXPECT_EQ(brief(channel.prefetch), brief(list));
  EXPECT_TRUE(channel.urgent.empty());
  EXPECT_TRUE(planner.lastPublished().empty());  // idle planning leaves lastPublished alone

  // The same list again changes nothing: false and no wake.
  EXPECT_FALSE(planner.publishPrefetch(channel, list));
  EXPECT_EQ(wakes, 1);
  // A document that is not ready: an empty list empties prefetch and drops the results.
  EXPECT_TRUE(planner.publishPrefetch(channel, {}));
  EXPECT_TRUE(channel.prefetch.empty());
  EXPECT_TRUE(channel.results.empty());
  EXPECT_EQ(wakes, 2);
}

// ---- idle planning ----

IdlePlanInput idleInput(int pages) {
  // A five-page document at kGen that the player already holds, pages named a, b, c and so on,
  // with positioning left at its defaults.
  IdlePlanInput in;
  in.published.docGen = kGen;
  in.published.status = DocStatus::Ok;
  in.published.pageSizes = landscapes(pages);
  for (int i = 0; i < pages; ++i) in.published.pageNames.push_back(std::string(1, char('a' + i)));
  in.heldDocGen = kGen;
  in.heldStatus = DocStatus::Ok;
  in.layout.outputW = 1920;
  in.layout.outputH = 1080;
  in.settings.maxSharpSize = kGlMaxSharpSize;
  return in;
}

// Distinct pages in first-seen order, so cases compare pages rather than every thumbnail and sharp
// request.
std::vector<int32_t> pagesOf(const std::vector<PageRequest>& requests) {
  std::vector<int32_t> pages;
  for (const PageRequest& r : requests) {
    if (std::find(pages.begin(), pages.end(), r.page) == pages.end()) pages.push_back(r.page);
  }
  return pages;
}

TEST(IdlePlanning, WorksOutWhatTheNextFrameShows) {
  // Each case edits a fresh input and expects the pages the next frame would show; neighbours are
  // not included.
  struct Case {
    const char* name;
    void (*change)(IdlePlanInput&);
    std::vector<int32_t> pages;
  };
  // A pending seek to 0.5 of 5 pages gives page 2; switching to TwoUp with page 3 first shown
  // gives the spread of 2 and 3; horizontal scroll at 3.0 shows 3 and 4; a new document opens at
  // picked "c" (page 2), or at Slide 1.0 on the last page 4, or, once positioned before, at page
  // 0.
  const Case cases[] = {
      {"held document, current spread", [](IdlePlanInput& in) { in.currentSpread = 1; }, {1}},
      {"held document, pending seek",
       [](IdlePlanInput& in) {
         in.currentSpread = 1;
         in.slideSeekPending = true;
         in.slideSeekValue = 0.5f;
       },
       {2}},
      {"held document, layout switch keeps the first shown page",
       [](IdlePlanInput& in) {
         in.positionLayout = LayoutMode::Single;
         in.layout.mode = LayoutMode::TwoUp;
         in.currentSpread = 3;
         in.firstShownPage = 3;
       },
       {2, 3}},
      {"held document, scroll layout",
       [](IdlePlanInput& in) {
         in.positionLayout = in.layout.mode = LayoutMode::ScrollHorizontal;
         in.scrollPosition = 3.0;
       },
       {3, 4}},
      {"new document at the picked picture",
       [](IdlePlanInput& in) {
         in.heldDocGen = 0;
         in.pickedName = "c";
       },
       {2}},
      {"new document at the restored Slide value",
       [](IdlePlanInput& in) {
         in.heldDocGen = 0;
         in.pickedName = "c";
         in.slide = 1.0f;
       },
       {4}},
      {"new document after a first one: Slide counts as 0",
       [](IdlePlanInput& in) {
         in.heldDocGen = 0;
         in.slide = 1.0f;
         in.positionedOnce = true;
       },
       {0}},
      {"loading", [](IdlePlanInput& in) { in.published.loading = true; }, {}},
      {"no pictures",
       [](IdlePlanInput& in) {
         in.published.status = DocStatus::NoContent;
         in.published.pageSizes.clear();
       },
       {}},
  };
  for (const Case& c : cases) {
    IdlePlanInput in = idleInput(5);
    c.change(in);
    FakeTextures fake;
    TextureCache cache{fake};
    std::vector<PageRequest> requests = idleRequests(in, cache, 1.0);
    EXPECT_EQ(pagesOf(requests), c.pages) << c.name;
    // Every request carries the published generation.
    for (const PageRequest& r : requests) EXPECT_EQ(r.docGen, kGen) << c.name;
  }
}

TEST(IdlePlanning, UsesTheCacheOnlyForTheHeldDocument) {
  IdlePlanInput in = idleInput(3);
  FakeTextures fake;
  TextureCache cache{fake};
  Channel ch;
  // The cache holds page 0's thumbnail for kGen, so only the sharp request is planned.
  PageRequest thumb = thumbRequest(settingsFor(in.published.pageSizes), 0);
  test::queue(ch, makeResult(kGen, 0, T, thumb.width, thumb.height));
  cache.takeResults(ch, kGen, 1.0);
  EXPECT_EQ(brief(idleRequests(in, cache, 1.0)), (std::vector<Brief>{{0, S, 1}}));
  in.heldDocGen = kGen - 1;  // not taken over yet: an empty cache
  EXPECT_EQ(brief(idleRequests(in, cache, 1.0)), (std::vector<Brief>{{0, T, 0}, {0, S, 1}}));
  // autoTrim drops the sharp request, leaving the thumbnail.
  in.autoTrim = true;
  EXPECT_EQ(brief(idleRequests(in, cache, 1.0)), (std::vector<Brief>{{0, T, 0}}));
}

TEST(IdlePlanning, OutputSizeFallbacks) {
  float W = 0, H = 0;
  // The first pair wins when nonzero; with width 0 the second pair is used; with both widths 0 the
  // result is still at least 1 x 1.
  idleOutputSize(800, 600, 640, 480, W, H);
  EXPECT_EQ(W, 800);
  idleOutputSize(0, 600, 640, 480, W, H);
  EXPECT_EQ(W, 640);
  idleOutputSize(0, 0, 0, 480, W, H);
  EXPECT_GE(W, 1);  // the process-wide last known size (1920 x 1080 until recorded)
  EXPECT_GE(H, 1);
}

TEST(IdlePlanning, CopiesThePublishedDocument) {
  Channel channel;
  channel.docGen = 9;
  channel.status = int32_t(DocStatus::Ok);
  channel.pageSizes = landscapes(2);
  channel.pageNames = {"a", "b"};
  // Channel generation 9 against no held generation: lists are copied.
  PublishedDocument copy = copyPublishedDocument(channel);
  EXPECT_EQ(copy.docGen, 9);
  EXPECT_EQ(copy.status, DocStatus::Ok);
  EXPECT_EQ(copy.pageNames.size(), 2u);
  EXPECT_EQ(channel.pageNames.size(), 2u);  // copied, not moved

  // The generation the player holds: its own lists stand in, nothing is copied.
  PublishedDocument held = copyPublishedDocument(channel, 9);
  EXPECT_FALSE(held.listsCopied);
  EXPECT_TRUE(held.pageSizes.empty() && held.pageNames.empty());
  EXPECT_EQ(held.status, DocStatus::Ok);
  // A held generation 8 differs from 9, so the lists are copied.
  EXPECT_TRUE(copyPublishedDocument(channel, 8).listsCopied);
}

// A generation the player has not taken over, copied once and kept: later calls plan from
// the kept lists (the picked picture's spread) without copying them again.
TEST(IdlePlanning, AKeptCopyStandsInForANewGeneration) {
  Channel channel;
  channel.docGen = 7;
  channel.status = int32_t(DocStatus::Ok);
  channel.pageSizes = landscapes(3);
  channel.pageNames = {"a", "b", "c"};
  // Held generation 2 differs from 7: the lists are copied into kept.
  const PublishedDocument kept = copyPublishedDocument(channel, 2);
  ASSERT_TRUE(kept.listsCopied);
  IdlePlanInput in;
  // The third argument, 7, names the kept copy's generation, so lists are not copied again and
  // keptCopy supplies them.
  in.published = copyPublishedDocument(channel, 2, kept.docGen);
  EXPECT_FALSE(in.published.listsCopied);
  in.keptCopy = &kept;
  in.heldDocGen = 2;
  in.pickedName = "c";
  in.layout.outputW = 640;
  in.layout.outputH = 480;
  FakeTextures fake;
  TextureCache cache{fake};
  std::vector<PageRequest> requests = idleRequests(in, cache, 0.0);
  ASSERT_FALSE(requests.empty());
  // Picked "c" is page 2, found through the kept names.
  EXPECT_EQ(requests.front().page, 2);
  EXPECT_EQ(requests.front().docGen, 7);
}

TEST(IdlePlanning, TheHeldGenerationPlansFromThePlayersOwnSizes) {
  Channel channel;
  channel.docGen = 4;
  channel.status = int32_t(DocStatus::Ok);
  channel.pageSizes = landscapes(3);
  const std::vector<PageSize> sizes = landscapes(3);
  IdlePlanInput in;
  // Held generation 4 equals the channel's, so the copy has no lists of its own.
  in.published = copyPublishedDocument(channel, 4);
  in.heldDocGen = 4;
  in.heldStatus = DocStatus::Ok;
  in.positionedOnce = true;
  in.currentSpread = 2;
  in.layout.outputW = 640;
  in.layout.outputH = 480;
  FakeTextures fake;
  TextureCache cache{fake};
  EXPECT_TRUE(idleRequests(in, cache, 0.0).empty()) << "no sizes at all: nothing to plan";
  // With the player's sizes, spread 2 can be planned.
  in.heldPageSizes = &sizes;
  std::vector<PageRequest> requests = idleRequests(in, cache, 0.0);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().page, 2);
  EXPECT_EQ(requests.front().docGen, 4);
}

}  // namespace
}  // namespace vexo
