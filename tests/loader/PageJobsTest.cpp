// Pure parts of page jobs: content bounds, effective priority, render budget.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "loader/ListingCache.h"
#include "loader/PageJobs.h"

namespace vexo {
namespace {

// 1,048,576 bytes.
constexpr uint64_t kMiB = 1024 * 1024;

// An image of `w` x `h` opaque white pixels with some pixels set.
struct Pixel {
  int x, y;
  uint8_t r, g, b, a;
};

// Fills 4 RGBA bytes per pixel with 255, sets every alpha to `alpha`, then overwrites the listed
// pixels at byte (y * w + x) * 4. Example: pixel (10, 20) in a 100-wide image starts at byte (20 *
// 100 + 10) * 4 = 8040.
PageImage imageWith(int w, int h, std::initializer_list<Pixel> pixels, uint8_t alpha = 255) {
  PageImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h * 4, 255);
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = alpha;
  for (const Pixel& p : pixels) {
    uint8_t* q = &image.pixels[(static_cast<size_t>(p.y) * w + p.x) * 4];
    q[0] = p.r;
    q[1] = p.g;
    q[2] = p.b;
    q[3] = p.a;
  }
  return image;
}

TEST(ContentBounds, Cases) {
  struct Case {
    const char* name;
    PageImage image;
    bool transparent;
    bool expected;
    ContentBounds bounds;  // checked when expected or when `checkBounds`
    bool checkBounds;
  };
  // One byte short of 10 * 10 * 4 = 400, and the case expects false.
  PageImage shortVector = imageWith(10, 10, {});
  shortVector.pixels.resize(10 * 10 * 4 - 1);
  // The margin is 0.012 of each side. Example: one dark pixel at (10, 20) in 100 x 100 covers 0.10
  // to 0.11 across, padded to 0.088 to 0.122. At (0, 0) in 1000 x 1000 the box is 0 to 0.001,
  // clamped on the left to 0 and padded on the right to 0.013; it returns false, yet the bounds
  // are written. Alpha 13 and a smallest channel of 237 are the first values counted as content.
  const Case cases[] = {
      {"zero width", imageWith(0, 10, {}), false, false, {}, false},
      {"pixels shorter than the size", shortVector, false, false, {}, false},
      {"white paper, opaque: no content", imageWith(100, 100, {}), false, false, {}, false},
      {"white paper, transparent: all content", imageWith(100, 100, {}), true, true,
       {0.0f, 0.0f, 1.0f, 1.0f}, true},
      {"fully transparent image", imageWith(100, 100, {}, 0), true, false, {}, false},
      {"one dark pixel gets the margin", imageWith(100, 100, {{10, 20, 0, 0, 0, 255}}), false, true,
       {0.1f - 0.012f, 0.2f - 0.012f, 0.11f + 0.012f, 0.21f + 0.012f}, true},
      {"margin clamped at the corner", imageWith(100, 100, {{0, 0, 0, 0, 0, 255}, {99, 99, 9, 9, 9, 255}}),
       false, true, {0.0f, 0.0f, 1.0f, 1.0f}, true},
      {"tiny box: false, bounds still written", imageWith(1000, 1000, {{0, 0, 0, 0, 0, 255}}), false,
       false, {0.0f, 0.0f, 0.001f + 0.012f, 0.001f + 0.012f}, true},
      {"alpha 12 is not content", imageWith(100, 100, {{50, 50, 0, 0, 0, 12}}, 0), false, false, {},
       false},
      {"alpha 13 is content", imageWith(100, 100, {{50, 50, 0, 0, 0, 13}}, 0), false, true,
       {0.5f - 0.012f, 0.5f - 0.012f, 0.51f + 0.012f, 0.51f + 0.012f}, true},
      {"smallest colour 238 is paper", imageWith(100, 100, {{50, 50, 255, 238, 255, 255}}), false,
       false, {}, false},
      {"smallest colour 237 is content", imageWith(100, 100, {{50, 50, 255, 255, 237, 255}}), false,
       true, {0.5f - 0.012f, 0.5f - 0.012f, 0.51f + 0.012f, 0.51f + 0.012f}, true},
  };
  // Bounds are compared only where checkBounds is set; the other cases check the return value
  // alone.
  for (const Case& c : cases) {
    ContentBounds bounds;
    EXPECT_EQ(contentBounds(c.image, c.transparent, bounds), c.expected) << c.name;
    if (!c.checkBounds) continue;
    EXPECT_NEAR(bounds.left, c.bounds.left, 1e-5) << c.name;
    EXPECT_NEAR(bounds.top, c.bounds.top, 1e-5) << c.name;
    EXPECT_NEAR(bounds.right, c.bounds.right, 1e-5) << c.name;
    EXPECT_NEAR(bounds.bottom, c.bounds.bottom, 1e-5) << c.name;
  }
}

TEST(EffectivePriority, Cases) {
  // A pending-upload limit of 768 MiB.
  constexpr int64_t kLimit = 768 * static_cast<int64_t>(kMiB);
  constexpr uint64_t kBudget = 256 * kMiB;
  // e starts at -999 and is compared only when the call offers the request.
  constexpr int32_t kHeld = -999;
  struct Case {
    const char* name;
    RequestKind kind;
    int32_t priority;
    int32_t width, height;
    bool urgentList;
    int64_t pending;
    uint64_t backlog;
    int32_t expected;  // kHeld: held back
  };
  // Prefetch adds 3, so 2 becomes 5, and INT32_MAX stays INT32_MAX. A 1024 x 1024 sharp page
  // counts as 4 MiB (1024 * 1024 * 4), so a backlog of 256 MiB - 4 MiB fills the budget exactly
  // and one more byte holds it back. Urgent sharp requests skip the budget. Above 768 MiB pending,
  // sharp requests are held and thumbnails still pass.
  const Case cases[] = {
      {"urgent thumb keeps its priority", RequestKind::Thumb, 0, 64, 64, true, 0, 0, 0},
      {"urgent sharp keeps its priority", RequestKind::Sharp, 4, 64, 64, true, 0, 0, 4},
      {"urgent sharp ignores the budget", RequestKind::Sharp, 1, 4096, 4096, true, 0, kBudget, 1},
      {"prefetch thumb +3", RequestKind::Thumb, 2, 64, 64, false, 0, 0, 5},
      {"prefetch sharp within budget +3", RequestKind::Sharp, 2, 64, 64, false, 0, 0, 5},
      {"prefetch sharp filling the budget exactly", RequestKind::Sharp, 2, 1024, 1024, false, 0,
       kBudget - 4 * kMiB, 5},
      {"prefetch sharp one byte over budget", RequestKind::Sharp, 2, 1024, 1024, false, 0,
       kBudget - 4 * kMiB + 1, kHeld},
      {"urgent sharp above 768 MiB pending", RequestKind::Sharp, 0, 64, 64, true, kLimit + 1, 0, kHeld},
      {"prefetch sharp above 768 MiB pending", RequestKind::Sharp, 2, 64, 64, false, kLimit + 1, 0,
       kHeld},
      {"urgent thumb above 768 MiB pending", RequestKind::Thumb, 0, 64, 64, true, kLimit + 1, 0, 0},
      {"prefetch thumb above 768 MiB pending", RequestKind::Thumb, 1, 64, 64, false, kLimit + 1,
       kBudget * 4, 4},
      {"exactly 768 MiB pending is allowed", RequestKind::Sharp, 0, 64, 64, true, kLimit, 0, 0},
      {"huge prefetch priority does not overflow", RequestKind::Thumb, INT32_MAX, 64, 64, false, 0, 0,
       INT32_MAX},
  };
  for (const Case& c : cases) {
    PageRequest record;
    record.kind = c.kind;
    record.priority = c.priority;
    record.width = c.width;
    record.height = c.height;
    PriorityInputs inputs;
    inputs.fromUrgentList = c.urgentList;
    inputs.pendingUploadBytes = c.pending;
    inputs.idleBacklog = c.backlog;
    inputs.renderBudget = kBudget;
    int32_t e = kHeld;
    const bool offered = effectivePriority(record, inputs, e);
    EXPECT_EQ(offered, c.expected != kHeld) << c.name;
    if (offered) {
      EXPECT_EQ(e, c.expected) << c.name;
    }
  }
}

TEST(RenderBudget, OneThirtySecondOfMemoryWithinLimits) {
  struct Case {
    uint64_t total, budget;
  };
  // The budget is 1/32 of memory, kept between 256 MiB and 2 GiB. For example, 4096 MiB / 32 = 128
  // MiB is raised to 256 MiB, 16384 MiB / 32 = 512 MiB, and 65536 MiB / 32 = 2048 MiB; a total of
  // 0 gives the floor.
  const Case cases[] = {
      {0, 256 * kMiB},                   // unknown
      {4096 * kMiB, 256 * kMiB},         // 128 MiB raised to the floor
      {16384 * kMiB, 512 * kMiB},        // 1/32
      {65536 * kMiB, 2048 * kMiB},       // exactly the ceiling
      {1024 * 1024 * kMiB, 2048 * kMiB}, // 1 TiB lowered to 2 GiB
  };
  for (const Case& c : cases) EXPECT_EQ(renderBudgetFor(c.total), c.budget) << c.total;
  // Two calls must give the same value.
  EXPECT_EQ(processRenderBudget(), processRenderBudget());
}

// Priority is ignored by sameRequest, while right and transparent take part. A result made from a
// matches b as well.
TEST(PageRequestIdentity, PriorityIsNotPartOfIt) {
  PageRequest a;
  a.docGen = 3;
  a.page = 2;
  a.priority = 0;
  PageRequest b = a;
  b.priority = 7;
  EXPECT_TRUE(sameRequest(a, b));
  PageResult result = resultFor(a);
  EXPECT_TRUE(sameRequest(b, result));
  b.right = 0.5f;
  EXPECT_FALSE(sameRequest(a, b));
  b = a;
  b.transparent = true;
  EXPECT_FALSE(sameRequest(a, b));
}

// Recent thumbnails: the whole key must match, the least recently used go first when the
// budget is exceeded, and nothing larger than the budget or failed is kept.
TEST(ThumbnailCache, KeysBudgetAndRecency) {
  // Builds a key with every field set, so each miss below changes exactly one of them.
  auto key = [](const char* path, int64_t size = 100, int64_t modified = 7) {
    ThumbnailKey k;
    k.path = path;
    k.fileSize = size;
    k.modified = modified;
    k.width = 4;
    k.height = 2;
    return k;
  };
  auto result = [](uint8_t value) {
    PageResult r;
    r.image = imageWith(4, 2, {});
    r.image.pixels.assign(r.image.pixels.size(), value);
    r.hasBounds = true;
    return r;
  };
  // 3 * 4 * 2 * 4 = 96 bytes, room for three 4 x 2 RGBA thumbnails of 32 bytes each.
  ThumbnailCache cache(3 * 4 * 2 * 4);  // three 4 x 2 thumbnails
  cache.store(key("/f/a"), result(1));
  cache.store(key("/f/b"), result(2));
  cache.store(key("/f/c"), result(3));

  PageResult found;
  struct Miss {
    const char* name;
    ThumbnailKey key;
  };
  ThumbnailKey otherSize = key("/f/a");
  otherSize.width = 8;
  ThumbnailKey transparent = key("/f/a");
  transparent.transparent = true;
  const Miss misses[] = {
      {"other file size", key("/f/a", 101)}, {"other time", key("/f/a", 100, 8)},
      {"other path", key("/g/a")},           {"other thumbnail size", otherSize},
      {"transparent paper", transparent},
  };
  for (const Miss& m : misses) EXPECT_FALSE(cache.find(m.key, found)) << m.name;

  ASSERT_TRUE(cache.find(key("/f/a"), found));  // a becomes the most recent
  EXPECT_EQ(found.image.pixels.front(), 1);
  EXPECT_TRUE(found.hasBounds);
  // Storing d goes over 96 bytes. b is the least recent, since a was just found and c was stored
  // after b.
  cache.store(key("/f/d"), result(4));  // over budget: b, the least recent, goes
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_EQ(cache.bytes(), 3u * 32);
  EXPECT_FALSE(cache.find(key("/f/b"), found));
  EXPECT_TRUE(cache.find(key("/f/a"), found));
  EXPECT_TRUE(cache.find(key("/f/c"), found));

  // Storing under an existing key replaces the entry, so the count stays at 3.
  cache.store(key("/f/c"), result(9));  // the same key replaces, not duplicates
  EXPECT_EQ(cache.count(), 3u);
  ASSERT_TRUE(cache.find(key("/f/c"), found));
  EXPECT_EQ(found.image.pixels.front(), 9);

  PageResult failed = result(5);
  failed.failed = true;
  cache.store(key("/f/e"), failed);
  // 40 x 20 x 4 = 3200 bytes is more than the whole 96-byte budget. Neither this entry nor the
  // failed one is kept.
  PageResult huge;
  huge.image = imageWith(40, 20, {});
  cache.store(key("/f/h"), huge);
  EXPECT_FALSE(cache.find(key("/f/e"), found));
  EXPECT_FALSE(cache.find(key("/f/h"), found));
  // Still 3: nothing was stored and nothing was evicted.
  EXPECT_EQ(cache.count(), 3u);
}

// Recent folder listings: served only for the folder time they were listed at, never for a
// shuffle or a listing too long to copy on a host thread, and at most four are kept.
TEST(ListingCache, FolderTimeOrderAndBound) {
  // Every listing uses folder time 50 and, by default, order 0 with two pages.
  auto listing = [](const std::string& folder, int32_t order = 0, size_t pages = 2) {
    FolderListing l;
    l.folder = folder;
    l.folderModified = 50;
    l.order = order;
    for (size_t i = 0; i < pages; ++i) {
      l.pageSizes.push_back(PageSize{64.0f, 48.0f});
      l.pageNames.push_back("p" + std::to_string(i) + ".png");
      l.pageKeys.push_back(l.pageNames.back() + "/1");
      l.sources.push_back(PictureSource{folder + "/" + l.pageNames.back(), 1, 7});
    }
    return l;
  };
  ListingCache cache;
  cache.store(listing("/a"));
  FolderListing found;
  // Time 51 differs from the 50 it was listed at.
  EXPECT_FALSE(cache.find("/a", 51, 0, found)) << "the folder changed since";
  EXPECT_FALSE(cache.find("/a", 50, 1, found)) << "another order";
  ASSERT_TRUE(cache.find("/a", 50, 0, found));
  EXPECT_EQ(found.pageNames, listing("/a").pageNames);
  EXPECT_EQ(found.sources.back().path, "/a/p1.png");

  // The shuffled, the over-long and the empty listing are all refused, so only /a remains.
  cache.store(listing("/shuffled", 3));
  cache.store(listing("/long", 0, kListingCacheMaxPages + 1));
  cache.store(listing("/empty", 0, 0));
  EXPECT_EQ(cache.count(), 1u);

  // Three more listings bring the cache to four, then finding /a makes it the most recent, so
  // storing /e evicts /b.
  for (const char* folder : {"/b", "/c", "/d"}) cache.store(listing(folder));
  ASSERT_TRUE(cache.find("/a", 50, 0, found));  // /a becomes the most recent
  cache.store(listing("/e"));                   // /b, the least recent, goes
  EXPECT_EQ(cache.count(), kListingCacheEntries);
  EXPECT_FALSE(cache.find("/b", 50, 0, found));
  EXPECT_TRUE(cache.find("/a", 50, 0, found));
}

}  // namespace
}  // namespace vexo
