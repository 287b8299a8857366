// POSIX forms of the operating-system functions. Paths are bytes here, so no conversion is
// needed; the UTF-16 helpers exist for portability only.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/Files.h"
#include "util/Paths.h"
#include "util/System.h"
#include "util/Text.h"

namespace vexo {

std::u16string legacyCodePageToUtf16(const std::string& bytes) {
  // No ANSI code page on POSIX systems: read the bytes as Latin-1.
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::FILE* openForRead(const std::string& path) {
  if (path.empty()) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

FileReader::FileReader(const std::string& path) {
  if (!path.empty()) handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

FileReader::~FileReader() {
  if (isOpen()) ::close(static_cast<int>(handle_));
}

int64_t FileReader::readAt(int64_t offset, uint8_t* out, std::size_t n) {
  if (!isOpen() || offset < 0) return -1;
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(static_cast<int>(handle_), out + done, n - done,
                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool seekFile(std::FILE* file, int64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t fileOffset(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

namespace {
bool statPath(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
}  // namespace

int64_t fileModifiedTime(const std::string& path) {
  struct stat st;
  if (!statPath(path, st)) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

bool pathExists(const std::string& path) { return fileModifiedTime(path) >= 0; }

bool isFolder(const std::string& path) {
  struct stat st;
  return statPath(path, st) && S_ISDIR(st.st_mode);
}

int64_t fileSize(const std::string& path) {
  struct stat st;
  if (!statPath(path, st)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool listFolder(const std::string& folder, std::vector<ListedFile>& out) {
  out.clear();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '\0' || name[0] == '.') continue;  // hidden on POSIX
    // Relative to the open folder: no path to build, and the folder is looked up once.
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    ListedFile file;
    file.name = name;
    file.modified = static_cast<int64_t>(st.st_mtime);
    file.size = static_cast<int64_t>(st.st_size);
    out.push_back(std::move(file));
  }
  ::closedir(dir);
  return true;
}

namespace {
// An address inside this library, for looking up its own module.
void moduleAnchor() {}

std::string moduleFileName() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) == 0 || !info.dli_fname)
    return {};
  if (std::strlen(info.dli_fname) >= 32768) return {};
  return info.dli_fname;
}
}  // namespace

std::string moduleFolder() {
  std::string file = moduleFileName();
  if (file.empty()) return {};
  // A library found through the search path may carry a bare name: resolve it.
  char resolved[PATH_MAX];
  if (::realpath(file.c_str(), resolved)) file = resolved;
  return parentFolder(file);
}

void pinModule() {
  static std::atomic<bool> pinned{false};
  if (pinned.exchange(true)) return;
  std::string file = moduleFileName();
  if (file.empty()) return;
  // The library is already loaded: NOLOAD finds it, NODELETE keeps it until the process
  // ends even after the host's dlclose. The extra reference is deliberately never dropped.
  ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void setThreadName(const char* name) {
  if (!name) return;
#if defined(__linux__)
  // The kernel refuses names longer than 15 bytes (ERANGE) rather than cutting them.
  char shortened[16] = {};
  std::strncpy(shortened, name, sizeof shortened - 1);
  ::pthread_setname_np(::pthread_self(), shortened);
#endif
}

namespace {
int currentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }
}  // namespace

void lowerThreadPriority() {
  // Linux nice values are per thread. Raising the nice value never needs a privilege.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), 5);
}

void restoreThreadPriority() {
  // Lowering it again needs CAP_SYS_NICE or an RLIMIT_NICE allowance; without them the
  // thread simply stays at the lower priority.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), 0);
}

uint64_t totalPhysicalMemory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

LibraryHandle loadLibraryBeside(const std::string& path) {
  if (path.empty()) return nullptr;
  // Dependencies of the library resolve through its own RPATH ($ORIGIN) on ELF systems.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

void* findLoadedSymbol(const char* name) { return name ? ::dlsym(RTLD_DEFAULT, name) : nullptr; }

}  // namespace vexo
