#pragma once
// Which files of a folder are pictures, and in which order they are shown.
//
// Pure functions over names and listings; no file is opened here (probing the pictures is
// FolderDoc's job). Called on the loader thread when a folder is opened or rescanned.
#include <cstdint>
#include <string>
#include <vector>

#include "util/Files.h"

namespace vexo {

// The player's Order parameter. Any other value behaves as Name.
enum class FolderOrder : int {
  Name = 0,         // naturalCompare ascending
  OldestFirst = 1,  // modified ascending, equal times in name order
  NewestFirst = 2,  // modified descending, equal times in name order
  Shuffle = 3,      // name order, then shuffled with the document's seed
};

// One page of a folder document. Width and height are those of the upright picture (swapped
// for orientations 5 to 8); 0 until probed, or when the header cannot be read.
struct PictureEntry {
  std::string name;       // file name without folder
  int64_t modified = 0;   // seconds since 1970, from the listing
  int64_t size = 0;       // bytes, from the listing
  int width = 0;
  int height = 0;
  int orientation = 1;    // EXIF code 1..8
};

// A folder shows at most this many pictures.
constexpr std::size_t kMaxPictures = 20000;

// Not empty, not starting with '.', and ending (ASCII case ignored) with a dot and one of
// pictureExtensions() (PictureTypes.h).
bool isPicture(const std::string& name);

// Negative, 0 or positive. Runs of digits compare as numbers, letters without ASCII case;
// 0 only for identical strings (ties are broken by a plain byte comparison).
int naturalCompare(const std::string& a, const std::string& b);

// Picture entries (unprobed) for the files of a listing that are pictures of size > 0,
// ordered by `order` (FolderOrder value) and `seed`, capped at kMaxPictures.
std::vector<PictureEntry> orderedPictures(const std::vector<ListedFile>& listing, int order,
                                          uint32_t seed);

}  // namespace vexo
