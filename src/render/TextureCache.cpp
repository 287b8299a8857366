#include "render/TextureCache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "doc/PageBuffers.h"
#include "render/Programs.h"
#include "render/ShaderSources.h"
#include "util/Clock.h"

namespace vexo {

namespace {

std::atomic<double> gUploadRate{kInitialUploadRate};
// Measured texture creation cost of the process, seconds per byte; -1 until measured. Shared:
// a re-created instance's InitGL often reuses the memory its predecessor freed (cheap), which
// says nothing of the fresh memory a creation in a frame may fault in.
std::atomic<double> gCreationSecondsPerByte{-1.0};

constexpr int kMaxErrorReads = 32;  // glGetError is read until clear, but not forever

void sourceFormat(bool bgra, GLenum& format, GLenum& type) {
  format = bgra ? GL_BGRA : GL_RGBA;
  type = bgra ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE;
}

void clearGlErrors() {
  for (int i = 0; i < kMaxErrorReads && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// A host that streams video through pixel buffers may leave one bound as the unpack buffer:
// every pixel pointer below would then be read as an offset into it (nothing uploaded,
// GL_INVALID_OPERATION). The frame's state guard binds the host's buffer again.
void unbindUnpackBuffer() { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }

void resetUnpack() {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

class GlTextureBackend final : public TextureBackend {
 public:
  GLuint createImage(const PageImage& image) override {
    size_t needed = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0)) * 4;
    if (needed == 0 || image.pixels.size() < needed) return 0;
    GLenum format, type;
    sourceFormat(image.bgra, format, type);
    glActiveTexture(GL_TEXTURE0);
    unbindUnpackBuffer();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    resetUnpack();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, format, type,
                 image.pixels.data());
    setPageTextureParameters();
    return texture;
  }

  GLuint createEmpty(int32_t w, int32_t h, bool bgra) override {
    GLenum format, type;
    sourceFormat(bgra, format, type);
    glActiveTexture(GL_TEXTURE0);
    unbindUnpackBuffer();  // the null data pointer must mean "no data", not offset 0
    clearGlErrors();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, type, nullptr);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &texture);
      clearGlErrors();
      return 0;
    }
    setPageTextureParameters();
    return texture;
  }

  void beginUploads() override {
    glActiveTexture(GL_TEXTURE0);
    unbindUnpackBuffer();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }

  void uploadRows(GLuint texture, const uint8_t* pixels, int32_t rowLength, int32_t srcX,
                  int32_t srcY, int32_t dstY, int32_t w, int32_t rows, bool bgra) override {
    GLenum format, type;
    sourceFormat(bgra, format, type);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, srcX);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, srcY);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dstY, w, rows, format, type, pixels);
    resetUnpack();
  }

  void deleteTexture(GLuint texture) override {
    if (texture != 0) glDeleteTextures(1, &texture);
  }
};

bool contains(const std::vector<int32_t>& pages, int32_t page, size_t count) {
  auto end = pages.begin() + std::min(count, pages.size());
  return std::find(pages.begin(), end, page) != end;
}

bool contains(const std::vector<int32_t>& pages, int32_t page) {
  return contains(pages, page, pages.size());
}

int64_t setBytes(const TileSet& set) {
  return set.hasTiles() ? int64_t(set.width) * int64_t(set.height) * 4 : 0;
}

int64_t textureBytes(const TextureSize& size) { return int64_t(size.w) * int64_t(size.h) * 4; }

// The texture of tile i: its recorded size, else its class (a set built without sizes).
TextureSize tileTexture(const TileSet& set, size_t i, const TileRect& t) {
  if (i < set.sizes.size() && set.sizes[i].w > 0) return set.sizes[i];
  return tileTextureSize(t);
}

// The texture a thumbnail of w x h lives in: the shared square when it fits, else its own size.
TextureSize thumbTextureSize(int32_t w, int32_t h) {
  if (w <= kThumbTextureSide && h <= kThumbTextureSide) {
    return TextureSize{kThumbTextureSide, kThumbTextureSide};
  }
  return TextureSize{w, h};
}

// Pixels no longer needed (uploaded or abandoned) go back to the page buffers, which keep a
// few for the next PDF page render and free the rest.
void freePixels(std::vector<uint8_t>& pixels) { recyclePageBuffer(std::move(pixels)); }

// When the GPU last read an entry's textures: the page binding stamps lastUsed on every draw.
double lastDrawn(const PageTextures& e, double now) { return std::min(now, e.lastUsed); }

bool sameRegion(const PageRequest& a, const PageRequest& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Entries ordered for eviction: least recently used first, then by page.
template <typename Pick>
std::vector<PageTextures*> evictionOrder(std::map<int32_t, PageTextures>& entries, Pick pick) {
  std::vector<PageTextures*> order;
  for (auto& [page, e] : entries) {
    if (pick(e)) order.push_back(&e);
  }
  std::stable_sort(order.begin(), order.end(), [](const PageTextures* a, const PageTextures* b) {
    return a->lastUsed < b->lastUsed;
  });
  return order;
}

// The point (x, y) of the unrotated page shown at the displayed point after `rotate`.
void rotatePoint(int32_t rotate, float x, float y, float& a, float& b) {
  switch (rotate & 3) {
    case 1: a = 1.0f - y; b = x; break;
    case 2: a = 1.0f - x; b = 1.0f - y; break;
    case 3: a = y; b = 1.0f - x; break;
    default: a = x; b = y; break;
  }
}

ClipPoint lerpPoint(const ClipPoint& p, const ClipPoint& q, float t) {
  return ClipPoint{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t,
                   p.w + (q.w - p.w) * t};
}

ClipPoint cornerAt(const ClipCorners& c, float a, float b) {
  return lerpPoint(lerpPoint(c[0], c[1], a), lerpPoint(c[2], c[3], a), b);
}

PageRequest requestFields(const PageResult& r) {
  PageRequest q;
  copyRequestFields(r, q);
  return q;
}

}  // namespace

double uploadRate() { return gUploadRate.load(std::memory_order_relaxed); }

void storeUploadRate(double bytesPerSecond) { gUploadRate.exchange(bytesPerSecond); }

TextureBackend& glTextureBackend() {
  static GlTextureBackend backend;
  return backend;
}

TileSet startTileSet(const PageRequest& request) {
  TileSet set;
  set.descriptor = request;
  set.descriptor.priority = 0;
  set.width = request.width;
  set.height = request.height;
  set.columns = tileColumns(request.width);
  set.rows = tileRows(request.height);
  set.tiles.assign(size_t(std::max(set.columns * set.rows, 0)), 0);
  set.sizes.assign(set.tiles.size(), TextureSize{});
  return set;
}

bool holdsThumbnail(const PageTextures& e, const PageRequest& thumb) {
  if (e.thumbnail != 0 && sameRequest(e.thumbDescriptor, thumb)) return true;
  return !e.waitingThumb.empty() && sameRequest(e.waitingThumb.front(), thumb);
}

TextureCache::TextureCache(TextureBackend& backend) : backend_(backend) {}

PageTextures* TextureCache::find(int32_t page) {
  auto it = entries_.find(page);
  return it == entries_.end() ? nullptr : &it->second;
}

const PageTextures* TextureCache::find(int32_t page) const {
  auto it = entries_.find(page);
  return it == entries_.end() ? nullptr : &it->second;
}

PageTextures& TextureCache::entry(int32_t page) {
  PageTextures& e = entries_[page];
  e.page = page;
  return e;
}

bool TextureCache::contentRegion(int32_t page, int32_t docGen, PageRegion& region) const {
  const PageTextures* e = find(page);
  if (!e || !e->hasBounds || e->thumbDescriptor.docGen != docGen) return false;
  region = PageRegion{e->bounds.left, e->bounds.top, e->bounds.right, e->bounds.bottom};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Taking in results

std::vector<int32_t> TextureCache::takeResults(Channel& channel, int32_t docGen, double now) {
  std::vector<int32_t> failedPages;
  std::deque<PageResult> taken;
  {
    std::lock_guard<std::mutex> lock(channel.mutex);
    taken.swap(channel.results);
  }
  createdInFrame_ = 0;
  createdBytesInFrame_ = 0.0;
  if (waitingThumbs_ > 0 || !taken.empty()) backend_.beginUploads();
  if (waitingThumbs_ > 0) placeWaitingThumbs(now);
  for (PageResult& r : taken) {
    if (r.docGen != docGen) continue;
    PageTextures& e = entry(r.page);
    if (r.failed) {
      e.failures += 1;
      e.retryAt = now + failureRetryDelay(e.failures);
      e.failure = r.image.failure;
      e.failedWidth = r.image.failedWidth;
      e.failedHeight = r.image.failedHeight;
      failedPages.push_back(r.page);
      continue;
    }
    e.failures = 0;
    e.failure = PageFailure::None;
    if (r.kind == RequestKind::Sharp) {
      takeSharp(e, r, now);
    } else {
      if (!e.waitingThumb.empty()) {
        e.waitingThumb.clear();  // a newer one replaces it
        waitingThumbs_ -= 1;
      }
      if (!takeThumb(e, r, now)) {
        e.waitingThumb.push_back(std::move(r));
        waitingThumbs_ += 1;
      }
    }
  }
  int64_t pendingBytes = 0;
  for (const auto& [page, e] : entries_) {
    if (e.pending.hasTiles()) pendingBytes += int64_t(e.pendingPixels.size());
  }
  channel.pendingUploadBytes.exchange(pendingBytes);
  return failedPages;
}

void TextureCache::takeSharp(PageTextures& e, PageResult& r, double now) {
  releaseTiles(e.pending, kNeverDrawn);
  e.pending = startTileSet(requestFields(r));
  e.pending.bgra = r.image.bgra;
  e.pendingBgra = r.image.bgra;
  spareBgra_ = r.image.bgra;
  freePixels(e.pendingPixels);
  e.pendingPixels = std::move(r.image.pixels);
}

// The thumbnail goes into a pooled thumbnail texture, else a new one if the frame has not
// created one yet; false: neither (it waits, nothing changed).
bool TextureCache::takeThumb(PageTextures& e, PageResult& r, double now) {
  const PageImage& image = r.image;
  const size_t needed =
      size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0)) * 4;
  GLuint texture = 0;
  TextureSize size;
  if (needed > 0 && image.pixels.size() >= needed) {
    spareBgra_ = image.bgra;
    size = thumbTextureSize(image.width, image.height);
    const bool shared = size.w == kThumbTextureSide && size.h == kThumbTextureSide;
    texture = shared ? takePooled(size, image.bgra, true, now, size) : 0;
    if (texture == 0) {
      if (!mayCreate()) return false;
      texture = createTexture(size, image.bgra);
    }
    if (texture != 0) {
      backend_.uploadRows(texture, image.pixels.data(), image.width, 0, 0, 0, image.width,
                          image.height, image.bgra);
    }
  }
  releaseThumb(e, now);
  e.thumbnail = texture;
  e.thumbTexW = texture != 0 ? size.w : 0;
  e.thumbTexH = texture != 0 ? size.h : 0;
  e.thumbBgra = image.bgra;
  e.thumbW = r.image.width;
  e.thumbH = r.image.height;
  e.thumbSerial = ++thumbSerials_;
  e.thumbDescriptor = requestFields(r);
  e.hasBounds = r.hasBounds;
  e.bounds = r.hasBounds ? r.bounds : ContentBounds{};
  return true;
}

void TextureCache::placeWaitingThumbs(double now) {
  for (auto& [page, e] : entries_) {
    if (e.waitingThumb.empty()) continue;
    if (!takeThumb(e, e.waitingThumb.front(), now)) return;  // none left for this frame
    e.waitingThumb.clear();
    waitingThumbs_ -= 1;
  }
}

// A thumbnail texture goes back to the pool while it holds fewer than kThumbPoolCapacity.
void TextureCache::releaseThumb(PageTextures& e, double now) {
  if (e.thumbnail == 0) return;
  int32_t pooled = 0;
  for (const PooledTile& p : pool_) pooled += p.thumb ? 1 : 0;
  if (e.thumbTexW == kThumbTextureSide && e.thumbTexH == kThumbTextureSide &&
      pooled < kThumbPoolCapacity) {
    pool(PooledTile{e.thumbnail, now, e.thumbTexW, e.thumbTexH, e.thumbBgra, true});
  } else {
    backend_.deleteTexture(e.thumbnail);
  }
  e.thumbnail = 0;
  e.thumbTexW = e.thumbTexH = 0;
}

// A pooled texture that has rested kTilePoolMinAge since it was last drawn (the GPU may still
// read one drawn just now): the exact size if there is one, else the smallest that fits.
GLuint TextureCache::takePooled(const TextureSize& need, bool bgra, bool thumb, double now,
                                TextureSize& size) {
  auto best = pool_.end();
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    if (now - it->since <= kTilePoolMinAge) break;  // oldest first: the rest are younger
    if (it->thumb != thumb || it->bgra != bgra) continue;
    const TextureSize have{it->w, it->h};
    if (have.w == need.w && have.h == need.h) {
      best = it;
      break;
    }
    if (!textureFits(have, need)) continue;
    if (best == pool_.end() || int64_t(have.w) * have.h < int64_t(best->w) * best->h) best = it;
  }
  if (best == pool_.end()) return 0;
  const GLuint texture = best->texture;
  size = TextureSize{best->w, best->h};
  pool_.erase(best);
  return texture;
}

// Keeps the pool ordered by the time each texture was last drawn, oldest first.
void TextureCache::pool(const PooledTile& tile) {
  auto at = std::upper_bound(pool_.begin(), pool_.end(), tile.since,
                             [](double since, const PooledTile& p) { return since < p.since; });
  pool_.insert(at, tile);
}

bool TextureCache::mayCreate() const { return createdInFrame_ < kTextureCreationsPerFrame; }

// Counts the creation against the frame (one texture, its bytes from the upload budget).
GLuint TextureCache::createTexture(const TextureSize& size, bool bgra) {
  createdInFrame_ += 1;
  createdBytesInFrame_ += double(textureBytes(size));
  creations_.total += 1;
  creations_.maxPerFrame = std::max(creations_.maxPerFrame, createdInFrame_);
  const double start = monotonicSeconds();
  const GLuint texture = backend_.createEmpty(size.w, size.h, bgra);
  const double seconds = monotonicSeconds() - start;
  const double bytes = double(textureBytes(size));
  if (texture != 0 && bytes >= kTimedCreationBytes) {
    const double measured = seconds / bytes;
    // The slowest of the recent creations: a software driver's cost jumps between memory it
    // reuses and fresh memory it faults in (under 2 against 17 ms for the same 5 MB in one show), so one
    // cheap creation says little about the next.
    gCreationSecondsPerByte.exchange(
        std::max(measured, 0.8 * gCreationSecondsPerByte.load(std::memory_order_relaxed)));
  }
  return texture;
}

int32_t TextureCache::spareCount(const TextureSize& size, bool bgra, bool thumb) const {
  int32_t n = 0;
  for (const PooledTile& p : pool_) {
    if (p.thumb == thumb && p.bgra == bgra && textureFits(TextureSize{p.w, p.h}, size)) n += 1;
  }
  return n;
}

// Entries of pages outside wantedPages whose complete sharp picture has a texture that could
// hold a tile of class `need`, least recently drawn first.
std::vector<PageTextures*> TextureCache::reclaimable(const TextureSize& need, bool bgra,
                                                     const std::vector<int32_t>& wantedPages) {
  return evictionOrder(entries_, [&](const PageTextures& e) {
    if (!e.current.complete || e.current.bgra != bgra || contains(wantedPages, e.page)) {
      return false;
    }
    for (size_t i = 0; i < e.current.tiles.size(); ++i) {
      const TextureSize have =
          tileTexture(e.current, i, tileRect(int32_t(i), e.current.width, e.current.height));
      if (e.current.tiles[i] != 0 && textureFits(have, need)) return true;
    }
    return false;
  });
}

int64_t TextureCache::tileUsage() const {
  int64_t usage = 0;
  for (const PooledTile& p : pool_) usage += p.thumb ? 0 : textureBytes(TextureSize{p.w, p.h});
  for (const auto& [page, e] : entries_) usage += tileBytes(e);
  return usage;
}

void TextureCache::setSpareTargets(int32_t outputW, int32_t outputH) {
  if (spareTargets_ && outputW == spareOutputW_ && outputH == spareOutputH_) return;
  spareTargets_ = true;
  spareOutputW_ = outputW;
  spareOutputH_ = outputH;
  sharpSpareClass_ = outputTextureClass(outputW, outputH);
}

// Makes one missing spare (thumbnail textures first: they are small and every page needs
// one); false when none is missing or the tile budget has no room. In a frame (wantedPages
// given), the sharp pictures of pages no longer wanted count as spares: a picture that
// arrives takes over one of their textures. New spares have rested (never drawn from).
bool TextureCache::makeSpare(double budgetBytes, const std::vector<int32_t>* wantedPages) {
  const TextureSize thumbSize{kThumbTextureSide, kThumbTextureSide};
  bool thumb = spareCount(thumbSize, spareBgra_, true) < kThumbSpares;
  TextureSize size = thumbSize;
  if (!thumb) {
    size = sharpSpareClass_;
    int32_t spares = spareCount(size, spareBgra_, false);
    if (wantedPages) spares += int32_t(reclaimable(size, spareBgra_, *wantedPages).size());
    if (spares >= kSharpSpares) return false;
    const int64_t budget = gpuTileBudget(spareOutputW_, spareOutputH_, softwareDriver_);
    if (tileUsage() + textureBytes(size) > budget) return false;
  }
  const double bytes = double(textureBytes(size));
  if (!mayCreate() || budgetBytes < bytes) return false;
  // Ahead in a frame only when creating is cheap: a software driver fills and faults in the
  // memory of a new texture at a few hundred MB/s, a spike the spare would not save.
  if (budgetBytes < 1e17 &&
      gCreationSecondsPerByte.load(std::memory_order_relaxed) * bytes > kAheadCreationSeconds) {
    return false;
  }
  const GLuint texture = createTexture(size, spareBgra_);
  if (texture == 0) return false;
  creations_.spares += 1;
  pool(PooledTile{texture, kNeverDrawn, size.w, size.h, spareBgra_, thumb});
  return true;
}

void TextureCache::prepareSpares() {
  if (!spareTargets_) return;
  backend_.beginUploads();
  for (int i = 0; i < kThumbSpares + kSharpSpares; ++i) {
    createdInFrame_ = 0;
    if (!makeSpare(1e18, nullptr)) break;  // no budget limit at InitGL
  }
  createdInFrame_ = 0;
  createdBytesInFrame_ = 0.0;
  creations_.maxPerFrame = 0;  // InitGL's are not a frame's
}

// ---------------------------------------------------------------------------------------------
// Upload streaming

struct TextureCache::UploadState {
  UploadBudget budget;
  int32_t created = 0;  // textures created in this frame
  bool mayCreate = true;  // the page being uploaded is wanted
  bool visible = true;    // ... and on screen
  const std::vector<int32_t>* wantedPages = nullptr;
};

std::vector<int32_t> TextureCache::uploadOrder(const std::vector<int32_t>& wantedPages,
                                               int32_t visibleCount, int32_t& visiblePages,
                                               int32_t& wanted) const {
  std::vector<int32_t> order;
  visiblePages = 0;
  for (size_t i = 0; i < wantedPages.size(); ++i) {
    if (contains(order, wantedPages[i])) continue;
    order.push_back(wantedPages[i]);
    if (int32_t(i) < visibleCount) visiblePages += 1;
  }
  wanted = int32_t(order.size());
  for (const auto& [page, e] : entries_) {
    if (e.pending.hasTiles() && !contains(order, page)) order.push_back(page);
  }
  return order;
}

void TextureCache::uploadPending(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                                 bool resumed, double now) {
  UploadState state;
  state.wantedPages = &wantedPages;
  state.budget = frameUploadBudget(uploadRate(), resumed);
  state.created = createdInFrame_;
  state.budget.bytes -= createdBytesInFrame_;
  int32_t visiblePages = 0, wanted = 0;
  std::vector<int32_t> order = uploadOrder(wantedPages, visibleCount, visiblePages, wanted);
  bool begun = false;
  for (size_t i = 0; i < order.size(); ++i) {
    if (int32_t(i) == visiblePages) state.budget = prefetchUploadBudget(state.budget);
    if (state.budget.bytes <= 0.0) break;
    PageTextures* e = find(order[i]);
    if (!e || !e->pending.hasTiles()) continue;
    if (!begun) backend_.beginUploads();  // GL state for uploads only in frames that upload
    begun = true;
    // A picture no page wants any more (asked for before a jump, a zoom or a scroll) fills
    // pooled textures only: creating one costs the frame far more than the upload, for a
    // picture that may never be shown. Without one it waits, and goes first on eviction.
    state.mayCreate = int32_t(i) < wanted;
    state.visible = int32_t(i) < visiblePages;
    uploadPage(*e, state, now);
  }
  // A frame that created nothing and has budget to spare makes one missing spare.
  createdInFrame_ = state.created;
  if (spareTargets_ && state.created == 0) makeSpare(state.budget.bytes, &wantedPages);
  createdInFrame_ = 0;
  createdBytesInFrame_ = 0.0;
}

// The tile's texture: its own, else a pooled one of its size class that has rested 0.5 s, else
// a new one (one per frame, its bytes taken from the frame's budget).
bool TextureCache::bindTileTexture(TileSet& set, const TileRect& t, bool bgra,
                                   UploadState& state, double now, bool& allocationFailed) {
  const size_t i = size_t(set.nextTile);
  GLuint& tile = set.tiles[i];
  if (tile != 0) return true;
  if (set.sizes.size() != set.tiles.size()) set.sizes.resize(set.tiles.size());
  const TextureSize need = tileTextureSize(t);
  TextureSize size = need;
  tile = takePooled(need, bgra, false, now, size);
  if (tile == 0 && state.mayCreate && state.wantedPages) {
    // Before creating: the sharp picture of a page no longer wanted, least recently drawn,
    // goes to the pool if one of its textures fits and has rested.
    for (PageTextures* e : reclaimable(need, bgra, *state.wantedPages)) {
      if (now - e->lastUsed <= kTilePoolMinAge) continue;
      releaseTiles(e->current, lastDrawn(*e, now));
      tile = takePooled(need, bgra, false, now, size);
      break;
    }
  }
  if (tile != 0) {
    set.sizes[i] = size;
    return true;
  }
  if (!state.mayCreate || state.created >= state.budget.textureLimit) return false;
  // A texture larger than the output's class (a zoomed picture) is made for a picture on
  // screen only: such a creation is the longest of all (tens of ms on a software driver),
  // and a neighbour asked for at a zoom is often not shown at it.
  if (spareTargets_ && !state.visible &&
      (need.w > sharpSpareClass_.w || need.h > sharpSpareClass_.h)) {
    return false;
  }
  createdInFrame_ = state.created;
  state.budget.bytes -= double(textureBytes(need));
  tile = createTexture(need, bgra);
  state.created = createdInFrame_;
  if (tile == 0) allocationFailed = true;
  set.sizes[i] = tile != 0 ? need : TextureSize{};
  return tile != 0;
}

// One page's share of the frame's upload; false after an allocation failure.
bool TextureCache::uploadPage(PageTextures& e, UploadState& state, double now) {
  TileSet& set = e.pending;
  size_t needed = size_t(set.width) * size_t(set.height) * 4;
  if (e.pendingPixels.size() < needed) {
    releaseTiles(set, kNeverDrawn);
    freePixels(e.pendingPixels);
    return true;
  }
  const int32_t count = set.columns * set.rows;
  bool allocationFailed = false;
  while (state.budget.bytes > 0.0 && set.nextTile < count) {
    TileRect t = tileRect(set.nextTile, set.width, set.height);
    if (!bindTileTexture(set, t, e.pendingBgra, state, now, allocationFailed)) break;
    int32_t rows = uploadRows(state.budget.bytes, t, set.rowsDone);
    double start = monotonicSeconds();
    backend_.uploadRows(set.tiles[size_t(set.nextTile)], e.pendingPixels.data(), set.width, t.x,
                        t.y + set.rowsDone, set.rowsDone, t.w, rows, e.pendingBgra);
    double seconds = monotonicSeconds() - start;
    double bytes = double(rows) * double(t.w) * 4.0;
    storeUploadRate(updatedUploadRate(uploadRate(), bytes, seconds));
    set.rowsDone += rows;
    if (set.rowsDone >= t.h) {
      set.nextTile += 1;
      set.rowsDone = 0;
    }
    state.budget.bytes -= bytes;
  }
  if (allocationFailed) {
    dropPending(e, now);
    e.failures += 1;
    e.retryAt = now + kAllocationFailureBackoff;
    maxSharpSize_ = reducedMaxSharpSize(maxSharpSize_);
    return false;
  }
  if (set.nextTile >= count) finishUpload(e, now);
  return true;
}

void TextureCache::finishUpload(PageTextures& e, double now) {
  const PageRequest& c = e.current.descriptor;
  const PageRequest& p = e.pending.descriptor;
  bool same = e.current.complete && c.docGen == p.docGen && c.transparent == p.transparent &&
              sameRegion(c, p);
  releaseTiles(e.current, lastDrawn(e, now));
  e.current = std::move(e.pending);
  e.current.complete = true;
  e.pending = TileSet{};
  freePixels(e.pendingPixels);
  if (!same) e.fadeStart = now - e.lastUsed < kOnScreenSeconds ? now : -10.0;
}

bool TextureCache::takeEntry(int32_t page, PageTextures& out, double now) {
  auto it = entries_.find(page);
  if (it == entries_.end()) return false;
  dropPending(it->second, now);
  if (!it->second.waitingThumb.empty()) {
    it->second.waitingThumb.clear();
    waitingThumbs_ -= 1;
  }
  out = std::move(it->second);
  entries_.erase(it);
  return true;
}

void TextureCache::dropPending(PageTextures& e, double /*now*/) {
  releaseTiles(e.pending, kNeverDrawn);
  freePixels(e.pendingPixels);
}

// ---------------------------------------------------------------------------------------------
// Eviction

int64_t TextureCache::tileBytes(const PageTextures& e) const {
  return setBytes(e.current) + setBytes(e.pending);
}

void TextureCache::evictTextures(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                                 int32_t outputW, int32_t outputH, double now) {
  evictTexturesWithin(wantedPages, visibleCount,
                      gpuTileBudget(outputW, outputH, softwareDriver_), now);
}

void TextureCache::evictTexturesWithin(const std::vector<int32_t>& wantedPages,
                                       int32_t visibleCount, int64_t tileBudgetBytes,
                                       double now) {
  evictTiles(wantedPages, visibleCount, tileBudgetBytes, now);
  evictThumbnails(wantedPages, now);
  eraseEmpty(wantedPages, now);
}

void TextureCache::evictTiles(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                              int64_t limit, double now) {
  int64_t usage = tileUsage();
  if (usage <= limit) return;
  // Pooled tile textures first, the newest first (thumbnail textures do not count).
  for (size_t i = pool_.size(); i-- > 0 && usage > limit;) {
    if (pool_[i].thumb) continue;
    usage -= textureBytes(TextureSize{pool_[i].w, pool_[i].h});
    backend_.deleteTexture(pool_[i].texture);
    pool_.erase(pool_.begin() + std::ptrdiff_t(i));
  }
  auto release = [&](PageTextures& e) {
    usage -= tileBytes(e);
    releaseTiles(e.current, lastDrawn(e, now));
    dropPending(e, now);
  };
  auto unwanted = [&](const PageTextures& e) {
    return tileBytes(e) > 0 && !contains(wantedPages, e.page);
  };
  for (PageTextures* e : evictionOrder(entries_, unwanted)) {
    if (usage <= limit) return;
    release(*e);
  }
  size_t visible = size_t(std::max(visibleCount, 0));
  for (size_t i = wantedPages.size(); i-- > visible && usage > limit;) {
    if (contains(wantedPages, wantedPages[i], visible)) continue;
    if (PageTextures* e = find(wantedPages[i])) release(*e);
  }
}

void TextureCache::evictThumbnails(const std::vector<int32_t>& wantedPages, double now) {
  int32_t thumbs = 0;
  for (const auto& [page, e] : entries_) thumbs += e.thumbnail != 0 ? 1 : 0;
  if (thumbs <= kMaxThumbnails) return;
  auto unwanted = [&](const PageTextures& e) {
    return e.thumbnail != 0 && !contains(wantedPages, e.page);
  };
  for (PageTextures* e : evictionOrder(entries_, unwanted)) {
    if (thumbs <= kMaxThumbnails) return;
    releaseThumb(*e, now);
    thumbs -= 1;
  }
}

void TextureCache::eraseEmpty(const std::vector<int32_t>& wantedPages, double now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const PageTextures& e = it->second;
    bool empty = e.thumbnail == 0 && e.waitingThumb.empty() && !e.current.hasTiles() &&
                 !e.pending.hasTiles() && e.retryAt < now && !contains(wantedPages, e.page);
    it = empty ? entries_.erase(it) : std::next(it);
  }
}

// ---------------------------------------------------------------------------------------------
// Releasing

void TextureCache::releaseTiles(TileSet& set, double drawnAt) {
  int32_t pooled = 0;
  for (const PooledTile& p : pool_) pooled += p.thumb ? 0 : 1;
  for (size_t i = 0; i < set.tiles.size(); ++i) {
    GLuint texture = set.tiles[i];
    if (texture == 0) continue;
    const TextureSize size = tileTexture(set, i, tileRect(int32_t(i), set.width, set.height));
    if (pooled < kTilePoolCapacity) {
      pool(PooledTile{texture, drawnAt, size.w, size.h, set.bgra, false});
      pooled += 1;
    } else {
      backend_.deleteTexture(texture);
    }
  }
  set = TileSet{};
}

void TextureCache::releasePage(PageTextures& e, double now) {
  releaseThumb(e, now);
  if (!e.waitingThumb.empty()) {
    e.waitingThumb.clear();
    waitingThumbs_ -= 1;
  }
  releaseTiles(e.current, lastDrawn(e, now));
  dropPending(e, now);
}

void TextureCache::releaseAll(Channel* channel, double now) {
  for (auto& [page, e] : entries_) releasePage(e, now);
  entries_.clear();
  waitingThumbs_ = 0;
  if (channel) channel->pendingUploadBytes.exchange(0);
}

void TextureCache::forgetTextures(Channel* channel) {
  for (auto& [page, e] : entries_) {
    freePixels(e.pendingPixels);
  }
  entries_.clear();
  pool_.clear();
  waitingThumbs_ = 0;
  if (channel) channel->pendingUploadBytes.exchange(0);
}

void TextureCache::releasePool() {
  for (const PooledTile& tile : pool_) backend_.deleteTexture(tile.texture);
  pool_.clear();
}

void TextureCache::pageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                                   const std::vector<std::string>& newKeys, int32_t docGen,
                                   Channel* channel, double now) {
  if (!keep) {
    releaseAll(channel, now);
    return;
  }
  std::map<int32_t, PageTextures> rekeyed;
  for (auto& [page, e] : entries_) {
    // An entry without a key (outside the old list) matches nothing: an empty key is no
    // picture's.
    bool known = page >= 0 && page < int32_t(oldKeys.size());
    const std::string key = known ? oldKeys[size_t(page)] : std::string();
    auto found = key.empty() ? newKeys.end() : std::find(newKeys.begin(), newKeys.end(), key);
    int32_t j = found == newKeys.end() ? -1 : int32_t(found - newKeys.begin());
    if (j >= 0 && rekeyed.count(j) == 0) {
      PageTextures& moved = rekeyed[j];
      if (!e.waitingThumb.empty()) {  // asked for again under the new generation
        e.waitingThumb.clear();
        waitingThumbs_ -= 1;
      }
      moved = std::move(e);
      moved.page = j;
      // The same file under the new generation: its pictures answer the new requests too.
      for (PageRequest* d : {&moved.thumbDescriptor, &moved.current.descriptor,
                             &moved.pending.descriptor}) {
        d->page = j;
        d->docGen = docGen;
      }
    } else {
      releasePage(e, now);
    }
  }
  entries_ = std::move(rekeyed);
}

// ---------------------------------------------------------------------------------------------
// Tiled page draw

std::vector<TileQuad> tiledPageQuads(const TileSet& set, const PageRegion& view, int32_t rotate,
                                     const ClipCorners& corners) {
  std::vector<TileQuad> quads;
  if (set.width <= 0 || set.height <= 0) return quads;
  const PageRequest& r = set.descriptor;
  float sx = (r.right - r.left) / float(set.width);
  float sy = (r.bottom - r.top) / float(set.height);
  float gw = std::max(view.x1 - view.x0, 1e-6f);
  float gh = std::max(view.y1 - view.y0, 1e-6f);
  for (size_t i = 0; i < set.tiles.size(); ++i) {
    TileRect t = tileRect(int32_t(i), set.width, set.height);
    float p0 = std::max(0.0f, (float(t.x0) * sx + r.left - view.x0) / gw);
    float p1 = std::min(1.0f, (float(t.x1) * sx + r.left - view.x0) / gw);
    float q0 = std::max(0.0f, (float(t.y0) * sy + r.top - view.y0) / gh);
    float q1 = std::min(1.0f, (float(t.y1) * sy + r.top - view.y0) / gh);
    if (p0 >= p1 || q0 >= q1) continue;
    const float px[4] = {p0, p1, p0, p1};
    const float qy[4] = {q0, q0, q1, q1};
    float a0 = 1e9f, a1 = -1e9f, b0 = 1e9f, b1 = -1e9f;
    for (int k = 0; k < 4; ++k) {
      float a, b;
      rotatePoint(rotate, px[k], qy[k], a, b);
      a0 = std::min(a0, a);
      a1 = std::max(a1, a);
      b0 = std::min(b0, b);
      b1 = std::max(b1, b);
    }
    TileQuad quad;
    quad.tile = int32_t(i);
    const float uv[8] = {a0, b0, a1, b0, a0, b1, a1, b1};
    std::copy(uv, uv + 8, quad.uv);
    for (int k = 0; k < 4; ++k) quad.p[k] = cornerAt(corners, uv[2 * k], uv[2 * k + 1]);
    const TextureSize size = tileTexture(set, i, t);
    quad.texReg[0] = float(t.x) * sx + r.left;
    quad.texReg[1] = float(t.y) * sy + r.top;
    quad.texReg[2] = float(t.x + size.w) * sx + r.left;
    quad.texReg[3] = float(t.y + size.h) * sy + r.top;
    quad.texMax[0] = (float(t.w) - 0.5f) / float(size.w);
    quad.texMax[1] = (float(t.h) - 0.5f) / float(size.h);
    quads.push_back(quad);
  }
  return quads;
}

void singleTileMapping(const TileSet& set, float texReg[4], float texMax[2]) {
  const PageRequest& r = set.descriptor;
  const TileRect t = tileRect(0, set.width, set.height);
  const TextureSize size = tileTexture(set, 0, t);
  const float fx = float(size.w) / float(std::max(t.w, 1));
  const float fy = float(size.h) / float(std::max(t.h, 1));
  texReg[0] = r.left;
  texReg[1] = r.top;
  texReg[2] = r.left + (r.right - r.left) * fx;
  texReg[3] = r.top + (r.bottom - r.top) * fy;
  texMax[0] = (float(t.w) - 0.5f) / float(size.w);
  texMax[1] = (float(t.h) - 0.5f) / float(size.h);
}

void drawTiledPage(const GpuPrograms& gpu, const TileSet& set, const PageRegion& view,
                   int32_t rotate, const ClipCorners& corners, PageVariant variant,
                   int32_t curlPart) {
  const PageUniforms& u = gpu.pageUniforms(variant);
  if (variant == PageVariant::Curl) glUniform1i(u.curlPart, curlPart);
  glActiveTexture(GL_TEXTURE0);
  for (const TileQuad& quad : tiledPageQuads(set, view, rotate, corners)) {
    glUniform2fv(u.uv, 4, quad.uv);
    glUniform4fv(u.p, 4, &quad.p[0].x);
    glUniform4fv(u.texReg, 1, quad.texReg);
    glUniform2fv(u.texMax, 1, quad.texMax);
    glBindTexture(GL_TEXTURE_2D, set.tiles[size_t(quad.tile)]);
    gpu.drawQuad();
  }
}

}  // namespace vexo
