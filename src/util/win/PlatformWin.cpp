// Windows forms of the operating-system functions. Paths are UTF-8 inside the library and
// become UTF-16 here, at the system call.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <vector>

#include "util/Files.h"
#include "util/Paths.h"
#include "util/System.h"
#include "util/Text.h"

namespace vexo {

namespace {

// UTF-16 code units as the system's wide characters (both are 16 bits on Windows).
std::wstring toWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string fromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

// MultiByteToWideChar in two passes (length, then conversion); false when it refuses.
bool multiByteToUtf16(UINT codePage, DWORD flags, const std::string& bytes, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int inLength = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), inLength, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, flags, bytes.data(), inLength, &wide[0], length) != length)
    return false;
  out = fromWide(wide.data(), wide.size());
  return true;
}

// An address inside this library, for looking up its own module.
void moduleAnchor() {}

}  // namespace

std::u16string legacyCodePageToUtf16(const std::string& bytes) {
  std::u16string out;
  multiByteToUtf16(CP_ACP, 0, bytes, out);
  return out;
}

std::u16string widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  std::u16string out;
  if (multiByteToUtf16(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, out)) return out;
  // Not valid UTF-8: a path typed in the legacy (ANSI) code page.
  return legacyCodePageToUtf16(utf8);
}

std::string narrow(const std::u16string& utf16) {
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const std::wstring wide = toWide(utf16);
  const int inLength = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, &out[0], length, nullptr,
                            nullptr) != length)
    return {};
  return out;
}

std::FILE* openForRead(const std::string& path) {
  if (path.empty()) return nullptr;
  return ::_wfopen(toWide(widen(path)).c_str(), L"rb");
}

FileReader::FileReader(const std::string& path) {
  if (path.empty()) return;
  HANDLE file = ::CreateFileW(toWide(widen(path)).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<intptr_t>(file);
}

FileReader::~FileReader() {
  if (isOpen()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int64_t FileReader::readAt(int64_t offset, uint8_t* out, std::size_t n) {
  if (!isOpen() || offset < 0) return -1;
  std::size_t done = 0;
  while (done < n) {
    // A synchronous handle reads at the OVERLAPPED offset and waits for the data.
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out + done, want, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool seekFile(std::FILE* file, int64_t offset) { return ::_fseeki64(file, offset, SEEK_SET) == 0; }

int64_t fileOffset(std::FILE* file) { return ::_ftelli64(file); }

namespace {
// File or folder status with 64-bit time and size fields.
bool statPath(const std::string& path, struct _stat64& st) {
  return !path.empty() && ::_wstat64(toWide(widen(path)).c_str(), &st) == 0;
}
}  // namespace

int64_t fileModifiedTime(const std::string& path) {
  struct _stat64 st;
  if (!statPath(path, st)) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

bool pathExists(const std::string& path) { return fileModifiedTime(path) >= 0; }

// The C runtime's stat refuses a folder named with a trailing separator ("C:/Pics/").
bool isFolder(const std::string& path) {
  struct _stat64 st;
  return statPath(withoutTrailingSeparators(path), st) && (st.st_mode & _S_IFDIR) != 0;
}

int64_t fileSize(const std::string& path) {
  struct _stat64 st;
  if (!statPath(path, st)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool listFolder(const std::string& folder, std::vector<ListedFile>& out) {
  out.clear();
  const std::wstring pattern = toWide(widen(joinPath(folder, "*")));
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if (found.dwFileAttributes & skipped) continue;
    std::string name = narrow(fromWide(found.cFileName, ::wcslen(found.cFileName)));
    // 100-nanosecond units since 1601-01-01, to whole seconds since 1970-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                           found.ftLastWriteTime.dwLowDateTime;
    const int64_t modified = static_cast<int64_t>(ticks / 10000000ull) - 11644473600LL;
    const int64_t size = static_cast<int64_t>(
        (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    if (name.empty() || name[0] == '.') continue;
    ListedFile file;
    file.name = std::move(name);
    file.modified = modified;
    file.size = size;
    out.push_back(std::move(file));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

std::string moduleFolder() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleAnchor), &module))
    return {};
  constexpr DWORD kBufferUnits = 32768;
  std::vector<wchar_t> buffer(kBufferUnits);
  const DWORD length = ::GetModuleFileNameW(module, buffer.data(), kBufferUnits);
  if (length == 0 || length >= kBufferUnits) return {};  // failed, or the name filled it
  return parentFolder(narrow(fromWide(buffer.data(), length)));
}

void pinModule() {
  static std::atomic<bool> pinned{false};
  if (pinned.exchange(true)) return;
  // The pinned module stays loaded until the process ends, whatever FreeLibrary calls follow.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&moduleAnchor), &module);
}

void setThreadName(const char* name) {
  if (!name) return;
  // SetThreadDescription exists from Windows 10 1607 on: looked up, so that the library still
  // loads on older systems.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetDescription>(
                        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))
                  : nullptr;
  }();
  if (setDescription) setDescription(::GetCurrentThread(), toWide(widen(name)).c_str());
}

void lowerThreadPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void restoreThreadPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL); }

uint64_t totalPhysicalMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<uint64_t>(status.ullTotalPhys);
}

LibraryHandle loadLibraryBeside(const std::string& path) {
  if (path.empty()) return nullptr;
  // The altered search path looks for the library's own dependencies in its folder first.
  return reinterpret_cast<LibraryHandle>(
      ::LoadLibraryExW(toWide(widen(path)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void* findLoadedSymbol(const char* name) {
  HMODULE gl = ::GetModuleHandleW(L"opengl32.dll");
  return gl && name ? reinterpret_cast<void*>(::GetProcAddress(gl, name)) : nullptr;
}

}  // namespace vexo
