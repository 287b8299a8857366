/*
 * Turns a folder listing into the ordered pages of a slideshow. orderedPictures keeps picture
 * files with content and sorts them by naturalCompare. It then reorders them by modification time
 * with a stable sort, or shuffles them from the seed. Last, it cuts the list to kMaxPictures.
 */
#include "doc/FolderScan.h"

#include <algorithm>
#include <random>

#include "doc/PictureTypes.h"
#include "util/Text.h"

namespace vexo {

bool isPicture(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // The length check makes the extension the whole text after the last dot: "photo.xjpg" has four
  // bytes there, so "jpg" does not match it.
  for (const std::string& extension : pictureExtensions())
    if (name.size() - dot - 1 == extension.size() && endsWithNoCase(name, extension)) return true;
  return false;
}

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char lowerByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
unsigned char byteAt(const std::string& s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Returns 0 when the byte at `from` is not a digit or `from` is past the end.
std::size_t digitRun(const std::string& s, std::size_t from) {
  std::size_t end = from;
  while (end < s.size() && isDigit(byteAt(s, end))) ++end;
  return end - from;
}

// Compares the digit runs starting at i and j (leading zeros skipped); advances both past
// them when they are equal and returns 0, else returns the sign of the difference.
int compareNumbers(const std::string& a, std::size_t& i, const std::string& b, std::size_t& j) {
  while (i < a.size() && byteAt(a, i) == '0') ++i;
  while (j < b.size() && byteAt(b, j) == '0') ++j;
  // Leading zeros are already skipped, so a longer run is the bigger number: "0012" against "9"
  // gives runs of 2 and 1, so 12 sorts after 9. Runs of equal length compare digit by digit.
  std::size_t ra = digitRun(a, i), rb = digitRun(b, j);
  if (ra != rb) return ra < rb ? -1 : 1;
  for (std::size_t k = 0; k < ra; ++k) {
    unsigned char ca = byteAt(a, i + k), cb = byteAt(b, j + k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  i += ra;
  j += rb;
  return 0;
}

// Used only when the natural comparison ties, as with "a01" and "a1" or "A" and "a". Raw byte
// order then puts "a01" first, because '0' is less than '1'.
int byteTieBreak(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char ca = byteAt(a, k), cb = byteAt(b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int naturalCompare(const std::string& a, const std::string& b) {
  // An empty name sorts before any other name.
  if (a.empty()) return b.empty() ? 0 : -1;
  std::size_t i = 0, j = 0;
  while (i < a.size()) {
    // b ran out while a still has bytes, so a is the longer name and sorts later.
    if (j >= b.size()) return 1;
    unsigned char ca = byteAt(a, i), cb = byteAt(b, j);
    if (!isDigit(ca) || !isDigit(cb)) {
      unsigned char la = lowerByte(ca), lb = lowerByte(cb);
      if (la != lb) return la < lb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    if (int c = compareNumbers(a, i, b, j)) return c;
  }
  // a ran out while b still has bytes, so a sorts first.
  if (j < b.size()) return -1;
  return byteTieBreak(a, b);
}

namespace {

void shuffleEntries(std::vector<PictureEntry>& entries, uint32_t seed) {
  std::mt19937 engine(seed);
  // Walks from the back and swaps each slot with a random earlier or equal slot. The same seed and
  // the same name-sorted input give the same order.
  for (std::size_t k = entries.size(); k >= 2; --k) {
    uint32_t x = static_cast<uint32_t>(engine());
    std::size_t j = x % k;  // plain remainder: the order must match on every platform
    std::swap(entries[k - 1], entries[j]);
  }
}

}  // namespace

std::vector<PictureEntry> orderedPictures(const std::vector<ListedFile>& listing, int order,
                                          uint32_t seed) {
  std::vector<PictureEntry> entries;
  for (const ListedFile& file : listing) {
    // Empty files are skipped, as well as names that are not pictures.
    if (!isPicture(file.name) || file.size <= 0) continue;
    PictureEntry entry;
    entry.name = file.name;
    entry.modified = file.modified;
    entry.size = file.size;
    entries.push_back(std::move(entry));
  }
  // Sorting by name first sets the order for equal times and gives the shuffle a fixed start.
  std::sort(entries.begin(), entries.end(), [](const PictureEntry& a, const PictureEntry& b) {
    return naturalCompare(a.name, b.name) < 0;
  });
  switch (static_cast<FolderOrder>(order)) {
    case FolderOrder::OldestFirst:
      std::stable_sort(entries.begin(), entries.end(),
                       [](const PictureEntry& a, const PictureEntry& b) {
                         return a.modified < b.modified;
                       });
      break;
    case FolderOrder::NewestFirst:
      std::stable_sort(entries.begin(), entries.end(),
                       [](const PictureEntry& a, const PictureEntry& b) {
                         return a.modified > b.modified;
                       });
      break;
    case FolderOrder::Shuffle:
      shuffleEntries(entries, seed);
      break;
    default:
      break;
  }
  // The cap comes after ordering, so Newest First keeps the newest pictures.
  if (entries.size() > kMaxPictures) entries.resize(kMaxPictures);
  return entries;
}

}  // namespace vexo
