// Replays kept inputs through a fuzz target without libFuzzer: every file named on the
// command line, or found (sorted, recursively) in a folder named there, is passed to
// LLVMFuzzerTestOneInput once. A finding crashes (or trips a sanitizer) as it did when
// fuzzing; the exit code is 0 when every input ran, 1 when one could not be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXO_REPLAY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VEXO_REPLAY_ASAN)
// Kept inputs and seeds are a few KiB, and no such file can need 256 MiB of pixels: in the
// ASan build a larger single allocation is a finding (fuzzing allows 1 GiB for inputs up to
// 128 KiB), so an input that once asked for a huge buffer keeps failing if the fault returns.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }
#endif

namespace {

bool replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s (%zu bytes)\n", file.filename().string().c_str(), bytes.size());
  std::fflush(stdout);
  // A copy of exactly the input's size, so reads past its end are caught as in fuzzing.
  std::vector<uint8_t> exact(bytes);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          files.push_back(entry.path());
    } else {
      files.push_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  int count = 0;
  for (const fs::path& file : files) {
    if (!replay(file)) {
      std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
      return 1;
    }
    ++count;
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
