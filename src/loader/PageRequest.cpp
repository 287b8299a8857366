/*
 * Derives two values from a request: an empty result carrying its identity fields, and the
 * document request that renders it.
 */
#include "loader/PageRequest.h"

namespace vexo {

PageResult resultFor(const PageRequest& request) {
  PageResult result;
  copyRequestFields(request, result);
  return result;
}

// Kind, docGen and priority are not passed to the document.
DocRequest docRequestFor(const PageRequest& request) {
  DocRequest doc;
  doc.page = request.page;
  doc.width = request.width;
  doc.height = request.height;
  doc.left = request.left;
  doc.top = request.top;
  doc.right = request.right;
  doc.bottom = request.bottom;
  doc.transparent = request.transparent;
  return doc;
}

}  // namespace vexo
