/*
 * Queries a loaded plugin through HostCalls for its identity and full parameter table, making the
 * calls in the order a scanning host does. readPluginInfo must succeed first, and
 * readIdentityDetails then adds optional extras. readParameters builds one ParamInfo per index
 * through readParameter, which asks for name, type, default, range, group, elements, file
 * extensions, usage and visibility. Every count the plugin reports passes through countAnswer, so
 * a failed or huge answer cannot drive an unbounded loop or allocation.
 */
#include "PluginMetadata.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace vexo::tools {

namespace {
constexpr uint32_t kMaxParams = 4096;
constexpr uint32_t kMaxElements = 1024;
constexpr uint32_t kMaxExtensions = 256;
constexpr uint32_t kMaxThumbnailSide = 4096;

// A u32 answer that is a count, or 0 when the plugin failed the query.
uint32_t countAnswer(ffgl::Mixed m, uint32_t cap) {
  // A plugin claiming 100000 parameters yields 4096 here. A failed call yields 0, so the caller's
  // loop does not run at all.
  return m.ui == ffgl::kFail ? 0 : std::min(m.ui, cap);
}

void readExtendedInfo(const HostCalls& calls, PluginIdentity& id) {
  const ffgl::Mixed m = calls.integer(ffgl::kGetExtendedInfo, 0);
  // Both a failed call and an address that plausibleAddress rejects leave hasExtendedInfo false
  // and the other fields untouched.
  if (m.ui == ffgl::kFail || !plausibleAddress(m.ptr)) return;
  const auto* ext = static_cast<const ffgl::ExtendedInfo*>(m.ptr);
  id.hasExtendedInfo = true;
  id.versionMajor = ext->versionMajor;
  id.versionMinor = ext->versionMinor;
  id.description = stringAt(ext->description);
  id.about = stringAt(ext->about);
}

void readCapabilities(const HostCalls& calls, PluginIdentity& id) {
  // Each answer is stored as it is returned, with no check for failure.
  id.capSetTime = calls.integer(ffgl::kGetPluginCaps, ffgl::kCapSetTime).ui;
  id.capMinInputs = calls.integer(ffgl::kGetPluginCaps, ffgl::kCapMinInputFrames).ui;
  id.capMaxInputs = calls.integer(ffgl::kGetPluginCaps, ffgl::kCapMaxInputFrames).ui;
  id.capTopLeft = calls.integer(ffgl::kGetPluginCaps, ffgl::kCapTopLeftTextureOrientation).ui;
}

// The size query first (null buffer), then the pixels, as hosts do.
void readThumbnail(const HostCalls& calls, PluginIdentity& id) {
  ffgl::ThumbnailStruct query{};
  if (!succeeded(calls.pointer(ffgl::kGetThumbnail, &query))) return;
  if (query.width == 0 || query.height == 0 || query.width > kMaxThumbnailSide ||
      query.height > kMaxThumbnailSide) {
    return;
  }
  // Converting to size_t before multiplying keeps the product out of 32-bit arithmetic. With both
  // sides capped at 4096, the buffer holds at most about 16.8 million pixels.
  std::vector<uint32_t> pixels(size_t{query.width} * query.height);
  ffgl::ThumbnailStruct fetch{query.width, query.height, pixels.data()};
  if (!succeeded(calls.pointer(ffgl::kGetThumbnail, &fetch))) return;
  // Only the size is kept, and only when the second call also succeeds; the pixels are dropped
  // when the function returns.
  id.thumbnailWidth = query.width;
  id.thumbnailHeight = query.height;
}

std::string readGroup(const HostCalls& calls, uint32_t index, GroupQuery groups,
                      uint32_t apiMinor) {
  if (groups == GroupQuery::BareIndex) {
    // This kind of host passes the number itself, upper half uninitialised, and only to
    // plugins of API 2.2 or later; it learns no group name that way.
    if (apiMinor >= 2) calls.raw(ffgl::kGetParamGroup, mixedFromU32(index, true));
    // The answer to the bare-index call is not used, so group names stay empty for this kind of
    // host.
    return {};
  }
  char buffer[64] = {};
  ffgl::StringQuery query{};
  query.index = index;
  query.buffer.address = buffer;
  // One byte is held back and the buffer starts zeroed, so the strnlen below always finds the end
  // within 63 bytes.
  query.buffer.maxToWrite = sizeof buffer - 1;
  if (!succeeded(calls.pointer(ffgl::kGetParamGroup, &query))) return {};
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

void readRange(const HostCalls& calls, ParamInfo& p) {
  ffgl::RangeQuery query{};
  query.index = p.index;
  // The plugin sees 0..1 in the query. If the call fails, p keeps the range it already had.
  query.range.min = 0.f;
  query.range.max = 1.f;
  if (succeeded(calls.pointer(ffgl::kGetRange, &query))) {
    p.min = query.range.min;
    p.max = query.range.max;
  }
}

void readElements(const HostCalls& calls, ParamInfo& p) {
  const uint32_t count =
      countAnswer(calls.integer(ffgl::kGetNumParameterElements, p.index), kMaxElements);
  for (uint32_t e = 0; e < count; ++e) {
    ffgl::ElementQuery query{p.index, e};
    ParamElement element;
    element.name = stringAt(calls.pointer(ffgl::kGetParameterElementName, &query).ptr);
    const ffgl::Mixed value = calls.pointer(ffgl::kGetParameterElementValue, &query);
    // A failed value query falls back to the element's index, so the third element gets 2.
    element.value = value.ui == ffgl::kFail ? static_cast<float>(e) : floatFromMixed(value);
    p.elements.push_back(element);
  }
  // Separators are asked for as a full scan does; the table does not show them.
  const uint32_t separators =
      countAnswer(calls.integer(ffgl::kGetNumElementSeparators, p.index), kMaxElements);
  for (uint32_t sep = 0; sep < separators; ++sep) {
    ffgl::ElementQuery query{p.index, sep};
    calls.pointer(ffgl::kGetSeparatorElementIndex, &query);
  }
}

void readExtensions(const HostCalls& calls, ParamInfo& p) {
  const uint32_t count =
      countAnswer(calls.integer(ffgl::kGetNumFileParameterExtensions, p.index), kMaxExtensions);
  for (uint32_t e = 0; e < count; ++e) {
    ffgl::ElementQuery query{p.index, e};
    p.extensions.push_back(stringAt(calls.pointer(ffgl::kGetFileParameterExtension, &query).ptr));
  }
}

void readDefault(const HostCalls& calls, ParamInfo& p) {
  const ffgl::Mixed m = calls.integer(ffgl::kGetParameterDefault, p.index);
  if (p.isText()) {
    // For text and file parameters the answer is a string pointer, and a failed call gives an
    // empty default instead of a read through it.
    p.defaultText = m.ui == ffgl::kFail ? std::string() : stringAt(m.ptr);
  } else {
    // A numeric default is read from the same answer as a float, with no failure check.
    p.defaultValue = floatFromMixed(m);
  }
}

ParamInfo readParameter(const HostCalls& calls, uint32_t index, GroupQuery groups,
                        uint32_t apiMinor) {
  ParamInfo p;
  p.index = index;
  p.name = stringAt(calls.integer(ffgl::kGetParameterName, index).ptr);
  p.type = calls.integer(ffgl::kGetParameterType, index).ui;
  readDefault(calls, p);
  // Text and file parameters get no range query.
  if (!p.isText()) readRange(calls, p);
  p.group = readGroup(calls, index, groups, apiMinor);
  if (p.isOption()) readElements(calls, p);
  if (p.type == ffgl::kTypeFile) readExtensions(calls, p);
  // The usage answer is discarded; the call is made only so that the plugin sees it during the
  // scan.
  calls.integer(ffgl::kGetParameterUsage, index);
  // Any non-zero answer counts as visible.
  p.visible = calls.integer(ffgl::kGetParameterVisibility, index).ui != 0;
  return p;
}
}  // namespace

// File parameters count as text, so they get string defaults, no range and text writes.
bool ParamInfo::isText() const { return type == ffgl::kTypeText || type == ffgl::kTypeFile; }
bool ParamInfo::isOption() const { return type == ffgl::kTypeOption; }
bool ParamInfo::isEvent() const { return type == ffgl::kTypeEvent; }

bool readPluginInfo(const HostCalls& calls, PluginIdentity& id, std::string& error) {
  const ffgl::Mixed m = calls.integer(ffgl::kGetInfo, 0);
  if (m.ui == ffgl::kFail || !plausibleAddress(m.ptr)) {
    error = "the plugin gave no plugin information (code 0)";
    return false;
  }
  const auto* info = static_cast<const ffgl::PluginInfo*>(m.ptr);
  id.apiMajor = info->apiMajor;
  id.apiMinor = info->apiMinor;
  // These fixed-size arrays need not end in a zero byte, so strnlen stops at the array size.
  id.uniqueId.assign(info->uniqueId, strnlen(info->uniqueId, sizeof info->uniqueId));
  id.name.assign(info->name, strnlen(info->name, sizeof info->name));
  id.type = info->pluginType;
  return true;
}

void readIdentityDetails(const HostCalls& calls, PluginIdentity& id) {
  readExtendedInfo(calls, id);
  id.shortName = stringAt(calls.integer(ffgl::kGetPluginShortName, 0).ptr);
  readCapabilities(calls, id);
  readThumbnail(calls, id);
}

std::vector<ParamInfo> readParameters(const HostCalls& calls, GroupQuery groups,
                                      uint32_t apiMinor) {
  const uint32_t count = countAnswer(calls.integer(ffgl::kGetNumParameters, 0), kMaxParams);
  std::vector<ParamInfo> params;
  // Parameters are read for indices 0 to count-1 and stored in that order, so position equals
  // index in this vector.
  params.reserve(count);
  for (uint32_t i = 0; i < count; ++i) params.push_back(readParameter(calls, i, groups, apiMinor));
  return params;
}

const char* paramTypeName(uint32_t type) {
  switch (type) {
    case ffgl::kTypeBoolean: return "boolean";
    case ffgl::kTypeEvent: return "event";
    case ffgl::kTypeRed: return "red";
    case ffgl::kTypeGreen: return "green";
    case ffgl::kTypeBlue: return "blue";
    case ffgl::kTypeXPos: return "xpos";
    case ffgl::kTypeYPos: return "ypos";
    case ffgl::kTypeStandard: return "standard";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeBuffer: return "buffer";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeText: return "text";
    case ffgl::kTypeHue: return "hue";
    case ffgl::kTypeSaturation: return "saturation";
    case ffgl::kTypeBrightness: return "brightness";
    case ffgl::kTypeAlpha: return "alpha";
    default: return "unknown";
  }
}

const char* pluginTypeName(uint32_t type) {
  switch (type) {
    case ffgl::kPluginTypeEffect: return "effect";
    case ffgl::kPluginTypeSource: return "source";
    case ffgl::kPluginTypeMixer: return "mixer";
    default: return "unknown";
  }
}

// An exact match is preferred, and only then is the name compared ignoring case. With "gain" and
// "Gain" both present, "Gain" finds the second and "GAIN" finds the first.
const ParamInfo* findParamByName(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const ParamInfo& p : params) {
    if (p.name == name) return &p;
  }
  for (const ParamInfo& p : params) {
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
  }
  return nullptr;
}

}  // namespace vexo::tools
