/*
 * Parses "Name=value" text and turns the value into the float or text a host would write for the
 * matching parameter. resolveAssignment finds the parameter by name. parseValue then tries element
 * names, then on/off words, then a plain number, depending on the parameter's type.
 */
#include "ParamAssignment.h"

#include <strings.h>

#include <cstdlib>

#include "ffgl/FfglAbi.h"

namespace vexo::tools {

namespace {
// strtof accepts "nan" and "inf". The end check refuses any trailing text, so "0.5x" fails.
std::optional<float> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The comparison ignores case, so "ON" and "No" are accepted.
std::optional<float> parseSwitch(const std::string& text) {
  for (const char* on : {"on", "true", "yes"}) {
    if (strcasecmp(text.c_str(), on) == 0) return 1.f;
  }
  for (const char* off : {"off", "false", "no"}) {
    if (strcasecmp(text.c_str(), off) == 0) return 0.f;
  }
  return std::nullopt;
}

// The first element whose name matches, ignoring case, wins. With elements A=0, B=0.5 and C=1, "b"
// gives 0.5 for ElementValue and 1, its index, for ElementIndex.
std::optional<float> parseElement(const ParamInfo& p, const std::string& text,
                                  OptionTransport options) {
  for (size_t i = 0; i < p.elements.size(); ++i) {
    if (strcasecmp(p.elements[i].name.c_str(), text.c_str()) == 0) {
      return options == OptionTransport::ElementValue ? p.elements[i].value
                                                      : static_cast<float>(i);
    }
  }
  return std::nullopt;
}

// Falls through to a number when no element or switch word matches, so an option parameter also
// accepts "2".
std::optional<float> parseValue(const ParamInfo& p, const std::string& text,
                                OptionTransport options) {
  if (p.isOption()) {
    if (auto element = parseElement(p, text, options)) return element;
  }
  if (p.type == ffgl::kTypeBoolean || p.isEvent()) {
    if (auto on = parseSwitch(text)) return on;
  }
  return parseNumber(text);
}
}  // namespace

std::optional<ParamAssignment> parseAssignment(const std::string& text) {
  const size_t eq = text.find('=');
  // Splits at the first '=', so "Text=a=b" gives name "Text" and value "a=b". An empty value is
  // allowed.
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return ParamAssignment{text.substr(0, eq), text.substr(eq + 1)};
}

bool resolveAssignment(const ParamAssignment& assignment, const std::vector<ParamInfo>& params,
                       OptionTransport options, ParamWrite& write, std::string& error) {
  const ParamInfo* p = findParamByName(params, assignment.name);
  if (!p) {
    error = "the plugin has no parameter \"" + assignment.name + "\"";
    return false;
  }
  // Resets the write so that fields from an earlier write never carry over.
  write = ParamWrite{};
  write.index = p->index;
  write.isText = p->isText();
  write.isEvent = p->isEvent();
  if (write.isText) {
    write.text = assignment.value;
    return true;
  }
  const std::optional<float> value = parseValue(*p, assignment.value, options);
  if (!value) {
    error = "\"" + assignment.value + "\" is not a value for " + paramTypeName(p->type) +
            " parameter \"" + p->name + "\"";
    return false;
  }
  write.value = *value;
  return true;
}

}  // namespace vexo::tools
