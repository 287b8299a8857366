#pragma once
// The calls a host makes through plugMain, with the profile's way of passing integers (some
// hosts leave garbage in the upper half of the union). Stateless apart from the entry point;
// safe to use from several threads when the plugin allows it.
#include <cstdint>
#include <string>

#include "ffgl/FfglAbi.h"

namespace vexo::tools {

// The upper half a careless host leaves in an integer input: not a canonical address.
constexpr uint32_t kGarbageUpperBits = 0xCDCDCDCDu;

ffgl::Mixed mixedFromU32(uint32_t value, bool garbageUpperBits = false);
ffgl::Mixed mixedFromPtr(const void* p);
ffgl::Mixed mixedFromFloat(float value);
float floatFromMixed(ffgl::Mixed m);
// The 32-bit answer is FF_SUCCESS.
inline bool succeeded(ffgl::Mixed m) { return m.ui == ffgl::kSuccess; }
// A user-space address on x86-64 Linux (not null, not the first 64 KiB, canonical): what a
// host can check before reading through a pointer a plugin returned.
bool plausibleAddress(const void* p);
// A NUL-terminated string of at most `cap` bytes; empty for null or an implausible address.
std::string stringAt(const void* p, size_t cap = 4096);

class HostCalls {
 public:
  HostCalls() = default;
  HostCalls(ffgl::PlugMainFn plugMain, bool garbageUpperBits)
      : plugMain_(plugMain), garbage_(garbageUpperBits) {}

  ffgl::Mixed raw(uint32_t code, ffgl::Mixed input, void* instance = nullptr) const;
  ffgl::Mixed integer(uint32_t code, uint32_t value, void* instance = nullptr) const;
  ffgl::Mixed pointer(uint32_t code, const void* p, void* instance = nullptr) const;

  bool setFloat(void* instance, uint32_t index, float value) const;
  bool setText(void* instance, uint32_t index, const char* text) const;
  float getFloat(void* instance, uint32_t index) const;
  std::string getText(void* instance, uint32_t index) const;

  bool garbageUpperBits() const { return garbage_; }

 private:
  ffgl::PlugMainFn plugMain_ = nullptr;
  bool garbage_ = false;
};

}  // namespace vexo::tools
