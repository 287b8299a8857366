#include "loader/PageRequest.h"

namespace vexo {

PageResult resultFor(const PageRequest& request) {
  PageResult result;
  result.docGen = request.docGen;
  result.page = request.page;
  result.kind = request.kind;
  result.width = request.width;
  result.height = request.height;
  result.left = request.left;
  result.top = request.top;
  result.right = request.right;
  result.bottom = request.bottom;
  result.transparent = request.transparent;
  return result;
}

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
