/*
 * Checks the pixel sizes asked of the renderer: thumbnails fitted to 320 on the longer side, sharp
 * sizes rounded up to quarter-octave steps and held under pixel and side caps, sizes for a part of
 * the page, the cap at the picture's own pixels, and when a thumbnail is close enough to stand for
 * a sharp request. Each test is a table of inputs and the exact sizes expected.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/RequestSizes.h"

namespace vexo {
namespace {

TEST(RequestSizes, ThumbnailKeepsAspectWithLongerSide320) {
  // 4000 x 3000 gives 320 x 240, 1000 x 4000 gives 80 x 320, and 3 x 2 gives 213.3, kept as 213.
  struct Case { float w, h; int32_t tw, th; };
  // No side a power of two: 256, 128 and the smallest side 8 move one pixel up.
  const Case cases[] = {{4000, 3000, 320, 240}, {1000, 4000, 80, 320}, {3000, 3000, 320, 320},
                        {10000, 100, 320, 9},   {100, 10000, 9, 320},  {16, 9, 320, 180},
                        {1001, 2, 320, 9},      {3, 2, 320, 213},      {0, 0, 9, 9},
                        {1280, 1024, 320, 257}, {2500, 1000, 320, 129}};
  for (const Case& c : cases) {
    PixelSize t = thumbnailSize(PageSize{c.w, c.h});
    EXPECT_EQ(t.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(t.height, c.th) << c.w << "x" << c.h;
  }
}

// Pages outside the list fall back to a 320 x 320 square; page 0 uses its own 4:3 size.
TEST(RequestSizes, ThumbnailOfAPageOutsideTheListIsSquare) {
  std::vector<PageSize> sizes = {{4000, 3000}};
  for (int32_t page : {-1, 1, 50}) {
    PixelSize t = thumbnailSizeOfPage(sizes, page);
    EXPECT_EQ(t.width, 320);
    EXPECT_EQ(t.height, 320);
  }
  EXPECT_EQ(thumbnailSizeOfPage(sizes, 0).height, 240);
}

// Whole page, 32768 max side; cases then set rotate, fast, region or the caps.
SharpSizeInput sharpInput(float pw, float ph, float boxW, float boxH) {
  SharpSizeInput in;
  in.page = PageSize{pw, ph};
  in.boxW = boxW;
  in.boxH = boxH;
  in.maxSharpSize = 32768;
  return in;
}

// 1920 x 1440 rounds its longer side up to 2^11 = 2048, height 1536 at 4:3; Fast halves it.
// Rotation 1 or 3 swaps the box. 300 wide rounds to 2^(33/4) = 304; 1025 to 2^(41/4) = 1218,
// height 913.
TEST(RequestSizes, SharpSizeRoundsUpToQuarterOctavesAndCaps) {
  struct Case { float pw, ph, boxW, boxH; int32_t rotate; bool fast; int32_t maxSide;
                int32_t w, h; };
  const Case cases[] = {
      {4000, 3000, 1920, 1440, 0, false, 32768, 2048, 1536},
      {4000, 3000, 1920, 1440, 0, true, 32768, 1024, 768},      // Fast halves
      {1920, 1080, 1920, 1080, 0, false, 32768, 2048, 1152},
      {1920, 1080, 1080, 1920, 1, false, 32768, 2048, 1152},    // rotated 90
      {1920, 1080, 1080, 1920, 3, false, 32768, 2048, 1152},    // rotated 270
      {1920, 1080, 15360, 8640, 0, false, 32768, 10923, 6144},  // 2^26-pixel cap
      {1920, 1080, 15360, 8640, 0, false, 4096, 4096, 2304},    // maxSharpSize
      {1080, 1920, 8640, 15360, 0, false, 2048, 1152, 2048},
      {4000, 3000, 300, 225, 0, false, 32768, 304, 228},        // step 2^(33/4)
      {4000, 3000, 10, 7.5f, 0, false, 32768, 16, 16},          // at least 16
      {4000, 3000, 1024, 768, 0, false, 32768, 1024, 768},      // exactly on a step
      {4000, 3000, 1025, 768, 0, false, 32768, 1218, 913},      // just above: next step
  };
  for (const Case& c : cases) {
    SharpSizeInput in = sharpInput(c.pw, c.ph, c.boxW, c.boxH);
    in.rotate = c.rotate;
    in.fast = c.fast;
    in.maxSharpSize = c.maxSide;
    PixelSize s = sharpSize(in);
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.boxW << "x" << c.boxH
                                    << " rot " << c.rotate << " fast " << c.fast << " max "
                                    << c.maxSide);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
}

TEST(RequestSizes, SharpSizeOfAPartOfThePage) {
  // The right half of a 4000 x 3000 page shown in a 960 x 1440 box: 2000 x 3000 page units
  // at 0.48 px per unit, the longer side 1440 rounds up to 2^(42/4) = 1448.15.
  SharpSizeInput in = sharpInput(4000, 3000, 960, 1440);
  in.region = PageRegion{0.5f, 0.0f, 1.0f, 1.0f};
  PixelSize s = sharpSize(in);
  // Width 1448 x 2000 / 3000 = 965.3, kept as 965.
  EXPECT_EQ(s.width, 965);
  EXPECT_EQ(s.height, 1448);
}

// capAtPage limits the request to the picture's own pixels; without it only maxSharpSize 8192
// bounds it. The quarter to three-quarter region of 1000 x 500 is 500 x 500 pixels.
TEST(RequestSizes, PicturesAreNeverAskedForMorePixelsThanTheyHave) {
  struct Case {
    float pw, ph, boxW, boxH;
    PageRegion region;
    bool capAtPage;
    int32_t w, h;
  };
  const PageRegion whole{};
  const Case cases[] = {
      {800, 800, 15360, 8640, whole, true, 800, 800},      // Zoom 8: the GPU magnifies
      {800, 800, 15360, 8640, whole, false, 8192, 8192},   // a PDF page (points): no cap
      {1920, 1080, 15360, 8640, whole, true, 1920, 1080},
      {4000, 3000, 1920, 1440, whole, true, 2048, 1536},   // smaller than the picture: as before
      {1000, 500, 4000, 2000, PageRegion{0.25f, 0.0f, 0.75f, 1.0f}, true, 500, 500},  // a part
      {10, 5, 640, 320, whole, true, 16, 16},              // at least 16 still
  };
  for (const Case& c : cases) {
    SharpSizeInput in = sharpInput(c.pw, c.ph, c.boxW, c.boxH);
    in.region = c.region;
    in.maxSharpSize = 8192;
    in.capAtPage = c.capAtPage;
    PixelSize s = sharpSize(in);
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.boxW << "x" << c.boxH
                                    << " cap " << c.capAtPage);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
}

// Good when each sharp side is at most 1.05 times the thumbnail side and the whole page is shown:
// 335 x 251 fits within 336 x 252, 337 or 253 do not.
TEST(RequestSizes, ThumbnailGoodEnough) {
  const PageRegion whole;
  struct Case { PixelSize thumb, sharp; PageRegion region; bool good; };
  const Case cases[] = {
      {{320, 240}, {304, 228}, whole, true},
      {{320, 240}, {16, 16}, whole, true},
      {{320, 240}, {335, 251}, whole, true},     // just within 1.05
      {{320, 240}, {337, 252}, whole, false},
      {{320, 240}, {336, 253}, whole, false},
      {{320, 240}, {362, 272}, whole, false},    // the next step
      {{320, 240}, {304, 228}, {0.0f, 0.0f, 0.5f, 1.0f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnailGoodEnough(c.thumb, c.sharp, c.region), c.good)
        << c.sharp.width << "x" << c.sharp.height;
  }
  // The 300 x 225 box of a 4000 x 3000 picture: the 320 x 240 thumbnail suffices.
  PixelSize sharp = sharpSize(sharpInput(4000, 3000, 300, 225));
  EXPECT_TRUE(thumbnailGoodEnough(thumbnailSize(PageSize{4000, 3000}), sharp, whole));
}

}  // namespace
}  // namespace vexo
