/*
 * Reads what a host would display for a parameter and gathers the plugin's parameter events.
 * collectParamEvents adds flags per parameter index, and readParamShow hands them out and clears
 * them. Each read therefore sees only the events raised since the previous read of that parameter.
 */
#include "ParamDisplay.h"

#include <algorithm>
#include <utility>

namespace vexo::tools {

namespace {
constexpr size_t kMaxEventIndex = 4096;
constexpr uint32_t kNameCapacity = 256;
}  // namespace

int findParam(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const ParamInfo& p : params) {
    // Returns the parameter's own index field, not its position in the vector.
    if (p.name == name) return static_cast<int>(p.index);
  }
  return -1;
}

void collectParamEvents(const HostCalls& calls, void* instance, std::vector<uint64_t>& flags) {
  ffgl::EventsQuery query{0, nullptr};
  // The first call, with count 0 and no buffer, only learns how many events are pending.
  if (!succeeded(calls.pointer(ffgl::kGetParameterEvents, &query, instance)) || query.count == 0)
    return;
  // The second call gets a buffer of at most 4096 records. The loop below stops at the buffer size
  // whatever count comes back, and skips indices at or beyond the cap.
  std::vector<ffgl::EventRecord> records(std::min<size_t>(query.count, kMaxEventIndex));
  query.count = static_cast<uint32_t>(records.size());
  query.events = records.data();
  if (!succeeded(calls.pointer(ffgl::kGetParameterEvents, &query, instance))) return;
  for (uint32_t i = 0; i < query.count && i < records.size(); ++i) {
    const ffgl::EventRecord& r = records[i];
    if (r.index >= kMaxEventIndex) continue;
    if (flags.size() <= r.index) flags.resize(r.index + 1, 0);
    flags[r.index] |= r.flags;
  }
}

ParamShow readParamShow(const HostCalls& calls, void* instance, const ParamInfo& param,
                        int frame, std::vector<uint64_t>& flags) {
  ParamShow show;
  show.frame = frame;
  show.name = param.name;
  if (!param.isText()) show.value = calls.getFloat(instance, param.index);
  show.display = stringAt(calls.integer(ffgl::kGetParameterDisplay, param.index, instance).ptr);
  char name[kNameCapacity] = {};
  // The buffer starts zero-filled and the plugin may write one byte less than its size, so a
  // terminator always remains.
  ffgl::StringQuery query{param.index, {name, kNameCapacity - 1}};
  if (succeeded(calls.pointer(ffgl::kGetParamDisplayName, &query, instance))) {
    show.displayName = name;
  }
  if (param.index < flags.size()) {
    show.events = flags[param.index];
    flags[param.index] = 0;
  }
  return show;
}

std::string eventFlagNames(uint64_t flags) {
  static const std::pair<uint64_t, const char*> kNames[] = {
      {ffgl::kEventVisibility, "visibility"},
      {ffgl::kEventDisplayName, "display name"},
      {ffgl::kEventValue, "value"},
      {ffgl::kEventElements, "elements"}};
  std::string out;
  for (const auto& [flag, text] : kNames) {
    // Names come out in a fixed order, so value plus visibility gives "visibility+value".
    if (flags & flag) out += (out.empty() ? "" : "+") + std::string(text);
  }
  return out.empty() ? "none" : out;
}

}  // namespace vexo::tools
