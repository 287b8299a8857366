// Benchmark of a scripted show of the Slides plugin in the project's host, as a VJ plays it:
// a folder of 24-megapixel JPEGs and large PNGs; the first picture chosen with "File"; auto
// play every 1 s with a 0.5 s Fade; Next pressed faster than pictures decode; a jump at
// Zoom 8; a switch to another folder and back; the instance re-created as some hosts do on an
// output resize. Printed beside floors measured in the same run:
// - empty frames after the first picture (goal 0): frames whose centre shows no picture;
// - File -> first thumbnail frame against the bare decode (at the DCT scale the render uses:
//   the sharp picture's when one decode serves both) + thumbnail scaling of that file;
// - File -> first sharp frame (the first that draws the sharp picture: its fade over the
//   thumbnail begins) against the same for the sharp size.
//   Both File rows are printed twice: to the start of the frame that draws the picture (the
//   plugin's own latency) and to its end, after the host's glFinish (which adds what the
//   software driver spends rasterising that frame; a GPU does it in a fraction of that);
// - p99 ProcessOpenGL thread CPU of the whole show against the clear plugin (a frame that
//   only clears) in the same host;
// - the host-thread cost of a parameter setter ("Zoom") with 20 and 20,000 pictures, while
//   frames are drawn and while they are not.
//
// What a frame shows is read back from a patch at the centre after the frame (outside the
// timed region): the background is transparent, so a patch without alpha shows no picture.
// The first picture is red with fine green/blue stripes: its thumbnail averages them away
// (a spread of the green channel below 1), the sharp picture shows them (about 40 once its
// fade is done).
//
// Usage: bench_show [scratch folder [setters]]   (default: a new folder under the system temp
// folder; "setters": only the setter rows). `bench_show - cold FILE D W H` is the child that
// times one decode at 1/D and scaling to W x H in a fresh process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ParamDisplay.h"
#include "Session.h"
#include "TimingSummary.h"
#include "../common/BenchHost.h"
#include "../common/BenchTiming.h"
#include "doc/JpegCodec.h"
#include "doc/PictureDecoder.h"
#include "doc/FolderDoc.h"
#include "doc/PictureScaler.h"
#include "render/RequestSizes.h"
#include "util/Clock.h"
#include "util/System.h"

namespace fs = std::filesystem;
using namespace vexo;
using tools::Session;
using tools::SessionOptions;
using tools::TimingSummary;
using bench::CentrePatch;
using bench::ordinaryPixels;
using bench::startSession;
using bench::stripedPixels;
using bench::writeJpeg;
using bench::writePng;

namespace {

constexpr int kOutW = 1280;
constexpr int kOutH = 720;
constexpr int kBigW = 6000;  // 24 megapixels
constexpr int kBigH = 4000;
constexpr int kPatch = 32;
constexpr int kClearFrames = 300;
constexpr int kSetterCalls = 200;
constexpr double kTimeout = 60.0;
constexpr double kSharpDrawn = 4.0;  // spread of green: the sharp picture is part of the blend
bool gNoop = false;  // GALLIUM_NOOP: no pixels to read back

// ---- frames -----------------------------------------------------------------------------------

// A 60 fps host that drops frames when late instead of catching up.
class Pacer {
 public:
  void frame(Session& s, int index) {
    double start = 0;
    frame(s, index, start);
  }
  void frame(Session& s, int index, double& start) {
    pacing_.wait();
    start = monotonicSeconds();
    s.renderFrame(index);
    pacing_.ended(monotonicSeconds());
  }

 private:
  bench::FramePacing pacing_;
};

SessionOptions hostOptions(const std::string& plugin) {
  return bench::hostOptions(plugin, kOutW, kOutH);
}

// The show driven frame by frame, with what each frame showed.
class Show {
 public:
  struct Frame {
    double start = 0;  // monotonic seconds when the host began the frame
    double t = 0;      // seconds since the show started, at the frame's end
    double cpuMs = 0;
    CentrePatch patch;
    int phase = 0;
  };

  explicit Show(const std::string& file, int phase = 0) : phase_(phase) {
    SessionOptions o = hostOptions(VEXO_SLIDES_PLUGIN_PATH);
    o.changes = {{0, {"Auto Play", "off"}},  {0, {"Transition", "Fade"}},
                 {0, {"Duration", "0.5"}},    {0, {"Background", "Transparent"}},
                 {0, {"Seconds", "1"}},       {0, {"Loop", "on"}}};
    if (!file.empty()) o.changes.push_back({0, {"File", file}});
    session_ = std::make_unique<Session>(o);
    ok_ = startSession(*session_);
    start_ = monotonicSeconds();
  }
  bool ok() const { return ok_; }
  Session& session() { return *session_; }

  uint32_t index(const char* name) const {
    const tools::ParamInfo* p = tools::findParamByName(session_->result().params, name);
    return p ? p->index : 0;
  }
  void set(const char* name, float value) {
    session_->calls().setFloat(session_->instance(), index(name), value);
  }
  void press(const char* name) {
    set(name, 1.0f);
    set(name, 0.0f);
  }
  void setFile(const std::string& path) {
    file_ = path;  // the plugin copies it; kept alive anyway
    session_->calls().setText(session_->instance(), index("File"), file_.c_str());
  }
  void phase(int p) { phase_ = p; }

  const Frame& frame() {
    Frame f;
    pacer_.frame(*session_, next_++, f.start);
    f.t = monotonicSeconds() - start_;
    f.cpuMs = session_->result().processCpuMs.back();
    f.patch = bench::readCentrePatch(kOutW, kOutH, kPatch);
    f.phase = phase_;
    frames_.push_back(f);
    return frames_.back();
  }
  void run(double seconds) {
    const double end = monotonicSeconds() + seconds;
    while (monotonicSeconds() < end) frame();
  }
  // Frames until `done` holds for a frame; false after kTimeout.
  bool runUntil(const std::function<bool(const Frame&)>& done) {
    const double end = monotonicSeconds() + kTimeout;
    while (monotonicSeconds() < end) {
      if (done(frame())) return true;
    }
    return false;
  }
  const std::vector<Frame>& frames() const { return frames_; }
  int problems() const {
    const auto& r = session_->result();
    return int(r.stateProblems.size() + r.refusals.size()) + r.processFailures;
  }

 private:
  std::unique_ptr<Session> session_;
  bool ok_ = false;
  Pacer pacer_;
  int next_ = 0;
  double start_ = 0;
  int phase_ = 0;
  std::string file_;
  std::vector<Frame> frames_;
};

bool shows(const Show::Frame& f) { return f.patch.meanA >= 32; }

// ---- floors -----------------------------------------------------------------------------------

// The bare decode + scaling of the first picture, each at the DCT scale the render uses: the
// thumbnail is decoded at its sharp picture's scale when that is 1/4 or 1/8 (one decode
// serves both), else at its own; ownThumb* is the decode at the thumbnail's own scale.
struct Floor {
  double thumbDecodeMs = 0, thumbScaleMs = 0, sharpDecodeMs = 0, sharpScaleMs = 0;
  double ownThumbDecodeMs = 0, ownThumbScaleMs = 0;
  int thumbDenominator = 1, ownThumbDenominator = 1, sharpDenominator = 1;
  PixelSize thumb, sharp;
};

int denominatorFor(PixelSize want) {
  return jpegScaleDenominator(kBigW, kBigH, want.width, want.height);
}

// Decodes `file` at 1/denominator (JPEG; other formats whole), then scales to want: best of 2
// of each step.
void decodeAndScale(const fs::path& file, PixelSize want, int denominator, double& decodeMs,
                    double& scaleMs) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  DecodeRequest request;
  request.denominator = denominator;
  decodeMs = bench::bestMs(2, [&] {
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    rgba.clear();
    if (!f || !decodePicture(f, rgba, w, h, request)) std::printf("decode failed\n");
    if (f) std::fclose(f);
  });
  const RgbaView view{rgba.data(), w, h, static_cast<std::size_t>(w) * 4};
  std::vector<uint8_t> out(static_cast<std::size_t>(want.width) * want.height * 4);
  scaleMs = bench::bestMs(2, [&] { scaleRgba(view, out.data(), want.width, want.height); });
}

Floor measureFloor(const fs::path& file) {
  Floor fl;
  const PageSize page{float(kBigW), float(kBigH)};
  fl.thumb = thumbnailSize(page);
  SharpSizeInput in;
  in.page = page;
  const float fit = std::min(float(kOutW) / kBigW, float(kOutH) / kBigH);
  in.boxW = kBigW * fit;
  in.boxH = kBigH * fit;
  in.maxSharpSize = 32768;
  in.capAtPage = true;
  fl.sharp = sharpSize(in);
  fl.ownThumbDenominator = denominatorFor(fl.thumb);
  fl.sharpDenominator = denominatorFor(fl.sharp);
  fl.thumbDenominator = fl.sharpDenominator >= kSharedDecodeDenominator
                            ? std::min(fl.ownThumbDenominator, fl.sharpDenominator)
                            : fl.ownThumbDenominator;
  decodeAndScale(file, fl.thumb, fl.thumbDenominator, fl.thumbDecodeMs, fl.thumbScaleMs);
  decodeAndScale(file, fl.thumb, fl.ownThumbDenominator, fl.ownThumbDecodeMs,
                 fl.ownThumbScaleMs);
  decodeAndScale(file, fl.sharp, fl.sharpDenominator, fl.sharpDecodeMs, fl.sharpScaleMs);
  return fl;
}

// One decode + scaling in a process that has decoded nothing yet (`bench_show - cold ...`
// runs it): its memory is fresh, as the loader's is for the first picture of a process.
// Milliseconds, or -1 when the child failed.
double coldMs(const char* self, const fs::path& file, PixelSize want, int denominator) {
  const std::string command = std::string("\"") + self + "\" - cold \"" + file.string() +
                              "\" " + std::to_string(denominator) + " " +
                              std::to_string(want.width) + " " + std::to_string(want.height);
  std::FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  double ms = -1;
  if (std::fscanf(child, "%lf", &ms) != 1) ms = -1;
  pclose(child);
  return ms;
}

// The child's side: decodes and scales once, prints the milliseconds.
int runCold(char** argv) {
  const int denominator = std::atoi(argv[4]);
  const PixelSize want{std::atoi(argv[5]), std::atoi(argv[6])};
  const double t0 = monotonicSeconds();
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  DecodeRequest request;
  request.denominator = denominator;
  std::FILE* f = std::fopen(argv[3], "rb");
  if (!f || !decodePicture(f, rgba, w, h, request) || want.width <= 0 || want.height <= 0) {
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  std::vector<uint8_t> out(static_cast<std::size_t>(want.width) * want.height * 4);
  scaleRgba(RgbaView{rgba.data(), w, h, static_cast<std::size_t>(w) * 4}, out.data(), want.width,
            want.height);
  std::printf("%.3f\n", (monotonicSeconds() - t0) * 1000.0);
  return 0;
}

// The same decode + scaling once (the thumbnail, then the sharp size) on a thread at the
// loader's priority while `show` keeps drawing frames of a still picture: what the loader
// itself can expect of the machine while the host draws.
void loadedFloor(Show& show, const fs::path& file, const Floor& fl, double& thumbMs,
                 double& sharpMs) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    lowerThreadPriority();  // the loader's own call
    for (int i = 0; i < 2; ++i) {
      const PixelSize want = i == 0 ? fl.thumb : fl.sharp;
      const double t0 = monotonicSeconds();
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      DecodeRequest request;
      request.denominator = i == 0 ? fl.thumbDenominator : fl.sharpDenominator;
      std::FILE* f = std::fopen(file.string().c_str(), "rb");
      if (f && decodePicture(f, rgba, w, h, request)) {
        std::vector<uint8_t> out(static_cast<std::size_t>(want.width) * want.height * 4);
        scaleRgba(RgbaView{rgba.data(), w, h, static_cast<std::size_t>(w) * 4}, out.data(),
                  want.width, want.height);
      }
      if (f) std::fclose(f);
      (i == 0 ? thumbMs : sharpMs) = (monotonicSeconds() - t0) * 1000.0;
    }
    done = true;
  });
  while (!done) show.frame();
  worker.join();
}

// ---- setter cost --------------------------------------------------------------------------------

struct SetterCost {
  double drawnMs = 0;  // median of a "Zoom" write while frames are drawn
  double idleMs = 0;   // ... and while none was drawn for 0.5 s (idle request planning)
};

double medianSetterMs(Show& show) {
  std::vector<double> ms;
  for (int i = 0; i < kSetterCalls; ++i) {
    const float zoom = 1.0f + 0.001f * float(i % 50);
    const double t0 = monotonicSeconds();
    show.set("Zoom", zoom);
    ms.push_back((monotonicSeconds() - t0) * 1000.0);
  }
  return tools::summariseTimes(ms).median;
}

SetterCost measureSetters(const fs::path& folder, const std::string& first, int pictures) {
  SetterCost cost;
  Show show((folder / first).string());
  if (!show.ok()) return cost;
  const bool shown = gNoop ? (show.run(3.0), true) : show.runUntil(shows);
  if (!shown) std::printf("the folder of %d pictures showed nothing\n", pictures);
  show.run(0.5);
  cost.drawnMs = medianSetterMs(show);
  show.frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  cost.idleMs = medianSetterMs(show);
  show.session().finish();
  return cost;
}

void writeTinyFolder(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const std::vector<uint8_t> pixel = ordinaryPixels(8, 8, 1);
  std::vector<uint8_t> png;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05d.png", i);
    writePng(folder / name, pixel, 8, 8);
  }
}

// ---- the table --------------------------------------------------------------------------------

void row(const std::string& what, double value, double floor) {
  if (floor > 0)
    std::printf("%-60s %10.3f %10.3f %8.2f\n", what.c_str(), value, floor, value / floor);
  else
    std::printf("%-60s %10.3f %10s %8s\n", what.c_str(), value, "-", "-");
}

const char* kPhases[] = {"first picture",  "auto play 1 s, Fade 0.5 s", "Next faster than decode",
                         "jump at Zoom 8", "folder switch and back",    "instance re-created"};

}  // namespace

int main(int argc, char** argv) {
  const fs::path root =
      argc > 1 ? fs::path(argv[1])
               : fs::temp_directory_path() /
                     ("vexo-bench-show-" + std::to_string(std::random_device{}()));
  const double t0 = monotonicSeconds();
  const char* noopEnv = std::getenv("GALLIUM_NOOP");
  const bool noop = noopEnv && std::atoi(noopEnv) != 0;
  gNoop = noop;
  if (argc > 6 && std::string(argv[2]) == "cold") return runCold(argv);
  if (argc > 2 && std::string(argv[2]) == "setters") {  // the setter rows alone
    writeTinyFolder(root / "few", 20);
    writeTinyFolder(root / "many", 20000);
    const SetterCost few = measureSetters(root / "few", "p00000.png", 20);
    const SetterCost many = measureSetters(root / "many", "p00000.png", 20000);
    std::printf("setter ms with 20 pictures: %.4f drawn, %.4f idle; with 20,000: %.4f, %.4f.\n",
                few.drawnMs, few.idleMs, many.drawnMs, many.idleMs);
    return 0;
  }
  const fs::path showDir = root / "show", otherDir = root / "other";
  fs::create_directories(showDir);
  fs::create_directories(otherDir);
  const fs::path first = showDir / "a-24mp.jpg";
  writeJpeg(first, stripedPixels(kBigW, kBigH), kBigW, kBigH);
  writeJpeg(showDir / "b-24mp.jpg", ordinaryPixels(kBigW, kBigH, 2), kBigW, kBigH);
  writeJpeg(showDir / "c-24mp.jpg", ordinaryPixels(kBigW, kBigH, 3), kBigW, kBigH);
  writePng(showDir / "d-large.png", ordinaryPixels(3000, 2000, 4), 3000, 2000);
  writePng(showDir / "e-large.png", ordinaryPixels(3000, 2000, 5), 3000, 2000);
  writePng(showDir / "f-800.png", ordinaryPixels(800, 800, 6), 800, 800);
  for (int i = 1; i <= 3; ++i) {
    writeJpeg(otherDir / ("x" + std::to_string(i) + ".jpg"), ordinaryPixels(1600, 1200, i + 6),
              1600, 1200);
  }
  writeTinyFolder(root / "few", 20);
  writeTinyFolder(root / "many", 20000);
  std::printf("scratch folder %s; pictures written at %.1f s\n", root.string().c_str(),
              monotonicSeconds() - t0);

  // The floor of a frame: the clear plugin in the same host.
  TimingSummary clearCpu;
  {
    Session s(hostOptions(VEXO_CLEAR_PLUGIN_PATH));
    if (!startSession(s)) return 1;
    Pacer pacer;
    for (int f = 0; f < kClearFrames; ++f) pacer.frame(s, f);
    clearCpu = tools::summariseTimes(s.result().processCpuMs);
    s.finish();
  }

  // The show.
  std::vector<Show::Frame> all;
  // File -> the frame that first draws the thumbnail / the sharp picture: to its start and
  // to its end.
  double thumbMs = -1, sharpMs = -1, thumbStartMs = -1, sharpStartMs = -1;
  int problems = 0;
  {
    Show show("");
    if (!show.ok()) return 1;
    show.run(1.0);  // programs built, nothing chosen
    const double tSet = monotonicSeconds();
    show.setFile(first.string());
    bool sharp = false;
    // Without a driver (GALLIUM_NOOP) nothing can be read back: every phase runs on time.
    if (noop) show.run(6.0);
    if (!noop) show.runUntil([&](const Show::Frame& f) {
      const double since = (monotonicSeconds() - tSet) * 1000.0;
      const double sinceStart = (f.start - tSet) * 1000.0;
      if (thumbMs < 0 && shows(f) && f.patch.meanR >= 200) {
        thumbMs = since;
        thumbStartMs = sinceStart;
      }
      if (!sharp && f.patch.meanR >= 200 && f.patch.stdG >= kSharpDrawn) {
        sharp = true;
        sharpMs = since;
        sharpStartMs = sinceStart;
      }
      return sharp;
    });
    show.run(0.5);
    show.phase(1);
    show.set("Auto Play", 1.0f);
    show.run(8.0);
    show.phase(2);
    show.set("Auto Play", 0.0f);
    for (int i = 0; i < 8; ++i) {
      show.press("Next Slide");
      show.run(0.12);
    }
    show.run(3.0);
    show.phase(3);
    show.set("Zoom", 8.0f);
    show.press("Last Slide");
    show.frame();
    show.frame();
    show.set("Zoom", 1.0f);
    show.run(3.0);
    show.phase(4);
    show.setFile((otherDir / "x1.jpg").string());
    show.run(2.0);
    show.setFile(first.string());
    show.run(2.0);
    problems += show.problems();
    all = show.frames();
    show.session().finish();
  }
  {
    Show again(first.string(), 5);
    if (!again.ok()) return 1;
    again.run(2.0);
    problems += again.problems();
    all.insert(all.end(), again.frames().begin(), again.frames().end());
  }
  std::printf("show done at %.1f s\n", monotonicSeconds() - t0);

  const SetterCost few = measureSetters(root / "few", "p00000.png", 20);
  const SetterCost many = measureSetters(root / "many", "p00000.png", 20000);
  std::printf("setters done at %.1f s\n", monotonicSeconds() - t0);
  const Floor fl = measureFloor(first);
  double coldThumbMs = 1e300, coldSharpMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    coldThumbMs = std::min(coldThumbMs, coldMs(argv[0], first, fl.thumb, fl.thumbDenominator));
    coldSharpMs = std::min(coldSharpMs, coldMs(argv[0], first, fl.sharp, fl.sharpDenominator));
  }
  double loadedThumbMs = 0, loadedSharpMs = 0;
  {
    Show still(first.string());
    if (!still.ok()) return 1;
    still.run(3.0);  // shown sharp; the loader idle again
    loadedFloor(still, first, fl, loadedThumbMs, loadedSharpMs);
    still.session().finish();
  }

  // Empty frames: phases 1-5 after the first picture; the re-created instance from its first
  // frame (a host re-creating an instance shows whatever it draws from then on).
  int emptyTotal = 0;
  std::vector<int> empty(6, 0), counted(6, 0);
  bool seen = false;
  std::vector<double> cpu;
  for (const Show::Frame& f : all) {
    seen = seen || shows(f);
    cpu.push_back(f.cpuMs);
    if (f.phase == 0 || (!seen && f.phase != 5)) continue;
    ++counted[size_t(f.phase)];
    if (!shows(f)) {
      ++empty[size_t(f.phase)];
      ++emptyTotal;
    }
  }
  const TimingSummary showCpu = tools::summariseTimes(cpu);

  std::printf("\n%-60s %10s %10s %8s\n", "measurement (1280 x 720)", "Slides", "floor", "ratio");
  row("empty frames after the first picture (goal 0)", emptyTotal, 0);
  for (int p = 1; p <= 5; ++p) {
    row(std::string("  ") + kPhases[p] + " (" + std::to_string(counted[size_t(p)]) + " frames)",
        empty[size_t(p)], 0);
  }
  const double floorThumb = fl.thumbDecodeMs + fl.thumbScaleMs;
  const double floorSharp = fl.sharpDecodeMs + fl.sharpScaleMs;
  row("File -> start of the first thumbnail frame, ms", thumbStartMs, floorThumb);
  row("File -> start of the first sharp frame, ms", sharpStartMs, floorSharp);
  row("File -> end of the first thumbnail frame (with glFinish), ms", thumbMs, floorThumb);
  row("File -> end of the first sharp frame (with glFinish), ms", sharpMs, floorSharp);
  row("ProcessOpenGL CPU ms, whole show, median (" + std::to_string(cpu.size()) + " frames)",
      showCpu.median, clearCpu.median);
  row("ProcessOpenGL CPU ms, whole show, p99", showCpu.p99, clearCpu.p99);
  row("ProcessOpenGL CPU ms, whole show, max", showCpu.max, clearCpu.max);
  row("\"Zoom\" setter ms while drawn, 20,000 pictures (floor: 20)", many.drawnMs, few.drawnMs);
  row("\"Zoom\" setter ms while idle, 20,000 pictures (floor: 20)", many.idleMs, few.idleMs);
  std::printf("\nfloor of CPU rows: the clear plugin, same host, same statistic, %d frames.\n",
              kClearFrames);
  std::printf("floor of File rows, best of 2 each, the JPEG decoded at the render's DCT scale:"
              " 1/%d %.1f ms + %.1f ms scaling to the %d x %d thumbnail; 1/%d %.1f ms + %.1f ms"
              " to the %d x %d sharp size.\n",
              fl.thumbDenominator, fl.thumbDecodeMs, fl.thumbScaleMs, fl.thumb.width,
              fl.thumb.height, fl.sharpDenominator, fl.sharpDecodeMs, fl.sharpScaleMs,
              fl.sharp.width, fl.sharp.height);
  const double ownThumb = fl.ownThumbDecodeMs + fl.ownThumbScaleMs;
  std::printf("the thumbnail at its own scale instead, 1/%d: %.1f ms + %.1f ms (start of the"
              " first thumbnail frame %.2fx of it).\n",
              fl.ownThumbDenominator, fl.ownThumbDecodeMs, fl.ownThumbScaleMs,
              thumbStartMs / ownThumb);
  std::printf("the same in a process that has decoded nothing yet (fresh memory, best of 3):"
              " %.1f ms thumbnail (start of the first thumbnail frame %.2fx of it), %.1f ms"
              " sharp (start of the first sharp frame %.2fx).\n",
              coldThumbMs, thumbStartMs / coldThumbMs, coldSharpMs, sharpStartMs / coldSharpMs);
  std::printf("the same once on a thread at the loader's priority while the host draws a still"
              " picture: %.1f ms thumbnail (File row %.2fx of it), %.1f ms sharp (%.2fx).\n",
              loadedThumbMs, thumbMs / loadedThumbMs, loadedSharpMs, sharpMs / loadedSharpMs);
  std::vector<size_t> order(all.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return all[a].cpuMs > all[b].cpuMs; });
  std::printf("slowest frames (CPU ms, phase):");
  for (size_t k = 0; k < std::min<size_t>(6, order.size()); ++k) {
    std::printf("%s %.1f %s", k ? ";" : "", all[order[k]].cpuMs, kPhases[all[order[k]].phase]);
  }
  std::printf("\n");
  if (noop) std::printf("GALLIUM_NOOP: no pixels; the picture rows above mean nothing.\n");
  std::printf("setter ms with 20 pictures: %.4f drawn, %.4f idle; with 20,000: %.4f, %.4f.\n",
              few.drawnMs, few.idleMs, many.drawnMs, many.idleMs);
  std::printf("host problems reported: %d. Total run %.1f s.\n", problems,
              monotonicSeconds() - t0);
  if (argc <= 1) fs::remove_all(root);
  return 0;
}
