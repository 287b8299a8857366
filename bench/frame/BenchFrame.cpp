// Benchmark of the Slides plugin's frames in the project's host at 1920 x 1080:
// - the thread CPU time of each ProcessOpenGL call in steady state (one picture shown, its
//   sharp picture resident) and while a 24-megapixel JPEG streams in, beside the clear plugin
//   (a frame that only clears) run by the same host in the same process;
// - the time from setting "File" to the first frame showing the thumbnail and the sharp
//   picture, beside the bare decode + scaling of that picture measured alone in this process;
// - the peak resident memory of each plugin's session;
// - the cost of each background ("Transparent", "Color", "Blur Fill") with the sharp picture
//   shown: ProcessOpenGL CPU and the whole frame (the call, the host's glFinish and checks),
//   the three interleaved in rounds in the same session. The first Blur Fill frame of a
//   round builds the picture's backdrop and is reported on its own.
//
// What a frame shows is told from pixels read back after the frame (outside the timed
// region): the 24 MP picture is red with fine green/blue stripes. Its thumbnail, scaled to
// 320 pixels, averages the stripes away (red, flat); the sharp picture shows them (high
// spread of the green channel in a patch at the centre).
//
// Usage: bench_frame [scratch folder [steady frames]]   (default: a new folder under the
// system temp folder, 200 frames)
//        bench_frame --memory [scratch folder]   the memory row alone: a show of 50 pictures
//        of 24 MP at 1080p, one a second; peak and current resident memory as it goes, beside
//        the clear plugin's session (takes minutes: not part of the test suite)
//
// Shader compiles show: unless MESA_SHADER_CACHE_DIR is set, it points at a new, empty folder.
// With GALLIUM_NOOP=1 (Mesa's no-op driver: every GL call, nothing drawn) the plugin's own
// CPU is what remains; nothing can be told from pixels then, so the 24 MP picture streams for
// a fixed 4 s and the File and pixel rows are left out.
#include <GL/glew.h>
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>


#include "ParamAssignment.h"
#include "ParamDisplay.h"
#include "Session.h"
#include "TimingSummary.h"
#include "../common/BenchHost.h"
#include "../common/BenchTiming.h"
#include "doc/PictureDecoder.h"
#include "doc/PictureScaler.h"
#include "render/RequestSizes.h"
#include "util/System.h"

namespace fs = std::filesystem;
using namespace vexo;
using tools::Session;
using tools::SessionOptions;
using tools::TimingSummary;

namespace {

constexpr int kOutW = 1920;
constexpr int kOutH = 1080;
constexpr int kBigW = 6000;  // 24 megapixels
constexpr int kBigH = 4000;
constexpr double kFps = 60.0;
constexpr int kWarmFrames = 30;     // not measured: first frames build programs, fill caches
constexpr int kClearFrames = 300;  // measured, clear plugin
int kSteadyFrames = 40;  // measured, Slides (second argument): a software-GL frame is slow
constexpr double kSettleSeconds = 2.0;    // after the sharp picture: neighbours load meanwhile
constexpr double kStreamTimeout = 30.0;
constexpr int kPatch = 64;          // the pixels read back: a square at the centre
constexpr double kNoopStreamSeconds = 4.0;
bool gNoop = false;  // GALLIUM_NOOP: nothing is drawn
long gTexImageCalls = 0;  // glTexImage2D calls in this process (texture creations)

// Frames of one phase that created textures, and the most one of them created.
struct Creations {
  int frames = 0;
  long most = 0;
  void add(long created) {
    frames += created > 0 ? 1 : 0;
    most = std::max(most, created);
  }
};

using bench::bestMs;
using bench::ordinaryPixels;
using bench::startSession;
using bench::stripedPixels;
using bench::writeJpeg;

SessionOptions hostOptions(const std::string& plugin) {
  return bench::hostOptions(plugin, kOutW, kOutH);
}

// ---- memory ---------------------------------------------------------------------------------

// A "VmHWM:"-style line of /proc/self/status in KiB; -1 when absent.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  }
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one (Linux 4.0 and later).
bool resetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

double loadAverage() {
  double one = -1;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// ---- texture creations -------------------------------------------------------------------------

}  // namespace

// Every glTexImage2D of the process, the plugin's included: the executable exports this one,
// so the plugin library's reference binds to it ahead of the GL library's, which it calls.
extern "C" __attribute__((visibility("default"))) void glTexImage2D(
    GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
    GLenum format, GLenum type, const void* pixels) {
  using Fn = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glTexImage2D"));
  ++gTexImageCalls;
  if (real) real(target, level, internalformat, width, height, border, format, type, pixels);
}

namespace {

// ---- frames ---------------------------------------------------------------------------------

struct Patch {
  double meanR = 0;  // mean red of the patch
  double stdG = 0;   // standard deviation of green across the patch
};

// Reads the centre of the host framebuffer (bound and restored by the host and the plugin).
Patch readPatch() {
  std::vector<uint8_t> px(kPatch * kPatch * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(kOutW / 2 - kPatch / 2, kOutH / 2 - kPatch / 2, kPatch, kPatch, GL_RGBA,
               GL_UNSIGNED_BYTE, px.data());
  double sumR = 0, sumG = 0, sumG2 = 0;
  const int n = kPatch * kPatch;
  for (int i = 0; i < n; ++i) {
    sumR += px[4 * i];
    sumG += px[4 * i + 1];
    sumG2 += static_cast<double>(px[4 * i + 1]) * px[4 * i + 1];
  }
  Patch p;
  p.meanR = sumR / n;
  const double meanG = sumG / n;
  p.stdG = std::sqrt(std::max(0.0, sumG2 / n - meanG * meanG));
  return p;
}

struct StreamFrame {
  double sinceSet = 0;  // seconds from setting "File" to the end of this frame
  double cpuMs = 0;
  double wallMs = 0;
  Patch patch;
};

// A 60 fps host that drops frames when late instead of catching up: sleeps until the next
// frame is due; when a frame ran late, the next is due one period after now.
class Pacer {
 public:
  void frame(Session& s, int index) {
    const double now = monotonicSeconds();
    if (due_ > now) std::this_thread::sleep_for(std::chrono::duration<double>(due_ - now));
    const double t0 = monotonicSeconds();
    const long created = gTexImageCalls;
    s.renderFrame(index);
    lastCreated_ = gTexImageCalls - created;
    const double t1 = monotonicSeconds();
    frameSeconds_ += t1 - t0;
    lastMs_ = (t1 - t0) * 1000.0;
    ++frames_;
    due_ = std::max(due_ + 1.0 / kFps, t1);
  }
  // Mean time of a whole frame (process call, glFinish and the host's work) since the last call.
  // The last frame alone, without the wait before it.
  double lastMs() const { return lastMs_; }
  long lastCreated() const { return lastCreated_; }  // textures the last frame created
  double takeMeanMs() {
    const double mean = frames_ ? frameSeconds_ * 1000.0 / frames_ : 0.0;
    frameSeconds_ = 0;
    frames_ = 0;
    return mean;
  }

 private:
  double due_ = 0;
  double lastMs_ = 0;
  long lastCreated_ = 0;
  double frameSeconds_ = 0;
  int frames_ = 0;
};

std::vector<double> lastCpu(const Session& s, std::size_t count) {
  const auto& all = s.result().processCpuMs;
  count = std::min(count, all.size());
  return std::vector<double>(all.end() - static_cast<std::ptrdiff_t>(count), all.end());
}

struct ClearRun {
  TimingSummary cpu;
  long peakKb = -1;
};

ClearRun runClear() {
  ClearRun run;
  Session s(hostOptions(VEXO_CLEAR_PLUGIN_PATH));
  if (!startSession(s)) return run;
  Pacer pacer;
  for (int f = 0; f < kWarmFrames; ++f) pacer.frame(s, f);
  pacer.takeMeanMs();
  for (int f = kWarmFrames; f < kWarmFrames + kClearFrames; ++f) pacer.frame(s, f);
  std::printf("clear plugin: %d steady frames, whole frame %.1f ms on average\n", kClearFrames,
              pacer.takeMeanMs());
  run.cpu = tools::summariseTimes(lastCpu(s, kClearFrames));
  run.peakKb = statusKb("VmHWM:");
  s.finish();
  return run;
}

// Per-frame cost of one background, gathered over the rounds.
struct BackgroundCost {
  const char* name = "";
  std::vector<double> cpuMs, frameMs;
  std::vector<double> firstCpuMs;  // the first frame of each round (Blur Fill: the build)
};

constexpr int kBackgroundRounds = 3;
constexpr int kBackgroundFrames = 20;  // measured per round, after the first

// Rounds of Transparent, Color and Blur Fill, each switched on and drawn for a while.
bool measureBackgrounds(Session& s, int& frame, std::vector<BackgroundCost>& costs,
                        Creations& backgroundCreations) {
  const tools::ParamInfo* bg = tools::findParamByName(s.result().params, "Background");
  if (!bg) {
    std::printf("the plugin has no \"Background\" parameter\n");
    return false;
  }
  costs.clear();
  for (const char* name : {"Transparent", "Color", "Blur Fill"}) {
    BackgroundCost c;
    c.name = name;
    costs.push_back(c);
  }
  Pacer pacer;
  for (int round = 0; round < kBackgroundRounds; ++round) {
    for (BackgroundCost& c : costs) {
      tools::ParamWrite write;
      std::string error;
      if (!tools::resolveAssignment({"Background", c.name}, s.result().params,
                                    s.profile().options, write, error) ||
          !s.calls().setFloat(s.instance(), write.index, write.value)) {
        std::printf("cannot set Background %s: %s\n", c.name, error.c_str());
        return false;
      }
      for (int i = 0; i <= kBackgroundFrames; ++i) {
        pacer.frame(s, frame++);
        backgroundCreations.add(pacer.lastCreated());
        const double wholeMs = pacer.lastMs();
        const double cpu = s.result().processCpuMs.back();
        if (i == 0) {
          c.firstCpuMs.push_back(cpu);
          continue;
        }
        c.cpuMs.push_back(cpu);
        c.frameMs.push_back(wholeMs);
      }
    }
  }
  return true;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A second instance of the plugin in the session's context: the CPU of its InstantiateGL
// (InitGL) and of its first ProcessOpenGL, which find the context's programs built and warmed
// up by the first instance. Deleted again before the first.
struct SecondInstance {
  double initMs = -1, firstFrameMs = -1;
  long createdTextures = 0;  // textures its first frame created
};

SecondInstance runSecondInstance(Session& s) {
  SecondInstance second;
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(kOutW), static_cast<uint32_t>(kOutH)};
  const double c0 = threadCpuMs();
  const ffgl::Mixed made = s.calls().pointer(ffgl::kInstantiateGL, &viewport);
  const double c1 = threadCpuMs();
  if (made.ui == ffgl::kFail || made.ptr == nullptr) return second;
  second.initMs = c1 - c0;
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  ffgl::ProcessOpenGLStruct process{0, nullptr, static_cast<uint32_t>(framebuffer)};
  const long created = gTexImageCalls;
  const double c2 = threadCpuMs();
  s.calls().pointer(ffgl::kProcessOpenGL, &process, made.ptr);
  second.firstFrameMs = threadCpuMs() - c2;
  second.createdTextures = gTexImageCalls - created;
  s.calls().integer(ffgl::kDeinstantiateGL, 0, made.ptr);
  return second;
}

struct SlidesRun {
  bool ok = false;
  double firstFrameMs = -1;  // CPU of the first instance's first ProcessOpenGL
  SecondInstance second;
  std::vector<BackgroundCost> backgrounds;
  std::vector<StreamFrame> stream;
  TimingSummary steadyCpu;
  Creations warmCreations, streamCreations, steadyCreations, backgroundCreations;
  Patch settled;
  long peakKb = -1;
  int problems = 0;
};

SlidesRun runSlides(const fs::path& warmPicture, const fs::path& bigPicture) {
  SlidesRun run;
  SessionOptions o = hostOptions(VEXO_SLIDES_PLUGIN_PATH);
  o.changes = {{0, {"File", warmPicture.string()}},
               {0, {"Auto Play", "off"}},
               {0, {"Transition", "Cut"}}};
  Session s(o);
  if (!startSession(s)) return run;
  const tools::ParamInfo* file = tools::findParamByName(s.result().params, "File");
  if (!file) {
    std::printf("the plugin has no \"File\" parameter\n");
    return run;
  }
  int frame = 0;
  Pacer pacer;
  // Warm-up on an ordinary picture of another folder.
  const double warmEnd = monotonicSeconds() + 1.5;
  while (frame < kWarmFrames || monotonicSeconds() < warmEnd) {
    pacer.frame(s, frame++);
    run.warmCreations.add(pacer.lastCreated());
  }
  std::printf("Slides warm-up: %d frames, whole frame %.1f ms on average\n", frame, pacer.takeMeanMs());

  // Streaming: from choosing the 24 MP picture until its sharp picture has faded in.
  const std::string big = bigPicture.string();  // alive for the whole session
  const double tSet = monotonicSeconds();
  s.calls().setText(s.instance(), file->index, big.c_str());
  double sharpSeen = -1;
  for (;;) {
    pacer.frame(s, frame++);
    run.streamCreations.add(pacer.lastCreated());
    StreamFrame sf;
    sf.sinceSet = monotonicSeconds() - tSet;
    sf.cpuMs = s.result().processCpuMs.back();
    sf.wallMs = s.result().processWallMs.back();
    sf.patch = readPatch();
    run.stream.push_back(sf);
    if (gNoop) {
      if (sf.sinceSet > kNoopStreamSeconds) break;
      continue;
    }
    if (sharpSeen < 0 && sf.patch.meanR >= 200 && sf.patch.stdG >= 25) sharpSeen = sf.sinceSet;
    if (sharpSeen >= 0 && sf.sinceSet - sharpSeen > 0.5) break;  // the fade lasts 0.2 s
    if (sf.sinceSet > kStreamTimeout) {
      std::printf("the sharp picture did not appear within %.0f s\n", kStreamTimeout);
      return run;
    }
  }
  std::printf("Slides streaming: %zu frames, whole frame %.1f ms on average\n", run.stream.size(),
              pacer.takeMeanMs());
  // Settle, then steady state with the sharp picture resident.
  const double settleEnd = monotonicSeconds() + kSettleSeconds;
  while (monotonicSeconds() < settleEnd) pacer.frame(s, frame++);
  pacer.takeMeanMs();
  for (int i = 0; i < kSteadyFrames; ++i) {
    pacer.frame(s, frame++);
    run.steadyCreations.add(pacer.lastCreated());
  }
  std::printf("Slides steady: %d frames, whole frame %.1f ms on average\n", kSteadyFrames,
              pacer.takeMeanMs());
  run.steadyCpu = tools::summariseTimes(lastCpu(s, kSteadyFrames));
  run.settled = readPatch();
  if (!measureBackgrounds(s, frame, run.backgrounds, run.backgroundCreations)) return run;
  run.firstFrameMs = s.result().processCpuMs.front();
  run.second = runSecondInstance(s);
  run.peakKb = statusKb("VmHWM:");
  run.problems = static_cast<int>(s.result().stateProblems.size() + s.result().refusals.size()) +
                 s.result().processFailures;
  s.finish();
  run.ok = true;
  return run;
}

// ---- the floor: decode and scaling alone ------------------------------------------------------

struct Floor {
  double decodeMs = 0, thumbScaleMs = 0, sharpScaleMs = 0;
  PixelSize thumb, sharp;
};

Floor measureFloor(const fs::path& file) {
  Floor fl;
  const PageSize page{float(kBigW), float(kBigH)};
  fl.thumb = thumbnailSize(page);
  SharpSizeInput in;
  in.page = page;
  const float fit = std::min(float(kOutW) / kBigW, float(kOutH) / kBigH);  // "Fit", zoom 1
  in.boxW = kBigW * fit;
  in.boxH = kBigH * fit;
  in.maxSharpSize = 32768;
  fl.sharp = sharpSize(in);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  fl.decodeMs = bestMs(2, [&] {
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    rgba.clear();
    if (!f || !decodePicture(f, rgba, w, h)) std::printf("decode failed: %s\n", file.string().c_str());
    if (f) std::fclose(f);
  });
  RgbaView view{rgba.data(), w, h, static_cast<std::size_t>(w) * 4};
  std::vector<uint8_t> out(static_cast<std::size_t>(fl.sharp.width) * fl.sharp.height * 4);
  fl.thumbScaleMs = bestMs(2, [&] { scaleRgba(view, out.data(), fl.thumb.width, fl.thumb.height); });
  fl.sharpScaleMs = bestMs(2, [&] { scaleRgba(view, out.data(), fl.sharp.width, fl.sharp.height); });
  return fl;
}

// Decode + thumbnail scaling once on a thread at the loader's nice value (5): what the
// machine's other load leaves to a background thread.
double niceThumbFloorMs(const fs::path& file) {
  double ms = 0;
  std::thread worker([&] {
    lowerThreadPriority();  // the loader's own call
    const double t0 = monotonicSeconds();
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (f && decodePicture(f, rgba, w, h)) {
      const PixelSize t = thumbnailSize(PageSize{float(w), float(h)});
      std::vector<uint8_t> out(static_cast<std::size_t>(t.width) * t.height * 4);
      scaleRgba(RgbaView{rgba.data(), w, h, static_cast<std::size_t>(w) * 4}, out.data(), t.width,
                t.height);
    }
    if (f) std::fclose(f);
    ms = (monotonicSeconds() - t0) * 1000.0;
  });
  worker.join();
  return ms;
}

// ---- the table --------------------------------------------------------------------------------

void row(const std::string& what, double value, double floor) {
  if (floor > 0)
    std::printf("%-58s %10.2f %10.2f %8.2f\n", what.c_str(), value, floor, value / floor);
  else
    std::printf("%-58s %10.2f %10s %8s\n", what.c_str(), value, "-", "-");
}

void printSecondInstance(const SlidesRun& run) {
  row("second instance, same context: first ProcessOpenGL CPU ms", run.second.firstFrameMs,
      run.firstFrameMs);
  std::printf("  (floor: the first instance's first frame; the second's InstantiateGL took"
              " %.2f ms CPU, its first frame created %ld textures)\n",
              run.second.initMs, run.second.createdTextures);
}

void printCreations(const SlidesRun& run) {
  std::printf("frames that created a texture / most in one frame: warm-up %d / %ld, streaming"
              " %d / %ld, steady %d / %ld, backgrounds %d / %ld\n",
              run.warmCreations.frames, run.warmCreations.most, run.streamCreations.frames,
              run.streamCreations.most, run.steadyCreations.frames, run.steadyCreations.most,
              run.backgroundCreations.frames, run.backgroundCreations.most);
}

double minOf(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void printBackgrounds(const std::vector<BackgroundCost>& backgrounds) {
  const BackgroundCost* color = nullptr;
  for (const BackgroundCost& c : backgrounds) {
    if (std::string(c.name) == "Color") color = &c;
  }
  if (color) {
    const TimingSummary colorCpu = tools::summariseTimes(color->cpuMs);
    const TimingSummary colorFrame = tools::summariseTimes(color->frameMs);
    for (const BackgroundCost& c : backgrounds) {
      const TimingSummary cpu = tools::summariseTimes(c.cpuMs);
      const TimingSummary whole = tools::summariseTimes(c.frameMs);
      const std::string bg = std::string("Background ") + c.name + ", ";
      row(bg + "whole frame ms, median", whole.median, colorFrame.median);
      row(bg + "whole frame ms, min", minOf(c.frameMs), minOf(color->frameMs));
      row(bg + "ProcessOpenGL CPU ms, median", cpu.median, colorCpu.median);
      row(bg + "ProcessOpenGL CPU ms, max", cpu.max, colorCpu.max);
      const TimingSummary first = tools::summariseTimes(c.firstCpuMs);
      row(bg + "ProcessOpenGL CPU ms, first frame, max", first.max, colorCpu.max);
    }
  }

}

const char* stateName(int state) {
  static const char* names[] = {"no picture yet", "thumbnail", "sharp fading in", "sharp"};
  return names[std::clamp(state, 0, 3)];
}

// ---- the memory row ----------------------------------------------------------------------

constexpr int kMemoryPictures = 50;
constexpr double kMemorySecondsPerPicture = 1.0;

int runMemory(const fs::path& root) {
  const double t0 = monotonicSeconds();
  fs::create_directories(root / "show");
  const fs::path first = root / "show" / "p00.jpg";
  writeJpeg(first, stripedPixels(kBigW, kBigH), kBigW, kBigH);
  for (int i = 1; i < kMemoryPictures; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.jpg", i);
    fs::copy_file(first, root / "show" / name, fs::copy_options::overwrite_existing);
  }
  std::printf("%d pictures of %d x %d written at %.1f s\n", kMemoryPictures, kBigW, kBigH,
              monotonicSeconds() - t0);
  resetPeakMemory();
  const ClearRun clear = runClear();
  resetPeakMemory();
  SessionOptions o = hostOptions(VEXO_SLIDES_PLUGIN_PATH);
  o.changes = {{0, {"File", first.string()}},
               {0, {"Auto Play", "on"}},
               {0, {"Seconds", std::to_string(kMemorySecondsPerPicture)}},
               {0, {"Loop", "off"}},
               {0, {"Transition", "Cut"}}};
  Session s(o);
  if (!startSession(s)) return 1;
  Pacer pacer;
  int frame = 0;
  const double start = monotonicSeconds();
  const double end = start + kMemoryPictures * kMemorySecondsPerPicture + 5.0;
  std::vector<long> rssAt;  // current resident KiB after every 10 s
  double nextMark = start + 10.0;
  while (monotonicSeconds() < end) {
    pacer.frame(s, frame++);
    if (monotonicSeconds() >= nextMark) {
      rssAt.push_back(statusKb("VmRSS:"));
      nextMark += 10.0;
    }
  }
  const long peak = statusKb("VmHWM:");
  s.finish();
  std::printf("\n%-58s %10s %10s %8s\n", "memory (1920 x 1080)", "Slides", "floor", "ratio");
  row("peak resident MiB, 50 pictures of 24 MP, 1 s each", peak / 1024.0, clear.peakKb / 1024.0);
  std::printf("resident MiB every 10 s:");
  for (long kb : rssAt) std::printf(" %.0f", kb / 1024.0);
  std::printf("\nfloor: the clear plugin's session. %d frames; total run %.1f s.\n", frame,
              monotonicSeconds() - t0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--memory") {
    const fs::path root =
        argc > 2 ? fs::path(argv[2])
                 : fs::temp_directory_path() /
                       ("vexo-bench-memory-" + std::to_string(std::random_device{}()));
    const int rc = runMemory(root);
    if (argc <= 2) fs::remove_all(root);
    return rc;
  }
  const fs::path root =
      argc > 1 ? fs::path(argv[1])
               : fs::temp_directory_path() / ("vexo-bench-frame-" + std::to_string(std::random_device{}()));
  if (argc > 2) kSteadyFrames = std::max(10, std::atoi(argv[2]));
  gNoop = std::getenv("GALLIUM_NOOP") && std::string(std::getenv("GALLIUM_NOOP")) == "1";
  std::string shaderCache;
  if (!std::getenv("MESA_SHADER_CACHE_DIR")) {
    shaderCache = (fs::temp_directory_path() /
                   ("vexo-bench-shader-cache-" + std::to_string(std::random_device{}()))).string();
    fs::create_directories(shaderCache);
    setenv("MESA_SHADER_CACHE_DIR", shaderCache.c_str(), 1);
  }
  std::printf("driver: %s; shader cache %s\n", gNoop ? "no-op (GALLIUM_NOOP=1)" : "as set up",
              std::getenv("MESA_SHADER_CACHE_DIR"));
  const double t0 = monotonicSeconds();
  // Two folders: the warm-up show, and the 24 MP picture with a few ordinary neighbours.
  fs::create_directories(root / "warm");
  fs::create_directories(root / "big");
  for (int i = 1; i <= 3; ++i) {
    writeJpeg(root / "warm" / ("warm-" + std::to_string(i) + ".jpg"), ordinaryPixels(1920, 1080, i),
              1920, 1080);
    writeJpeg(root / "big" / ("b-ordinary-" + std::to_string(i) + ".jpg"),
              ordinaryPixels(1600, 1200, i + 3), 1600, 1200);
  }
  const fs::path bigFile = root / "big" / "a-24mp.jpg";
  writeJpeg(bigFile, stripedPixels(kBigW, kBigH), kBigW, kBigH);
  std::printf("scratch folder %s; 24 MP JPEG %.1f MB; pictures written at %.1f s\n",
              root.string().c_str(), fs::file_size(bigFile) / 1e6, monotonicSeconds() - t0);

  const bool peakReset = resetPeakMemory();
  const ClearRun clear = runClear();
  std::printf("clear plugin done at %.1f s\n", monotonicSeconds() - t0);
  resetPeakMemory();
  const SlidesRun slides = runSlides(root / "warm" / "warm-1.jpg", bigFile);
  std::printf("Slides plugin done at %.1f s\n", monotonicSeconds() - t0);
  if (!slides.ok) return 1;
  const Floor fl = measureFloor(bigFile);
  const double niceFloor = niceThumbFloorMs(bigFile);
  std::printf("floor done at %.1f s\n", monotonicSeconds() - t0);

  if (gNoop) {
    const TimingSummary stream = tools::summariseTimes([&] {
      std::vector<double> v;
      for (const StreamFrame& f : slides.stream) v.push_back(f.cpuMs);
      return v;
    }());
    std::printf("\n%-58s %10s %10s %8s\n", "measurement (1920 x 1080, no-op driver)", "Slides",
                "floor", "ratio");
    row("ProcessOpenGL CPU ms, steady, median", slides.steadyCpu.median, clear.cpu.median);
    row("ProcessOpenGL CPU ms, steady, p99", slides.steadyCpu.p99, clear.cpu.p99);
    row("ProcessOpenGL CPU ms, steady, max", slides.steadyCpu.max, clear.cpu.max);
    row("ProcessOpenGL CPU ms, 24 MP streaming, median", stream.median, clear.cpu.median);
    row("ProcessOpenGL CPU ms, 24 MP streaming, p99", stream.p99, clear.cpu.p99);
    row("ProcessOpenGL CPU ms, 24 MP streaming, max", stream.max, clear.cpu.max);
    printBackgrounds(slides.backgrounds);
    printSecondInstance(slides);
    printCreations(slides);
    std::vector<std::size_t> order(slides.stream.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return slides.stream[a].cpuMs > slides.stream[b].cpuMs;
    });
    std::printf("slowest streaming frames (CPU ms, frame after File):");
    for (std::size_t k = 0; k < std::min<std::size_t>(4, order.size()); ++k) {
      std::printf("%s %.2f +%zu", k ? ";" : "", slides.stream[order[k]].cpuMs, order[k] + 1);
    }
    std::printf("\n");
    if (!shaderCache.empty()) fs::remove_all(shaderCache);
    if (argc <= 1) fs::remove_all(root);
    return 0;
  }

  // What each streaming frame showed, judged against the settled picture.
  const double sharpStd = slides.settled.stdG;
  int thumbAt = -1, sharpAt = -1, fullAt = -1;
  std::vector<int> state(slides.stream.size(), 0);
  for (std::size_t i = 0; i < slides.stream.size(); ++i) {
    const Patch& p = slides.stream[i].patch;
    if (p.meanR < 200) continue;
    state[i] = p.stdG >= 0.95 * sharpStd ? 3 : p.stdG >= 0.15 * sharpStd ? 2 : 1;
    if (thumbAt < 0) thumbAt = static_cast<int>(i);
    if (state[i] >= 2 && sharpAt < 0) sharpAt = static_cast<int>(i);
    if (state[i] == 3 && fullAt < 0) fullAt = static_cast<int>(i);
  }
  if (thumbAt < 0 || sharpAt < 0 || fullAt < 0) {
    std::printf("could not tell the thumbnail and sharp frames apart\n");
    return 1;
  }
  std::vector<double> streamCpu;
  for (int i = 0; i <= fullAt; ++i) streamCpu.push_back(slides.stream[i].cpuMs);
  const TimingSummary stream = tools::summariseTimes(streamCpu);
  const double floorThumb = fl.decodeMs + fl.thumbScaleMs;
  const double floorSharp = floorThumb + fl.sharpScaleMs;

  std::printf("\n%-58s %10s %10s %8s\n", "measurement (1920 x 1080)", "Slides", "floor", "ratio");
  const std::string steadyN = " (" + std::to_string(kSteadyFrames) + " frames)";
  row("ProcessOpenGL CPU ms, steady, median" + steadyN, slides.steadyCpu.median, clear.cpu.median);
  row("ProcessOpenGL CPU ms, steady, p99", slides.steadyCpu.p99, clear.cpu.p99);
  row("ProcessOpenGL CPU ms, steady, max", slides.steadyCpu.max, clear.cpu.max);
  const std::string streamN = " (" + std::to_string(stream.count) + " frames)";
  row("ProcessOpenGL CPU ms, 24 MP streaming, median" + streamN, stream.median, clear.cpu.median);
  row("ProcessOpenGL CPU ms, 24 MP streaming, p99", stream.p99, clear.cpu.p99);
  row("ProcessOpenGL CPU ms, 24 MP streaming, max", stream.max, clear.cpu.max);
  row("File set -> first frame with thumbnail, ms", slides.stream[thumbAt].sinceSet * 1000, floorThumb);
  row("File set -> first frame with sharp picture, ms", slides.stream[sharpAt].sinceSet * 1000, floorSharp);
  row("File set -> sharp picture fully faded in, ms", slides.stream[fullAt].sinceSet * 1000, floorSharp);
  row("peak resident memory MiB, session (VmHWM)", slides.peakKb / 1024.0, clear.peakKb / 1024.0);

  printBackgrounds(slides.backgrounds);
  printSecondInstance(slides);
  printCreations(slides);
  std::printf("\nfloor of CPU rows: the clear plugin, same host, same statistic, %d frames.\n", kClearFrames);
  std::printf("floor of File rows: bare decode %.1f ms + scaling to the %d x %d thumbnail %.1f ms"
              " (+ to the %d x %d sharp size %.1f ms), best of 2.\n",
              fl.decodeMs, fl.thumb.width, fl.thumb.height, fl.thumbScaleMs, fl.sharp.width,
              fl.sharp.height, fl.sharpScaleMs);
  std::printf("the same decode + thumbnail scaling once on a thread at nice 5 (the loader's): %.1f ms"
              " (load average now %.1f).\n", niceFloor, loadAverage());
  std::printf("floor of Background rows: \"Color\" in the same session, %d rounds of %d frames"
              " per background after its first (the first: Blur Fill builds its backdrop).\n",
              kBackgroundRounds, kBackgroundFrames);
  std::printf("floor of memory: the clear plugin's session%s.\n",
              peakReset ? " (peak reset before each session)" : " (peak NOT reset: whole process)");
  std::printf("pixels: green spread %.1f with the thumbnail, %.1f settled; first thumbnail frame +%d,"
              " first sharp +%d, fully sharp +%d frames after File.\n",
              slides.stream[thumbAt].patch.stdG, sharpStd, thumbAt + 1, sharpAt + 1, fullAt + 1);
  std::vector<int> order(static_cast<std::size_t>(fullAt) + 1);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return slides.stream[a].cpuMs > slides.stream[b].cpuMs; });
  std::printf("slowest streaming frames (CPU / wall ms, frame after File, what it showed):");
  for (std::size_t k = 0; k < std::min<std::size_t>(4, order.size()); ++k) {
    const int i = order[k];
    const bool first = i == thumbAt || i == sharpAt;
    std::printf("%s %.2f / %.2f +%d %s%s", k ? ";" : "", slides.stream[i].cpuMs,
                slides.stream[i].wallMs, i + 1, first ? "first " : "", stateName(state[i]));
  }
  std::printf("\nhost problems reported in the Slides session: %d. Total run %.1f s.\n",
              slides.problems, monotonicSeconds() - t0);
  if (!shaderCache.empty()) fs::remove_all(shaderCache);
  if (argc <= 1) fs::remove_all(root);
  return 0;
}
