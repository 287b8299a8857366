/*
 * Creates a uniquely named folder under the system temporary directory and deletes the whole tree
 * when the object is destroyed. Between those points it writes files and sub-folders by UTF-8
 * relative names and sets file modification times. Every helper builds its path through file(),
 * which joins the stored root with a forward slash, so a name may carry its own sub-folders.
 */
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <sys/stat.h>
#include <utime.h>
#endif

namespace fs = std::filesystem;

namespace vexo::test {

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  // Up to 100 random 64-bit suffixes are tried. create_directory returns false when the name
  // already exists, so a clash just draws another suffix, and construction throws only after all
  // 100 fail.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("vexo-test-" + std::to_string(rng()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p.u8string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(fs::u8path(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  fs::path p = fs::u8path(file(name));  // UTF-8 names (Windows: opened through UTF-16)
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.u8string();
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string TempDir::makeFolder(const std::string& name) const {
  fs::create_directories(fs::u8path(file(name)));
  return file(name);
}

void TempDir::setModified(const std::string& name, int64_t seconds) const {
#if defined(_WIN32)
  struct __utimbuf64 times;
  times.actime = static_cast<__time64_t>(seconds);
  times.modtime = static_cast<__time64_t>(seconds);
  ::_wutime64(fs::u8path(file(name)).wstring().c_str(), &times);
#else
  struct utimbuf times;
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  ::utime(file(name).c_str(), &times);
#endif
}

}  // namespace vexo::test
