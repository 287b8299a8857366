#pragma once
// "Name=value" changes typed on the command line, resolved against a plugin's parameter
// table into the value a given host would send.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostProfile.h"
#include "PluginMetadata.h"

namespace vexo::tools {

struct ParamAssignment {
  std::string name;
  std::string value;
};

// A parameter write as it goes through code 8.
struct ParamWrite {
  uint32_t index = 0;
  bool isText = false;
  bool isEvent = false;
  float value = 0.f;
  std::string text;
};

// Splits at the first '='; nullopt when there is none or the name is empty.
std::optional<ParamAssignment> parseAssignment(const std::string& text);

// Text and file parameters take the value as it is. Option parameters take an element name
// (sent as the element's value or its index, as the host does) or a number. Booleans also
// take on/off/true/false. Everything else takes a number ("nan" and "inf" included, to test
// refusals). False with error set when the name or the value does not fit.
bool resolveAssignment(const ParamAssignment& assignment, const std::vector<ParamInfo>& params,
                       OptionTransport options, ParamWrite& write, std::string& error);

}  // namespace vexo::tools
