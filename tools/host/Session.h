#pragma once
// One run of a plugin inside the host: load the library, read its identity and parameters,
// create an instance in an offscreen OpenGL 4.1 core context, render frames at a frame rate,
// and tear everything down, all in the call pattern of one HostProfile.
//
// Around every call that touches GL (instantiate, resize, process, deinstantiate) the session
// reads the tracked GL state before and after (GlStateProbe) and collects every change and
// every GL error the plugin left behind. ProcessOpenGL is timed on the calling thread (wall
// and thread CPU time) with nothing but the call inside the timed region.
//
// Threads: everything runs on the thread that calls the steps, which owns the GL context;
// the mixer profile adds a beat thread that calls code 38 between start() and finish().
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GlContext.h"
#include "HostCalls.h"
#include "HostProfile.h"
#include "ParamAssignment.h"
#include "ParamDisplay.h"
#include "PluginLibrary.h"
#include "PluginMetadata.h"

namespace vexo::tools {

// The host clears its framebuffer to this before each frame, so a plugin that does not cover
// the whole output leaves a visible colour behind.
constexpr float kHostClearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

struct ScheduledChange {
  int frame = 0;  // applied just before this frame is drawn
  ParamAssignment assignment;
};

struct SessionOptions {
  std::string pluginPath;
  std::string profile = "conformant";
  int width = 1280;  // the output (composition) size
  int height = 720;
  int frames = 60;
  double fps = 60.0;  // frames are drawn at their times; 0 or less: as fast as possible
  double bpm = 0.0;   // above 0: a bar clock (4 beats per bar) is sent as beat info
  std::vector<ScheduledChange> changes;
  std::set<int> pngFrames;
  int pngEvery = 0;           // above 0: every k-th frame too
  std::string outDir = "out"; // empty: no PNG files are written
  bool keepCaptures = false;  // keep the pixels of chosen frames in the result
  // Parameters whose value, display text and display name are read after chosen frames
  // (showFrames; empty: the last frame). While any is named, the host also collects the
  // plugin's parameter events after every frame.
  std::vector<std::string> showParams;
  std::set<int> showFrames;
  // Host GL state on top of the profile's: a pixel unpack buffer left bound over every call,
  // a sampler with mipmap filtering on units 0 and 1, and the layer's viewport at (x, y)
  // inside a framebuffer that much larger on every side (0, 0: the profile's offset).
  bool unpackBuffer = false;
  bool mipmapSamplers = false;
  int viewportX = 0;
  int viewportY = 0;
};

struct FrameCapture {
  int frame = 0;
  int width = 0;   // the layer's viewport (the output size)
  int height = 0;
  std::vector<uint8_t> rgba;  // the viewport, rows top to bottom; empty unless keepCaptures
  std::string pngPath;        // empty when no file was written
};

struct CallProblem {
  std::string call;  // "instantiate", "resize", "process", "deinstantiate", "pixels"
  int frame = -1;    // -1 outside the frame loop
  std::string problem;
};

enum class SessionFailure { None, Usage, Load, Plugin };

struct SessionResult {
  SessionFailure failure = SessionFailure::None;
  std::string error;  // why the session stopped early
  std::string renderer;
  PluginIdentity identity;
  std::vector<ParamInfo> params;
  int framesRendered = 0;
  int processFailures = 0;
  int checkedCalls = 0;                    // GL calls whose state was checked
  std::vector<CallProblem> stateProblems;  // GL state changed or GL errors left behind
  std::vector<std::string> refusals;       // host calls the plugin should have accepted
  std::vector<double> processWallMs;
  std::vector<double> processCpuMs;
  std::vector<FrameCapture> captures;
  std::vector<ParamShow> shown;  // showParams after showFrames, in reading order
  uint64_t beatsSent = 0;

  bool clean() const;  // ran to the end with no problem
  int exitCode() const;  // 0 clean, 1 plugin or check failure, 2 usage error
};

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();  // finishes a started session
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The steps in order; each returns false (result().error set) when the run cannot go on.
  bool load();
  bool scan();
  bool start();
  void renderFrames();
  // One frame of renderFrames: the host's inputs for it, the process call, captures and
  // shown parameters. A caller driving frames itself may go past options().frames.
  void renderFrame(int frame);
  void finish();
  bool run();  // all of the above

  const SessionResult& result() const { return result_; }
  const SessionOptions& options() const { return options_; }
  const HostProfile& profile() const { return *profile_; }
  const HostCalls& calls() const { return calls_; }
  void* instance() const { return instance_; }
  // Reads a parameter now (after the last drawn frame); events are those collected since
  // the previous read of it. False when no instance runs or the name is unknown.
  bool readShown(const std::string& name, ParamShow& out);

 private:
  struct PlannedWrite {
    int frame = 0;
    std::string label;
    ParamWrite write;
  };

  bool fail(SessionFailure failure, const std::string& error);
  bool validateOptions();
  bool planChanges();
  bool createContext();
  bool instantiate();
  void resizeToOutput();
  void introduceHost();
  void prepareHostFramebuffer();
  void createInputTexture();
  void createHostObjects();
  void bindHostObjects(bool bind);
  void checkOutsideViewport(int frame);
  std::vector<uint8_t> readLayer() const;
  template <typename Call>
  ffgl::Mixed checkedGlCall(const char* what, int frame, unsigned hostPendingError, Call call);
  ffgl::Mixed timedProcess(const ffgl::ProcessOpenGLStruct& process);

  void waitForFrame();
  double secondsSinceStart() const;
  void sendFrameInputs(int frame);
  void applyWrite(const PlannedWrite& planned, int frame);
  void resendTexts(int frame);
  void drawFrame(int frame);
  void captureFrame(int frame);
  void showParams(int frame);
  void refused(int frame, const std::string& what);

  void startBeatThread();
  void stopBeatThread();
  void beatLoop();

  SessionOptions options_;
  const HostProfile* profile_;
  PluginLibrary library_;
  HostCalls calls_;
  GlContext context_;
  void* instance_ = nullptr;
  unsigned inputTexture_ = 0;
  // The host's own GL objects and viewport offset (profile or options).
  bool unpackBuffer_ = false;
  bool mipmapSamplers_ = false;
  int viewportX_ = 0;
  int viewportY_ = 0;
  unsigned hostUnpackBuffer_ = 0;
  unsigned hostSampler_ = 0;
  ffgl::TextureInfo inputInfo_{};
  ffgl::TextureInfo* inputArray_[1] = {nullptr};
  std::vector<std::string> texts_;  // per parameter: the text last sent (stable pointers)
  std::vector<PlannedWrite> planned_;
  std::vector<uint32_t> pendingReleases_;
  std::vector<bool> resendRefused_;
  std::vector<uint64_t> eventFlags_;  // per parameter: events collected, not yet shown
  double startSeconds_ = 0.0;
  double nextFrameDue_ = 0.0;  // steady time the next frame is due; 0 before the first
  bool started_ = false;
  bool finished_ = false;
  std::thread beatThread_;
  std::atomic<bool> beatStop_{false};
  std::atomic<uint64_t> beatsSent_{0};
  SessionResult result_;
};

// The bar phase of a 4/4 clock at `bpm` after `seconds`: bpm / 240 bars per second.
float barPhaseAt(double bpm, double seconds);

}  // namespace vexo::tools
