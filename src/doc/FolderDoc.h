#pragma once
// The document of Slides mode: every picture of the chosen file's folder is a page.
#include <cstdint>
#include <string>

#include "doc/Doc.h"

namespace vexo {

// Opens the folder of `path` (the chosen picture file). Returns the document with status
// Ok, or null with NotFound (folder missing) or NoContent (folder has no picture).
// `order` is a FolderOrder value (0 Name, 1 Oldest First, 2 Newest First, 3 Shuffle).
DocPtr openFolderDoc(const std::string& path, int order, uint32_t seed, DocStatus& status);

}  // namespace vexo
