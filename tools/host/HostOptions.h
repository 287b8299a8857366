#pragma once
// The vexo-host command line.
#include <string>
#include <vector>

#include "Session.h"

namespace vexo::tools {

struct HostOptions {
  SessionOptions session;
  bool infoOnly = false;  // print identity and parameters, create no instance
  bool showTable = true;
  bool help = false;
};

// False with error set on a malformed command line.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);
std::string hostUsage();

}  // namespace vexo::tools
