/*
 * Tests three things: which file names count as pictures, natural ordering of names, and the
 * picture list that orderedPictures builds from a folder listing. naturalCompare is checked
 * against a table and for strict total order over a set of names. orderedPictures is checked for
 * its sort orders, its seeded shuffle, dropping hidden, foreign and zero-size files, and the
 * kMaxPictures cap. The helpers listing and names convert between plain name lists and ListedFile
 * or PictureEntry vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "doc/FolderScan.h"

namespace vexo {
namespace {

// Extensions match regardless of case. Only the final extension counts, so "a.jpg.txt" is
// rejected. A name starting with a dot is rejected even when its extension fits.
TEST(IsPicture, ExtensionsAndHiddenNames) {
  struct Case { const char* name; bool picture; };
  const Case cases[] = {
      {"a.jpg", true},   {"a.JPG", true},    {"a.jpeg", true}, {"a.Jpe", true},
      {"a.png", true},   {"a.bmp", true},    {"a.gif", true},  {"a.tga", true},
      {"a.PSD", true},   {".jpg", false},    {".hidden.jpg", false}, {"", false},
      {"a.txt", false},  {"jpg", false},     {"a.jpg.txt", false}, {"a.tiff", false},
      {"a.jp", false},   {"a.hdr", false},   {"a.ppm", false}, {"a.webp", true},
      {"a.HEIC", true},  {"a.heif", true},   {"a.hif", true},  {"a.avif", true},
      {"a.avifs", false}, {"a.heics", false}, {".x.webp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPicture(c.name), c.picture) << c.name;
}

// Collapses naturalCompare's result to -1, 0 or 1, because the tests fix only the sign and not the
// magnitude.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalCompare, Table) {
  struct Case { const char* a; const char* b; int expected; };
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"img2", "img10", -1},
      {"img10", "img2", 1},
      {"IMG_5", "img_5", -1},   // equal but for case: the smaller byte ('I') first
      {"img_5", "IMG_5", 1},
      {"a01", "a1", -1},        // equal but for the leading zero: '0' < '1'
      {"a1", "a01", 1},
      {"a1b", "a01b", 1},
      {"1a", "a", -1},          // digits before letters
      {"abc", "ABD", -1},
      {"abc", "abc", 0},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"x007y", "x7y", -1},
      {"x10", "x9", 1},
      {"x99999999999999999999", "x100000000000000000000", -1},  // longer than 64 bits
      {"a.jpg", "a1.jpg", -1},  // '.' < '1'
      {"\xC3\xA9.jpg", "z.jpg", 1},  // bytes above 0x7F after ASCII
  };
  for (const Case& c : cases)
    EXPECT_EQ(sign(naturalCompare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
}

// Over every pair and triple of these 17 names: swapping the arguments flips the sign, distinct
// names such as "a1" and "a01" never compare equal, and a < b with b < c implies a < c.
TEST(NaturalCompare, IsATotalOrderOnDistinctNames) {
  const std::vector<std::string> names = {"a", "A", "a0", "a00", "a1", "a01", "A1", "a10",
                                          "a2", "b", "B", "1", "01", "001", "10", "_", "a_1"};
  for (const auto& a : names) {
    for (const auto& b : names) {
      int ab = naturalCompare(a, b), ba = naturalCompare(b, a);
      EXPECT_EQ(sign(ab), -sign(ba)) << a << " " << b;
      if (a != b) {
        EXPECT_NE(ab, 0) << a << " " << b;
      }
      for (const auto& c : names) {
        if (ab < 0 && naturalCompare(b, c) < 0) {
          EXPECT_LT(naturalCompare(a, c), 0) << a << b << c;
        }
      }
    }
  }
}

// Every file gets size 10, which is nonzero, so orderedPictures keeps each listed picture.
std::vector<ListedFile> listing(const std::vector<std::pair<std::string, int64_t>>& files) {
  std::vector<ListedFile> out;
  for (const auto& [name, modified] : files) out.push_back({name, modified, 10});
  return out;
}

std::vector<std::string> names(const std::vector<PictureEntry>& entries) {
  std::vector<std::string> out;
  for (const PictureEntry& e : entries) out.push_back(e.name);
  return out;
}

using Names = std::vector<std::string>;

// The listed size is carried into the entry, while width 0 and orientation 1 are what an entry
// holds before anything is read from the file.
TEST(OrderedPictures, TakesPicturesOfNonZeroSizeOnly) {
  std::vector<ListedFile> files = {{"a.JPG", 1, 5}, {"b.png", 1, 7}, {"c.txt", 1, 5},
                                   {".hidden.jpg", 1, 5}, {"empty.jpg", 1, 0}};
  std::vector<PictureEntry> entries = orderedPictures(files, 0, 0);
  EXPECT_EQ(names(entries), (Names{"a.JPG", "b.png"}));
  EXPECT_EQ(entries[1].size, 7);
  EXPECT_EQ(entries[0].width, 0);
  EXPECT_EQ(entries[0].orientation, 1);
}

// With this listing, order 1 sorts by modified time ascending and order 2 by time descending, img1
// (9) first. In both, img2 and IMG3 tie at 3 and fall back to name order. Codes 7 and -1 give
// plain name order.
TEST(OrderedPictures, Orders) {
  auto files = listing({{"img10.jpg", 5}, {"IMG3.jpg", 3}, {"img2.jpg", 3}, {"img1.jpg", 9}});
  struct Case { int order; Names expected; };
  const Case cases[] = {
      {0, {"img1.jpg", "img2.jpg", "IMG3.jpg", "img10.jpg"}},
      {1, {"img2.jpg", "IMG3.jpg", "img10.jpg", "img1.jpg"}},  // equal times: name order
      {2, {"img1.jpg", "img10.jpg", "img2.jpg", "IMG3.jpg"}},
      {7, {"img1.jpg", "img2.jpg", "IMG3.jpg", "img10.jpg"}},  // unknown: Name
      {-1, {"img1.jpg", "img2.jpg", "IMG3.jpg", "img10.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(orderedPictures(files, c.order, 1)), c.expected);
}

TEST(OrderedPictures, ShuffleIsTheSeededMersenneTwisterSwap) {
  // Seed 5489 gives 3499211612, 581869302, 3890346734 first (the standard's default seed):
  // k=4: j=0, swap 3,0 -> d b c a; k=3: j=0, swap 2,0 -> c b d a; k=2: j=0 -> b c d a.
  auto files = listing({{"a.png", 0}, {"b.png", 0}, {"c.png", 0}, {"d.png", 0}});
  EXPECT_EQ(names(orderedPictures(files, 3, 5489)), (Names{"b.png", "c.png", "d.png", "a.png"}));
}

// The 50 names check that the same seed repeats exactly, that another seed or order 0 gives a
// different sequence, and that no name is lost or duplicated.
TEST(OrderedPictures, ShuffleIsRepeatableAndAPermutation) {
  std::vector<ListedFile> files;
  for (int i = 0; i < 50; ++i) files.push_back({"p" + std::to_string(i) + ".png", 0, 1});
  Names first = names(orderedPictures(files, 3, 42));
  EXPECT_EQ(first, names(orderedPictures(files, 3, 42)));
  EXPECT_NE(first, names(orderedPictures(files, 3, 43)));
  EXPECT_NE(first, names(orderedPictures(files, 0, 42)));
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 50u);
  // The listing order does not matter: it is sorted by name first.
  std::reverse(files.begin(), files.end());
  EXPECT_EQ(first, names(orderedPictures(files, 3, 42)));
}

// An empty listing stays empty, and a single picture comes back as it is.
TEST(OrderedPictures, ShuffleOfZeroOrOnePicture) {
  EXPECT_TRUE(orderedPictures({}, 3, 7).empty());
  EXPECT_EQ(names(orderedPictures(listing({{"x.png", 0}}), 3, 7)), (Names{"x.png"}));
}

// Modified times fall as i grows, so file 0 is newest and file 24999 oldest. The cap is applied
// after sorting: name order keeps "0.png" to "19999.png", and oldest-first keeps "24999.png" down
// to "5000.png", which is 20000 entries.
TEST(OrderedPictures, KeepsTheFirst20000InOrder) {
  std::vector<ListedFile> files;
  for (int i = 0; i < 25000; ++i) files.push_back({std::to_string(i) + ".png", 25000 - i, 1});
  std::vector<PictureEntry> byName = orderedPictures(files, 0, 0);
  ASSERT_EQ(byName.size(), kMaxPictures);
  EXPECT_EQ(byName.front().name, "0.png");
  EXPECT_EQ(byName.back().name, "19999.png");
  std::vector<PictureEntry> oldest = orderedPictures(files, 1, 0);
  ASSERT_EQ(oldest.size(), kMaxPictures);
  EXPECT_EQ(oldest.front().name, "24999.png");
  EXPECT_EQ(oldest.back().name, "5000.png");
}

}  // namespace
}  // namespace vexo
