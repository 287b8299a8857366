#pragma once
// Shared by the fuzz targets: a scratch folder that lives as long as the process, and a
// whole-file writer. The targets run one input at a time on one thread.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace vexo::fuzz {

// A folder made once per process under $TMPDIR (else /dev/shm, else /tmp), removed with its
// files when the process exits normally.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
    else if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    path_ = base + "/vexo-fuzz-XXXXXX";
    if (!mkdtemp(path_.data())) std::abort();
  }
  ~ScratchFolder() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline const std::string& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path();
}

// Writes exactly `size` bytes to `path`; aborts when it cannot (a broken run, not a finding).
inline void writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// A property the target checks failed: print it and crash so the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace vexo::fuzz
