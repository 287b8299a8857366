// vexo-host: runs an FFGL 2 plugin library offscreen and reports what it did.
#include <iostream>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "Report.h"
#include "Session.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8. Windows hands main() its arguments in the ANSI code page: read the
// UTF-16 command line instead, so that any file name can be passed.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
  int count = 0;
  // CommandLineToArgvW splits the whole UTF-16 command line; if it returns null, the code falls
  // through to the plain argv copy below.
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name, as argv + 1 does in the fallback.
    for (int i = 1; i < count; ++i) {
      // This first call only measures. With length -1, n counts the terminating null, so the
      // string holds n - 1 bytes and the second call writes the null into the terminator slot; a
      // failed conversion (n = 0) gives an empty argument.
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
      if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
      args.push_back(std::move(arg));
    }
    // The array returned by CommandLineToArgvW is released with LocalFree once every argument has
    // been copied.
    LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv + 1, argv + argc);
}

int runHost(const vexo::tools::HostOptions& options) {
  using namespace vexo::tools;
  Session session(options.session);
  // A failure in load or scan stops before anything is printed to stdout; the exit code comes from
  // the failure kind recorded in the result.
  if (!session.load() || !session.scan()) {
    std::cerr << "vexo-host: " << session.result().error << "\n";
    return session.result().exitCode();
  }
  printIdentity(std::cout, options.session.pluginPath, session.result().identity);
  if (options.showTable) printParameterTable(std::cout, session.result().params);
  // With infoOnly the plugin is never started or rendered, and the run exits 0 after the identity
  // and the optional table.
  if (options.infoOnly) return 0;
  // Flushes stdout so the identity printed so far is out before start() runs the plugin.
  std::cout << std::flush;
  if (session.start()) session.renderFrames();
  // finish() runs even when start() failed, and the summary is printed in both cases, followed by
  // the error on stderr.
  session.finish();
  printSummary(std::cout, options.session, session.profile(), session.result());
  if (session.result().failure != SessionFailure::None) {
    std::cerr << "vexo-host: " << session.result().error << "\n";
  }
  return session.result().exitCode();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = utf8Arguments(argc, argv);
  vexo::tools::HostOptions options;
  std::string error;
  // A parse error prints the usage to stderr and returns 2, the same code exitCode() gives for
  // usage errors.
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
