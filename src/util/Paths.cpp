/*
 * String helpers for paths with platform separators: Windows accepts both slashes and joins with a
 * backslash, other systems only '/'. Only folderOfChoice touches the disk, through isFolder.
 */
#include "util/Paths.h"

#include "util/Files.h"

namespace vexo {

#if defined(_WIN32)
const char kPreferredSeparator = '\\';
bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
#else
const char kPreferredSeparator = '/';
bool isPathSeparator(char c) { return c == '/'; }
#endif

namespace {
std::size_t lastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (isPathSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}
}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (isPathSeparator(folder.back())) return folder + name;
  return folder + kPreferredSeparator + name;
}

std::string parentFolder(const std::string& path) {
  std::size_t sep = lastSeparator(path);
  if (sep == std::string::npos) return {};
  // A separator at index 0 means the parent is the root itself: "/x" gives "/", not an empty
  // string.
  if (sep == 0) return path.substr(0, 1);
  return path.substr(0, sep);
}

std::string withoutTrailingSeparators(const std::string& path) {
  std::size_t end = path.size();
  // end > 1 keeps a lone "/" whole, while "a//" becomes "a".
  while (end > 1 && isPathSeparator(path[end - 1])) {
#if defined(_WIN32)
    if (end == 3 && path[1] == ':') break;  // "C:\" is a root
#endif
    --end;
  }
  return path.substr(0, end);
}

std::string folderOfChoice(const std::string& path) {
  if (isFolder(path)) return withoutTrailingSeparators(path);
  return parentFolder(path);
}

std::string fileNamePart(const std::string& path) {
  std::size_t sep = lastSeparator(path);
  // A path ending in a separator gives an empty name.
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace vexo
