/*
 * Turns the host's argument list into a HostOptions value. parseHostOptions walks the arguments,
 * hands each one that starts with '-' to parseOne, and takes the single other argument as the
 * plugin path. parseOne moves the shared index past the values it consumes, so one option can use
 * zero, one or two following arguments. The small parsers refuse trailing text and out-of-range
 * numbers, and each failure leaves a readable message in `error`. hostUsage builds the help text,
 * listing every profile that hostProfiles returns.
 */
#include "HostOptions.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "HostProfile.h"

namespace vexo::tools {

namespace {
// Parses the whole string in base 10: "12" gives 12, while "12a" and "" give nullopt because
// strtol must stop exactly at the terminator.
std::optional<long> parseInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

// Works like parseInt for decimals, but also refuses results that are not finite, so "inf" and
// "nan" are rejected.
std::optional<double> parseDouble(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits at the first 'x' or 'X', so "1280x720" gives 1280 and 720, and "1280x" fails because the
// empty height does not parse. w and h are written only on success.
bool parseSize(const std::string& text, int& w, int& h) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto width = parseInt(text.substr(0, x));
  const auto height = parseInt(text.substr(x + 1));
  if (!width || !height || *width < 1 || *height < 1 || *width > 16384 || *height > 16384) {
    return false;
  }
  w = static_cast<int>(*width);
  h = static_cast<int>(*height);
  return true;
}

// Adds each comma-separated frame to the set without clearing it, so repeated options accumulate;
// "0,10,59" inserts three frames. An empty piece, as in "", "1,,2" or a trailing comma, fails, and
// the items inserted before the failure stay in the set.
bool parseFrameList(const std::string& text, std::set<int>& frames) {
  size_t start = 0;
  // The `<=` lets the loop run once more after the last comma so the final piece is parsed. Its
  // end is clamped to the size, and `start` then passes the size: "1,2" parses "1", then "2", then
  // stops at start 4.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const auto frame = parseInt(text.substr(start, comma - start));
    if (!frame || *frame < 0 || *frame > 100000000) return false;
    frames.insert(static_cast<int>(*frame));
    start = comma + 1;
  }
  return true;
}

// Keeps the raw name and value, which are matched against the plugin's parameters only later.
// --set uses frame 0.
bool addChange(int frame, const std::string& text, SessionOptions& s, std::string& error) {
  const auto assignment = parseAssignment(text);
  if (!assignment) {
    error = "expected \"Name=value\", got \"" + text + "\"";
    return false;
  }
  s.changes.push_back({frame, *assignment});
  return true;
}

// One option with its arguments; `i` moves past what it used.
bool parseOne(const std::vector<std::string>& a, size_t& i, HostOptions& o, std::string& error) {
  const std::string& opt = a[i];
  auto next = [&](std::string& value) {
    if (i + 1 >= a.size()) {
      error = opt + " needs a value";
      return false;
    }
    value = a[++i];
    return true;
  };
  SessionOptions& s = o.session;
  std::string v;
  // These five flags take no value. Each assignment expression also serves as the true return
  // value, and the negation on the --no-table line turns the stored false into true.
  if (opt == "-h" || opt == "--help") return o.help = true;
  if (opt == "--info") return o.infoOnly = true;
  if (opt == "--no-table") return !(o.showTable = false);
  if (opt == "--unpack-buffer") return s.unpackBuffer = true;
  if (opt == "--mipmap-sampler") return s.mipmapSamplers = true;
  // Every other option, known or not, consumes one following argument here before it is matched.
  if (!next(v)) return false;
  if (opt == "--profile") {
    // The name is stored even when it is unknown, before the lookup decides the result.
    s.profile = v;
    if (findHostProfile(v)) return true;
    error = "unknown profile \"" + v + "\"";
    return false;
  }
  if (opt == "--size") {
    if (parseSize(v, s.width, s.height)) return true;
    error = "--size wants WIDTHxHEIGHT, 1..16384 each";
    return false;
  }
  if (opt == "--frames") {
    const auto n = parseInt(v);
    // The comma expression stores the count and then yields true.
    if (n && *n >= 0 && *n <= 100000000) return (s.frames = static_cast<int>(*n)), true;
    error = "--frames wants a whole number, 0 or more";
    return false;
  }
  if (opt == "--fps" || opt == "--bpm") {
    const auto d = parseDouble(v);
    if (!d || *d < 0) {
      error = opt + " wants a number, 0 or more";
      return false;
    }
    (opt == "--fps" ? s.fps : s.bpm) = *d;
    return true;
  }
  if (opt == "--set") return addChange(0, v, s, error);
  if (opt == "--at") {
    const auto frame = parseInt(v);
    std::string change;
    if (!frame || *frame < 0) {
      error = "--at wants a frame number, then \"Name=value\"";
      return false;
    }
    // --at consumes a second argument, the "Name=value" change, after its frame number. The frame
    // has no upper bound here.
    return next(change) && addChange(static_cast<int>(*frame), change, s, error);
  }
  if (opt == "--png") {
    if (parseFrameList(v, s.pngFrames)) return true;
    error = "--png wants frame numbers separated by commas";
    return false;
  }
  if (opt == "--png-every") {
    const auto k = parseInt(v);
    if (k && *k >= 1) return (s.pngEvery = static_cast<int>(*k)), true;
    error = "--png-every wants a whole number, 1 or more";
    return false;
  }
  if (opt == "--out") return (s.outDir = v), true;
  if (opt == "--viewport-offset") {
    const size_t comma = v.find(',');
    const auto x = parseInt(v.substr(0, comma));
    // Without a comma, y stays empty and the option fails. "24,16" gives x 24 and y 16, and the
    // last condition refuses "0,0".
    const auto y = comma == std::string::npos ? std::nullopt : parseInt(v.substr(comma + 1));
    if (x && y && *x >= 0 && *y >= 0 && *x <= 4096 && *y <= 4096 && (*x > 0 || *y > 0)) {
      s.viewportX = static_cast<int>(*x);
      s.viewportY = static_cast<int>(*y);
      return true;
    }
    error = "--viewport-offset wants X,Y, 0..4096 each, not both 0";
    return false;
  }
  if (opt == "--show") return s.showParams.push_back(v), true;
  if (opt == "--show-at") {
    if (parseFrameList(v, s.showFrames)) return true;
    error = "--show-at wants frame numbers separated by commas";
    return false;
  }
  error = "unknown option " + opt;
  return false;
}
}  // namespace

// Returns as soon as help is seen, before the plugin path is checked, so "--help" alone succeeds.
// A lone "-" is not treated as an option and is taken as the plugin path.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 1 && a[0] == '-') {
      if (!parseOne(args, i, options, error)) return false;
      if (options.help) return true;
    } else if (options.session.pluginPath.empty()) {
      options.session.pluginPath = a;
    } else {
      error = "more than one plugin given: " + a;
      return false;
    }
  }
  if (options.session.pluginPath.empty()) {
    error = "no plugin library given";
    return false;
  }
  return true;
}

// Each profile line is indented to the column where the option descriptions start.
std::string hostUsage() {
  std::string profiles;
  for (const HostProfile& p : hostProfiles()) {
    profiles += "                        " + p.name + ": " + p.summary + "\n";
  }
  return "usage: vexo-host PLUGIN.so [options]\n"
         "Loads an FFGL 2 plugin, prints its identity and parameters, renders frames in an\n"
         "offscreen OpenGL 4.1 core context and checks that it hands the GL state back.\n"
         "  --profile NAME        host behaviour (default conformant):\n" +
         profiles +
         "  --size WxH            output size (default 1280x720)\n"
         "  --frames N            frames to render (default 60)\n"
         "  --fps F               frame rate, real time; 0 = as fast as possible (default 60)\n"
         "  --bpm B               send a 4/4 bar clock at B beats per minute as beat info\n"
         "  --set \"Name=value\"    set a parameter before the first frame (repeatable)\n"
         "  --at N \"Name=value\"   set a parameter just before frame N (repeatable)\n"
         "                        options take element names, booleans on/off, text as is\n"
         "  --png 0,10,59         write these frames as PNG\n"
         "  --png-every K         write every K-th frame as PNG\n"
         "  --out DIR             folder for the PNG files (default out)\n"
         "  --show NAME           print the parameter's value, display text, display name\n"
         "                        and the events the plugin raised for it (repeatable)\n"
         "  --show-at 0,30,59     frames after which --show reads (default: the last)\n"
         "  --unpack-buffer       leave a pixel unpack buffer bound over every plugin call\n"
         "  --mipmap-sampler      leave a mipmap-filtering sampler bound on units 0 and 1\n"
         "  --viewport-offset X,Y draw the layer at (X, Y) inside a framebuffer X and Y\n"
         "                        pixels larger on every side; pixels outside are checked\n"
         "  --info                print identity and parameters only\n"
         "  --no-table            do not print the parameter table\n"
         "Exit code: 0 all clean, 1 a plugin failure or GL state problem, 2 usage error.\n";
}

}  // namespace vexo::tools
