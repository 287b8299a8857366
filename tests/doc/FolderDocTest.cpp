/*
 * Tests for the folder document, which opens a picture file and turns every picture in its folder
 * into a page that can be sized, named, looked up and rendered. The helpers open a document with
 * openFolderDoc and read its names back, and each test writes files into a temporary folder before
 * opening it. Later tests change, rename or delete files after opening, to check what refresh
 * notices and what the decode cache still serves without reading the disk. The second namespace
 * builds a reference render from a full decode, turned upright, cut and scaled, and checks
 * reduced-scale JPEG renders, follow-up requests, HEIF thumbnails and cancel checks against it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "CodecFixtures.h"
#include "TempDir.h"
#include "doc/FolderDoc.h"
#include "doc/Orientation.h"
#include "doc/PictureDecoder.h"
#include "doc/PictureScaler.h"

namespace vexo {
namespace {

using test::Bytes;
using test::Rgba;

// A 4 x 3 picture of one colour, small enough to decode quickly and large enough for the 4 x 3 and
// 2 x 2 renders below.
Bytes smallPng(uint32_t colour = 0xFF2040A0u) { return test::encodePng(Rgba(4, 3, colour)); }

// Opens the folder of the given file and hands back the concrete FolderDoc, so tests can reach
// calls such as hasDecoded. Order 0 with seed 1 is the default listing.
std::unique_ptr<FolderDoc> open(const std::string& path, int order = 0, uint32_t seed = 1) {
  // Starting at NotFound means a successful open must write Ok for the check below to pass.
  DocStatus status = DocStatus::NotFound;
  DocPtr doc = openFolderDoc(path, order, seed, status);
  // The result and the status must agree: a document exactly when the status is Ok.
  EXPECT_EQ(doc != nullptr, status == DocStatus::Ok);
  // The cast is needed because openFolderDoc returns the base document type; a null result stays
  // null.
  return std::unique_ptr<FolderDoc>(static_cast<FolderDoc*>(doc.release()));
}

// Collects every page name in page order, so whole listings can be compared in one check.
std::vector<std::string> pageNames(Doc& doc) {
  std::vector<std::string> names;
  for (int i = 0; i < doc.pageCount(); ++i) names.push_back(doc.pageName(i));
  return names;
}

using Names = std::vector<std::string>;

TEST(OpenFolderDoc, Statuses) {
  test::TempDir dir;
  dir.write("pics/a.png", smallPng());
  dir.write("empty/notes.txt", "hello");
  // Each case pairs a path given to openFolderDoc with the status it must report.
  struct Case { std::string path; DocStatus status; };
  const Case cases[] = {
      {dir.file("pics/a.png"), DocStatus::Ok},
      {dir.file("pics/deleted.png"), DocStatus::Ok},  // the folder still has pictures
      {dir.file("empty/notes.txt"), DocStatus::NoContent},
      {dir.file("empty/gone.png"), DocStatus::NotFound},
      {dir.file("missing/a.png"), DocStatus::NotFound},
      {"a.png", DocStatus::NotFound},  // no folder part
  };
  for (const Case& c : cases) {
    // Starting at Ok means each failing case must overwrite the status.
    DocStatus status = DocStatus::Ok;
    DocPtr doc = openFolderDoc(c.path, 0, 0, status);
    EXPECT_EQ(status, c.status) << c.path;
    // A document exists only for the Ok cases, so a missing file in a folder that still holds
    // pictures opens, while a folder with none reports NoContent.
    EXPECT_EQ(doc != nullptr, c.status == DocStatus::Ok) << c.path;
  }
}

// Only regular, non-hidden, non-empty files with a picture extension become pages; a folder named
// d.jpg, an empty file and a hidden file are left out.
TEST(OpenFolderDoc, TakesPicturesOnly) {
  test::TempDir dir;
  dir.write("a.JPG", test::encodeJpeg(Rgba(8, 8)));
  dir.write("b.png", smallPng());
  dir.write("c.txt", "text");
  dir.write(".hidden.jpg", test::encodeJpeg(Rgba(8, 8)));
  dir.write("empty.jpg", Bytes{});
  dir.makeFolder("d.jpg");
  auto doc = open(dir.file("b.png"));
  ASSERT_TRUE(doc);
  // The upper-case extension counts as a picture, and order 0 sorts by name, so a.JPG comes before
  // b.png.
  EXPECT_EQ(pageNames(*doc), (Names{"a.JPG", "b.png"}));
}

TEST(OpenFolderDoc, OrdersByTime) {
  test::TempDir dir;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) dir.write(name, smallPng());
  dir.setModified("a.png", 3000);
  dir.setModified("b.png", 1000);
  dir.setModified("c.png", 2000);
  dir.setModified("d.png", 1000);
  // Order 1 is oldest first: b and d share time 1000 and keep name order, then c at 2000, then a
  // at 3000.
  EXPECT_EQ(pageNames(*open(dir.file("a.png"), 1)), (Names{"b.png", "d.png", "c.png", "a.png"}));
  // Order 2 is newest first, yet the tie between b and d still falls back to name order rather
  // than reversing it.
  EXPECT_EQ(pageNames(*open(dir.file("a.png"), 2)), (Names{"a.png", "c.png", "b.png", "d.png"}));
  // Order 3 takes the seed, and the same seed must give the same list on two opens.
  EXPECT_EQ(pageNames(*open(dir.file("a.png"), 3, 9)), pageNames(*open(dir.file("a.png"), 3, 9)));
}

TEST(OpenFolderDoc, ShowsAtMost20000Pictures) {
  test::TempDir dir;
  Bytes junk = {'x'};
  // One-byte files are listed anyway: listing looks at names, not at whether the contents decode.
  for (int i = 0; i < 20005; ++i) dir.write("p" + std::to_string(i) + ".png", junk);
  auto doc = open(dir.file("p0.png"));
  ASSERT_TRUE(doc);
  // Of the 20005 files, exactly 20000 are kept.
  EXPECT_EQ(doc->pageCount(), 20000);
  // p19999.png sitting at index 19999 shows that digits in names sort by value (p2 after p1, not
  // after p19999), so the cap drops p20000 to p20004.
  EXPECT_EQ(doc->pageName(19999), "p19999.png");
}

TEST(FolderDoc, PageQueries) {
  test::TempDir dir;
  dir.write("a.png", test::encodePng(Rgba(40, 30)));
  dir.write("broken.png", Bytes{1, 2, 3, 4, 5});
  dir.write("hdr.jpg", test::radianceHdr());
  dir.write("png.jpg", test::encodePng(Rgba(10, 20)));
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  struct Case { int index; float width; float height; std::string name; };
  // Index -1 and 4 are outside the four pages and report 1600 x 900 with no name; so do a broken
  // header and a Radiance file, while a PNG named .jpg reports its real 10 x 20, so the contents
  // decide the format.
  const Case cases[] = {
      {-1, 1600, 900, ""},        {0, 40, 30, "a.png"}, {1, 1600, 900, "broken.png"},
      {2, 1600, 900, "hdr.jpg"},  {3, 10, 20, "png.jpg"}, {4, 1600, 900, ""},
  };
  for (const Case& c : cases) {
    float w = 0, h = 0;
    doc->pageSize(c.index, w, h);
    EXPECT_EQ(w, c.width) << c.index;
    EXPECT_EQ(h, c.height) << c.index;
    EXPECT_EQ(doc->pageName(c.index), c.name) << c.index;
  }
  // Lookup is by exact name: case, a trailing space or an empty name all give -1.
  EXPECT_EQ(doc->findPage("png.jpg"), 3);
  EXPECT_EQ(doc->findPage("PNG.jpg"), -1);
  EXPECT_EQ(doc->findPage("png.jpg "), -1);
  EXPECT_EQ(doc->findPage(""), -1);
}

// Stored 40 x 30 picture in four flat quadrants; which colour each upright corner shows.
TEST(FolderDoc, OrientationFromExifSizesAndRenders) {
  // Colours are packed with red in the lowest byte, as the loop below unpacks channel k from bits
  // 8k.
  const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u, white = 0xFFFFFFFFu;
  Rgba stored(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t c = y < 15 ? (x < 20 ? red : green) : (x < 20 ? blue : white);
      for (int k = 0; k < 4; ++k) stored.at(x, y)[k] = static_cast<uint8_t>(c >> (8 * k));
    }
  // Corners of the upright picture: top-left, top-right, bottom-left, bottom-right.
  struct Case { int code; uint32_t corners[4]; };
  // Each EXIF orientation code with the colour each upright corner must show. For code 6, the
  // upright top-left shows the stored bottom-left quadrant, which is blue, so the stored picture
  // is turned a quarter clockwise.
  const Case cases[] = {
      {1, {red, green, blue, white}}, {2, {green, red, white, blue}},
      {3, {white, blue, green, red}}, {4, {blue, white, red, green}},
      {5, {red, blue, green, white}}, {6, {blue, red, white, green}},
      {7, {white, green, blue, red}}, {8, {green, white, red, blue}},
  };
  // The EXIF block of every format that carries one: JPEG APP1, PNG eXIf, WebP EXIF (with
  // the "Exif" tag some writers put first, or without).
  const Bytes jpeg = test::encodeJpeg(stored, 98), png = test::encodePng(stored);
  // The true argument is passed on to the WebP encoder as the test helper's own option; the EXIF
  // chunk is added separately below.
  const Bytes webp = test::encodeWebp(stored, true);
  // Prefixes the six-byte Exif tag to a TIFF block, for WebP writers that add it.
  auto tagged = [](Bytes tiff) {
    const uint8_t tag[] = {'E', 'x', 'i', 'f', 0, 0};
    tiff.insert(tiff.begin(), std::begin(tag), std::end(tag));
    return tiff;
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string code = std::to_string(c.code);
    // Even codes use big-endian TIFF and odd codes little-endian, so both byte orders are read for
    // every format.
    const bool bigEndian = c.code % 2 == 0;
    const Bytes tiff = test::exifTiff(c.code, bigEndian);
    dir.write("o" + code + ".jpg", test::spliceAfterSoi(jpeg, {test::exifSegment(c.code, bigEndian)}));
    dir.write("o" + code + ".png", test::withPngChunks(png, {test::pngChunk("eXIf", tiff)}));
    // Codes 1 to 4 carry bare TIFF in WebP and codes 5 to 8 carry it with the Exif tag, so both
    // layouts must be accepted.
    dir.write("o" + code + ".webp", test::withWebpChunk(webp, "EXIF", c.code < 5 ? tiff : tagged(tiff)));
  }
  auto doc = open(dir.file("o1.jpg"));
  ASSERT_TRUE(doc);
  for (const char* format : {".jpg", ".png", ".webp"}) {
    SCOPED_TRACE(format);
    for (const Case& c : cases) {
      int page = doc->findPage("o" + std::to_string(c.code) + format);
      float w = 0, h = 0;
      doc->pageSize(page, w, h);
      // Codes 5 to 8 swap the axes, so the stored 40 x 30 reports as 30 x 40.
      bool swapped = c.code >= 5;
      EXPECT_EQ(w, swapped ? 30 : 40) << c.code;
      EXPECT_EQ(h, swapped ? 40 : 30) << c.code;
      DocRequest request;
      request.page = page;
      request.width = static_cast<int>(w);
      request.height = static_cast<int>(h);
      PageImage image;
      ASSERT_TRUE(doc->render(request, image, {})) << c.code;
      // Samples sit two pixels inside each corner, away from the blending where quadrants meet.
      const int xs[4] = {2, request.width - 3, 2, request.width - 3};
      const int ys[4] = {2, 2, request.height - 3, request.height - 3};
      for (int k = 0; k < 4; ++k) {
        // Pixels are four bytes each with rows of width times four bytes.
        const uint8_t* p = image.pixels.data() + (ys[k] * request.width + xs[k]) * 4;
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(p[ch], (c.corners[k] >> (8 * ch)) & 0xFF, 12) << "code " << c.code << " corner " << k;
      }
    }
  }
}

// Red is x times 30, so column 4 has red 120; set with three colours leaves a pixel opaque, as the
// sliver check expects alpha 255.
Rgba stripes() {  // 8 x 4, columns of distinct colours, with transparency in the last rows
  Rgba image(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) image.set(x, y, static_cast<uint8_t>(x * 30), 100, 50);
  image.set(0, 3, 255, 255, 255, 128);
  image.set(1, 3, 90, 80, 70, 0);
  return image;
}

PageImage renderPage(FolderDoc& doc, DocRequest request, bool expectOk = true) {
  PageImage image;
  EXPECT_EQ(doc.render(request, image, {}), expectOk);
  return image;
}

DocRequest wholePage(int page, int width, int height) {
  DocRequest r;
  r.page = page;
  r.width = width;
  r.height = height;
  return r;
}

TEST(FolderDoc, RenderPremultipliesAndCutsRectangles) {
  test::TempDir dir;
  dir.write("s.png", test::encodePng(stripes()));
  auto doc = open(dir.file("s.png"));
  ASSERT_TRUE(doc);
  PageImage full = renderPage(*doc, wholePage(0, 8, 4));
  // Output is RGBA, not BGRA.
  EXPECT_FALSE(full.bgra);
  ASSERT_EQ(full.pixels.size(), 8u * 4 * 4);
  const uint8_t* halfWhite = full.pixels.data() + (3 * 8 + 0) * 4;
  const uint8_t* clear = full.pixels.data() + (3 * 8 + 1) * 4;
  // Premultiplied: white at alpha 128 becomes 128 in every colour channel.
  EXPECT_EQ(Bytes(halfWhite, halfWhite + 4), (Bytes{128, 128, 128, 128}));
  // A fully transparent pixel has its colour zeroed, whatever it was stored with.
  EXPECT_EQ(Bytes(clear, clear + 4), (Bytes{0, 0, 0, 0}));

  DocRequest right = wholePage(0, 4, 4);  // right half at its own size: exactly those pixels
  right.left = 0.5f;
  PageImage half = renderPage(*doc, right);
  // The right half rendered at 4 x 4 maps one source pixel to one output pixel, so its rows equal
  // bytes 16 to 31 of each 32-byte row of the full render.
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(Bytes(half.pixels.begin() + y * 16, half.pixels.begin() + y * 16 + 16),
              Bytes(full.pixels.begin() + y * 32 + 16, full.pixels.begin() + y * 32 + 32));

  // With left equal to right at 0.5 and top equal to bottom at 0.25, the rectangle has no width or
  // height, yet it still picks column 4 and row 1, and every output pixel is that one opaque
  // pixel.
  DocRequest sliver = wholePage(0, 3, 3);  // thinner than a pixel: one column and row
  sliver.left = sliver.right = 0.5f;
  sliver.top = sliver.bottom = 0.25f;
  PageImage thin = renderPage(*doc, sliver);
  for (std::size_t i = 0; i < thin.pixels.size(); i += 4)
    EXPECT_EQ(Bytes(thin.pixels.begin() + i, thin.pixels.begin() + i + 4), (Bytes{120, 100, 50, 255}));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Rect { float l, t, r, b; };
  // NaN, infinite, reversed and out-of-range rectangles still produce a full 5 x 5 image of 100
  // bytes rather than a failure.
  for (Rect rect : {Rect{nan, nan, nan, nan}, Rect{-inf, -inf, inf, inf}, Rect{2, 2, -1, -1},
                    Rect{1, 1, 1, 1}, Rect{0.9f, 0, 0.1f, 1}}) {
    DocRequest odd = wholePage(0, 5, 5);
    odd.left = rect.l;
    odd.top = rect.t;
    odd.right = rect.r;
    odd.bottom = rect.b;
    EXPECT_EQ(renderPage(*doc, odd).pixels.size(), 100u);
  }
}

TEST(FolderDoc, BadRequestsFail) {
  test::TempDir dir;
  dir.write("a.png", smallPng());
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  // A page outside the list, a zero or negative size, or a 20000 x 20000 output must all make
  // render return false.
  const DocRequest requests[] = {wholePage(-1, 4, 4), wholePage(1, 4, 4), wholePage(0, 0, 4),
                                 wholePage(0, 4, 0), wholePage(0, -5, 4),
                                 wholePage(0, 20000, 20000)};
  for (const DocRequest& r : requests) {
    PageImage image;
    EXPECT_FALSE(doc->render(r, image, {})) << r.page << " " << r.width << "x" << r.height;
  }
}

TEST(FolderDoc, CancelComesAfterDecodingAndBeforeScaling) {
  test::TempDir dir;
  dir.write("a.png", smallPng());
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  int calls = 0;
  PageImage image;
  // The cancel check is asked once, and a yes makes render fail after decoding.
  EXPECT_FALSE(doc->render(wholePage(0, 4, 3), image, [&] { ++calls; return true; }));
  EXPECT_EQ(calls, 1);
  // Removing the file proves the next render uses the decode kept from the cancelled one.
  std::filesystem::remove(dir.file("a.png"));  // the decoded picture stayed cached
  // The second render asks once more, gets no, and scales the cached picture to 2 x 2, which is 16
  // bytes.
  EXPECT_TRUE(doc->render(wholePage(0, 2, 2), image, [&] { ++calls; return false; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(image.pixels.size(), 16u);
}

TEST(FolderDoc, CacheKeepsTheTwoMostRecentPictures) {
  test::TempDir dir;
  for (const char* name : {"1.png", "2.png", "3.png"}) dir.write(name, smallPng());
  auto doc = open(dir.file("1.png"));
  ASSERT_TRUE(doc);
  // Decoding three pages in a row leaves only the last two in the cache.
  for (int page = 0; page < 3; ++page) renderPage(*doc, wholePage(page, 4, 3));
  for (const char* name : {"1.png", "2.png", "3.png"}) std::filesystem::remove(dir.file(name));
  // Page 0 was dropped, and with its file gone it cannot be decoded again.
  renderPage(*doc, wholePage(0, 4, 3), false);  // dropped when the third arrived
  // Pages 1 and 2 render at new sizes from the cache, without their files.
  renderPage(*doc, wholePage(1, 8, 6));
  renderPage(*doc, wholePage(2, 2, 1));
}

TEST(FolderDoc, ChangedFileIsDecodedAfresh) {
  test::TempDir dir;
  dir.write("a.png", smallPng(0xFF0000FFu));
  dir.setModified("a.png", 1000);
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  // The first byte is red, 255 for the red picture.
  EXPECT_EQ(renderPage(*doc, wholePage(0, 1, 1)).pixels[0], 255);
  dir.write("a.png", smallPng(0xFF00FF00u));
  dir.setModified("a.png", 2000);
  // Rewriting the file and its time is not seen until refresh, so the cached red decode is still
  // served.
  EXPECT_EQ(renderPage(*doc, wholePage(0, 1, 1)).pixels[0], 255);  // not refreshed yet: cached
  // Refresh sees the newer time, reports a change and drops the stale decode, so the green picture
  // reads 0 red.
  EXPECT_TRUE(doc->refresh());
  EXPECT_EQ(renderPage(*doc, wholePage(0, 1, 1)).pixels[0], 0);
}

TEST(FolderDoc, BadFilesFailToRender) {
  test::TempDir dir;
  Bytes png = test::encodePng(test::gradientPicture(16, 16));
  dir.write("good.png", png);
  // A PNG whose header claims 20000 x 10000.
  dir.write("huge.png", test::lyingPng(20000, 10000));
  dir.write("hdr.jpg", test::radianceHdr());
  dir.write("pnm.jpg", test::pnmPicture());
  dir.write("cut.png", Bytes(png.begin(), png.begin() + png.size() / 2));
  dir.write("notes.jpg", std::string("shopping list\n"));
  dir.write("deleted.png", png);
  dir.write("rewritten.png", png);
  auto doc = open(dir.file("good.png"));
  ASSERT_TRUE(doc);
  float w = 0, h = 0;
  doc->pageSize(doc->findPage("huge.png"), w, h);
  // The page size comes from the header, while rendering refuses the picture for its pixel count.
  EXPECT_EQ(w, 20000);  // its header is fine; its 200,000,000 pixels are too many
  std::filesystem::remove(dir.file("deleted.png"));
  // Rewritten after opening, so the render reads the new four bytes.
  dir.write("rewritten.png", Bytes{0, 1, 2, 3});
  // Each failure says why, for the card the player draws in the picture's place.
  struct Case {
    const char* name;
    PageFailure failure;
    int width, height;
  };
  // Only TooLarge reports the picture's size on the failure card; other failures report 0 x 0.
  const Case cases[] = {
      {"huge.png", PageFailure::TooLarge, 20000, 10000},
      {"hdr.jpg", PageFailure::NotPicture, 0, 0},
      {"pnm.jpg", PageFailure::NotPicture, 0, 0},
      {"notes.jpg", PageFailure::NotPicture, 0, 0},
      {"cut.png", PageFailure::Damaged, 0, 0},
      {"deleted.png", PageFailure::Unreadable, 0, 0},
      {"rewritten.png", PageFailure::NotPicture, 0, 0},
  };
  for (const Case& c : cases) {
    // Each bad page must make render return false and fill in why.
    const PageImage image = renderPage(*doc, wholePage(doc->findPage(c.name), 8, 8), false);
    EXPECT_EQ(image.failure, c.failure) << c.name;
    EXPECT_EQ(image.failedWidth, c.width) << c.name;
    EXPECT_EQ(image.failedHeight, c.height) << c.name;
  }
  // A good page renders with no failure set.
  EXPECT_EQ(renderPage(*doc, wholePage(doc->findPage("good.png"), 8, 8)).failure,
            PageFailure::None);
}

TEST(FolderDocRefresh, UnchangedFolderIsNotProbed) {
  test::TempDir dir;
  dir.write("a.png", test::lyingPng(20, 20));
  dir.write("b.png", test::lyingPng(40, 40));
  dir.setModified("a.png", 1000);
  dir.setModified("b.png", 1000);
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  // Same size and time, other content: a refresh cannot see it, and must not read it.
  dir.write("a.png", test::lyingPng(30, 30));
  dir.setModified("a.png", 1000);
  // False means no change was found, and page 0 must not have been read again.
  EXPECT_FALSE(doc->refresh());
  // Touching b makes the list change; only b is read again.
  dir.write("b.png", test::lyingPng(50, 50));
  dir.setModified("b.png", 2000);
  EXPECT_TRUE(doc->refresh());
  float w = 0, h = 0;
  // Page 0 keeps its old 20 wide although the file now claims 30: only the changed file is read
  // again.
  doc->pageSize(0, w, h);
  EXPECT_EQ(w, 20);
  doc->pageSize(1, w, h);
  EXPECT_EQ(w, 50);
  // A second refresh with nothing new reports no change.
  EXPECT_FALSE(doc->refresh());
}

TEST(FolderDocRefresh, FollowsAddedRenamedAndRemovedFiles) {
  test::TempDir dir;
  dir.write("a.png", test::lyingPng(20, 20));
  dir.write("b.png", test::lyingPng(40, 40));
  auto doc = open(dir.file("a.png"));
  ASSERT_TRUE(doc);
  dir.write("c.png", test::lyingPng(60, 60));
  EXPECT_TRUE(doc->refresh());
  // The new file joins the list in name order.
  EXPECT_EQ(pageNames(*doc), (Names{"a.png", "b.png", "c.png"}));
  std::filesystem::rename(dir.file("b.png"), dir.file("z.png"));
  EXPECT_TRUE(doc->refresh());
  // The rename removes b and adds z, which sorts last.
  EXPECT_EQ(pageNames(*doc), (Names{"a.png", "c.png", "z.png"}));
  float w = 0, h = 0;
  doc->pageSize(2, w, h);
  // z.png is read as a new entry and reports the 40 wide that b.png had.
  EXPECT_EQ(w, 40);
  for (const char* name : {"a.png", "c.png", "z.png"}) std::filesystem::remove(dir.file(name));
  EXPECT_TRUE(doc->refresh());
  // Removing every file after opening gives an empty list and a true refresh, not a failure.
  EXPECT_EQ(doc->pageCount(), 0);
}

TEST(FolderDocRefresh, KeepsTheListWhenTheFolderDisappears) {
  test::TempDir dir;
  dir.write("pics/a.png", smallPng());
  dir.write("pics/b.png", smallPng());
  auto doc = open(dir.file("pics/a.png"));
  ASSERT_TRUE(doc);
  std::filesystem::remove_all(dir.file("pics"));
  // A missing folder counts as no change, and the old list stays.
  EXPECT_FALSE(doc->refresh());
  EXPECT_EQ(pageNames(*doc), (Names{"a.png", "b.png"}));
  // Page 1 was never decoded, and its file is gone, so the render fails.
  renderPage(*doc, wholePage(1, 4, 3), false);
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// A smooth picture with features in every region, so that framing errors show as colour
// differences: red grows with x, green with y, blue with a slow diagonal wave.
Rgba photoLike(int width, int height) {
  // Red and green divide by width - 1 and height - 1, so both sizes must be at least 2; red runs
  // from 0 at x = 0 to 255 at x = width - 1, and blue stays between 28 and 228.
  Rgba image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, static_cast<uint8_t>(x * 255 / (width - 1)),
                static_cast<uint8_t>(y * 255 / (height - 1)),
                static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) / 40.0)));
  return image;
}

// Returns 256, beyond any real mean, for differing sizes or empty images, so a failed render
// cannot pass a mean check.
double meanDifference(const PageImage& a, const PageImage& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

// Differing sizes also give 256 here, but two empty images give 0.
int maxDifference(const PageImage& a, const PageImage& b) {
  if (a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

// The reference: the whole picture decoded at full size, turned upright, cut and scaled.
PageImage fullDecodeAndScale(const std::string& path, int orientation, const DocRequest& r) {
  // The reference reads the whole file with decodePicture at full size, with no reduced-scale
  // decode and no cache.
  std::vector<uint8_t> stored;
  int w = 0, h = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_TRUE(f && decodePicture(f, stored, w, h));
  if (f) std::fclose(f);
  std::vector<uint8_t> upright = uprightPixels(stored, w, h, orientation);
  // Codes that swap the axes make the crop below work in upright width and height.
  if (orientationSwapsAxes(orientation)) std::swap(w, h);
  // The left and top edges round down and the right and bottom edges round up. For a 640 x 480
  // upright picture with left 0.1, right 0.9, top 0.3 and bottom 0.6, the crop is columns 64 to
  // 576 and rows 144 to 288, 512 x 144.
  int x0 = static_cast<int>(r.left * w), x1 = static_cast<int>(std::ceil(r.right * w));
  int y0 = static_cast<int>(r.top * h), y1 = static_cast<int>(std::ceil(r.bottom * h));
  PageImage out;
  out.width = r.width;
  out.height = r.height;
  out.pixels.resize(static_cast<std::size_t>(r.width) * r.height * 4);
  // The view starts at the crop's top-left pixel and keeps the full row stride of w times 4 bytes.
  RgbaView view{upright.data() + (static_cast<std::size_t>(y0) * w + x0) * 4, x1 - x0, y1 - y0,
                static_cast<std::size_t>(w) * 4};
  EXPECT_TRUE(scaleRgba(view, out.pixels.data(), r.width, r.height));
  // Premultiplying after scaling matches the premultiplied output that render gives.
  premultiplyPixels(out.pixels.data(), out.pixels.size() / 4);
  return out;
}

// Renders at or below half the picture's size decode the JPEG at 1/2, 1/4 or 1/8 and then
// scale: the same framing, orientation and colours as the full decode, within a tolerance.
TEST(FolderDoc, DctScaledRendersMatchTheFullDecodeInEveryOrientation) {
  test::TempDir dir;
  const Bytes jpeg = test::encodeJpeg(photoLike(640, 480), 92);
  for (int code = 1; code <= 8; ++code)
    dir.write("o" + std::to_string(code) + ".jpg",
              test::spliceAfterSoi(jpeg, {test::exifSegment(code, false)}));
  auto doc = open(dir.file("o1.jpg"));
  ASSERT_TRUE(doc);
  struct Shape { const char* what; int longSide, shortSide; float left, top, right, bottom; };
  // The reduced scale each shape expects comes from the upright 640 x 480: 72 x 54 is under 80 x
  // 60, an eighth, while the strip's 150 x 40 of a 512 x 144 crop fits under a half.
  const Shape shapes[] = {
      {"thumbnail (1/8)", 72, 54, 0, 0, 1, 1},
      {"half (1/2)", 300, 225, 0, 0, 1, 1},
      {"quarter of a corner (1/4)", 70, 50, 0.5f, 0.5f, 1, 1},
      {"off-centre strip (1/2)", 150, 40, 0.1f, 0.3f, 0.9f, 0.6f},
  };
  for (int code = 1; code <= 8; ++code) {
    const int page = doc->findPage("o" + std::to_string(code) + ".jpg");
    const bool swapped = code >= 5;
    for (const Shape& s : shapes) {
      // Swapped codes ask for a tall image, so each shape keeps the upright picture's proportions.
      DocRequest r = wholePage(page, swapped ? s.shortSide : s.longSide,
                               swapped ? s.longSide : s.shortSide);
      r.left = s.left, r.top = s.top, r.right = s.right, r.bottom = s.bottom;
      PageImage scaled = renderPage(*doc, r);
      PageImage reference = fullDecodeAndScale(dir.file("o" + std::to_string(code) + ".jpg"), code, r);
      // The mean may differ by at most one level and any channel by at most eight.
      EXPECT_LE(meanDifference(scaled, reference), 1.0) << s.what << ", orientation " << code;
      EXPECT_LE(maxDifference(scaled, reference), 8) << s.what << ", orientation " << code;
    }
  }
}

TEST(FolderDoc, CacheKeepsTheScaleItDecodedAt) {
  test::TempDir dir;
  dir.write("a.jpg", test::encodeJpeg(photoLike(640, 480), 90));
  dir.write("b.jpg", test::encodeJpeg(photoLike(640, 480), 90));
  auto doc = open(dir.file("a.jpg"));
  ASSERT_TRUE(doc);
  // 80 x 60 of a 640 x 480 picture is exactly an eighth, so the cached copy is 80 x 60.
  renderPage(*doc, wholePage(0, 80, 60));    // a 1/8 decode
  renderPage(*doc, wholePage(1, 640, 480));  // a full decode
  std::filesystem::remove(dir.file("a.jpg"));
  std::filesystem::remove(dir.file("b.jpg"));
  renderPage(*doc, wholePage(0, 64, 48));    // served by the 1/8 copy
  // 160 x 120 is more than the eighth copy holds, and with the file gone the render fails.
  renderPage(*doc, wholePage(0, 160, 120), false);  // needs 1/4: the 1/8 copy is too coarse
  // The full-size copy is cached too and serves both a smaller size and a size of other
  // proportions.
  renderPage(*doc, wholePage(1, 80, 60));    // the full copy serves any size
  renderPage(*doc, wholePage(1, 600, 400));
}

// A thumbnail whose follow-up (its sharp picture) needs a 1/4 or 1/8 decode is decoded at that
// scale, looks the same, and leaves the decode for the sharp picture, which then renders
// without reading the file. A follow-up at 1/2 would slow the thumbnail down: not shared.
TEST(FolderDoc, AThumbnailDecodesForItsSharpPictureAtAQuarterOrLess) {
  struct Case {
    const char* what;
    int followW, followH;  // 0: none
    int sharpW, sharpH;    // asked afterwards
    bool shared;
  };
  // The thumbnail is 80 x 60, an eighth of 640 x 480; a 160 x 120 follow-up is a quarter and is
  // decoded at once, while 300 x 225 needs a half and is left for later.
  const Case cases[] = {
      {"follow-up at 1/4", 160, 120, 160, 120, true},
      {"follow-up at 1/2", 300, 225, 300, 225, false},
      {"no follow-up", 0, 0, 160, 120, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.write("a.jpg", test::encodeJpeg(photoLike(640, 480), 90));
    auto doc = open(dir.file("a.jpg"));
    ASSERT_TRUE(doc);
    DocRequest thumb = wholePage(0, 80, 60);
    // The reference is taken before any follow-up is set, from a full decode of the file.
    const PageImage reference = fullDecodeAndScale(dir.file("a.jpg"), 1, thumb);
    if (c.followW > 0)
      thumb.followUp = std::make_shared<DocRequest>(wholePage(0, c.followW, c.followH));
    const PageImage shown = renderPage(*doc, thumb);
    EXPECT_LE(meanDifference(shown, reference), 1.0) << c.what;
    EXPECT_LE(maxDifference(shown, reference), 8) << c.what;
    const DocRequest sharp = wholePage(0, c.sharpW, c.sharpH);
    // hasDecoded tells whether a request could be served from the cache without reading the file.
    EXPECT_EQ(doc->hasDecoded(sharp), c.shared) << c.what;
    // Every case keeps a decode that serves a 40 x 30 render.
    EXPECT_TRUE(doc->hasDecoded(wholePage(0, 40, 30))) << c.what << ": a coarser render";
    std::filesystem::remove(dir.file("a.jpg"));
    // The sharp picture renders only if its decode was shared, because the file has been removed.
    renderPage(*doc, sharp, c.shared);  // from memory, or the file is gone
  }
}

// A big picture's render asks its cancel check between bands of rows while it decodes,
// turns upright and scales, and stops at the first "yes".
// A HEIF file's thumbnail render takes its embedded thumbnail (blue here; the picture is red)
// even with a sharp picture to follow, and the sharp picture then decodes the file's picture:
// the cache knows the thumbnail's scale.
TEST(FolderDoc, HeifThumbnailRendersFromTheEmbeddedThumbnail) {
  // The test is skipped where no HEVC encoder is available to build the file.
  if (!test::canEncodeHeif(test::HeifCodec::Hevc)) GTEST_SKIP() << "no HEVC encoder";
  test::HeifOptions options;
  options.thumbnailSize = 64;
  options.thumbnailSource = Rgba(512, 256, 0xFFE02020u);
  test::TempDir dir;
  dir.write("a.heic", test::encodeHeif(Rgba(512, 256, 0xFF2020E0u), test::HeifCodec::Hevc, options));
  auto doc = open(dir.file("a.heic"));
  ASSERT_TRUE(doc);
  DocRequest thumb = wholePage(0, 16, 8);
  thumb.followUp = std::make_shared<DocRequest>(wholePage(0, 128, 64));  // 1/4 of the picture
  const PageImage small = renderPage(*doc, thumb);
  ASSERT_FALSE(small.pixels.empty());
  // Row 4, column 8 of the 16 x 8 result, blue channel: near 0xE0 means the embedded thumbnail was
  // used.
  EXPECT_NEAR(small.pixels[(4 * 16 + 8) * 4 + 2], 0xE0, 12) << "the thumbnail is blue";
  // Taking the embedded thumbnail leaves the follow-up undecoded.
  EXPECT_FALSE(doc->hasDecoded(*thumb.followUp));
  const PageImage sharp = renderPage(*doc, *thumb.followUp);
  ASSERT_FALSE(sharp.pixels.empty());
  // The centre's red channel near 0xE0 shows the sharp render decoded the file's own picture.
  EXPECT_NEAR(sharp.pixels[(32 * 128 + 64) * 4 + 0], 0xE0, 12) << "the picture is red";
}

TEST(FolderDoc, CancelledBigRenderStopsWithinItsBand) {
  test::TempDir dir;
  const Bytes jpeg = test::encodeJpeg(photoLike(2400, 1600), 80);
  // Orientation 6 swaps the axes, so the upright picture is 1600 x 2400.
  dir.write("big.jpg", test::spliceAfterSoi(jpeg, {test::exifSegment(6, false)}));
  auto doc = open(dir.file("big.jpg"));
  ASSERT_TRUE(doc);
  // 1200 x 1800 is more than half of 1600 x 2400, so no reduced decode applies.
  const DocRequest sharp = wholePage(0, 1200, 1800);  // upright 1600 x 2400, full decode
  int calls = 0;
  PageImage image;
  // A run that never cancels counts how many times the check is asked in all.
  ASSERT_TRUE(doc->render(sharp, image, [&] { ++calls; return false; }));
  // 3.8 million pixels decoded, as many turned upright, 2.2 million scaled: every step
  // asks more than once.
  EXPECT_GE(calls, 7);
  // For the cancelled runs, total / 2 is at least 3 because total is at least 7.
  const int total = calls;
  for (int stopAt : {1, 2, total / 2, total - 1}) {
    // A new document for each run means nothing is cached and every stage runs again; it is built
    // from the folder path, not a file path.
    FolderDoc fresh(dir.path(), 0, 1);
    // Refresh reads the folder, and the render below relies on page 0 existing afterwards.
    fresh.refresh();
    int asked = 0;
    PageImage cancelled;
    EXPECT_FALSE(fresh.render(sharp, cancelled, [&] { return ++asked >= stopAt; })) << stopAt;
    // Asked exactly stopAt times: after the first yes the check is not asked again.
    EXPECT_EQ(asked, stopAt);
  }
}

}  // namespace
}  // namespace vexo
