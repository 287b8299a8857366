#pragma once
// A temporary folder for a test, removed with everything in it when the object goes away.
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;  // path/name
  // Writes bytes to path/name (creating sub-folders named in it); returns the full path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string write(const std::string& name, const std::string& text) const;
  std::string makeFolder(const std::string& name) const;
  // Sets the modification time of path/name to `seconds` since 1970.
  void setModified(const std::string& name, int64_t seconds) const;

 private:
  std::string path_;
};

}  // namespace vexo::test
