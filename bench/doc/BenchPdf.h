#pragma once
// The PDF rows of bench_doc: page renders through PdfDoc beside the bare engine call, and
// "File" to page 1's thumbnail and sharp picture through a loader beside the bare engine's
// open, page sizes, page load and render, on the real engine beside the plugin libraries. Prints its own table (min and median of several
// runs, ratio to the floor measured in the same run).
#include <filesystem>

namespace vexo::bench {

void runPdfRows(const std::filesystem::path& root);

}  // namespace vexo::bench
