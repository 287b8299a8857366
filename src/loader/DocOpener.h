#pragma once
// How the loader turns an open request into a document. The loader calls an opener on its
// own thread only; tests install their own to hand out test documents.
#include <cstdint>
#include <functional>
#include <string>

#include "doc/Doc.h"

namespace vexo {

// The values of one open request, copied from the Channel under its mutex.
struct OpenRequest {
  std::string path;      // never empty when an opener is called
  std::string password;  // Document mode only
  int32_t mode = 1;      // Channel mode: 1 Slides, 0 Document
  int32_t order = 0;     // FolderOrder
  uint32_t seed = 1;
};

// Returns the document (status Ok) or null with the reason in `status`; `detail` receives
// extra text (the PDF engine's reason for being unavailable). May throw std::bad_alloc; the
// loader turns any exception into a published status.
using DocOpener =
    std::function<DocPtr(const OpenRequest& request, DocStatus& status, std::string& detail)>;

// The library's opener: Slides mode openFolderDoc; Document mode pdfEngineAvailable, then
// openPdfDoc, or EngineMissing with the engine's reason in detail.
DocPtr openDocumentDefault(const OpenRequest& request, DocStatus& status, std::string& detail);

}  // namespace vexo
