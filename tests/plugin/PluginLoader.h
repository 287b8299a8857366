#pragma once
// Opens the built plugin library the way a host does and hands out its plugMain.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "ffgl/FfglAbi.h"

namespace vexo::test {

class PluginLoader {
 public:
  PluginLoader() {
    // Deliberately never closed: the library may pin itself, and hosts rarely unload.
    handle_ = dlopen(VEXO_SLIDES_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = dlerror();
      return;
    }
    plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(dlsym(handle_, "plugMain"));
    setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(dlsym(handle_, "SetLogCallback"));
  }

  bool ok() const { return plugMain_ && setLogCallback_; }
  const std::string& error() const { return error_; }
  ffgl::SetLogCallbackFn setLogCallback() const { return setLogCallback_; }

  ffgl::Mixed call(uint32_t code, uint32_t value, void* instance = nullptr) const {
    ffgl::Mixed input;
    input.ptr = nullptr;
    input.ui = value;
    return plugMain_(code, input, instance);
  }
  ffgl::Mixed call(uint32_t code, const void* pointer, void* instance = nullptr) const {
    ffgl::Mixed input;
    input.ptr = const_cast<void*>(pointer);
    return plugMain_(code, input, instance);
  }

  static float asFloat(ffgl::Mixed m) {
    float f;
    std::memcpy(&f, &m.ui, sizeof f);
    return f;
  }
  static const char* asText(ffgl::Mixed m) { return static_cast<const char*>(m.ptr); }

 private:
  void* handle_ = nullptr;
  ffgl::PlugMainFn plugMain_ = nullptr;
  ffgl::SetLogCallbackFn setLogCallback_ = nullptr;
  std::string error_;
};

}  // namespace vexo::test
