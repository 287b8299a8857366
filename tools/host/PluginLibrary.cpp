#include "PluginLibrary.h"

#include <dlfcn.h>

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
