#pragma once
// The document of Slides mode: every picture of the chosen file's folder is a page.
//
// Created, used and destroyed on the loader thread only; nothing here is synchronised.
// Opening lists the folder, orders it and reads every picture's header (size, and the EXIF
// orientation of JPEG, PNG and WebP content) so that all page sizes are known before any
// pixel is decoded.
// `refresh` rescans and re-reads only new or changed files. `render` decodes (with a cache of
// the two most recently used decoded pictures, at most 400 MiB), turns the pixels upright,
// cuts the requested rectangle, scales it in linear light and premultiplies.
//
// A JPEG is decoded only as finely as the request needs (1/2, 1/4 or 1/8 of its size with
// DCT scaling) and cached at that scale: a thumbnail of a 24 MP photo costs a 1/8 decode and
// 1.5 MB of cache. A cached picture serves every request it is fine enough for; a finer
// request decodes again and replaces it. A thumbnail whose request names the page's sharp
// picture as its follow-up is decoded at the sharp picture's scale when that is 1/4 or 1/8:
// there, reading the compressed data is most of the decode, so the thumbnail costs little
// more and the sharp picture that follows needs no decode of its own (hasDecoded). A HEIF
// file whose embedded thumbnail is large enough for the request decodes that instead, and
// is cached at its scale, so the sharp picture still decodes the file's picture.
//
// Cancellation: render asks its CancelCheck after the decode (or cache hit) and before
// scaling, and while it works on a large picture also between bands of about a million
// pixels of decoding, turning upright and scaling, so an abandoned render of a big picture
// stops within tens of milliseconds. A small picture's render asks once.
//
// It does NOT watch the folder by itself: the loader calls refresh every 2 seconds.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "doc/Doc.h"
#include "doc/FolderScan.h"

namespace vexo {

// Opens the folder of `path` (the chosen picture file). Returns the document with status
// Ok, or null with NotFound (folder missing) or NoContent (folder has no picture).
// `order` is a FolderOrder value (0 Name, 1 Oldest First, 2 Newest First, 3 Shuffle).
DocPtr openFolderDoc(const std::string& path, int order, uint32_t seed, DocStatus& status);

// One decoded picture kept between renders: upright, straight alpha, RGBA8.
struct DecodedPicture {
  std::string path;
  int64_t modified = 0;  // the PictureEntry time it was decoded for
  int denominator = 1;   // decoded at 1/denominator of the picture's size or finer (JPEG DCT
                         // scaling, a HEIF file's thumbnail)
  int width = 0;         // of the decoded upright pixels
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The cache keeps at most this many decoded pictures ...
constexpr std::size_t kDecodedCacheEntries = 2;
// ... and a second one only while both fit in this many bytes.
constexpr std::size_t kDecodedCacheBytes = 419430400;
// The coarsest DCT scale (as a denominator) at which a thumbnail is decoded for its sharp
// picture too. A 24 MP photo decodes in 56 ms at 1/8 and 67 ms at 1/4 here, but at 1/2 the
// transform and colour conversion of 4 times the pixels would slow the thumbnail down.
constexpr int kSharedDecodeDenominator = 4;

class FolderDoc final : public Doc {
 public:
  // An empty document of `folder`; refresh() fills it.
  FolderDoc(std::string folder, int order, uint32_t seed);

  int pageCount() override;
  // Upright pixels; 1600 x 900 out of range or when the size could not be read.
  void pageSize(int index, float& width, float& height) override;
  bool render(const DocRequest& request, PageImage& out, const CancelCheck& cancel) override;
  bool refresh() override;
  std::string pageName(int index) override;
  std::string pageKey(int index) override;
  int findPage(const std::string& name) override;
  bool pageSource(int index, std::string& path, int64_t& fileSize, int64_t& modified) override;
  bool hasDecoded(const DocRequest& request) override;

 private:
  // Reads width, height and orientation of a new or changed file into `entry`.
  void probe(PictureEntry& entry) const;
  // The cached picture for `entry` decoded at 1/denominator or finer (decoding it at
  // 1/denominator on a miss), moved to the front; null when the file cannot be decoded or
  // `cancel` said stop.
  const DecodedPicture* decoded(const PictureEntry& entry, int denominator,
                                const CancelCheck& cancel);
  // Why `entry` could not be decoded, written into the failed render's `out`.
  void explainFailure(const PictureEntry& entry, PageImage& out) const;
  void trimCache();

  std::string folder_;
  int order_;
  uint32_t seed_;
  std::vector<PictureEntry> pictures_;
  std::list<DecodedPicture> cache_;  // most recently used first
};

}  // namespace vexo
