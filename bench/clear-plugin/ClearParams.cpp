/*
 * Holds the fixed table of parameter definitions, one row of each kind a host may query, and
 * answers lookups by index. Option elements and file extensions are static string arrays that the
 * rows point at, with their counts stored beside them.
 */
#include "ClearParams.h"

#include "ffgl/FfglAbi.h"

namespace vexo::clear {

namespace {
const char* const kModeElements[] = {"Alpha", "Beta", "Gamma"};
const char* const kPathExtensions[] = {"png", "jpg"};

// The row order is the parameter index the host uses. The Mode range of 0 to 2 matches its three
// elements, whose values are their positions.
const ParamDef kParams[kParamCount] = {
    {"Level", ffgl::kTypeStandard, "Test", 2.5f, 0.f, 10.f, nullptr, 0, nullptr, nullptr, 0},
    {"Mode", ffgl::kTypeOption, "Test", 1.f, 0.f, 2.f, kModeElements, 3, nullptr, nullptr, 0},
    {"Trigger", ffgl::kTypeEvent, "Test", 0.f, 0.f, 1.f, nullptr, 0, nullptr, nullptr, 0},
    {"Enabled", ffgl::kTypeBoolean, "Test", 1.f, 0.f, 1.f, nullptr, 0, nullptr, nullptr, 0},
    {"Label", ffgl::kTypeText, "Text", 0.f, 0.f, 1.f, nullptr, 0, "hello", nullptr, 0},
    {"Path", ffgl::kTypeFile, "Text", 0.f, 0.f, 1.f, nullptr, 0, "", kPathExtensions, 2},
};
}  // namespace

const ParamDef* findParam(uint32_t index) {
  return index < kParamCount ? &kParams[index] : nullptr;
}

bool isTextParam(const ParamDef& def) {
  // File parameters count as text because their value is a path string, not a float.
  return def.type == ffgl::kTypeText || def.type == ffgl::kTypeFile;
}

}  // namespace vexo::clear
