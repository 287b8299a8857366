#pragma once
// File access by UTF-8 path. Nothing here throws for an ordinary failure: results say so.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexo {

// One plain file of a folder, as listFolder reports it.
struct ListedFile {
  std::string name;       // file name, no folder part
  int64_t modified = 0;   // last-write time, whole seconds since 1970-01-01 UTC
  int64_t size = 0;       // bytes
};

// Binary read stream, or null (empty path, or the open failed). The caller closes it.
std::FILE* openForRead(const std::string& path);

// A file opened for reads at given offsets, without a stream: one open, the reads asked
// for, one close. The folder probe reads a few KiB of each of thousands of files, where a
// stream would add a status call, a buffer and seeks per file. One thread at a time.
class FileReader {
 public:
  explicit FileReader(const std::string& path);  // not open for an empty path or on failure
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  bool isOpen() const { return handle_ != kClosed; }
  // Reads up to n bytes at `offset`: the number read (fewer at the end of the file), -1 when
  // the file is not open or the read fails.
  int64_t readAt(int64_t offset, uint8_t* out, std::size_t n);

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;  // POSIX descriptor or Windows HANDLE
};
// 64-bit position of an open stream: seek to an absolute offset (true when it worked), and
// the current offset (-1 on failure).
bool seekFile(std::FILE* file, int64_t offset);
int64_t fileOffset(std::FILE* file);
// Size in bytes of an open stream, which is left at its start; -1 when it cannot seek.
inline int64_t streamBytes(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const int64_t end = fileOffset(file);
  return seekFile(file, 0) ? end : -1;
}
// Reads exactly n bytes at `offset` of an open stream; false when they are not all there.
inline bool readStreamAt(std::FILE* file, int64_t offset, uint8_t* out, std::size_t n) {
  return seekFile(file, offset) && std::fread(out, 1, n, file) == n;
}
// Modification time of a file or folder in seconds since 1970, or -1.
int64_t fileModifiedTime(const std::string& path);
// True for existing files and folders.
bool pathExists(const std::string& path);
// True for an existing folder, with or without trailing separators.
bool isFolder(const std::string& path);
// Size in bytes, or -1.
int64_t fileSize(const std::string& path);
// Lists the plain, visible files of a folder (no folders, no hidden or system files, no
// names beginning with '.'), in the order the system delivers them. False when the folder
// cannot be read; out is then empty. POSIX: hidden means a leading '.', and anything that
// is not a regular file (after following symbolic links) is skipped.
bool listFolder(const std::string& folder, std::vector<ListedFile>& out);

}  // namespace vexo
