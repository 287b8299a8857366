#pragma once
// The document of Document mode: the pages of one PDF file, rendered by the PDF engine
// library loaded at run time from the plugin's folder.
#include <string>

#include "doc/Doc.h"

namespace vexo {

// Loads the engine once per process (a failed load is not retried); detail receives the
// reason it is unavailable, empty when available.
bool pdfEngineAvailable(std::string& detail);
// Only called when the engine is available.
DocPtr openPdfDoc(const std::string& path, const std::string& password, DocStatus& status);

}  // namespace vexo
