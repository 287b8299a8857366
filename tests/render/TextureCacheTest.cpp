// Texture cache logic without GL: taking results, upload streaming, promotion, the tile pool,
// eviction and re-keying, through a recording texture backend.
#include "render/TextureCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TextureFakes.h"

namespace vexo {
namespace {

using test::FakeTextures;
using test::makeResult;
using test::queue;

constexpr int32_t kGen = 7;

// Queues a sharp picture, takes it and uploads it in one frame at `now` (a small one: its
// set is complete afterwards).
void showSharp(TextureCache& tc, Channel& ch, PageResult r, double now) {
  const int32_t page = r.page;
  queue(ch, std::move(r));
  tc.takeResults(ch, kGen, now);
  tc.uploadPending({page}, 1, false, now);
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { storeUploadRate(kInitialUploadRate); }

  void take(PageResult r, double now) {
    queue(channel, std::move(r));
    cache.takeResults(channel, kGen, now);
  }

  // Uploads frames until page's pending set is done (at most `frames`); returns frames used.
  int uploadUntilDone(int32_t page, double now, int frames = 100) {
    for (int i = 0; i < frames; ++i) {
      cache.uploadPending({page}, 1, false, now);
      const PageTextures* e = cache.find(page);
      if (e && !e->pending.hasTiles()) return i + 1;
    }
    return -1;
  }

  void sharpPicture(int32_t page, int32_t w, int32_t h, double now) {
    take(makeResult(kGen, page, RequestKind::Sharp, w, h), now);
    ASSERT_GT(uploadUntilDone(page, now), 0);
  }

  FakeTextures fake;
  TextureCache cache{fake};
  Channel channel;
};

// ---- taking in results ----

TEST_F(CacheTest, OtherGenerationsAreDroppedUnread) {
  take(makeResult(kGen + 1, 0, RequestKind::Thumb, 32, 24), 1.0);
  take(makeResult(kGen - 1, 1, RequestKind::Sharp, 64, 48), 1.0);
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_TRUE(fake.live.empty());
  EXPECT_TRUE(channel.results.empty());
}

TEST_F(CacheTest, FailuresBackOffAndSuccessResets) {
  const double expectedDelay[] = {0.5, 2.0, 4.5, 8.0, 12.5, 18.0, 20.0, 20.0};
  for (int i = 0; i < 8; ++i) {
    take(test::failedResult(kGen, 3, RequestKind::Sharp), 100.0);
    const PageTextures* e = cache.find(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->failures, i + 1);
    EXPECT_DOUBLE_EQ(e->retryAt, 100.0 + expectedDelay[i]) << "failure " << i + 1;
    EXPECT_EQ(e->thumbnail, 0u);
  }
  take(makeResult(kGen, 3, RequestKind::Thumb, 32, 24), 101.0);
  EXPECT_EQ(cache.find(3)->failures, 0);
}

TEST_F(CacheTest, ThumbnailIsUploadedAtOnceAndReplacedWhole) {
  PageResult r = makeResult(kGen, 2, RequestKind::Thumb, 320, 240);
  r.hasBounds = true;
  r.bounds = ContentBounds{0.1f, 0.2f, 0.9f, 0.8f};
  take(std::move(r), 1.0);
  const PageTextures* e = cache.find(2);
  ASSERT_NE(e, nullptr);
  GLuint first = e->thumbnail;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(e->thumbDescriptor.width, 320);
  EXPECT_EQ(e->thumbDescriptor.docGen, kGen);
  EXPECT_TRUE(e->hasBounds);
  EXPECT_FLOAT_EQ(e->bounds.left, 0.1f);

  take(makeResult(kGen, 2, RequestKind::Thumb, 160, 120), 2.0);
  e = cache.find(2);
  EXPECT_NE(e->thumbnail, first);
  ASSERT_EQ(cache.pool().size(), 1u);  // the replaced one rests in the pool
  EXPECT_EQ(cache.pool().front().texture, first);
  EXPECT_TRUE(cache.pool().front().thumb);
  EXPECT_FALSE(e->hasBounds);
  EXPECT_FLOAT_EQ(e->bounds.right, 1.0f);
}

TEST_F(CacheTest, SharpPixelsMoveIntoThePendingSet) {
  PageResult r = makeResult(kGen, 4, RequestKind::Sharp, 2100, 2049, {0.f, 0.f, 1.f, 0.5f});
  const uint8_t* data = r.image.pixels.data();
  take(std::move(r), 1.0);
  const PageTextures* e = cache.find(4);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pendingPixels.data(), data);  // moved, not copied
  EXPECT_EQ(e->pending.columns, 2);
  EXPECT_EQ(e->pending.rows, 2);
  EXPECT_EQ(e->pending.tiles.size(), 4u);
  EXPECT_FALSE(e->pending.complete);
  EXPECT_FLOAT_EQ(e->pending.descriptor.bottom, 0.5f);
  EXPECT_EQ(channel.pendingUploadBytes.load(), int64_t(2100) * 2049 * 4);
}

// ---- upload streaming ----

TEST_F(CacheTest, LargePictureStreamsWithinTheFrameBudget) {
  take(makeResult(kGen, 0, RequestKind::Sharp, 5000, 3000), 1.0);
  const size_t tiles = 6;
  int frames = 0;
  while (cache.find(0)->pending.hasTiles() && frames < 100) {
    UploadBudget budget = frameUploadBudget(uploadRate(), false);
    size_t before = fake.uploads.size();
    cache.uploadPending({0}, 1, false, 1.0 + frames);
    int64_t bytes = 0, oneRowPerStep = 0;
    for (size_t i = before; i < fake.uploads.size(); ++i) {
      bytes += int64_t(fake.uploads[i].w) * fake.uploads[i].rows * 4;
      oneRowPerStep += int64_t(fake.uploads[i].w) * 4;
    }
    EXPECT_LE(double(bytes), budget.bytes + double(oneRowPerStep)) << "frame " << frames;
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_LE(fake.created.size(), tiles);
  // The frame that creates the first tile's texture spends its budget on it (2050 x 2050 x 4
  // bytes): one row. At the initial rate (12,000,000 bytes) the next takes 1464 rows at once.
  EXPECT_EQ(fake.uploads[0].w, 2049);
  EXPECT_EQ(fake.uploads[0].rows, 1);
  EXPECT_EQ(fake.uploads[1].rows, 1464);
  EXPECT_EQ(uploadRows(12000000.0, tileRect(1, 5000, 3000), 0), 1463);  // 2050 wide
  EXPECT_DOUBLE_EQ(frameUploadBudget(kInitialUploadRate, true).bytes, 24000000.0);
  // Every tile received each of its texture rows exactly once, from the right source rows.
  std::map<GLuint, int32_t> rowsOf;
  for (const auto& u : fake.uploads) {
    EXPECT_EQ(u.rowLength, 5000);
    EXPECT_EQ(u.dstY, rowsOf[u.texture]);
    rowsOf[u.texture] += u.rows;
  }
  const PageTextures* e = cache.find(0);
  ASSERT_TRUE(e->current.complete);
  for (size_t i = 0; i < tiles; ++i) {
    TileRect t = tileRect(int32_t(i), 5000, 3000);
    EXPECT_EQ(rowsOf[e->current.tiles[i]], t.h) << "tile " << i;
  }
  EXPECT_TRUE(e->pendingPixels.empty());
}

TEST_F(CacheTest, OneTextureCreationPerFrameCountedAgainstTheBudget) {
  // Two 4-tile pictures: whether resumed or not and wherever the visible pages end, a frame
  // creates one texture, in its size class, and its w x h x 4 bytes are taken from the budget
  // before any row is uploaded (the last step of a tile still uploads at least one row).
  struct Case {
    bool resumed;
    int32_t visibleCount;
  };
  const Case cases[] = {{false, 2}, {true, 2}, {false, 1}, {true, 1}};
  for (const Case& c : cases) {
    FakeTextures f;
    TextureCache tc{f};
    Channel ch;
    for (int32_t page : {0, 1}) queue(ch, makeResult(kGen, page, RequestKind::Sharp, 2049, 2049));
    tc.takeResults(ch, kGen, 1.0);
    storeUploadRate(5e9);  // 15,000,000 bytes: less than a 2050 x 2050 texture
    tc.uploadPending({0, 1}, c.visibleCount, c.resumed, 1.0);
    storeUploadRate(kInitialUploadRate);
    ASSERT_EQ(f.created.size(), 1u) << "resumed " << c.resumed << " visible " << c.visibleCount;
    EXPECT_EQ(f.created[0], (std::pair<int32_t, int32_t>{2050, 2050}));  // 2049 x 2049 tile
    const double left =
        std::max(0.0, frameUploadBudget(5e9, c.resumed).bytes - 2050.0 * 2050.0 * 4.0);
    EXPECT_LE(double(f.uploadedBytes()), left + 2049.0 * 4.0)
        << "resumed " << c.resumed << " visible " << c.visibleCount;
  }
}

// Thumbnails share one texture size and come back to the pool; without a spare, a frame
// creates one and the next thumbnail waits a frame (the planner counts it as held).
TEST_F(CacheTest, ThumbnailsShareTexturesAndWaitWhenTheFrameCreatedOne) {
  for (int32_t page : {0, 1}) queue(channel, makeResult(kGen, page, RequestKind::Thumb, 320, 213));
  cache.takeResults(channel, kGen, 1.0);
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0], (std::pair<int32_t, int32_t>{kThumbTextureSide, kThumbTextureSide}));
  const PageTextures* waiting = cache.find(1);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->thumbnail, 0u);
  PageRequest asked;
  copyRequestFields(waiting->waitingThumb.front(), asked);
  EXPECT_TRUE(holdsThumbnail(*waiting, asked));
  cache.uploadPending({0, 1}, 2, false, 1.0);
  cache.evictTexturesWithin({0, 1}, 2, int64_t(1) << 30, 1.0);  // a waiting entry stays
  cache.takeResults(channel, kGen, 1.02);  // the next frame
  EXPECT_EQ(fake.created.size(), 2u);
  ASSERT_NE(cache.find(1)->thumbnail, 0u);
  EXPECT_TRUE(cache.find(1)->waitingThumb.empty());
  EXPECT_EQ(cache.find(1)->thumbTexW, kThumbTextureSide);
  // Released, rested, reused: a new page's thumbnail creates nothing.
  const GLuint released = cache.find(0)->thumbnail;
  cache.releasePage(*cache.find(0), 1.1);
  take(makeResult(kGen, 5, RequestKind::Thumb, 240, 320), 1.7);
  EXPECT_EQ(fake.created.size(), 2u);
  EXPECT_EQ(cache.find(5)->thumbnail, released);
  EXPECT_EQ(cache.creations().maxPerFrame, 1);
}

// Spares made at InitGL for a 1920 x 1080 output serve a show of pictures fitted into it:
// thumbnails and sharp pictures of several shapes arrive, and no frame creates a texture.
TEST_F(CacheTest, SparesServeAShowWithoutCreatingTextures) {
  cache.setSpareTargets(1920, 1080);
  cache.prepareSpares();
  const TextureSize outputClass = outputTextureClass(1920, 1080);
  EXPECT_EQ(outputClass.w, 2049);
  EXPECT_EQ(outputClass.h, 1449);
  std::map<std::pair<int32_t, int32_t>, int> made;
  for (const auto& size : fake.created) made[size] += 1;
  EXPECT_EQ(made[(std::pair<int32_t, int32_t>{kThumbTextureSide, kThumbTextureSide})],
            kThumbSpares);
  EXPECT_EQ(made[(std::pair<int32_t, int32_t>{outputClass.w, outputClass.h})], kSharpSpares);
  const size_t atInit = fake.created.size();

  struct Shape {
    int32_t thumbW, thumbH, sharpW, sharpH;
  };
  const Shape shapes[] = {{320, 213, 1722, 1148}, {320, 240, 1448, 1086}, {180, 320, 608, 1080},
                          {320, 180, 1920, 1080}, {320, 238, 1723, 1284}};
  double now = 1.0;
  for (int32_t page = 0; page < 5; ++page) {
    const Shape& s = shapes[page];
    take(makeResult(kGen, page, RequestKind::Thumb, s.thumbW, s.thumbH), now);
    take(makeResult(kGen, page, RequestKind::Sharp, s.sharpW, s.sharpH), now);
    for (int frame = 0; frame < 30 && cache.find(page)->pending.hasTiles(); ++frame) {
      cache.uploadPending({page}, 1, false, now);
      now += 1.0 / 60.0;
    }
    ASSERT_TRUE(cache.find(page)->current.complete) << "page " << page;
    // The page before leaves the screen: its textures rest in the pool for the next ones.
    if (page > 0) cache.releasePage(*cache.find(page - 1), now);
    now += 0.6;
  }
  // Spares used up are made again ahead, in frames without a creation; a picture's arrival
  // creates nothing.
  EXPECT_EQ(cache.creations().total - cache.creations().spares, 0);
  EXPECT_GT(cache.creations().spares, int64_t(atInit));
  EXPECT_EQ(cache.creations().maxPerFrame, 1);
}

TEST_F(CacheTest, ShortPixelArrayIsDroppedFromTheUpload) {
  PageResult r = makeResult(kGen, 0, RequestKind::Sharp, 100, 100);
  r.image.pixels.resize(100 * 99 * 4);
  take(std::move(r), 1.0);
  cache.uploadPending({0}, 1, false, 1.0);
  EXPECT_FALSE(cache.find(0)->pending.hasTiles());
  EXPECT_TRUE(fake.uploads.empty());
}

TEST_F(CacheTest, AllocationFailureBacksOffAndHalvesTheSharpSize) {
  cache.setMaxSharpSize(kGlMaxSharpSize);
  const int32_t expected[] = {16384, 8192, 4096, 2048, 2048};
  fake.failCreations = true;
  for (int32_t size : expected) {
    take(makeResult(kGen, 0, RequestKind::Sharp, 100, 100), 10.0);
    cache.uploadPending({0}, 1, false, 10.0);
    const PageTextures* e = cache.find(0);
    EXPECT_FALSE(e->pending.hasTiles());
    EXPECT_TRUE(e->pendingPixels.empty());
    EXPECT_DOUBLE_EQ(e->retryAt, 12.0);
    EXPECT_EQ(cache.maxSharpSize(), size);
    EXPECT_EQ(e->failures, 1);  // each new result resets the count first
  }
}

TEST_F(CacheTest, PromotionFadesOnlyOnScreenAndOnlyForADifferentPicture) {
  struct Case {
    const char* name;
    double lastUsedAgo;
    PageRegion secondRegion;
    double expectedFade;  // 3: the marker, left alone
  };
  const double now = 50.0;
  const Case cases[] = {
      {"on screen", 0.05, {0.f, 0.f, 1.f, 1.f}, 3.0},  // same region: no new fade
      {"on screen, new region", 0.05, {0.f, 0.f, 0.5f, 1.f}, now},
      {"off screen, new region", 0.5, {0.f, 0.f, 0.5f, 1.f}, -10.0},
  };
  for (const Case& c : cases) {
    FakeTextures f;
    TextureCache tc{f};
    Channel ch;
    showSharp(tc, ch, makeResult(kGen, 0, RequestKind::Sharp, 64, 64), 1.0);
    PageTextures* e = tc.find(0);
    ASSERT_TRUE(e->current.complete) << c.name;
    double firstFade = e->fadeStart;  // lastUsed 0: off screen, no fade
    EXPECT_DOUBLE_EQ(firstFade, -10.0);
    e->fadeStart = 3.0;  // a marker to see whether the promotion touches it
    e->lastUsed = now - c.lastUsedAgo;
    showSharp(tc, ch, makeResult(kGen, 0, RequestKind::Sharp, 128, 64, c.secondRegion), now);
    e = tc.find(0);
    EXPECT_EQ(e->current.width, 128) << c.name;
    EXPECT_DOUBLE_EQ(e->fadeStart, c.expectedFade)
        << c.name;
  }
}

// A 4098 x 4098 set (3 x 3 tiles, the middle one 2050 x 2050) with made-up texture ids.
TileSet fullSet(FakeTextures& f) {
  PageRequest q;
  q.kind = RequestKind::Sharp;
  q.width = 4098;
  q.height = 4098;
  TileSet set = startTileSet(q);
  set.bgra = false;  // as makeResult's pixels
  for (GLuint& tile : set.tiles) tile = f.createEmpty(1, 1, false);
  f.created.clear();
  return set;
}

TEST_F(CacheTest, TilesEnterThePoolOfTwelveWithTheirSizeClass) {
  TileSet first = fullSet(fake), second = fullSet(fake);
  const GLuint lastOfSecond = second.tiles[8];
  cache.releaseTiles(first, 1.0);
  cache.releaseTiles(second, 2.0);
  EXPECT_FALSE(first.hasTiles());
  ASSERT_EQ(cache.pool().size(), 12u);  // 9 + the first 3 of the second; 6 deleted
  EXPECT_EQ(fake.live.count(lastOfSecond), 0u);
  EXPECT_DOUBLE_EQ(cache.pool().front().since, 1.0);  // oldest first
  // Tile 0 (2049 x 2049) and tile 2 (3 x 2049 at the right edge) of the first set.
  EXPECT_EQ(cache.pool()[0].w, 2050);
  EXPECT_EQ(cache.pool()[2].w, 3);
  EXPECT_EQ(cache.pool()[2].h, 2050);
  EXPECT_EQ(fake.live.size(), 12u);
  cache.releasePool();
  EXPECT_TRUE(cache.pool().empty());
  EXPECT_TRUE(fake.live.empty());
}

TEST_F(CacheTest, PooledTilesAreReusedAfterHalfASecond) {
  TileSet set = fullSet(fake);
  cache.releaseTiles(set, 2.0);
  ASSERT_EQ(cache.pool().size(), 9u);
  sharpPicture(0, 4098, 4098, 2.3);  // too early: nine new textures, one per frame
  EXPECT_EQ(fake.created.size(), 9u);
  EXPECT_EQ(cache.pool().size(), 9u);
  sharpPicture(1, 4098, 4098, 2.6);  // every tile from the pool: same classes
  EXPECT_EQ(fake.created.size(), 9u);
  EXPECT_TRUE(cache.pool().empty());
  // A picture of other size classes does not take them.
  cache.releaseAll(&channel, 3.0);
  EXPECT_EQ(cache.pool().size(), 12u);
  sharpPicture(2, 1000, 700, 4.0);
  EXPECT_EQ(fake.created.back(), (std::pair<int32_t, int32_t>{1025, 725}));
  cache.releaseAll(&channel, 5.0);
  cache.releasePool();
  EXPECT_TRUE(fake.live.empty());
}

// A released picture's textures rest from when they were last drawn, not from their release:
// a page that left the screen long ago, or a picture never drawn, serves the next one at once.
TEST_F(CacheTest, PooledTexturesRestFromTheirLastDraw) {
  const struct {
    const char* name;
    double lastUsed;  // when the page binding last drew page 0
    bool created;     // page 1's picture at 10.1 needs a new texture
  } cases[] = {{"drawn 2 s before its release", 8.0, false},
               {"drawn until its release", 10.0, true},
               {"never drawn", 0.0, false}};
  for (const auto& c : cases) {
    FakeTextures f;
    TextureCache tc{f};
    Channel ch;
    showSharp(tc, ch, makeResult(kGen, 0, RequestKind::Sharp, 64, 64), 1.0);
    tc.find(0)->lastUsed = c.lastUsed;
    tc.releasePage(*tc.find(0), 10.0);
    showSharp(tc, ch, makeResult(kGen, 1, RequestKind::Sharp, 64, 64), 10.1);
    EXPECT_TRUE(tc.find(1)->current.complete) << c.name;
    EXPECT_EQ(f.created.size(), c.created ? 2u : 1u) << c.name;
  }
}

// A picture no page wants any more creates no texture; a wanted one takes the texture of the
// least recently drawn unwanted picture that has rested before creating one.
TEST_F(CacheTest, WantedPicturesTakeUnwantedOnesTexturesInsteadOfCreating) {
  for (int32_t page : {0, 1}) queue(channel, makeResult(kGen, page, RequestKind::Sharp, 64, 64));
  cache.takeResults(channel, kGen, 1.0);
  for (int frame = 0; frame < 2; ++frame) cache.uploadPending({0, 1}, 2, false, 1.0);
  cache.find(0)->lastUsed = 2.0;
  cache.find(1)->lastUsed = 1.5;
  ASSERT_EQ(fake.created.size(), 2u);
  const GLuint ofPage1 = cache.find(1)->current.tiles[0];

  take(makeResult(kGen, 5, RequestKind::Sharp, 64, 64), 3.0);  // asked for before a jump
  cache.uploadPending({2}, 1, false, 3.0);
  EXPECT_TRUE(cache.find(5)->pending.hasTiles());
  EXPECT_EQ(fake.created.size(), 2u);

  take(makeResult(kGen, 2, RequestKind::Sharp, 64, 64), 3.0);
  cache.uploadPending({2}, 1, false, 3.0);
  ASSERT_TRUE(cache.find(2)->current.complete);
  EXPECT_EQ(cache.find(2)->current.tiles[0], ofPage1);
  EXPECT_FALSE(cache.find(1)->current.hasTiles());
  EXPECT_TRUE(cache.find(0)->current.complete);
  EXPECT_EQ(fake.created.size(), 2u);

  // Pages 0 and 2 were drawn just now: page 3 creates rather than take one off the screen.
  cache.find(0)->lastUsed = 3.0;
  cache.find(2)->lastUsed = 3.0;
  take(makeResult(kGen, 3, RequestKind::Sharp, 64, 64), 3.1);
  cache.uploadPending({3}, 1, false, 3.1);
  EXPECT_TRUE(cache.find(0)->current.complete);
  EXPECT_EQ(fake.created.size(), 3u);
}

// With spares for an output, a texture larger than its class (a picture asked for at a zoom)
// is created for a page on screen only: a neighbour's waits until it is shown.
TEST_F(CacheTest, TexturesBeyondTheOutputClassAreMadeForPagesOnScreenOnly) {
  cache.setSpareTargets(100, 100);
  take(makeResult(kGen, 1, RequestKind::Sharp, 64, 64), 1.0);  // within the class
  take(makeResult(kGen, 2, RequestKind::Sharp, 400, 400), 1.0);
  for (int frame = 0; frame < 3; ++frame) cache.uploadPending({0, 1, 2}, 1, false, 1.0);
  EXPECT_TRUE(cache.find(1)->current.complete);
  EXPECT_TRUE(cache.find(2)->pending.hasTiles());
  EXPECT_EQ(cache.find(2)->pending.tiles[0], 0u);
  cache.uploadPending({2, 1}, 1, false, 1.1);
  EXPECT_TRUE(cache.find(2)->current.complete);
  EXPECT_EQ(cache.creations().total - cache.creations().spares, 2);
}

// ---- eviction ----

TEST(GpuBudget, FollowsTheOutputSize) {
  EXPECT_EQ(gpuTileBudget(1920, 1080), 201326592);
  EXPECT_EQ(gpuTileBudget(7680, 4320), 663552000);
}

TEST_F(CacheTest, EvictionOrder) {
  // Five 64 x 64 pictures (16 KiB each) and a budget of three: two go.
  const int64_t picture = 64 * 64 * 4;
  struct Case {
    const char* name;
    std::vector<int32_t> wanted;
    int32_t visibleCount;
    std::vector<int32_t> kept;
  };
  const Case cases[] = {
      // Unwanted first, least recently used first (page 1 at 3 s, page 0 at 5 s).
      {"unwanted by lastUsed", {2, 3, 4}, 1, {2, 3, 4}},
      // Page 4 unwanted goes first; then page 3 from the end of the wanted list.
      {"then wanted from the end", {0, 1, 2, 3}, 2, {0, 1, 2}},
      // A page that is also on screen is never taken from the wanted list.
      {"visible repeats are kept", {0, 1, 2, 3, 4, 0}, 1, {0, 1, 2}},
      // Within the budget nothing goes.
      {"within budget", {}, 0, {0, 1, 2, 3, 4}},
  };
  const double lastUsed[] = {5.0, 3.0, 9.0, 9.0, 1.0};
  for (const Case& c : cases) {
    FakeTextures f;
    TextureCache tc{f};
    Channel ch;
    for (int32_t page = 0; page < 5; ++page) {
      showSharp(tc, ch, makeResult(kGen, page, RequestKind::Sharp, 64, 64), 1.0);
      ASSERT_TRUE(tc.find(page)->current.complete);
      tc.find(page)->lastUsed = lastUsed[page];
    }
    int64_t budget = c.wanted.empty() ? 5 * picture : 3 * picture;
    tc.evictTexturesWithin(c.wanted, c.visibleCount, budget, 10.0);
    std::vector<int32_t> kept;
    for (const auto& [page, e] : tc.entries()) {
      if (e.current.hasTiles()) kept.push_back(page);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST_F(CacheTest, PendingSetsCountAndAreEvictedWithTheirPixels) {
  take(makeResult(kGen, 0, RequestKind::Sharp, 64, 64), 1.0);
  cache.uploadPending({0}, 1, false, 1.0);
  take(makeResult(kGen, 1, RequestKind::Thumb, 8, 8), 1.0);  // keeps the entry
  take(makeResult(kGen, 1, RequestKind::Sharp, 64, 64), 1.0);  // pending, not uploaded
  cache.evictTexturesWithin({0}, 1, 64 * 64 * 4, 2.0);
  EXPECT_TRUE(cache.find(0)->current.hasTiles());
  ASSERT_NE(cache.find(1), nullptr);
  EXPECT_FALSE(cache.find(1)->pending.hasTiles());
  EXPECT_TRUE(cache.find(1)->pendingPixels.empty());
}

TEST_F(CacheTest, PooledTexturesAreEvictedFirst) {
  // Three pooled 2048 x 2048 pictures (one texture each, class 2049 x 2049).
  for (int i = 0; i < 3; ++i) {
    PageRequest q;
    q.kind = RequestKind::Sharp;
    q.width = q.height = 2048;
    TileSet set = startTileSet(q);
    set.bgra = false;
    set.tiles[0] = fake.createEmpty(2049, 2049, false);
    cache.releaseTiles(set, 1.0);
  }
  const int64_t pooled = int64_t(2049) * 2049 * 4;
  take(makeResult(kGen, 0, RequestKind::Sharp, 64, 64), 1.0);
  cache.uploadPending({0}, 1, false, 1.0);
  // 3 pooled + 16,384: two pooled textures must go, the newest first.
  GLuint oldest = cache.pool().front().texture;
  cache.evictTexturesWithin({0}, 1, pooled + 64 * 64 * 4, 2.0);
  ASSERT_EQ(cache.pool().size(), 1u);
  EXPECT_EQ(cache.pool().front().texture, oldest);
  EXPECT_TRUE(cache.find(0)->current.hasTiles());
}

TEST_F(CacheTest, TheThumbnailAfter240EvictsTheLeastRecentlyUsedUnwantedOne) {
  for (int32_t page = 0; page < 241; ++page) {
    take(makeResult(kGen, page, RequestKind::Thumb, 8, 8), 1.0);
    cache.find(page)->lastUsed = 10.0;
  }
  cache.find(3)->lastUsed = 1.0;  // least recently used, but wanted
  cache.find(5)->lastUsed = 2.0;
  cache.find(9)->lastUsed = 2.0;  // same time: the lower page goes first
  cache.evictTextures({3, 200}, 1, 1920, 1080, 20.0);
  int thumbs = 0;
  for (const auto& [page, e] : cache.entries()) thumbs += e.thumbnail != 0;
  EXPECT_EQ(thumbs, 240);
  EXPECT_EQ(cache.find(5), nullptr);  // emptied, unwanted: erased
  ASSERT_NE(cache.find(3), nullptr);
  EXPECT_NE(cache.find(3)->thumbnail, 0u);
  EXPECT_NE(cache.find(9)->thumbnail, 0u);
}

TEST_F(CacheTest, EmptyEntriesAreErasedUnlessWantedOrBackingOff) {
  take(test::failedResult(kGen, 0, RequestKind::Thumb), 1.0);  // retryAt 1.5
  take(test::failedResult(kGen, 1, RequestKind::Thumb), 1.0);
  take(test::failedResult(kGen, 2, RequestKind::Thumb), 1.0);
  cache.evictTextures({1}, 1, 1920, 1080, 1.2);
  EXPECT_NE(cache.find(0), nullptr);  // backing off
  cache.evictTextures({1}, 1, 1920, 1080, 2.0);
  EXPECT_EQ(cache.find(0), nullptr);
  EXPECT_NE(cache.find(1), nullptr);  // wanted
  EXPECT_EQ(cache.find(2), nullptr);
}

// ---- re-keying and release ----

// Keys stand for name, size and modification time: a renamed file and an overwritten one
// (same name, new stamp) both come back under a key that was not there before.
TEST_F(CacheTest, RekeyingKeepsMovedPicturesAndDropsChangedOnes) {
  const std::vector<std::string> oldNames = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  std::map<std::string, GLuint> thumbOf;
  for (int32_t page = 0; page < 5; ++page) {  // page 4 has no old name
    take(makeResult(kGen, page, RequestKind::Thumb, 8, 8), 1.0);
    if (page < 4) thumbOf[oldNames[size_t(page)]] = cache.find(page)->thumbnail;
  }
  GLuint orphan = cache.find(4)->thumbnail;
  take(makeResult(kGen, 0, RequestKind::Sharp, 64, 64), 1.0);
  cache.uploadPending({0}, 1, true, 1.0);
  ASSERT_TRUE(cache.find(0)->current.complete);
  // d.jpg was renamed to x.jpg; the others moved.
  const std::vector<std::string> newNames = {"c.jpg", "a.jpg", "x.jpg", "b.jpg", "a.jpg"};
  cache.pageListChanged(true, oldNames, newNames, kGen + 1, &channel, 2.0);
  ASSERT_EQ(cache.entries().size(), 3u);
  EXPECT_EQ(cache.find(0)->thumbnail, thumbOf["c.jpg"]);
  EXPECT_EQ(cache.find(1)->thumbnail, thumbOf["a.jpg"]);
  EXPECT_EQ(cache.find(3)->thumbnail, thumbOf["b.jpg"]);
  EXPECT_EQ(cache.find(1)->page, 1);
  // a.jpg's pictures now answer the new generation's requests for page 1.
  for (const PageRequest* d : {&cache.find(1)->thumbDescriptor, &cache.find(1)->current.descriptor}) {
    EXPECT_EQ(d->docGen, kGen + 1);
    EXPECT_EQ(d->page, 1);
  }
  EXPECT_TRUE(cache.find(1)->current.complete);
  EXPECT_EQ(cache.find(2), nullptr);
  // The released thumbnails' textures wait in the pool for other pictures.
  std::vector<GLuint> pooled;
  for (const PooledTile& p : cache.pool()) pooled.push_back(p.texture);
  EXPECT_EQ(pooled, (std::vector<GLuint>{thumbOf["d.jpg"], orphan}));
}

TEST_F(CacheTest, PageListWithoutKeepReleasesAll) {
  take(makeResult(kGen, 0, RequestKind::Thumb, 8, 8), 1.0);
  take(makeResult(kGen, 1, RequestKind::Sharp, 64, 64), 1.0);
  EXPECT_GT(channel.pendingUploadBytes.load(), 0);
  cache.pageListChanged(false, {"a"}, {"a"}, kGen + 1, &channel, 2.0);
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(fake.live.size(), cache.pool().size());
  cache.releasePool();
  EXPECT_TRUE(fake.live.empty());
  EXPECT_EQ(channel.pendingUploadBytes.load(), 0);
}

TEST(ContentRegion, OnlyBoundsOfTheCurrentGeneration) {
  FakeTextures f;
  TextureCache tc{f};
  Channel ch;
  PageResult r = makeResult(kGen, 0, RequestKind::Thumb, 8, 8);
  r.hasBounds = true;
  r.bounds = ContentBounds{0.25f, 0.f, 0.75f, 1.f};
  test::queue(ch, std::move(r));
  tc.takeResults(ch, kGen, 1.0);
  PageRegion region;
  EXPECT_TRUE(tc.contentRegion(0, kGen, region));
  EXPECT_FLOAT_EQ(region.x0, 0.25f);
  EXPECT_FALSE(tc.contentRegion(0, kGen + 1, region));
  EXPECT_FALSE(tc.contentRegion(1, kGen, region));
}

// ---- tiled page geometry ----

TEST(TiledPageQuads, TilesCoverTheViewWithoutGaps) {
  TileSet set = startTileSet([] {
    PageRequest q;
    q.kind = RequestKind::Sharp;
    q.width = 5000;
    q.height = 3000;
    return q;
  }());
  for (size_t i = 0; i < set.tiles.size(); ++i) set.tiles[i] = GLuint(i + 1);
  ClipCorners corners{ClipPoint{-1, 1, 0, 1}, ClipPoint{1, 1, 0, 1}, ClipPoint{-1, -1, 0, 1},
                      ClipPoint{1, -1, 0, 1}};
  struct Case {
    PageRegion view;
    int32_t rotate;
    size_t tiles;
  };
  const Case cases[] = {{{0, 0, 1, 1}, 0, 6}, {{0.5f, 0.f, 1.f, 0.5f}, 0, 2},
                        {{0, 0, 1, 1}, 1, 6}, {{0.9f, 0.8f, 1.f, 1.f}, 2, 1}};
  for (const Case& c : cases) {
    auto quads = tiledPageQuads(set, c.view, c.rotate, corners);
    EXPECT_EQ(quads.size(), c.tiles);
    double area = 0;
    for (const TileQuad& q : quads) area += (q.uv[2] - q.uv[0]) * (q.uv[5] - q.uv[1]);
    EXPECT_NEAR(area, 1.0, 1e-5);
  }
  // The middle top tile: texture rectangle x 2047, y 0, w 2050, h 2049 in page units.
  auto quads = tiledPageQuads(set, {0, 0, 1, 1}, 0, corners);
  EXPECT_NEAR(quads[1].texReg[0], 2047.0 / 5000, 1e-6);
  EXPECT_NEAR(quads[1].texReg[2], 4097.0 / 5000, 1e-6);
  // 2050 x 2049 texels in a 2050 x 2050 texture: sampled up to the last texel row's centre.
  EXPECT_NEAR(quads[1].texReg[3], 2050.0 / 3000, 1e-6);
  EXPECT_NEAR(quads[1].texMax[0], 2049.5 / 2050, 1e-6);
  EXPECT_NEAR(quads[1].texMax[1], 2048.5 / 2050, 1e-6);
  EXPECT_NEAR(quads[1].uv[0], 2048.0 / 5000, 1e-6);
  EXPECT_NEAR(quads[1].p[0].x, -1.0 + 2.0 * 2048.0 / 5000, 1e-5);
}

}  // namespace
}  // namespace vexo
