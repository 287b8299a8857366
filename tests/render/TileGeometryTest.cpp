#include <gtest/gtest.h>

#include "render/RequestSizes.h"
#include "render/TileGeometry.h"

namespace vexo {
namespace {

TEST(TileGeometry, ColumnsAndRows) {
  struct Case { int32_t size; int32_t count; };
  const Case cases[] = {{1, 1}, {2048, 1}, {2049, 2}, {4096, 2}, {4097, 3}, {5000, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(tileColumns(c.size), c.count) << c.size;
    EXPECT_EQ(tileRows(c.size), c.count) << c.size;
  }
}

TEST(TileGeometry, TileRectsCarryOnePixelBordersToNeighbours) {
  struct Case { int32_t width, height, index; TileRect t; };
  const Case cases[] = {
      {2048, 2048, 0, {0, 0, 2048, 2048, 0, 0, 2048, 2048}},        // one tile, no border
      {2049, 2048, 0, {0, 0, 2048, 2048, 0, 0, 2049, 2048}},
      {2049, 2048, 1, {2048, 0, 2049, 2048, 2047, 0, 2, 2048}},
      {5000, 3000, 0, {0, 0, 2048, 2048, 0, 0, 2049, 2049}},
      {5000, 3000, 1, {2048, 0, 4096, 2048, 2047, 0, 2050, 2049}},  // middle top
      {5000, 3000, 2, {4096, 0, 5000, 2048, 4095, 0, 905, 2049}},
      {5000, 3000, 4, {2048, 2048, 4096, 3000, 2047, 2047, 2050, 953}},
      {6000, 6000, 4, {2048, 2048, 4096, 4096, 2047, 2047, 2050, 2050}},  // inner tile
      {300, 200, 0, {0, 0, 300, 200, 0, 0, 300, 200}},
  };
  for (const Case& c : cases) {
    TileRect t = tileRect(c.index, c.width, c.height);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tile " << c.index);
    EXPECT_EQ(t.x0, c.t.x0);
    EXPECT_EQ(t.y0, c.t.y0);
    EXPECT_EQ(t.x1, c.t.x1);
    EXPECT_EQ(t.y1, c.t.y1);
    EXPECT_EQ(t.x, c.t.x);
    EXPECT_EQ(t.y, c.t.y);
    EXPECT_EQ(t.w, c.t.w);
    EXPECT_EQ(t.h, c.t.h);
  }
  EXPECT_TRUE(isPoolableTile(tileRect(4, 6000, 6000)));
  EXPECT_FALSE(isPoolableTile(tileRect(1, 5000, 3000)));
}

TEST(TileGeometry, FrameUploadBudgets) {
  struct Case { double rate; bool resumed; double bytes, base; int32_t textures; };
  const Case cases[] = {
      // One texture creation per frame, resumed or not. A resumed frame: at most two normal
      // frames' bytes.
      {4e9, false, 12000000, 12000000, 1},
      {4e9, true, 24000000, 12000000, 1},       // two normal frames' worth, not 0.01 x rate
      {1e9, true, 6000000, 3000000, 1},
      {5e8, true, 4194304, 2097152, 1},         // 0.01 x rate above twice the floor
      {1e8, false, 2097152, 2097152, 1},        // floor 2 MiB
      {1e8, true, 2097152, 2097152, 1},         // never below base
      {1e11, false, 50331648, 50331648, 1},     // ceiling 48 MiB
      {1e11, true, 100663296, 50331648, 1},     // twice the ceiling: 96 MiB, not 128
  };
  for (const Case& c : cases) {
    UploadBudget b = frameUploadBudget(c.rate, c.resumed);
    EXPECT_DOUBLE_EQ(b.bytes, c.bytes) << c.rate << " " << c.resumed;
    EXPECT_DOUBLE_EQ(b.baseBytes, c.base) << c.rate << " " << c.resumed;
    EXPECT_EQ(b.textureLimit, c.textures) << c.rate << " " << c.resumed;
  }
  UploadBudget prefetch = prefetchUploadBudget(frameUploadBudget(4e9, true));
  EXPECT_DOUBLE_EQ(prefetch.bytes, 12000000);
  EXPECT_EQ(prefetch.textureLimit, 1);
  UploadBudget spent = frameUploadBudget(4e9, false);
  spent.bytes = 1000;
  EXPECT_DOUBLE_EQ(prefetchUploadBudget(spent).bytes, 1000);
}

// Sides round up to quarter-octave steps off powers of two; inner tiles are 2050.
TEST(TileGeometry, TextureSizeClasses) {
  const struct {
    int32_t side, texture;
  } cases[] = {
      {1, 3},       {2, 3},       {8, 9},       {16, 17},     {100, 108},   {215, 216},
      {216, 216},   {256, 257},   {320, 363},   {1024, 1025}, {1148, 1218}, {1722, 1723},
      {1723, 1723}, {2048, 2049}, {2049, 2050}, {2050, 2050},
  };
  for (const auto& c : cases) EXPECT_EQ(textureClassSide(c.side), c.texture) << c.side;
  for (int32_t side = 1; side <= 2050; ++side) {
    const int32_t t = textureClassSide(side);
    ASSERT_GE(t, side);
    ASSERT_LE(t, side + side / 5 + 2) << side;  // about a quarter octave at most
    ASSERT_NE(t & (t - 1), 0) << side;
  }
  const TextureSize edge = tileTextureSize(tileRect(2, 5000, 3000));  // 905 x 2049
  EXPECT_EQ(edge.w, 1025);
  EXPECT_EQ(edge.h, 2050);
}

// The spares of an output's class serve every picture fitted into that output, whatever its
// shape: the sharp size of the fitted picture (its longer side stepped up a quarter octave at
// most) fits the class, within the pooled waste.
TEST(TileGeometry, OutputClassHoldsEveryFittedPicture) {
  const struct {
    int32_t w, h;
  } outputs[] = {{1280, 720}, {1920, 1080}, {1080, 1920}, {1024, 768}, {3840, 2160}};
  for (const auto& out : outputs) {
    const TextureSize cls = outputTextureClass(out.w, out.h);
    for (float aspect = 0.5f; aspect <= 2.5f; aspect += 0.001f) {  // width / height
      SharpSizeInput in;
      in.page = PageSize{6000.0f * aspect, 6000.0f};
      const float fit = std::min(float(out.w) / in.page.width, float(out.h) / in.page.height);
      in.boxW = in.page.width * fit;
      in.boxH = in.page.height * fit;
      in.maxSharpSize = kGlMaxSharpSize;
      const PixelSize sharp = sharpSize(in);
      const TextureSize need = tileTextureSize(tileRect(0, sharp.width, sharp.height));
      ASSERT_TRUE(textureFits(cls, need))
          << out.w << "x" << out.h << " aspect " << aspect << ": " << sharp.width << "x"
          << sharp.height << " in " << cls.w << "x" << cls.h;
    }
  }
  // 3:2 on a 16:9 output is taller than the output's own step (1218 x 812 at 1280 x 720).
  EXPECT_EQ(outputTextureClass(1280, 720).h, 862);
}

TEST(TileGeometry, UploadRowsPerStep) {
  TileRect inner = tileRect(4, 6000, 6000);  // 2050 x 2050
  struct Case { double budget; int32_t rowsDone; int32_t rows; };
  const Case cases[] = {{12000000, 0, 1463}, {12000000, 1463, 587}, {40000000, 0, 2050},
                        {100, 0, 1},         {-5000, 0, 1},         {8200, 2049, 1},
                        {16400, 100, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(uploadRows(c.budget, inner, c.rowsDone), c.rows) << c.budget << " " << c.rowsDone;
  }
}

TEST(TileGeometry, UploadRateFollowsMeasurements) {
  struct Case { double bytes, seconds, rate; };
  const Case cases[] = {
      {1e7, 1e-3, 0.8 * 4e9 + 0.2 * 1e10},   // 1e10 B/s measured
      {1e7, 1e-2, 0.8 * 4e9 + 0.2 * 1e9},
      {1e7, 1.0, 0.8 * 4e9 + 0.2 * 2e8},     // clamped up to 2e8
      {1e7, 1e-4, 0.8 * 4e9 + 0.2 * 2e10},   // clamped down to 2e10
      {524288, 1e-3, 4e9},                   // too small to measure
      {1e7, 1e-5, 4e9},                      // too short to measure
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(updatedUploadRate(4e9, c.bytes, c.seconds), c.rate) << c.bytes << " "
                                                                          << c.seconds;
  }
}

TEST(TileGeometry, GpuTileBudgetFromOutputSize) {
  struct Case { int32_t w, h; int64_t bytes; };
  const Case cases[] = {{1920, 1080, 201326592}, {7680, 4320, 663552000},
                        {0, 0, 201326592},       {32768, 32768, 1610612736},
                        {3840, 2160, 201326592}, {4096, 4096, 335544320}};
  for (const Case& c : cases) {
    EXPECT_EQ(gpuTileBudget(c.w, c.h), c.bytes) << c.w << "x" << c.h;
  }
  // A software driver keeps textures in the process: 6 frames' worth, 64 .. 512 MiB.
  const Case software[] = {{1920, 1080, 67108864}, {3840, 2160, 199065600},
                           {7680, 4320, 536870912}, {0, 0, 67108864}};
  for (const Case& c : software) {
    EXPECT_EQ(gpuTileBudget(c.w, c.h, true), c.bytes) << c.w << "x" << c.h;
  }
}

TEST(TileGeometry, FailureBackOff) {
  const double delays[] = {0.5, 2, 4.5, 8, 12.5, 18, 20, 20, 20};
  for (int32_t failures = 1; failures <= 9; ++failures) {
    EXPECT_DOUBLE_EQ(failureRetryDelay(failures), delays[failures - 1]) << failures;
  }
  EXPECT_DOUBLE_EQ(failureRetryDelay(100000), 20);
}

TEST(TileGeometry, MaxSharpSizeHalvesDownTo2048) {
  struct Case { int32_t before, after; };
  const Case cases[] = {{32768, 16384}, {16384, 8192}, {8192, 4096}, {4096, 2048},
                        {4098, 2049},   {4097, 2048},  {2048, 2048}, {1000, 2048}};
  for (const Case& c : cases) {
    EXPECT_EQ(reducedMaxSharpSize(c.before), c.after) << c.before;
  }
}

}  // namespace
}  // namespace vexo
