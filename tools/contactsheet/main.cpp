// vexo-contactsheet: puts PNG frames side by side, labelled, into one PNG.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ContactSheet.h"

namespace {
using namespace vexo::tools;

// Printed on any parse failure, with exit code 2.
const char* kUsage =
    "usage: vexo-contactsheet OUT.png [options] [--row TITLE] FRAME.png[:label] ...\n"
    "  --cols N        tiles per line (default 4); longer rows wrap\n"
    "  --tile WxH      tile size in pixels (default 320x180)\n"
    "  --title TEXT    a title across the top\n"
    "  --row TITLE     start a new row, titled on its left (may be empty: \"\")\n"
    "Each FRAME is a PNG file, optionally followed by ':' and its label (default: the file\n"
    "name). A frame that cannot be read becomes a \"missing\" tile (and the exit code 1).\n";

struct Args {
  std::string out;
  SheetOptions options;
  std::vector<SheetRow> rows;
  // The number of frames that could not be read; any nonzero count makes the exit code 1.
  int missing = 0;
};

bool parseSize(const std::string& text, int& w, int& h) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  // atoi gives 0 for text that is not a number, which then fails the 8..4096 check. "640x360" and
  // "640X360" both give 640 by 360.
  w = std::atoi(text.substr(0, x).c_str());
  h = std::atoi(text.substr(x + 1).c_str());
  return w >= 8 && h >= 8 && w <= 4096 && h <= 4096;
}

// "path.png:label" splits after the first ".png" followed by ':'.
SheetTile loadTile(const std::string& arg, int& missing) {
  // The whole argument is the path unless a ':' follows ".png" or ".PNG". "a.png:Before" splits
  // into a.png and Before, while "C:/x.png" stays whole.
  std::string path = arg;
  std::string label;
  for (size_t at = 0; (at = arg.find(':', at)) != std::string::npos; ++at) {
    if (at >= 4 && (arg.compare(at - 4, 4, ".png") == 0 || arg.compare(at - 4, 4, ".PNG") == 0)) {
      path = arg.substr(0, at);
      label = arg.substr(at + 1);
      break;
    }
  }
  // Only when no split happened does the label default to the name after the last '/'; with no '/'
  // this is the whole path. "a.png:" keeps an empty label.
  if (label.empty() && path == arg) label = path.substr(path.find_last_of('/') + 1);
  SheetTile tile;
  tile.label = label;
  // The tile is still returned with an empty image, so it is drawn as missing.
  if (!readImageFile(path, tile.image)) {
    std::cerr << "vexo-contactsheet: cannot read " << path << "\n";
    ++missing;
  }
  return tile;
}

// False on a usage error (message printed).
bool parseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    // Checked before the branches below consume argv[++i].
    if ((a == "--cols" || a == "--tile" || a == "--title" || a == "--row") && !hasValue) {
      std::cerr << "vexo-contactsheet: " << a << " needs a value\n";
      return false;
    }
    if (a == "-h" || a == "--help") return false;
    if (a == "--cols") {
      args.options.columns = std::atoi(argv[++i]);
      // A column count outside 1..64 is a usage error.
      if (args.options.columns < 1 || args.options.columns > 64) return false;
    } else if (a == "--tile") {
      if (!parseSize(argv[++i], args.options.tileWidth, args.options.tileHeight)) return false;
    } else if (a == "--title") {
      args.options.title = argv[++i];
    } else if (a == "--row") {
      args.rows.push_back(SheetRow{argv[++i], {}});
    } else if (args.out.empty()) {
      args.out = a;
    } else {
      // Frames given before any --row go into an untitled row.
      if (args.rows.empty()) args.rows.emplace_back();
      args.rows.back().tiles.push_back(loadTile(a, args.missing));
    }
  }
  // Needs an output and at least one row; a --row with no frames counts as a row.
  return !args.out.empty() && !args.rows.empty();
}
}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parseArgs(argc, argv, args)) {
    std::cerr << kUsage;
    return 2;
  }
  const Image sheet = composeSheet(args.rows, args.options);
  if (!writePngFile(args.out, sheet)) {
    std::cerr << "vexo-contactsheet: cannot write " << args.out << "\n";
    return 1;
  }
  std::cout << "Contact sheet " << sheet.width << "x" << sheet.height << ": " << args.out << "\n";
  // Exits with 1 when any frame was missing, even though the sheet was written.
  return args.missing == 0 ? 0 : 1;
}
