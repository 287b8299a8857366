#pragma once
// Page textures of one player: for every page it has pixels for, a thumbnail texture and, when
// the page is shown large, a sharp picture split into tiles of at most 2048 x 2048 pixels with
// one-pixel borders (TileGeometry.h). Takes the finished PageResults out of the Channel,
// streams the sharp pixels into tiles within a per-frame byte budget, keeps the tiles within a
// GPU budget derived from the output size, recycles full-size tile textures, and draws a page
// whose sharp picture has several tiles.
//
// Frame order (host drawing thread): takeResults -> (request planning) -> uploadPending ->
// evictTextures -> drawing (binding reads entries and stamps lastUsed; drawTiledPage).
//
// Ownership and threads:
// - TextureCache belongs to one player (FrameRenderer). Host drawing thread only, under the
//   player's paramLock and inside the frame's GL state guard, except that the idle request
//   planning may read entries (find, no GL) on the loader thread, also under paramLock.
// - The Channel's `results` are touched only under the Channel's mutex and swapped out in
//   constant time; the mutex is never held during GL work. pendingUploadBytes is written with
//   an atomic exchange.
// - Pixels move (never copy) from a PageResult into an entry's pending pixels.
// - uploadRate() and the measured texture creation cost are process-wide values shared by
//   every player: read plainly, written with an atomic exchange, no lock around the
//   read-modify-write.
// - GL objects (thumbnails, tiles, pooled tiles) are made through a TextureBackend: the GL one
//   by default, a fake in tests.
// - Creating a texture is the expensive GL call of a frame (a software driver zero-fills and
//   faults in its memory: tens of ms for a sharp picture's), so textures are kept: thumbnails
//   and tiles go back to the pool when a page lets them go, spares of the classes a show needs
//   are made at InitGL (prepareSpares) and topped up ahead, one per frame with budget to spare,
//   and a frame creates at most one texture (a thumbnail without one waits for a later frame).
//
// Does NOT: decide what to request (RequestPlanner), choose what to draw (FrameRenderer's page
// binding), or set blend state.
#include <GL/glew.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "loader/Channel.h"
#include "loader/PageRequest.h"
#include "render/Layout.h"
#include "render/Programs.h"
#include "render/TileGeometry.h"

namespace vexo {

// The estimated texture upload speed of the process, bytes per second (4e9 at start).
double uploadRate();
void storeUploadRate(double bytesPerSecond);

// The GL work of the cache, replaceable in tests. Every texture is GL_RGBA8, linear, clamped,
// no mipmaps, made on texture unit 0. bgra: the source pixels are GL_BGRA /
// GL_UNSIGNED_INT_8_8_8_8_REV, else GL_RGBA / GL_UNSIGNED_BYTE.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // A texture holding the whole image (unpack alignment 4, row length and skips 0); 0 when
  // the image has no pixels.
  virtual GLuint createImage(const PageImage& image) = 0;
  // An empty texture of w x h texels; 0 on an allocation failure (GL error).
  virtual GLuint createEmpty(int32_t w, int32_t h, bool bgra) = 0;
  // Before a frame's uploads: unit 0 active, unpack alignment 4, no unpack buffer bound.
  virtual void beginUploads() = 0;
  // Rows [dstY, dstY + rows) of `texture` (w texels wide) from `pixels`, a picture rowLength
  // pixels wide, starting at pixel (srcX, srcY). Leaves row length and skips at 0.
  virtual void uploadRows(GLuint texture, const uint8_t* pixels, int32_t rowLength, int32_t srcX,
                          int32_t srcY, int32_t dstY, int32_t w, int32_t rows, bool bgra) = 0;
  virtual void deleteTexture(GLuint texture) = 0;
};

// The backend that calls OpenGL (drawing thread, context current).
TextureBackend& glTextureBackend();

// The textures of one sharp picture.
struct TileSet {
  PageRequest descriptor;  // the request this picture answers (priority unused)
  int32_t width = 0;       // picture size in pixels
  int32_t height = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<GLuint> tiles;  // row by row; 0 = not created yet; empty = no tiles
  // The size of each tile's texture ({0, 0} while it has none): its class, or a larger pooled
  // texture the tile fills the top-left of.
  std::vector<TextureSize> sizes;
  bool bgra = true;           // channel order its textures were made for
  bool complete = false;      // every tile uploaded
  int32_t nextTile = 0;       // upload cursor: tile being filled
  int32_t rowsDone = 0;       // texture rows of nextTile already uploaded

  bool hasTiles() const { return !tiles.empty(); }
};

// A set for the request fields of `request` at its size, all tiles 0, cursor 0.
TileSet startTileSet(const PageRequest& request);

// The cache entry of one page.
struct PageTextures {
  int32_t page = 0;
  GLuint thumbnail = 0;
  int32_t thumbW = 0, thumbH = 0;  // the thumbnail's size in texels
  int32_t thumbTexW = 0, thumbTexH = 0;  // its texture's (it fills the top-left)
  bool thumbBgra = false;              // the channel order its texture was made for
  uint64_t thumbSerial = 0;        // differs for every thumbnail the cache takes in
  PageRequest thumbDescriptor;  // the Thumb request the thumbnail answers
  bool hasBounds = false;       // content bounds delivered with the thumbnail
  ContentBounds bounds;
  // A thumbnail that found no texture in its frame (at most one is created per frame): it
  // takes one in a later frame. Empty, or one result.
  std::vector<PageResult> waitingThumb;
  TileSet current;  // the sharp picture that may be drawn
  TileSet pending;  // a sharp picture being uploaded
  bool pendingBgra = true;
  std::vector<uint8_t> pendingPixels;  // width x height x 4, rows top to bottom
  double fadeStart = -10.0;  // when current replaced a different picture; -10: no fade
  double lastUsed = 0.0;     // last time the page binding used the entry
  double retryAt = 0.0;      // no new request for the page before this time
  int32_t failures = 0;      // consecutive failures
  // Why the last render of the page failed (None after a success): the frame draws a card
  // with the reason in place of the page while it has no pixels.
  PageFailure failure = PageFailure::None;
  int32_t failedWidth = 0;   // TooLarge: the picture's size
  int32_t failedHeight = 0;
};

// The thumbnail request a page holds or waits to upload (the request planner asks for no other).
bool holdsThumbnail(const PageTextures& e, const PageRequest& thumb);

// Spare textures with the time the GPU last read each (kNeverDrawn: never); oldest first. Tile
// textures of the size classes (tileTextureSize), and thumbnail textures (kThumbTextureSide
// square).
constexpr double kNeverDrawn = -1e9;
struct PooledTile {
  GLuint texture = 0;
  double since = 0.0;  // last drawn
  int32_t w = 0, h = 0;  // texture size
  bool bgra = true;      // made for BGRA source pixels
  bool thumb = false;    // a thumbnail texture
};

// Texture creations of the cache so far (tests and diagnostics).
struct TextureCreations {
  int64_t total = 0;
  int64_t spares = 0;  // of which made ahead as spares
  int32_t maxPerFrame = 0;  // most in one frame (takeResults to uploadPending)
};

class TextureCache {
 public:
  explicit TextureCache(TextureBackend& backend = glTextureBackend());
  ~TextureCache() = default;  // GL objects must be released by releaseAll/releasePool first
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // --- frame steps ---
  // Moves the Channel's finished results into the cache: other generations than docGen are
  // dropped, failures back off, thumbnails are uploaded at once, sharp pixels become the
  // pending set. Then stores the pending bytes in the Channel's pendingUploadBytes. Returns
  // the pages whose failure this call took in (a page may appear more than once).
  std::vector<int32_t> takeResults(Channel& channel, int32_t docGen, double now);
  // Bounded upload work of one frame: the pending sets of wantedPages first (the first
  // visibleCount entries are on screen), then every other pending set by page, into pooled
  // textures only (no page wants them: they create none). Textures larger than the output's
  // class (setSpareTargets) are created for pages on screen only.
  void uploadPending(const std::vector<int32_t>& wantedPages, int32_t visibleCount, bool resumed,
                     double now);
  // Keeps the tiles within the GPU budget of a W x H output and the thumbnails at 240 at
  // most; erases empty unwanted entries.
  void evictTextures(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                     int32_t outputW, int32_t outputH, double now);
  // The same with the tile budget given in bytes (evictTextures passes gpuTileBudget, for a
  // software driver when setSoftwareDriver said so).
  void evictTexturesWithin(const std::vector<int32_t>& wantedPages, int32_t visibleCount,
                           int64_t tileBudgetBytes, double now);

  // --- life cycle ---
  // Deletes the entry's thumbnail, releases both sets, frees the pending pixels.
  void releasePage(PageTextures& entry, double now);
  // releasePage for every entry, empties the map, pendingUploadBytes = 0 (channel may be null).
  void releaseAll(Channel* channel, double now);
  // A new page list of generation docGen: releaseAll when !keep, else entries follow their
  // page keys (a picture's name, size and modification time): an entry whose key is found
  // again moves to its new page and its textures into docGen, so an unchanged picture stays
  // sharp across a rescan; any other entry is released.
  void pageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                       const std::vector<std::string>& newKeys, int32_t docGen,
                       Channel* channel, double now);
  // Moves the page's entry out of the cache, its textures alive and its pending upload (and
  // a thumbnail waiting for a texture) dropped (a document take-over keeps the spread on screen drawable for a while; the caller
  // gives the entry to releasePage later). False when the page has no entry.
  bool takeEntry(int32_t page, PageTextures& out, double now);
  // Tile textures go to the pool while it holds at most 11; others are deleted. drawnAt: when
  // the set was last drawn (kNeverDrawn for a pending set): a texture is reused once it has
  // rested kTilePoolMinAge since then, not since its release (a page released long after it
  // left the screen, or a set never drawn, serves the next picture at once). The set is left
  // empty.
  void releaseTiles(TileSet& set, double drawnAt);
  // DeInitGL's share after releaseAll: deletes every pooled texture.
  void releasePool();
  // DeInitGL in another context than InitGL's (the host destroyed that one first): forgets
  // every texture without a GL call (they went with their context); pendingUploadBytes = 0.
  void forgetTextures(Channel* channel);
  // The spares to keep for a W x H output: kThumbSpares thumbnail textures and kSharpSpares of
  // outputTextureClass (while the tile budget has room). Unset, none are made ahead.
  void setSpareTargets(int32_t outputW, int32_t outputH);
  // InitGL: makes every missing spare now.
  void prepareSpares();

  // --- reading ---
  PageTextures* find(int32_t page);
  const PageTextures* find(int32_t page) const;
  const std::map<int32_t, PageTextures>& entries() const { return entries_; }
  const std::deque<PooledTile>& pool() const { return pool_; }
  const TextureCreations& creations() const { return creations_; }
  int32_t maxSharpSize() const { return maxSharpSize_; }
  void setMaxSharpSize(int32_t size) { maxSharpSize_ = size; }
  // Textures live in the process's memory (a software driver): the smaller tile budget.
  void setSoftwareDriver(bool software) { softwareDriver_ = software; }
  // Visible region from the thumbnail's content bounds of generation docGen (Auto Trim);
  // false when the page has none.
  bool contentRegion(int32_t page, int32_t docGen, PageRegion& region) const;

 private:
  struct UploadState;

  PageTextures& entry(int32_t page);
  void takeSharp(PageTextures& e, PageResult& r, double now);
  bool takeThumb(PageTextures& e, PageResult& r, double now);
  void placeWaitingThumbs(double now);
  void releaseThumb(PageTextures& e, double now);
  GLuint takePooled(const TextureSize& need, bool bgra, bool thumb, double now,
                    TextureSize& size);
  void pool(const PooledTile& tile);
  bool mayCreate() const;
  GLuint createTexture(const TextureSize& size, bool bgra);
  int32_t spareCount(const TextureSize& size, bool bgra, bool thumb) const;
  bool makeSpare(double budgetBytes, const std::vector<int32_t>* wantedPages);
  std::vector<PageTextures*> reclaimable(const TextureSize& need, bool bgra,
                                         const std::vector<int32_t>& wantedPages);
  int64_t tileUsage() const;
  std::vector<int32_t> uploadOrder(const std::vector<int32_t>& wantedPages,
                                   int32_t visibleCount, int32_t& visiblePages,
                                   int32_t& wanted) const;
  bool uploadPage(PageTextures& e, UploadState& state, double now);
  bool bindTileTexture(TileSet& set, const TileRect& t, bool bgra, UploadState& state,
                       double now, bool& allocationFailed);
  void finishUpload(PageTextures& e, double now);
  void dropPending(PageTextures& e, double now);
  int64_t tileBytes(const PageTextures& e) const;
  void evictTiles(const std::vector<int32_t>& wantedPages, int32_t visibleCount, int64_t limit,
                  double now);
  void evictThumbnails(const std::vector<int32_t>& wantedPages, double now);
  void eraseEmpty(const std::vector<int32_t>& wantedPages, double now);

  TextureBackend& backend_;
  std::map<int32_t, PageTextures> entries_;  // by page
  std::deque<PooledTile> pool_;              // oldest first
  int32_t maxSharpSize_ = kInitialMaxSharpSize;
  uint64_t thumbSerials_ = 0;  // the last thumbSerial given
  bool softwareDriver_ = false;
  // This frame's creations so far and the bytes they took from its upload budget (takeResults
  // starts a frame, uploadPending ends it).
  int32_t createdInFrame_ = 0;
  double createdBytesInFrame_ = 0.0;
  int32_t waitingThumbs_ = 0;  // entries with a waiting thumbnail
  bool spareBgra_ = false;     // channel order of the last pictures taken in: spares follow it
  bool spareTargets_ = false;
  int32_t spareOutputW_ = 0, spareOutputH_ = 0;
  TextureSize sharpSpareClass_;
  TextureCreations creations_;
};

constexpr int32_t kMaxThumbnails = 240;
constexpr double kFadeSeconds = 0.2;
constexpr double kOnScreenSeconds = 0.1;  // used this recently: a new sharp picture fades in

// One tile of a tiled page draw: the uniforms of its strip.
struct TileQuad {
  int32_t tile = 0;            // index into the set's tiles
  float uv[8] = {};            // uUV
  ClipPoint p[4];              // uP
  float texReg[4] = {};        // uTexReg (the whole texture, padding included)
  float texMax[2] = {};        // uTexMax: the last texel centre holding the picture
};

// uTexReg and uTexMax of a set with one tile: its region stretched over the whole texture of
// the tile's size class, sampled up to its last picture texel.
void singleTileMapping(const TileSet& set, float texReg[4], float texMax[2]);

// The visible tiles of `set` for an item showing page region `view`, rotated by `rotate`
// quarter turns, with clip-space corners `corners` (projectCorners). Pure.
std::vector<TileQuad> tiledPageQuads(const TileSet& set, const PageRegion& view, int32_t rotate,
                                     const ClipCorners& corners);

// Draws the visible tiles of a sharp set with several tiles. The page program of `variant`
// (GpuPrograms::pageProgram) is in use with its other uniforms set; sets uCurlPart (Curl only),
// uUV, uP, uTexReg and binds each tile on unit 0.
void drawTiledPage(const GpuPrograms& gpu, const TileSet& set, const PageRegion& view,
                   int32_t rotate, const ClipCorners& corners, PageVariant variant,
                   int32_t curlPart);

}  // namespace vexo
