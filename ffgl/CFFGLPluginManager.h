#pragma once
// The parameter registry of a plugin: what the host is told about each parameter (name, type,
// default in the parameter's own units, range, group, option elements, file extensions) and
// the plugin's input count. A plugin instance fills it in its constructor, in host-index order;
// afterwards it is read-only, so any thread may read it without a lock.
//
// Does NOT hold parameter values: those belong to the plugin instance (CFFGLPlugin's setters).
#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FfglAbi.h"

namespace ffgl {

struct ParamInfo {
  uint32_t type = kTypeStandard;
  std::string name;
  std::string group;
  float defaultValue = 0.0f;  // numeric types, in the parameter's own units (never clamped)
  std::string defaultText;    // file and text types
  float minimum = 0.0f;
  float maximum = 1.0f;
  std::vector<std::string> elementNames;  // option type
  std::vector<float> elementValues;
  std::vector<std::string> fileExtensions;  // file type, without the dot
  bool visible = true;
};

// File and text parameters travel as strings; every other type as float bits.
bool isStringType(uint32_t type);

// Copies min(text size, maxToWrite) bytes into a host's buffer, then a NUL when room is left.
void copyToHostBuffer(const std::string& text, char* out, uint32_t maxToWrite);

// Everything the host may learn about a plugin without an instance.
struct PluginDeclarations {
  std::vector<ParamInfo> params;  // index = host parameter number
  uint32_t minInputs = 0;
  uint32_t maxInputs = 0;

  const ParamInfo* param(uint32_t index) const;  // null when out of range
  uint32_t count() const { return static_cast<uint32_t>(params.size()); }
};

class CFFGLPluginManager {
 public:
  virtual ~CFFGLPluginManager() = default;
  CFFGLPluginManager(const CFFGLPluginManager&) = delete;
  CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

  const PluginDeclarations& declarations() const { return declarations_; }
  uint32_t numParameters() const { return declarations_.count(); }
  const ParamInfo* paramInfo(uint32_t index) const { return declarations_.param(index); }

 protected:
  CFFGLPluginManager() = default;

  // Registration, for constructors only. Each add appends one parameter and returns its host
  // index. Null names and texts count as empty.
  uint32_t addBooleanParam(const char* name, bool defaultOn);
  // Any numeric type (event, standard, colour channels, ...). The default is kept as given.
  uint32_t addNumericParam(const char* name, uint32_t type, float defaultValue);
  // Elements start unnamed with value = index; the range is that of the element indices.
  uint32_t addOptionParam(const char* name, uint32_t elementCount, float defaultValue);
  uint32_t addFileParam(const char* name, const std::vector<std::string>& extensions,
                        const char* defaultText);
  uint32_t addTextParam(const char* name, const char* defaultText);

  // False (and no change) for an unknown index or element.
  bool setOptionElement(uint32_t index, uint32_t element, const char* name, float value);
  bool setParamRange(uint32_t index, float minimum, float maximum);
  bool setParamGroup(uint32_t index, const char* group);

  void setMinInputs(uint32_t count) { declarations_.minInputs = count; }
  void setMaxInputs(uint32_t count) { declarations_.maxInputs = count; }

 private:
  uint32_t append(ParamInfo info);

  PluginDeclarations declarations_;
};

}  // namespace ffgl
