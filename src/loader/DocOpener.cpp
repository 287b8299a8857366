/*
 * Opens a request's document: any nonzero mode lists a folder, and mode 0 needs the PDF engine
 * first.
 */
#include "loader/DocOpener.h"

#include "doc/FolderDoc.h"
#include "doc/PdfDoc.h"

namespace vexo {

DocPtr openDocumentDefault(const OpenRequest& request, DocStatus& status, std::string& detail) {
  // Cleared first so a folder open never returns leftover engine text.
  detail.clear();
  if (request.mode != 0) {
    return openFolderDoc(request.path, request.order, request.seed, status);
  }
  if (!pdfEngineAvailable(detail)) {
    status = DocStatus::EngineMissing;
    return nullptr;
  }
  return openPdfDoc(request.path, request.password, status);
}

}  // namespace vexo
