/*
 * Opens a plugin library, resolves plugMain and the optional SetLogCallback, and collects the
 * plugin's log lines. The log state is process-wide: one mutex-guarded vector of lines plus an
 * atomic echo switch. This lets receive be called from whatever thread the plugin uses.
 */
#include "PluginLibrary.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>

namespace vexo::tools {

namespace {
std::mutex gLogLock;
std::vector<std::string> gLogLines;  // guarded by gLogLock
std::atomic<bool> gLogEcho{true};
// A longer line is cut to this many characters. Once kMaxLogLines lines are stored, further lines
// are still echoed but no longer kept.
constexpr size_t kMaxLogLine = 65536;
constexpr size_t kMaxLogLines = 10000;
}  // namespace

// unload(false) only forgets the entry points, so the library stays mapped after the object is
// gone.
PluginLibrary::~PluginLibrary() { unload(false); }

namespace {
#if defined(_WIN32)
// The host's paths are UTF-8; the file is opened through its UTF-16 name.
std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  // Makes two passes: the first asks for the UTF-16 length, and the second fills a buffer of
  // exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

void* loadLibrary(const std::string& path, std::string& why) {
  HMODULE module = LoadLibraryW(utf8ToWide(path).c_str());
  if (!module) why = "Windows error " + std::to_string(GetLastError());
  return module;
}
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* loadLibrary(const std::string& path, std::string& why) {
  // Clears any stale message so the dlerror below belongs to this dlopen. RTLD_NOW resolves every
  // symbol at load time, so unresolved symbols fail here rather than during a later call.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    why = text ? text : "unknown error";
  }
  return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif
}  // namespace

bool PluginLibrary::open(const std::string& path) {
  // A library this object opened earlier is forgotten without being closed.
  unload(false);
  std::string why;
  handle_ = loadLibrary(path, why);
  if (!handle_) {
    error_ = "cannot load " + path + ": " + why;
    return false;
  }
  plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(findSymbol(handle_, "plugMain"));
  setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(findSymbol(handle_, "SetLogCallback"));
  if (!plugMain_) {
    error_ = path + " is not an FFGL plugin: it exports no plugMain";
    // Closes the library here because no pointer into it has been handed out.
    unload(true);
    return false;
  }
  return true;
}

void PluginLibrary::unload(bool close) {
  if (handle_ && close) closeLibrary(handle_);
  handle_ = nullptr;
  plugMain_ = nullptr;
  setLogCallback_ = nullptr;
}

void PluginLibrary::registerLog() const {
  if (setLogCallback_) setLogCallback_(&PluginLog::receive);
}

void PluginLog::setEcho(bool echo) { gLogEcho.store(echo); }

std::vector<std::string> PluginLog::lines() {
  std::lock_guard<std::mutex> hold(gLogLock);
  return gLogLines;
}

void PluginLog::clear() {
  std::lock_guard<std::mutex> hold(gLogLock);
  gLogLines.clear();
}

void PluginLog::receive(const char* message) {
  if (!message) return;
  // strnlen bounds the read even when the message has no terminator within the limit.
  std::string line(message, strnlen(message, kMaxLogLine));
  // The echo happens outside the lock; only the stored vector is guarded.
  if (gLogEcho.load()) std::fprintf(stderr, "[plugin] %s\n", line.c_str());
  std::lock_guard<std::mutex> hold(gLogLock);
  if (gLogLines.size() < kMaxLogLines) gLogLines.push_back(std::move(line));
}

}  // namespace vexo::tools
