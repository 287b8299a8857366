/*
 * FakeTextures implements TextureBackend by handing out growing nonzero ids and recording every
 * created size, row upload and deletion in public members that tests read back afterwards.
 * makeResult builds a PageResult through resultFor with a zero-filled buffer of w × h × 4 bytes,
 * failedResult marks a 0 × 0 one as failed, and queue appends a result to a Channel under its
 * mutex.
 */
#pragma once
// A texture backend that records instead of calling GL, and PageResult makers, for the
// texture cache and request planning tests.
#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "loader/PageRequest.h"
#include "render/TextureCache.h"

namespace vexo::test {

class FakeTextures : public TextureBackend {
 public:
  struct Upload {
    GLuint texture;
    int32_t rowLength, srcX, srcY, dstY, w, rows;
  };

  GLuint createImage(const PageImage& image) override {
    // An image with no pixels yields 0, which this fake never hands out and which deleteTexture
    // ignores.
    if (image.pixels.empty()) return 0;
    return make();
  }
  GLuint createEmpty(int32_t w, int32_t h, bool) override {
    // The size is recorded before the failure check, so refused creations still appear in created.
    created.push_back({w, h});
    if (failCreations) return 0;
    return make();
  }
  void beginUploads() override {}
  void uploadRows(GLuint texture, const uint8_t*, int32_t rowLength, int32_t srcX, int32_t srcY,
                  int32_t dstY, int32_t w, int32_t rows, bool) override {
    uploads.push_back({texture, rowLength, srcX, srcY, dstY, w, rows});
  }
  void deleteTexture(GLuint texture) override {
    if (texture == 0) return;
    live.erase(texture);
    deleted.push_back(texture);
  }

  int64_t uploadedBytes() const {
    int64_t sum = 0;
    // Each pixel counts four bytes, so an upload 2050 wide and 10 rows tall adds 82000.
    for (const Upload& u : uploads) sum += int64_t(u.w) * u.rows * 4;
    return sum;
  }

  std::set<GLuint> live;
  std::vector<GLuint> deleted;
  std::vector<std::pair<int32_t, int32_t>> created;  // sizes of createEmpty calls
  std::vector<Upload> uploads;
  bool failCreations = false;

 private:
  // Ids start at 1 and only grow, so 0 is never returned and a deleted id is never reused.
  GLuint make() {
    live.insert(next_);
    return next_++;
  }
  GLuint next_ = 1;
};

inline PageResult makeResult(int32_t docGen, int32_t page, RequestKind kind, int32_t w, int32_t h,
                             PageRegion region = PageRegion{}) {
  PageRequest q;
  q.docGen = docGen;
  q.page = page;
  q.kind = kind;
  q.width = w;
  q.height = h;
  q.left = region.x0;
  q.top = region.y0;
  q.right = region.x1;
  q.bottom = region.y1;
  PageResult r = resultFor(q);
  r.image.width = w;
  r.image.height = h;
  r.image.bgra = false;
  // Both sides are widened to size_t before multiplying, so the product cannot overflow int32.
  r.image.pixels.assign(size_t(w) * size_t(h) * 4, 0);
  return r;
}

inline PageResult failedResult(int32_t docGen, int32_t page, RequestKind kind) {
  PageResult r = makeResult(docGen, page, kind, 0, 0);
  r.failed = true;
  return r;
}

inline void queue(Channel& channel, PageResult r) {
  // results is only touched while the channel's mutex is held.
  std::lock_guard<std::mutex> lock(channel.mutex);
  channel.results.push_back(std::move(r));
}

}  // namespace vexo::test
