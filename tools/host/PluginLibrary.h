#pragma once
// One FFGL plugin library opened with dlopen (LoadLibraryW on Windows): its plugMain and optional SetLogCallback, and
// the process-wide sink that receives the plugin's log lines.
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/FfglAbi.h"

namespace vexo::tools {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();  // leaves the library loaded unless unload(true) ran
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // False with error() set when the file cannot be loaded or has no plugMain.
  bool open(const std::string& path);
  // Forgets the entry points; dlclose only when `close` is set (some hosts never unload).
  void unload(bool close);

  bool isOpen() const { return plugMain_ != nullptr; }
  ffgl::PlugMainFn plugMain() const { return plugMain_; }
  bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }
  // Registers the host's log sink (PluginLog) when the library exports SetLogCallback.
  void registerLog() const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  ffgl::PlugMainFn plugMain_ = nullptr;
  ffgl::SetLogCallbackFn setLogCallback_ = nullptr;
  std::string error_;
};

// Lines the plugin passed to its log callback, from any thread. Echoed to stderr when
// echo is on.
class PluginLog {
 public:
  static void setEcho(bool echo);
  static std::vector<std::string> lines();
  static void clear();
  static void receive(const char* message);  // the callback handed to the plugin
};

}  // namespace vexo::tools
