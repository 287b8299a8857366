#pragma once
// What vexo-host prints: the plugin's identity, its parameter table and the run's summary.
#include <ostream>
#include <vector>

#include "PluginMetadata.h"
#include "Session.h"

namespace vexo::tools {

void printIdentity(std::ostream& out, const std::string& path, const PluginIdentity& identity);
void printParameterTable(std::ostream& out, const std::vector<ParamInfo>& params);
void printSummary(std::ostream& out, const SessionOptions& options, const HostProfile& profile,
                  const SessionResult& result);

// "2.5", "1 (Beta)", "\"hello\"": a parameter's default as the table shows it.
std::string formatDefault(const ParamInfo& p);

}  // namespace vexo::tools
