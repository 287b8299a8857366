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

// Pixels no longer needed (uploaded or abandoned) go back to the page buffers, which keep a
// few for the next PDF page render and free the rest.
void freePixels(std::vector<uint8_t>& pixels) { recyclePageBuffer(std::move(pixels)); }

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
  return set;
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
      takeThumb(e, r);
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
  releaseTiles(e.pending, now);
  e.pending = startTileSet(requestFields(r));
  e.pending.bgra = r.image.bgra;
  e.pendingBgra = r.image.bgra;
  freePixels(e.pendingPixels);
  e.pendingPixels = std::move(r.image.pixels);
}

void TextureCache::takeThumb(PageTextures& e, PageResult& r) {
  backend_.deleteTexture(e.thumbnail);
  e.thumbnail = backend_.createImage(r.image);
  e.thumbW = r.image.width;
  e.thumbH = r.image.height;
  e.thumbSerial = ++thumbSerials_;
  e.thumbDescriptor = requestFields(r);
  e.hasBounds = r.hasBounds;
  e.bounds = r.hasBounds ? r.bounds : ContentBounds{};
}

// ---------------------------------------------------------------------------------------------
// Upload streaming

struct TextureCache::UploadState {
  UploadBudget budget;
  int32_t created = 0;  // textures created in this frame
};

std::vector<int32_t> TextureCache::uploadOrder(const std::vector<int32_t>& wantedPages,
                                               int32_t visibleCount,
                                               int32_t& visiblePages) const {
  std::vector<int32_t> order;
  visiblePages = 0;
  for (size_t i = 0; i < wantedPages.size(); ++i) {
    if (contains(order, wantedPages[i])) continue;
    order.push_back(wantedPages[i]);
    if (int32_t(i) < visibleCount) visiblePages += 1;
  }
  for (const auto& [page, e] : entries_) {
    if (e.pending.hasTiles() && !contains(order, page)) order.push_back(page);
  }
  return order;
}

void TextureCache::uploadPending(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                                 bool resumed, double now) {
  UploadState state;
  state.budget = frameUploadBudget(uploadRate(), resumed);
  backend_.beginUploads();
  int32_t visiblePages = 0;
  std::vector<int32_t> order = uploadOrder(wantedPages, visibleCount, visiblePages);
  for (size_t i = 0; i < order.size(); ++i) {
    if (int32_t(i) == visiblePages) state.budget = prefetchUploadBudget(state.budget);
    if (state.budget.bytes <= 0.0) break;
    PageTextures* e = find(order[i]);
    if (e && e->pending.hasTiles()) uploadPage(*e, state, now);
  }
}

// The tile's texture: its own, else a pooled one of its size class that has rested 0.5 s, else
// a new one (one per frame, its bytes taken from the frame's budget).
bool TextureCache::bindTileTexture(TileSet& set, const TileRect& t, bool bgra,
                                   UploadState& state, double now, bool& allocationFailed) {
  GLuint& tile = set.tiles[size_t(set.nextTile)];
  if (tile != 0) return true;
  const TextureSize size = tileTextureSize(t);
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    if (now - it->since <= kTilePoolMinAge) break;  // oldest first: the rest are younger
    if (it->w == size.w && it->h == size.h && it->bgra == bgra) {
      tile = it->texture;
      pool_.erase(it);
      return true;
    }
  }
  if (state.created >= state.budget.textureLimit) return false;
  state.created += 1;
  state.budget.bytes -= double(size.w) * double(size.h) * 4.0;
  tile = backend_.createEmpty(size.w, size.h, bgra);
  if (tile == 0) allocationFailed = true;
  return tile != 0;
}

// One page's share of the frame's upload; false after an allocation failure.
bool TextureCache::uploadPage(PageTextures& e, UploadState& state, double now) {
  TileSet& set = e.pending;
  size_t needed = size_t(set.width) * size_t(set.height) * 4;
  if (e.pendingPixels.size() < needed) {
    releaseTiles(set, now);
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
  releaseTiles(e.current, now);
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
  out = std::move(it->second);
  entries_.erase(it);
  return true;
}

void TextureCache::dropPending(PageTextures& e, double now) {
  releaseTiles(e.pending, now);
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
  evictThumbnails(wantedPages);
  eraseEmpty(wantedPages, now);
}

void TextureCache::evictTiles(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                              int64_t limit, double now) {
  auto pooledBytes = [](const PooledTile& p) { return int64_t(p.w) * int64_t(p.h) * 4; };
  int64_t usage = 0;
  for (const PooledTile& p : pool_) usage += pooledBytes(p);
  for (const auto& [page, e] : entries_) usage += tileBytes(e);
  if (usage <= limit) return;
  while (usage > limit && !pool_.empty()) {
    usage -= pooledBytes(pool_.back());
    backend_.deleteTexture(pool_.back().texture);
    pool_.pop_back();
  }
  auto release = [&](PageTextures& e) {
    usage -= tileBytes(e);
    releaseTiles(e.current, now);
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

void TextureCache::evictThumbnails(const std::vector<int32_t>& wantedPages) {
  int32_t thumbs = 0;
  for (const auto& [page, e] : entries_) thumbs += e.thumbnail != 0 ? 1 : 0;
  if (thumbs <= kMaxThumbnails) return;
  auto unwanted = [&](const PageTextures& e) {
    return e.thumbnail != 0 && !contains(wantedPages, e.page);
  };
  for (PageTextures* e : evictionOrder(entries_, unwanted)) {
    if (thumbs <= kMaxThumbnails) return;
    backend_.deleteTexture(e->thumbnail);
    e->thumbnail = 0;
    thumbs -= 1;
  }
}

void TextureCache::eraseEmpty(const std::vector<int32_t>& wantedPages, double now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const PageTextures& e = it->second;
    bool empty = e.thumbnail == 0 && !e.current.hasTiles() && !e.pending.hasTiles() &&
                 e.retryAt < now && !contains(wantedPages, e.page);
    it = empty ? entries_.erase(it) : std::next(it);
  }
}

// ---------------------------------------------------------------------------------------------
// Releasing

void TextureCache::releaseTiles(TileSet& set, double now) {
  for (size_t i = 0; i < set.tiles.size(); ++i) {
    GLuint texture = set.tiles[i];
    if (texture == 0) continue;
    const TextureSize size = tileTextureSize(tileRect(int32_t(i), set.width, set.height));
    if (pool_.size() <= size_t(kTilePoolCapacity - 1)) {
      pool_.push_back(PooledTile{texture, now, size.w, size.h, set.bgra});
    } else {
      backend_.deleteTexture(texture);
    }
  }
  set = TileSet{};
}

void TextureCache::releasePage(PageTextures& e, double now) {
  backend_.deleteTexture(e.thumbnail);
  e.thumbnail = 0;
  releaseTiles(e.current, now);
  dropPending(e, now);
}

void TextureCache::releaseAll(Channel* channel, double now) {
  for (auto& [page, e] : entries_) releasePage(e, now);
  entries_.clear();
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
    const TextureSize size = tileTextureSize(t);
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
  const TextureSize size = tileTextureSize(t);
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
                   int32_t rotate, const ClipCorners& corners, bool curl, int32_t curlPart) {
  const PageUniforms& u = gpu.pageU;
  glUniform1i(u.curl, curl ? 1 : 0);
  glUniform1i(u.curlPart, curlPart);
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
