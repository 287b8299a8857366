#pragma once
// What a host learns about a plugin before creating an instance: its identity (codes 0, 13,
// 33, 10, 42) and its parameter table (codes 4, 5, 15, 6, 41, 50, 31, 35, 36, 47, 48, 32,
// 43, 44, 45). Every answer is checked; a missing or malformed answer becomes an empty or
// default field.
#include <cstdint>
#include <string>
#include <vector>

#include "HostCalls.h"
#include "HostProfile.h"

namespace vexo::tools {

struct PluginIdentity {
  std::string uniqueId;
  std::string name;
  uint32_t type = 0;
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
  bool hasExtendedInfo = false;
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  std::string description;
  std::string about;
  std::string shortName;        // code 33; often empty
  uint32_t thumbnailWidth = 0;  // 0 x 0: no thumbnail
  uint32_t thumbnailHeight = 0;
  uint32_t capSetTime = 0;      // answers of code 10
  uint32_t capMinInputs = 0;
  uint32_t capMaxInputs = 0;
  uint32_t capTopLeft = 0;
};

struct ParamElement {
  std::string name;
  float value = 0.f;
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;
  std::string group;
  float defaultValue = 0.f;
  std::string defaultText;  // text and file parameters
  float min = 0.f;
  float max = 1.f;
  std::vector<ParamElement> elements;    // option parameters
  std::vector<std::string> extensions;   // file parameters
  bool visible = true;

  bool isText() const;
  bool isOption() const;
  bool isEvent() const;
};

// Code 0: false (with error set) when it gives no plugin-info struct.
bool readPluginInfo(const HostCalls& calls, PluginIdentity& identity, std::string& error);
// Codes 13, 10 and 42: version, texts, capabilities and thumbnail size.
void readIdentityDetails(const HostCalls& calls, PluginIdentity& identity);
std::vector<ParamInfo> readParameters(const HostCalls& calls, GroupQuery groups,
                                      uint32_t apiMinor);

const char* paramTypeName(uint32_t type);
const char* pluginTypeName(uint32_t type);
// Exact name first, then ignoring case; null when none matches.
const ParamInfo* findParamByName(const std::vector<ParamInfo>& params, const std::string& name);

}  // namespace vexo::tools
