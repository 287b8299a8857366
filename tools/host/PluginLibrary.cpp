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
constexpr size_t kMaxLogLine = 65536;
constexpr size_t kMaxLogLines = 10000;
}  // namespace

PluginLibrary::~PluginLibrary() { unload(false); }

#if defined(_WIN32)
namespace {
// The host's paths are UTF-8; the file is opened through its UTF-16 name.
std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}
}  // namespace

bool PluginLibrary::open(const std::string& path) {
  unload(false);
  HMODULE module = LoadLibraryW(utf8ToWide(path).c_str());
  if (!module) {
    error_ = "cannot load " + path + ": Windows error " + std::to_string(GetLastError());
    return false;
  }
  handle_ = module;
  plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "plugMain")));
  setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "SetLogCallback")));
  if (!plugMain_) {
    error_ = path + " is not an FFGL plugin: it exports no plugMain";
    FreeLibrary(module);
    handle_ = nullptr;
    return false;
  }
  return true;
}

void PluginLibrary::unload(bool close) {
  if (handle_ && close) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  plugMain_ = nullptr;
  setLogCallback_ = nullptr;
}
#else

bool PluginLibrary::open(const std::string& path) {
  unload(false);
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(dlsym(handle_, "plugMain"));
  setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(dlsym(handle_, "SetLogCallback"));
  if (!plugMain_) {
    error_ = path + " is not an FFGL plugin: it exports no plugMain";
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

void PluginLibrary::unload(bool close) {
  if (handle_ && close) dlclose(handle_);
  handle_ = nullptr;
  plugMain_ = nullptr;
  setLogCallback_ = nullptr;
}
#endif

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
  std::string line(message, strnlen(message, kMaxLogLine));
  if (gLogEcho.load()) std::fprintf(stderr, "[plugin] %s\n", line.c_str());
  std::lock_guard<std::mutex> hold(gLogLock);
  if (gLogLines.size() < kMaxLogLines) gLogLines.push_back(std::move(line));
}

}  // namespace vexo::tools
