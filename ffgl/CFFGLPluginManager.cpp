/*
 * Builds the parameter registry. Each add helper fills a fresh ParamInfo from its arguments,
 * turning null C strings into empty ones, and appends it, so host indexes follow the order of the
 * calls, starting at 0. The setters change fields of a parameter that was already added and refuse
 * an index that is out of range. isStringType and copyToHostBuffer are shared helpers for
 * answering the host.
 */
#include "ffgl/CFFGLPluginManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ffgl {
namespace {
// Constructing a std::string from a null pointer is undefined, so null is mapped to an empty
// string here.
std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }
}  // namespace

bool isStringType(uint32_t type) { return type == kTypeFile || type == kTypeText; }

void copyToHostBuffer(const std::string& text, char* out, uint32_t maxToWrite) {
  // With "abc", a maxToWrite of 3 copies three bytes and no NUL, while a maxToWrite of 8 copies
  // three bytes and writes the NUL at out[3].
  size_t n = std::min<size_t>(text.size(), maxToWrite);
  std::memcpy(out, text.data(), n);
  if (n < maxToWrite) out[n] = '\0';
}

const ParamInfo* PluginDeclarations::param(uint32_t index) const {
  return index < params.size() ? &params[index] : nullptr;
}

uint32_t CFFGLPluginManager::append(ParamInfo info) {
  declarations_.params.push_back(std::move(info));
  // The size after push_back minus one is the new parameter's index, so the first add returns 0.
  return declarations_.count() - 1;
}

uint32_t CFFGLPluginManager::addBooleanParam(const char* name, bool defaultOn) {
  ParamInfo info;
  info.type = kTypeBoolean;
  info.name = textOrEmpty(name);
  // A switch travels to the host as a float, so on and off are stored as 1 and 0.
  info.defaultValue = defaultOn ? 1.0f : 0.0f;
  return append(std::move(info));
}

uint32_t CFFGLPluginManager::addNumericParam(const char* name, uint32_t type, float defaultValue) {
  ParamInfo info;
  info.type = type;
  info.name = textOrEmpty(name);
  info.defaultValue = defaultValue;
  return append(std::move(info));
}

uint32_t CFFGLPluginManager::addOptionParam(const char* name, uint32_t elementCount,
                                            float defaultValue) {
  ParamInfo info;
  info.type = kTypeOption;
  info.name = textOrEmpty(name);
  info.defaultValue = defaultValue;
  info.elementNames.resize(elementCount);
  // With elementCount 4 there are four empty names, values 0, 1, 2 and 3, and a maximum of 3. A
  // count of 0 or 1 gives a maximum of 0, with the minimum still 0.
  for (uint32_t i = 0; i < elementCount; ++i) info.elementValues.push_back(static_cast<float>(i));
  // A host that honours ranges must not squeeze element values 2, 3, ... into 0..1.
  info.maximum = elementCount > 1 ? static_cast<float>(elementCount - 1) : 0.0f;
  return append(std::move(info));
}

uint32_t CFFGLPluginManager::addFileParam(const char* name,
                                          const std::vector<std::string>& extensions,
                                          const char* defaultText) {
  ParamInfo info;
  info.type = kTypeFile;
  info.name = textOrEmpty(name);
  info.defaultText = textOrEmpty(defaultText);
  info.fileExtensions = extensions;
  return append(std::move(info));
}

uint32_t CFFGLPluginManager::addTextParam(const char* name, const char* defaultText) {
  ParamInfo info;
  info.type = kTypeText;
  info.name = textOrEmpty(name);
  info.defaultText = textOrEmpty(defaultText);
  return append(std::move(info));
}

bool CFFGLPluginManager::setOptionElement(uint32_t index, uint32_t element, const char* name,
                                          float value) {
  if (index >= declarations_.params.size()) return false;
  ParamInfo& info = declarations_.params[index];
  // addOptionParam gives elementNames and elementValues the same length, so this single check
  // covers both. Non-option parameters have empty lists, so every element is rejected for them.
  if (element >= info.elementNames.size()) return false;
  info.elementNames[element] = textOrEmpty(name);
  info.elementValues[element] = value;
  return true;
}

bool CFFGLPluginManager::setParamRange(uint32_t index, float minimum, float maximum) {
  if (index >= declarations_.params.size()) return false;
  declarations_.params[index].minimum = minimum;
  declarations_.params[index].maximum = maximum;
  return true;
}

bool CFFGLPluginManager::setParamGroup(uint32_t index, const char* group) {
  if (index >= declarations_.params.size()) return false;
  declarations_.params[index].group = textOrEmpty(group);
  return true;
}

}  // namespace ffgl
