#pragma once
// The records that travel through a Channel: what a player asks the loader to render
// (PageRequest) and what the loader hands back (PageResult). Plain values, no locking of
// their own; they live in Channel fields guarded by the channel's mutex.
#include <cstdint>

#include "doc/Doc.h"

namespace vexo {

enum class RequestKind : int32_t {
  Thumb = 0,  // small image of a whole page, uploaded in one piece
  Sharp = 1,  // high-resolution image, streamed into tiles; the expensive kind for the loader
};

// One wanted page image. Two requests are the same request when every field from docGen to
// transparent is equal (floats compared exactly); priority is not part of the identity.
struct PageRequest {
  int32_t docGen = 0;  // generation the request is for; any other generation is ignored
  int32_t page = 0;
  RequestKind kind = RequestKind::Thumb;
  int32_t width = 0;   // output pixels
  int32_t height = 0;
  float left = 0.0f;   // source rectangle, fractions of the upright page
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  bool transparent = false;
  // Lower is more important. 1 or less: needed right away; such a request may pre-empt a
  // running render of a request whose priority is 2 or more.
  int32_t priority = 0;
};

// Content box of a thumbnail as fractions of the image.
struct ContentBounds {
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
};

// One finished render. The request fields are copied from the request that was served.
struct PageResult {
  int32_t docGen = 0;
  int32_t page = 0;
  RequestKind kind = RequestKind::Thumb;
  int32_t width = 0;
  int32_t height = 0;
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  bool transparent = false;

  PageImage image;         // empty pixels when failed
  bool hasBounds = false;  // Thumb only: bounds hold a usable content box
  ContentBounds bounds;    // 0, 0, 1, 1 unless computed
  bool failed = false;     // the render returned false or threw
};

// Identity of requests and results (docGen ... transparent). Works on any pair of
// PageRequest / PageResult.
template <typename A, typename B>
bool sameRequest(const A& a, const B& b) {
  return a.docGen == b.docGen && a.page == b.page && a.kind == b.kind && a.width == b.width &&
         a.height == b.height && a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom && a.transparent == b.transparent;
}

// Copies the request fields (docGen ... transparent) between any PageRequest / PageResult.
template <typename From, typename To>
void copyRequestFields(const From& from, To& to) {
  to.docGen = from.docGen;
  to.page = from.page;
  to.kind = from.kind;
  to.width = from.width;
  to.height = from.height;
  to.left = from.left;
  to.top = from.top;
  to.right = from.right;
  to.bottom = from.bottom;
  to.transparent = from.transparent;
}

// A result for `request` with its request fields filled, empty image, bounds 0, 0, 1, 1.
PageResult resultFor(const PageRequest& request);
// The DocRequest that renders `request`.
DocRequest docRequestFor(const PageRequest& request);

}  // namespace vexo
