/*
 * Runs one plugin the way a chosen host profile would and records everything it observes in a
 * SessionResult. run() calls load (option checks, library, call wrapper), scan (plugin info,
 * parameters, planned writes), start (GL context, instance, host introduction, beat thread), the
 * frame loop and finish, stopping at the first step that fails but always finishing. Each frame
 * sends inputs, draws through a timed process call, optionally captures the viewport and reads
 * shown parameters. Plugin calls that touch GL go through checkedGlCall, which compares GL state
 * before and after; state problems and refusals are stored up to a cap. finish is idempotent and
 * the destructor calls it, so resources are released once whichever way the session ends.
 */
#include "Session.h"

#include <GL/glew.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>

#include "GlStateProbe.h"

namespace vexo::tools {

namespace {
// Bounds each framebuffer side, viewport margins included.
constexpr int kMaxSide = 16384;
// Shared cap for stored state problems and refusals, so a plugin failing every frame cannot grow
// the result without bound; later entries are dropped while checkedCalls keeps counting.
constexpr size_t kMaxStoredProblems = 200;
// Not a capability: glEnable of it leaves GL_INVALID_ENUM pending, as a sloppy host does.
constexpr GLenum kNotACapability = 0xFFFF;

// Steady clock, unaffected by wall-clock changes; only differences between readings are used.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread alone, excluding time it spends blocked; 0 when the Windows query
// fails, and 10,000,000 ticks there make one second.
double threadCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
  auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 1e-7;  // 100-nanosecond units
#else
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
#endif
}

// Zero-padded so names sort in frame order: frame 7 gives "frame-00007.png".
std::string pngPathFor(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", frame);
  return (std::filesystem::path(dir) / name).string();
}
}  // namespace

float barPhaseAt(double bpm, double seconds) {
  const double bars = seconds * bpm / 240.0;
  return static_cast<float>(bars - std::floor(bars));
}

bool SessionResult::clean() const {
  return failure == SessionFailure::None && processFailures == 0 && stateProblems.empty() &&
         refusals.empty();
}

// Usage errors give 2; otherwise 0 when clean and 1 for anything else.
int SessionResult::exitCode() const {
  if (failure == SessionFailure::Usage) return 2;
  return clean() ? 0 : 1;
}

// An unknown profile name falls back to the first profile so profile_ is never null;
// validateOptions then reports the mismatch as a usage error.
Session::Session(SessionOptions options)
    : options_(std::move(options)), profile_(findHostProfile(options_.profile)) {
  if (!profile_) profile_ = &hostProfiles().front();
  unpackBuffer_ = options_.unpackBuffer || profile_->unpackBuffer;
  mipmapSamplers_ = options_.mipmapSamplers || profile_->mipmapSamplers;
  // One nonzero coordinate makes both come from the options: options (5, 0) over a profile's (8,
  // 8) give (5, 0), not (5, 8).
  const bool ownOffset = options_.viewportX != 0 || options_.viewportY != 0;
  viewportX_ = ownOffset ? options_.viewportX : profile_->viewportX;
  viewportY_ = ownOffset ? options_.viewportY : profile_->viewportY;
}

Session::~Session() {
  // Covers sessions driven step by step instead of through run(), so instance, library and GL
  // objects are still released.
  if (started_ || library_.isOpen()) finish();
}

// Returns false so callers can write return fail(...).
bool Session::fail(SessionFailure failure, const std::string& error) {
  result_.failure = failure;
  result_.error = error;
  return false;
}

bool Session::validateOptions() {
  if (profile_->name != options_.profile) {
    return fail(SessionFailure::Usage, "unknown host profile \"" + options_.profile + "\"");
  }
  if (options_.width < 1 || options_.height < 1 || options_.width > kMaxSide ||
      options_.height > kMaxSide) {
    return fail(SessionFailure::Usage, "the output size must be 1..16384 on each side");
  }
  if (options_.frames < 0 || !std::isfinite(options_.fps) || !std::isfinite(options_.bpm)) {
    return fail(SessionFailure::Usage, "frames, fps and bpm must be finite, frames not negative");
  }
  // Margins lie on both sides: width 1920 with offset 100 needs a 2120-pixel framebuffer.
  if (viewportX_ < 0 || viewportY_ < 0 || options_.width + 2 * viewportX_ > kMaxSide ||
      options_.height + 2 * viewportY_ > kMaxSide) {
    return fail(SessionFailure::Usage,
                "the viewport offset must be 0 or more, its framebuffer at most 16384 a side");
  }
  return true;
}

bool Session::load() {
  if (!validateOptions()) return false;
  if (!library_.open(options_.pluginPath)) return fail(SessionFailure::Load, library_.error());
  // Built only after open succeeds, since it needs the library's entry point.
  calls_ = HostCalls(library_.plugMain(), profile_->garbageUpperBits);
  library_.registerLog();
  return true;
}

bool Session::scan() {
  std::string error;
  // Plugin info comes first; profiles that initialise before scanning do so after it and before
  // the other queries.
  if (!readPluginInfo(calls_, result_.identity, error)) return fail(SessionFailure::Plugin, error);
  if (profile_->initialiseBeforeScan && !succeeded(calls_.integer(ffgl::kInitialiseV2, 0))) {
    return fail(SessionFailure::Plugin, "the plugin refused to initialise (code 34)");
  }
  readIdentityDetails(calls_, result_.identity);
  result_.params =
      readParameters(calls_, profile_->groups, result_.identity.apiMinor);
  // Both vectors are indexed by each parameter's index, which must be below the parameter count.
  texts_.assign(result_.params.size(), std::string());
  resendRefused_.assign(result_.params.size(), false);
  for (const ParamInfo& p : result_.params) {
    if (p.isText()) texts_[p.index] = p.defaultText;
  }
  return planChanges();
}

// Shown names and scheduled changes are all resolved once, before any instance exists, so the
// frame loop only applies ready writes and a bad name ends the run as a usage error.
bool Session::planChanges() {
  for (const std::string& name : options_.showParams) {
    if (findParam(result_.params, name) < 0) {
      return fail(SessionFailure::Usage, "no parameter called \"" + name + "\" to show");
    }
  }
  planned_.clear();
  for (const ScheduledChange& change : options_.changes) {
    PlannedWrite planned;
    planned.frame = change.frame;
    planned.label = change.assignment.name + "=" + change.assignment.value;
    std::string error;
    if (!resolveAssignment(change.assignment, result_.params, profile_->options, planned.write,
                           error)) {
      return fail(SessionFailure::Usage, error);
    }
    planned_.push_back(std::move(planned));
  }
  return true;
}

// started_ is set only once an instance exists, so finish deinstantiates only what was created;
// the clock starts after the host introduction, so time and beat phase count from just before the
// first frame.
bool Session::start() {
  if (!createContext() || !instantiate()) return false;
  started_ = true;
  if (profile_->resizeAfterInstantiate) resizeToOutput();
  introduceHost();
  startSeconds_ = steadySeconds();
  startBeatThread();
  return true;
}

bool Session::createContext() {
  // Some profiles instantiate at a fixed size and resize to the output afterwards.
  const int w = profile_->instantiateWidth > 0 ? profile_->instantiateWidth : options_.width;
  const int h = profile_->instantiateHeight > 0 ? profile_->instantiateHeight : options_.height;
  if (!context_.create(w + 2 * viewportX_, h + 2 * viewportY_)) {
    return fail(SessionFailure::Load, "cannot create the OpenGL context: " + context_.error());
  }
  result_.renderer = context_.rendererName();
  // The dirty-state profile needs the texture too, because drawFrame binds it before processing.
  if (profile_->inputTexture || profile_->dirtyGlState) createInputTexture();
  createHostObjects();
  return true;
}

// A video-streaming host's pixel buffer (small: a plugin that reads its pointers as offsets
// into it fails loudly) and a sampler whose mipmap filtering makes any one-level texture
// without GL_TEXTURE_MAX_LEVEL 0 incomplete.
void Session::createHostObjects() {
  if (unpackBuffer_) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    hostUnpackBuffer_ = buffer;
  }
  if (mipmapSamplers_) {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    hostSampler_ = sampler;
  }
}

// Bound only around the plugin's calls, so the host's own uploads (its framebuffer, the input
// texture) are not disturbed by them.
void Session::bindHostObjects(bool bind) {
  if (hostUnpackBuffer_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bind ? hostUnpackBuffer_ : 0);
  if (hostSampler_) {
    glBindSampler(0, bind ? hostSampler_ : 0);
    glBindSampler(1, bind ? hostSampler_ : 0);
  }
}

// The previous 2D binding is restored so creating the texture leaves the host's binding as it was;
// its storage is allocated without contents.
void Session::createInputTexture() {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, options_.width, options_.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  inputTexture_ = texture;
  const auto w = static_cast<uint32_t>(options_.width);
  const auto h = static_cast<uint32_t>(options_.height);
  inputInfo_ = ffgl::TextureInfo{w, h, w, h, texture};
  // The array points at the member inputInfo_, so it stays valid for the session's life.
  inputArray_[0] = &inputInfo_;
}

// The viewport excludes the margins: a 2120-wide framebuffer with offset 100 gets a 1920-wide
// viewport starting at x 100.
void Session::prepareHostFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, context_.framebuffer());
  glViewport(viewportX_, viewportY_, context_.width() - 2 * viewportX_,
             context_.height() - 2 * viewportY_);
}

template <typename Call>
ffgl::Mixed Session::checkedGlCall(const char* what, int frame, unsigned hostPendingError,
                                   Call call) {
  // Draining first means only errors raised during the call are charged to the plugin; host
  // objects are bound only for the call's duration.
  drainGlErrors();  // the host's own, if any: not the plugin's
  bindHostObjects(true);
  const GlState before = readGlState();
  // Leaves GL_INVALID_ENUM pending on purpose, and checkGlCall is told which error the host left
  // so it can tell it apart from the plugin's own.
  if (hostPendingError != 0) glEnable(kNotACapability);
  const ffgl::Mixed answer = call();
  const GlState after = readGlState();
  ++result_.checkedCalls;
  for (std::string& problem : checkGlCall(before, after, drainGlErrors(), hostPendingError)) {
    if (result_.stateProblems.size() < kMaxStoredProblems) {
      result_.stateProblems.push_back({what, frame, std::move(problem)});
    }
  }
  bindHostObjects(false);
  return answer;
}

bool Session::instantiate() {
  prepareHostFramebuffer();
  const ffgl::Viewport viewport{static_cast<uint32_t>(viewportX_),
                                static_cast<uint32_t>(viewportY_),
                                static_cast<uint32_t>(context_.width() - 2 * viewportX_),
                                static_cast<uint32_t>(context_.height() - 2 * viewportY_)};
  const ffgl::Mixed answer = checkedGlCall("instantiate", -1, 0, [&] {
    return calls_.pointer(ffgl::kInstantiateGL, &viewport);
  });
  // Either a fail code or a null instance pointer counts as failure; frame -1 marks calls outside
  // the frame loop.
  if (answer.ui == ffgl::kFail || answer.ptr == nullptr) {
    return fail(SessionFailure::Plugin, "the plugin failed to instantiate (code 18)");
  }
  instance_ = answer.ptr;
  return true;
}

void Session::resizeToOutput() {
  // A failed host resize is recorded as a refusal, but the instance is kept and the run continues.
  if (!context_.resize(options_.width + 2 * viewportX_, options_.height + 2 * viewportY_)) {
    refused(-1, "the host could not resize its framebuffer: " + context_.error());
    return;
  }
  prepareHostFramebuffer();
  const ffgl::Viewport viewport{static_cast<uint32_t>(viewportX_),
                                static_cast<uint32_t>(viewportY_),
                                static_cast<uint32_t>(options_.width),
                                static_cast<uint32_t>(options_.height)};
  const ffgl::Mixed answer = checkedGlCall("resize", -1, 0, [&] {
    return calls_.pointer(ffgl::kResize, &viewport, instance_);
  });
  if (!succeeded(answer)) refused(-1, "resize (code 23)");
}

// What a host says about itself after creating an instance; a late initialise for hosts
// that send it with the instance id.
void Session::introduceHost() {
  // Profiles that did not initialise before scanning send it here, with the instance id.
  if (!profile_->initialiseBeforeScan &&
      !succeeded(calls_.integer(ffgl::kInitialiseV2, 0, instance_))) {
    refused(-1, "initialise (code 34) after instantiate");
  }
  const ffgl::HostInfo host{"vexo-host", "1.0"};
  if (!succeeded(calls_.pointer(ffgl::kSetHostInfo, &host, instance_))) {
    refused(-1, "host info (code 39)");
  }
  if (!succeeded(calls_.integer(ffgl::kSetSampleRate, 48000, instance_))) {
    refused(-1, "sample rate (code 40)");
  }
}

void Session::refused(int frame, const std::string& what) {
  // A negative frame gets no "frame N: " prefix.
  std::string line = frame >= 0 ? "frame " + std::to_string(frame) + ": " : std::string();
  if (result_.refusals.size() < kMaxStoredProblems) result_.refusals.push_back(line + what);
}

double Session::secondsSinceStart() const { return steadySeconds() - startSeconds_; }

// Paces frames like a display: a frame that comes late pushes the schedule back instead of
// being caught up with a burst of back-to-back frames, which would show the plugin almost no
// time passing between them.
void Session::waitForFrame() {
  // Without positive fps frames run back to back. At 60 fps, a frame due at 1.000 s that starts at
  // 1.030 s makes the next due at 1.030 + 0.0167 = 1.047 s, not 1.017 s.
  if (options_.fps <= 0) return;
  const double now = steadySeconds();
  if (nextFrameDue_ > now) {
    std::this_thread::sleep_for(std::chrono::duration<double>(nextFrameDue_ - now));
  }
  nextFrameDue_ = std::max(nextFrameDue_, now) + 1.0 / options_.fps;
}

void Session::renderFrames() {
  if (!started_ || finished_) return;
  for (int frame = 0; frame < options_.frames; ++frame) renderFrame(frame);
}

void Session::renderFrame(int frame) {
  // Order matters: inputs precede the draw, capture reads the drawn frame, and shown parameters
  // are read after it.
  if (!started_ || finished_) return;
  waitForFrame();
  sendFrameInputs(frame);
  drawFrame(frame);
  captureFrame(frame);
  showParams(frame);
}

// Everything a host sends before a process call: beat (drawing-thread hosts), time, the
// release of last frame's events, this frame's changes, and repeated texts.
void Session::sendFrameInputs(int frame) {
  const double now = secondsSinceStart();
  // Beats go here only when no beat thread sends them; unlike time, their answer is not checked.
  if (options_.bpm > 0 && !profile_->beatFromThread) {
    const ffgl::BeatInfo beat{static_cast<float>(options_.bpm), barPhaseAt(options_.bpm, now)};
    calls_.pointer(ffgl::kSetBeatInfo, &beat, instance_);
  }
  if (profile_->sendTime && !succeeded(calls_.pointer(ffgl::kSetTime, &now, instance_))) {
    refused(frame, "time (code 20)");
  }
  // Releases run before this frame's writes, so an event set at frames 4 and 5 is released and
  // then set again at frame 5, ending at 1.
  for (uint32_t index : pendingReleases_) {
    if (!calls_.setFloat(instance_, index, 0.f)) {
      refused(frame, "release of event \"" + result_.params[index].name + "\"");
    }
  }
  pendingReleases_.clear();
  for (const PlannedWrite& planned : planned_) {
    if (planned.frame == frame) applyWrite(planned, frame);
  }
  if (profile_->resendTextEveryFrame) resendTexts(frame);
}

void Session::applyWrite(const PlannedWrite& planned, int frame) {
  const ParamWrite& w = planned.write;
  bool accepted = false;
  if (w.isText) {
    // The text is stored first so resendTexts repeats the latest value and the pointer passed
    // refers to storage the session owns.
    texts_[w.index] = w.text;
    accepted = calls_.setText(instance_, w.index, texts_[w.index].c_str());
  } else {
    accepted = calls_.setFloat(instance_, w.index, w.value);
    // Only accepted event writes above 0.5 are queued, and only for profiles that release events
    // the next frame.
    if (accepted && w.isEvent && w.value > 0.5f && profile_->releaseEvents) {
      pendingReleases_.push_back(w.index);
    }
  }
  if (!accepted) refused(frame, "set \"" + planned.label + "\"");
}

void Session::resendTexts(int frame) {
  for (const ParamInfo& p : result_.params) {
    if (!p.isText() || calls_.setText(instance_, p.index, texts_[p.index].c_str())) continue;
    // resendRefused_ limits each parameter's repeated-text refusal to one report.
    if (!resendRefused_[p.index]) refused(frame, "repeated text of \"" + p.name + "\"");
    resendRefused_[p.index] = true;
  }
}

void Session::drawFrame(int frame) {
  prepareHostFramebuffer();
  glClearColor(kHostClearColour[0], kHostClearColour[1], kHostClearColour[2], kHostClearColour[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  // The dirty profile leaves a texture bound, the host's clear colour set and an error pending;
  // otherwise the clear colour goes back to zero after the host's clear.
  if (profile_->dirtyGlState) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, inputTexture_);
  } else {
    glClearColor(0.f, 0.f, 0.f, 0.f);  // the default state a conformant host hands over
  }
  ffgl::ProcessOpenGLStruct process{};
  if (profile_->inputTexture) {
    process.numInputTextures = 1;
    process.inputTextures = inputArray_;
  }
  process.hostFbo = context_.framebuffer();
  const unsigned pending = profile_->dirtyGlState ? GL_INVALID_ENUM : 0;
  // Only the first attempt is timed; the retry with framebuffer 0 runs for profiles that allow it,
  // is not timed, and its answer decides success.
  ffgl::Mixed answer = checkedGlCall("process", frame, pending, [&] {
    ffgl::Mixed first = timedProcess(process);
    if (succeeded(first) || !profile_->retryWithFboZero) return first;
    ffgl::ProcessOpenGLStruct retry = process;
    retry.hostFbo = 0;
    return calls_.pointer(ffgl::kProcessOpenGL, &retry, instance_);
  });
  if (!succeeded(answer)) {
    ++result_.processFailures;
    refused(frame, "process (code 17)");
  }
  // Counted even when process failed, so it tracks frames attempted.
  ++result_.framesRendered;
  // Outside the timed region: this frame's rendering must not spill into the next one's
  // measurement (a real host's buffer swap has the same effect).
  glFinish();
  checkOutsideViewport(frame);
}

// The host cleared its whole framebuffer; the layer owns only its viewport. Reads the four
// strips around the viewport (cheap, unlike a full read-back) and reports the first pixel the
// plugin changed there.
void Session::checkOutsideViewport(int frame) {
  // Strips are bottom, top, left and right in GL window coordinates. With a 2120 x 1280
  // framebuffer and offset (100, 100): (0,0,2120,100), (0,1180,2120,100), (0,100,100,1080) and
  // (2020,100,100,1080).
  if (viewportX_ == 0 && viewportY_ == 0) return;
  const int fw = context_.width(), fh = context_.height();
  const int w = fw - 2 * viewportX_, h = fh - 2 * viewportY_;
  const int strips[4][4] = {{0, 0, fw, viewportY_},
                            {0, viewportY_ + h, fw, fh - viewportY_ - h},
                            {0, viewportY_, viewportX_, h},
                            {viewportX_ + w, viewportY_, fw - viewportX_ - w, h}};
  uint8_t want[4];
  // The clear colour as bytes; each channel may differ by 1 to allow for rounding.
  for (int c = 0; c < 4; ++c) want[c] = static_cast<uint8_t>(std::lround(kHostClearColour[c] * 255));
  std::vector<uint8_t> pixels;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, context_.framebuffer());
  for (const auto& r : strips) {
    // Zero offset on one axis makes that axis's strips empty, so they are skipped.
    if (r[2] < 1 || r[3] < 1) continue;
    pixels.assign(size_t(r[2]) * size_t(r[3]) * 4, 0);
    glReadPixels(r[0], r[1], r[2], r[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 0; i < pixels.size(); i += 4) {
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(int(pixels[i + c]) - int(want[c])) <= 1;
      if (same) continue;
      const int x = r[0] + int((i / 4) % size_t(r[2])), y = r[1] + int((i / 4) / size_t(r[2]));
      if (result_.stateProblems.size() < kMaxStoredProblems) {
        result_.stateProblems.push_back(
            {"pixels", frame,
             "drew outside its viewport at (" + std::to_string(x) + ", " + std::to_string(y) +
                 ") in GL window coordinates"});
      }
      // Only the first differing pixel is reported, then the check stops.
      return;
    }
  }
}

// The viewport's pixels (the layer), rows top to bottom.
std::vector<uint8_t> Session::readLayer() const {
  // Margins are equal on both sides, so each layer row sits at the same offset from either end of
  // the full read-back.
  std::vector<uint8_t> all = context_.readPixels();
  if (viewportX_ == 0 && viewportY_ == 0) return all;
  const int fw = context_.width();
  const int w = fw - 2 * viewportX_, h = context_.height() - 2 * viewportY_;
  std::vector<uint8_t> layer(size_t(w) * size_t(h) * 4);
  for (int row = 0; row < h; ++row) {
    const uint8_t* from = all.data() + (size_t(viewportY_ + row) * fw + viewportX_) * 4;
    std::copy(from, from + size_t(w) * 4, layer.data() + size_t(row) * w * 4);
  }
  return layer;
}

ffgl::Mixed Session::timedProcess(const ffgl::ProcessOpenGLStruct& process) {
  const double wall0 = steadySeconds();
  // CPU readings sit inside the wall readings, so the wall interval encloses the CPU one.
  const double cpu0 = threadCpuSeconds();
  const ffgl::Mixed answer = calls_.pointer(ffgl::kProcessOpenGL, &process, instance_);
  const double cpu1 = threadCpuSeconds();
  const double wall1 = steadySeconds();
  result_.processWallMs.push_back((wall1 - wall0) * 1000.0);
  result_.processCpuMs.push_back((cpu1 - cpu0) * 1000.0);
  return answer;
}

void Session::captureFrame(int frame) {
  // Frame 0 is included whenever pngEvery is set, since 0 % n is 0.
  const bool chosen = options_.pngFrames.count(frame) != 0 ||
                      (options_.pngEvery > 0 && frame % options_.pngEvery == 0);
  if (!chosen) return;
  FrameCapture capture;
  capture.frame = frame;
  capture.width = context_.width() - 2 * viewportX_;
  capture.height = context_.height() - 2 * viewportY_;
  capture.rgba = readLayer();
  if (!options_.outDir.empty()) {
    std::error_code ec;
    // A directory error is ignored here; a failed write becomes a refusal instead.
    std::filesystem::create_directories(options_.outDir, ec);
    const std::string path = pngPathFor(options_.outDir, frame);
    if (writePng(path, capture.width, capture.height, capture.rgba)) {
      capture.pngPath = path;
    } else {
      refused(frame, "the host could not write " + path);
    }
  }
  // Pixels are dropped unless kept, but frame, size and path stay in the result.
  if (!options_.keepCaptures) capture.rgba.clear();
  result_.captures.push_back(std::move(capture));
}

void Session::showParams(int frame) {
  if (options_.showParams.empty()) return;
  // Events are collected every frame, not only on shown frames; without a frame list only the last
  // frame is shown.
  collectParamEvents(calls_, instance_, eventFlags_);
  const bool chosen = options_.showFrames.empty() ? frame == options_.frames - 1
                                                  : options_.showFrames.count(frame) != 0;
  if (!chosen) return;
  for (const std::string& name : options_.showParams) {
    ParamShow show;
    if (readShown(name, show)) result_.shown.push_back(std::move(show));
  }
}

bool Session::readShown(const std::string& name, ParamShow& out) {
  const int index = findParam(result_.params, name);
  if (!instance_ || index < 0) return false;
  // Reads as of the most recently rendered frame.
  out = readParamShow(calls_, instance_, result_.params[index], result_.framesRendered - 1,
                      eventFlags_);
  return true;
}

void Session::startBeatThread() {
  if (!profile_->beatFromThread) return;
  // Cleared before the thread starts, so it does not see a stop left from earlier.
  beatStop_.store(false);
  beatThread_ = std::thread([this] { beatLoop(); });
}

void Session::stopBeatThread() {
  beatStop_.store(true);
  // Joined before copying the count so the number is final; safe when no thread was started.
  if (beatThread_.joinable()) beatThread_.join();
  result_.beatsSent = beatsSent_.load();
}

// An audio-thread host: beat info every few milliseconds, concurrently with drawing, with
// now and then an infinite or zero tempo.
void Session::beatLoop() {
  // A non-positive bpm becomes 120. In each 64 beats, number 21 sends infinity and number 42 sends
  // zero, while the phase still follows the real tempo; the 4 ms sleep caps it near 250 beats a
  // second.
  const double bpm = options_.bpm > 0 ? options_.bpm : 120.0;
  for (uint64_t n = 0; !beatStop_.load(); ++n) {
    float sent = static_cast<float>(bpm);
    if (profile_->beatOddTempos && n % 64 == 21) sent = std::numeric_limits<float>::infinity();
    if (profile_->beatOddTempos && n % 64 == 42) sent = 0.f;
    const ffgl::BeatInfo beat{sent, barPhaseAt(bpm, secondsSinceStart())};
    calls_.pointer(ffgl::kSetBeatInfo, &beat, instance_);
    beatsSent_.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

void Session::finish() {
  // Set first so a second call, including the destructor's, does nothing.
  if (finished_) return;
  finished_ = true;
  // The beat thread stops before deinstantiation so no beat call reaches a removed instance.
  stopBeatThread();
  if (instance_) {
    // Per-instance profiles deinitialise before deinstantiating; others deinitialise once before
    // the library unloads.
    if (profile_->deinitialisePerInstance) calls_.integer(ffgl::kDeinitialise, 0, instance_);
    prepareHostFramebuffer();
    const ffgl::Mixed answer = checkedGlCall("deinstantiate", -1, 0, [&] {
      return calls_.integer(ffgl::kDeinstantiateGL, 0, instance_);
    });
    if (!succeeded(answer)) refused(-1, "deinstantiate (code 19)");
    instance_ = nullptr;
  }
  if (library_.isOpen()) {
    if (!profile_->deinitialisePerInstance) calls_.integer(ffgl::kDeinitialise, 0);
    library_.unload(profile_->dlcloseOnUnload);
  }
  // GL objects are deleted before the context is destroyed.
  if (inputTexture_) {
    GLuint texture = inputTexture_;
    glDeleteTextures(1, &texture);
    inputTexture_ = 0;
  }
  if (hostUnpackBuffer_) {
    GLuint buffer = hostUnpackBuffer_;
    glDeleteBuffers(1, &buffer);
    hostUnpackBuffer_ = 0;
  }
  if (hostSampler_) {
    GLuint sampler = hostSampler_;
    glDeleteSamplers(1, &sampler);
    hostSampler_ = 0;
  }
  context_.destroy();
}

bool Session::run() {
  // finish runs even when a step failed; success needs every step and a clean result.
  const bool ok = load() && scan() && start();
  if (ok) renderFrames();
  finish();
  return ok && result_.clean();
}

}  // namespace vexo::tools
