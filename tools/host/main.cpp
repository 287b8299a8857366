// vexo-host: runs an FFGL 2 plugin library offscreen and reports what it did.
#include <iostream>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "Report.h"
#include "Session.h"

namespace {

int runHost(const vexo::tools::HostOptions& options) {
  using namespace vexo::tools;
  Session session(options.session);
  if (!session.load() || !session.scan()) {
    std::cerr << "vexo-host: " << session.result().error << "\n";
    return session.result().exitCode();
  }
  printIdentity(std::cout, options.session.pluginPath, session.result().identity);
  if (options.showTable) printParameterTable(std::cout, session.result().params);
  if (options.infoOnly) return 0;
  std::cout << std::flush;
  if (session.start()) session.renderFrames();
  session.finish();
  printSummary(std::cout, options.session, session.profile(), session.result());
  if (session.result().failure != SessionFailure::None) {
    std::cerr << "vexo-host: " << session.result().error << "\n";
  }
  return session.result().exitCode();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vexo::tools::HostOptions options;
  std::string error;
  if (!vexo::tools::parseHostOptions(args, options, error)) {
    std::cerr << "vexo-host: " << error << "\n\n" << vexo::tools::hostUsage();
    return 2;
  }
  if (options.help) {
    std::cout << vexo::tools::hostUsage();
    return 0;
  }
  return runHost(options);
}
