#pragma once
// The clear plugin's parameter table. The values are only stored and read back: they let a
// host exercise every kind of parameter (range, option, event, text, file, boolean) against
// a plugin whose drawing is trivial.
#include <cstdint>

namespace vexo::clear {

struct ParamDef {
  const char* name;
  uint32_t type;  // ffgl::ParamType
  const char* group;
  float defaultValue;
  float min;
  float max;
  const char* const* elements;  // option parameters: element i has the value i
  uint32_t elementCount;
  const char* defaultText;      // text and file parameters
  const char* const* extensions;  // file parameters, without the dot
  uint32_t extensionCount;
};

constexpr uint32_t kParamCount = 6;

// Null for an index outside the table.
const ParamDef* findParam(uint32_t index);
bool isTextParam(const ParamDef& def);

}  // namespace vexo::clear
