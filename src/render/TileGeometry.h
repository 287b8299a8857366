#pragma once
// Geometry and budgets of sharp-picture tiles: how a picture splits into tiles of at most
// 2048 x 2048 pixels with one-pixel borders, how many bytes and textures one frame may
// upload or create, how much GPU memory the tiles may hold, how long a failing page backs
// off, and how the largest sharp size shrinks after a GPU allocation failure.
//
// Pure functions; the texture cache does the GL work.
#include <cstdint>

namespace vexo {

constexpr int32_t kTileSize = 2048;
constexpr int32_t kPooledTileSide = 2050;           // an inner tile: 2048 plus two borders
constexpr int64_t kPooledTileBytes = 16810000;      // 2050 x 2050 x 4
constexpr int32_t kTilePoolCapacity = 12;
constexpr double kTilePoolMinAge = 0.5;             // s in the pool before a texture is reused
constexpr double kInitialUploadRate = 4e9;          // bytes per second
constexpr double kAllocationFailureBackoff = 2.0;   // s
constexpr int32_t kInitialMaxSharpSize = 8192;      // at construction
constexpr int32_t kGlMaxSharpSize = 32768;          // from InitGL
constexpr int32_t kTextureCreationsPerFrame = 1;    // resumed or not, prefetch pages or not
// Every thumbnail (its longer side 320) lives in the top-left of a texture of this side.
constexpr int32_t kThumbTextureSide = 320;
constexpr int32_t kThumbPoolCapacity = 16;
// Spare textures kept ready, so the frame a picture arrives in creates none: thumbnail
// textures, and textures of the class a picture filling the output needs.
constexpr int32_t kThumbSpares = 6;
constexpr int32_t kSharpSpares = 4;
// A spare is made ahead in a frame only when its creation is expected to take at most this
// long (measured on creations of at least kTimedCreationBytes).
constexpr double kAheadCreationSeconds = 0.001;
constexpr double kTimedCreationBytes = 262144.0;
// A pooled texture may hold a smaller tile, wasting at most this factor of its texels: a
// portrait picture fits the output's class (outputTextureClass), 4.0 x its texels at 1080p.
constexpr double kMaxPooledWaste = 5.0;

// Tile i of a width x height picture, numbered row by row. Core: the pixels the tile owns.
// Texture: the core plus a one-pixel border on every side that has a neighbour.
struct TileRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

int32_t tileColumns(int32_t width);  // ceil(width / 2048)
int32_t tileRows(int32_t height);    // ceil(height / 2048)
TileRect tileRect(int32_t index, int32_t width, int32_t height);
bool isPoolableTile(const TileRect& t);  // texture exactly 2050 x 2050

// n, or the next integer above it that is not an exact power of two (the software driver
// builds separate shader variants for textures with power-of-two sides).
int32_t offPowerOfTwo(int32_t n);

// Tile textures come in size classes, so that a texture a picture gave back fits the next
// ones: each side is rounded up to a quarter-octave step ceil(2^(n/4)) (sharp pictures are
// sized on these steps, so their longer side fits closely), moved off powers of two, and
// inner tiles are 2050. The picture fills the top-left of its texture; draws map their
// texture region onto that part and never sample beyond its last texel.
int32_t textureClassSide(int32_t side);
struct TextureSize {
  int32_t w = 0;
  int32_t h = 0;
};
TextureSize tileTextureSize(const TileRect& t);
// The texture of the first tile of the largest sharp picture fitted into a W x H output, of
// any shape (the longer side on its quarter-octave step, the shorter one grown with it), then
// tile 0's class. Pictures fitted into the output, and those of smaller layout boxes, fit
// into it.
TextureSize outputTextureClass(int32_t outputW, int32_t outputH);
// A texture of `have` texels can hold a tile whose class is `need`: both sides large enough,
// and at most kMaxPooledWaste times its texels.
bool textureFits(const TextureSize& have, const TextureSize& need);

// What one frame may upload: bytes and newly created textures.
struct UploadBudget {
  double bytes = 0.0;
  double baseBytes = 0.0;  // the non-resumed budget, also the cap for prefetch pages
  int32_t textureLimit = 0;
};

// Base: clamp(0.003 x rate, 2 MiB, 48 MiB). Resumed frames: clamp(0.01 x rate, base,
// min(128 MiB, 2 x base)): at most two normal frames' bytes in the one frame. One texture may
// be created per frame (creating one costs a software driver far more than uploading its
// bytes; it is counted against the bytes as w x h x 4).
UploadBudget frameUploadBudget(double uploadRate, bool resumed);
// On reaching the first page after the visible ones: at most base bytes.
UploadBudget prefetchUploadBudget(const UploadBudget& budget);
// Texture rows of one upload step: max(1, floor(budget / (t.w x 4))), at most what is left.
int32_t uploadRows(double budgetBytes, const TileRect& t, int32_t rowsDone);
// Upload speed after one timed step; unchanged for steps too short or too small to measure.
double updatedUploadRate(double uploadRate, double bytes, double seconds);

// GPU bytes the tile sets may hold: 20 x W x H, clamped to 192 MiB .. 1.5 GiB. On a software
// driver the textures live in the process's own memory: 6 x W x H x 4 (the shown picture,
// the one coming in and the neighbours ready), clamped to 64 MiB .. 512 MiB.
int64_t gpuTileBudget(int32_t outputW, int32_t outputH, bool softwareDriver = false);

// Back-off after the n-th consecutive failure: min(0.5 n^2, 20) s.
double failureRetryDelay(int32_t failures);
// After a GPU allocation failure: halve, but never below 2048.
int32_t reducedMaxSharpSize(int32_t maxSharpSize);

}  // namespace vexo
