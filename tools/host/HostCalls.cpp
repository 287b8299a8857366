/*
 * Converts values to and from the ffgl::Mixed union and sends every plugMain call through raw.
 * When the host profile asks for it, integer inputs carry kGarbageUpperBits in their upper half.
 * Parameter calls build a SetParameterStruct or read the answer back from the union. Strings
 * behind plugin pointers are read only after plausibleAddress accepts them, and only up to a cap.
 */
#include "HostCalls.h"

#include <cstring>

namespace vexo::tools {

bool plausibleAddress(const void* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  // Rejects the first 64 KiB and anything at or above 2^47.
  return v >= 0x10000 && v < (uintptr_t{1} << 47);
}

ffgl::Mixed mixedFromU32(uint32_t value, bool garbageUpperBits) {
  // The upper half is either the garbage pattern or zero.
  const uint64_t upper = garbageUpperBits ? uint64_t{kGarbageUpperBits} << 32 : 0;
  const uint64_t bits = upper | value;
  ffgl::Mixed m;
  std::memcpy(&m, &bits, sizeof m);  // the 32-bit member is the low half (little-endian)
  return m;
}

ffgl::Mixed mixedFromPtr(const void* p) {
  ffgl::Mixed m;
  m.ptr = const_cast<void*>(p);
  return m;
}

ffgl::Mixed mixedFromFloat(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // The float travels as its bit pattern in the low 32 bits, with a zero upper half whatever
  // garbage_ is set to.
  return mixedFromU32(bits);
}

float floatFromMixed(ffgl::Mixed m) {
  float value = 0.f;
  std::memcpy(&value, &m.ui, sizeof value);
  return value;
}

std::string stringAt(const void* p, size_t cap) {
  if (!plausibleAddress(p)) return {};
  const char* s = static_cast<const char*>(p);
  // strnlen reads at most cap bytes, so a string with no NUL is cut at cap.
  return std::string(s, strnlen(s, cap));
}

ffgl::Mixed HostCalls::raw(uint32_t code, ffgl::Mixed input, void* instance) const {
  // Without an entry point every call answers kFail.
  if (!plugMain_) return mixedFromU32(ffgl::kFail);
  return plugMain_(code, input, instance);
}

ffgl::Mixed HostCalls::integer(uint32_t code, uint32_t value, void* instance) const {
  return raw(code, mixedFromU32(value, garbage_), instance);
}

ffgl::Mixed HostCalls::pointer(uint32_t code, const void* p, void* instance) const {
  return raw(code, mixedFromPtr(p), instance);
}

bool HostCalls::setFloat(void* instance, uint32_t index, float value) const {
  ffgl::SetParameterStruct set{};
  set.index = index;
  set.value = mixedFromFloat(value);
  return succeeded(pointer(ffgl::kSetParameter, &set, instance));
}

bool HostCalls::setText(void* instance, uint32_t index, const char* text) const {
  ffgl::SetParameterStruct set{};
  set.index = index;
  set.value = mixedFromPtr(text);
  return succeeded(pointer(ffgl::kSetParameter, &set, instance));
}

float HostCalls::getFloat(void* instance, uint32_t index) const {
  return floatFromMixed(integer(ffgl::kGetParameter, index, instance));
}

std::string HostCalls::getText(void* instance, uint32_t index) const {
  const ffgl::Mixed m = integer(ffgl::kGetParameter, index, instance);
  // The low 32 bits are compared with kFail before the union is read as a pointer.
  if (m.ui == ffgl::kFail) return {};
  return stringAt(m.ptr);
}

}  // namespace vexo::tools
