#pragma once
// What a host shows of a parameter while a plugin runs: its value, its display text
// (code 7), its display name (code 51), and the parameter events (code 46) the plugin raised
// for it, as a host that polls events once per frame collects them.
#include <cstdint>
#include <string>
#include <vector>

#include "HostCalls.h"
#include "PluginMetadata.h"

namespace vexo::tools {

struct ParamShow {
  int frame = -1;           // read after this frame was drawn
  std::string name;         // the parameter's own name
  float value = 0.f;        // code 4 (float parameters)
  std::string display;      // code 7
  std::string displayName;  // code 51; empty when the plugin gives none
  uint64_t events = 0;      // flags of code 46 collected since the previous read
};

// Index of the parameter called `name`, or -1.
int findParam(const std::vector<ParamInfo>& params, const std::string& name);

// Fetches every pending parameter event of the instance and ORs its flags into
// flags[index] (grown to fit; indices beyond 4096 are ignored).
void collectParamEvents(const HostCalls& calls, void* instance, std::vector<uint64_t>& flags);

// Reads the parameter now; `events` is taken from flags (and cleared there).
ParamShow readParamShow(const HostCalls& calls, void* instance, const ParamInfo& param,
                        int frame, std::vector<uint64_t>& flags);

// "value" and "display name" style names of the event flags, joined with '+'; "none".
std::string eventFlagNames(uint64_t flags);

}  // namespace vexo::tools
