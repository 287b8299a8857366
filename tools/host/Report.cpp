/*
 * Formats what a run found as plain text on a stream: the plugin's identity block, a
 * column-aligned parameter table and the closing summary with timings, GL state problems,
 * refusals, captures and shown parameters. The table is built as seven-cell rows, header first,
 * which one helper pads into aligned columns. The summary reads a finished SessionResult and ends
 * with a single OK or FAILED line taken from its clean() test.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PluginLibrary.h"
#include "TimingSummary.h"

namespace vexo::tools {

namespace {
// %g keeps short values short: 2.5 prints "2.5", 1.0 prints "1", and very large or tiny values
// switch to exponent form; 32 bytes holds any %g output of a double.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Three decimals, so 0.41234 becomes "0.412 ms".
std::string milliseconds(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", v);
  return text;
}

// Text parameters have no numeric range and show "-"; any other parameter with min 0 and max 1
// shows "0..1".
std::string formatRange(const ParamInfo& p) {
  if (p.isText()) return "-";
  return number(p.min) + ".." + number(p.max);
}

// Elements join as "value=name" pairs separated by commas, for example "0=Off, 1=On"; extensions
// follow, and "hidden" is added with "; " only when something precedes it.
std::string formatDetails(const ParamInfo& p) {
  std::string out;
  for (const ParamElement& e : p.elements) {
    out += (out.empty() ? "" : ", ") + number(e.value) + "=" + e.name;
  }
  if (!p.extensions.empty()) {
    out += "extensions:";
    for (const std::string& ext : p.extensions) out += " " + ext;
  }
  if (!p.visible) out += std::string(out.empty() ? "" : "; ") + "hidden";
  return out;
}

// One table line; its seven cells match the header built in printParameterTable.
struct Row {
  std::string cells[7];
};

// Two passes: the first finds each column's widest cell across all rows, header included; the
// second pads every cell except the last column's to that width, so a "Gain" cell in a 10-wide
// column gets 6 trailing spaces.
void printRows(std::ostream& out, const std::vector<Row>& rows) {
  size_t widths[7] = {};
  for (const Row& r : rows) {
    for (int c = 0; c < 7; ++c) widths[c] = std::max(widths[c], r.cells[c].size());
  }
  for (const Row& r : rows) {
    std::string line = " ";
    for (int c = 0; c < 7; ++c) {
      line += " " + r.cells[c];
      if (c < 6) line.append(widths[c] - r.cells[c].size(), ' ');
    }
    // If every cell is empty, find_last_not_of gives npos and npos + 1 wraps to 0, so the line is
    // cleared rather than left as spaces.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  }
}

// The label carries its own padding so the values line up with the other summary lines.
void printTiming(std::ostream& out, const char* label, const std::vector<double>& ms) {
  const TimingSummary s = summariseTimes(ms);
  out << "  " << label << "median " << milliseconds(s.median) << ", p99 "
      << milliseconds(s.p99) << ", max " << milliseconds(s.max) << "\n";
}

// Problems of calls made outside the frame loop, such as instantiate, carry frame -1 and so print
// without a frame number.
void printProblems(std::ostream& out, const SessionResult& result) {
  if (result.stateProblems.empty()) {
    out << "  GL state checks     clean (" << result.checkedCalls << " calls checked)\n";
    return;
  }
  out << "  GL state checks     " << result.stateProblems.size() << " problem(s):\n";
  for (const CallProblem& p : result.stateProblems) {
    out << "    " << p.call;
    if (p.frame >= 0) out << " of frame " << p.frame;
    out << ": " << p.problem << "\n";
  }
}
}  // namespace

// Exact float comparison picks the first element equal to the default: default 1 with an element
// 1=Beta gives "1 (Beta)", and a default matching no element shows only the number.
std::string formatDefault(const ParamInfo& p) {
  if (p.isText()) return "\"" + p.defaultText + "\"";
  std::string out = number(p.defaultValue);
  for (const ParamElement& e : p.elements) {
    if (e.value == p.defaultValue) return out + " (" + e.name + ")";
  }
  return out;
}

// The thumbnail is judged by its width alone, and the extended block appears only when the
// extended-info answer was read.
void printIdentity(std::ostream& out, const std::string& path, const PluginIdentity& id) {
  out << "Plugin " << path << "\n"
      << "  id            " << id.uniqueId << "\n"
      << "  name          " << id.name << "\n";
  if (!id.shortName.empty()) out << "  short name    " << id.shortName << "\n";
  out
      << "  type          " << pluginTypeName(id.type) << " (" << id.type << ")\n"
      << "  API version   " << id.apiMajor << "." << id.apiMinor << "\n";
  if (id.hasExtendedInfo) {
    out << "  version       " << id.versionMajor << "." << id.versionMinor << "\n"
        << "  description   " << id.description << "\n"
        << "  about         " << id.about << "\n";
  } else {
    out << "  extended info none (code 13 failed)\n";
  }
  out << "  thumbnail     ";
  if (id.thumbnailWidth) {
    out << id.thumbnailWidth << " x " << id.thumbnailHeight << "\n";
  } else {
    out << "none\n";
  }
  out << "  capabilities  host time " << id.capSetTime << ", inputs " << id.capMinInputs << ".."
      << id.capMaxInputs << ", top-left " << id.capTopLeft << "\n";
}

void printParameterTable(std::ostream& out, const std::vector<ParamInfo>& params) {
  out << "Parameters (" << params.size() << ")\n";
  std::vector<Row> rows;
  // The header goes in as an ordinary row so its cells count toward the column widths.
  rows.push_back({{"#", "name", "type", "group", "default", "range", "elements / extensions"}});
  for (const ParamInfo& p : params) {
    rows.push_back({{std::to_string(p.index), p.name, paramTypeName(p.type), p.group,
                     formatDefault(p), formatRange(p), formatDetails(p)}});
  }
  printRows(out, rows);
}

void printSummary(std::ostream& out, const SessionOptions& options, const HostProfile& profile,
                  const SessionResult& result) {
  // An fps of zero or below is reported as full speed, matching the session's unpaced frames.
  out << "Summary: profile " << profile.name << ", " << options.width << " x " << options.height
      << ", " << options.frames << " frames at "
      << (options.fps > 0 ? number(options.fps) + " fps" : std::string("full speed")) << "\n";
  if (!result.renderer.empty()) out << "  renderer            " << result.renderer << "\n";
  out << "  frames rendered     " << result.framesRendered << "\n";
  printTiming(out, "process wall time   ", result.processWallMs);
  printTiming(out, "process thread CPU  ", result.processCpuMs);
  printProblems(out, result);
  out << "  process failures    " << result.processFailures << "\n";
  out << "  refused host calls  " << result.refusals.size() << "\n";
  for (const std::string& r : result.refusals) out << "    " << r << "\n";
  // The beat count is printed only for profiles that send beats from their own thread.
  if (profile.beatFromThread) out << "  beat infos sent     " << result.beatsSent << "\n";
  out << "  plugin log lines    " << PluginLog::lines().size() << "\n";
  for (const FrameCapture& c : result.captures) {
    if (!c.pngPath.empty()) out << "  wrote " << c.pngPath << "\n";
  }
  for (const ParamShow& s : result.shown) {
    out << "  frame " << s.frame << " \"" << s.name << "\" = " << number(s.value)
        << "  display \"" << s.display << "\"  name \"" << s.displayName << "\"  events "
        << eventFlagNames(s.events) << "\n";
  }
  if (result.failure != SessionFailure::None)
    out << "  stopped early       " << result.error << "\n";
  out << "Result: " << (result.clean() ? "OK" : "FAILED") << "\n";
}

}  // namespace vexo::tools
