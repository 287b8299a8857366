#include "plugin/Player.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "doc/PictureTypes.h"
#include "loader/ListingCache.h"
#include "loader/Loader.h"
#include "loader/ThumbnailCache.h"
#include "render/OutputSize.h"
#include "render/RequestPlanner.h"
#include "util/Clock.h"
#include "util/Files.h"
#include "util/Log.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace vexo {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool isStringType(int32_t type) { return ffgl::isStringType(static_cast<uint32_t>(type)); }

// Parameters whose change alters what the next frame would show, so the pages it needs can be
// planned before it is drawn.
bool changePlansRequests(ParamId id) {
  switch (id) {
    case ParamId::Loop:
    case ParamId::Layout:
    case ParamId::Fit:
    case ParamId::Zoom:
    case ParamId::PanX:
    case ParamId::PanY:
    case ParamId::Rotate:
    case ParamId::Margin:
    case ParamId::Spacing:
    case ParamId::AutoTrim:
    case ParamId::Paper:
    case ParamId::Quality:
      return true;
    default:
      return false;
  }
}

int clampSide(uint32_t side) { return static_cast<int>(std::min<uint32_t>(side, INT_MAX)); }

}  // namespace

// The Channel exists from the start (Playback keeps a share), but only a registered one is
// seen by the loader; the constructor registers it once the parameters are in place.
Player::Player(const ProductConfig& config)
    : config_(config),
      channel_(makePlayerChannel(config, this)),
      playback_(channel_, *this, config.mode == PlayerMode::Slides),
      renderer_(channel_, [this] { wakeLoader(); }) {
  setMinInputs(0);
  setMaxInputs(0);
  paramHostIndex_.fill(-1);
  registerParameters();
  // Changes of spread wait for their pages' textures (frame thread, paramLock held).
  playback_.setPageReady(
      [this](int32_t page) { return renderer_.pageDrawable(page, playback_.document().docGen); });
  // The kit's prototype only answers the host's parameter queries: no loader for it.
  if (!isPrototype()) openLoaderChannel();
}

// Without paramLock: retiring waits for a running ready callback, which takes paramLock.
// The members (Playback's share of the Channel included) go afterwards; the loader frees the
// document and the queued results on its next pass.
Player::~Player() { closeLoaderChannel(); }

// ---------------------------------------------------------------------------------------------
// Registration

void Player::registerParameters() {
  registerSourceRows(slidesMode() ? "Slides" : "PDF");
  registerPlaybackRows();
  registerLayoutRows();
  registerLookRows();
}

void Player::registerSourceRows(const char* group) {
  const bool slides = slidesMode();
  registerText(ParamId::File, "File", ffgl::kTypeFile, group, "");
  registerNumeric(ParamId::Prev, slides ? "Prev Slide" : "Prev Page", ffgl::kTypeEvent, group, 0);
  registerNumeric(ParamId::Next, slides ? "Next Slide" : "Next Page", ffgl::kTypeEvent, group, 0);
  registerNumeric(ParamId::Slide, slides ? "Slide" : "Page", ffgl::kTypeStandard, group, 0);
  registerNumeric(ParamId::First, slides ? "First Slide" : "First Page", ffgl::kTypeEvent, group,
                  0);
  registerNumeric(ParamId::Last, slides ? "Last Slide" : "Last Page", ffgl::kTypeEvent, group, 0);
  if (!slides) {
    registerText(ParamId::Password, "Password", ffgl::kTypeText, group, "");
    return;
  }
  registerOption(ParamId::Order, "Order", group,
                 {"Name", "Oldest First", "Newest First", "Shuffle"}, 0);
  registerNumeric(ParamId::WatchFolder, "Watch Folder", ffgl::kTypeBoolean, group, 1);
  registerNumeric(ParamId::JumpToNew, "Jump To New", ffgl::kTypeBoolean, group, 0);
}

void Player::registerPlaybackRows() {
  const bool slides = slidesMode();
  registerOption(ParamId::Transition, "Transition", "Transition",
                 {"Cut", "Fade", "Slide", "Push", "Zoom", "Wipe", "Flip", "Page Curl", "Blur"},
                 slides ? 1 : 0);
  registerNumeric(ParamId::Duration, "Duration", ffgl::kTypeStandard, "Transition",
                  slides ? 0.8f : 0.5f, 0, 3, true);
  registerOption(ParamId::Direction, "Direction", "Transition",
                 {"Auto", "Left", "Right", "Up", "Down"}, 0);
  registerNumeric(ParamId::AutoPlay, "Auto Play", ffgl::kTypeBoolean, "Auto Play", slides ? 1 : 0);
  registerOption(ParamId::Timing, "Timing", "Auto Play", {"Seconds", "Beats (BPM)"}, 0);
  registerNumeric(ParamId::Seconds, "Seconds", ffgl::kTypeStandard, "Auto Play", 5, 0.5f, 60,
                  true);
  registerOption(ParamId::Beats, "Beats", "Auto Play", {"1", "2", "4", "8", "16", "32"}, 3);
  registerNumeric(ParamId::Loop, "Loop", ffgl::kTypeBoolean, "Auto Play", 1);
}

void Player::registerLayoutRows() {
  const bool slides = slidesMode();
  if (slides)
    registerOption(ParamId::Layout, "Layout", "Layout",
                   {"Single", "Two Up", "Scroll Vertical", "Scroll Horizontal"}, 0);
  else
    registerOption(ParamId::Layout, "Layout", "Layout",
                   {"Single Page", "Two Pages", "Two Pages + Cover", "Scroll Vertical",
                    "Scroll Horizontal"},
                   0);
  registerOption(ParamId::Fit, "Fit", "Layout",
                 {"Fit", "Fill", "Stretch", "Fit Width", "Fit Height"}, 0);
  registerNumeric(ParamId::Zoom, "Zoom", ffgl::kTypeStandard, "Layout", 1, 1, 8, true);
  registerNumeric(ParamId::PanX, "Pan X", ffgl::kTypeStandard, "Layout", 0, -1, 1, true);
  registerNumeric(ParamId::PanY, "Pan Y", ffgl::kTypeStandard, "Layout", 0, -1, 1, true);
  registerOption(ParamId::Rotate, "Rotate", "Layout", {"0", "90", "180", "270"}, 0);
  registerNumeric(ParamId::Margin, "Margin", ffgl::kTypeStandard, "Layout", 0, 0, 0.4f, true);
  registerNumeric(ParamId::Spacing, "Spacing", ffgl::kTypeStandard, "Layout", 0.02f, 0, 0.25f,
                  true);
  if (!slides) registerNumeric(ParamId::AutoTrim, "Auto Trim", ffgl::kTypeBoolean, "Layout", 0);
  registerNumeric(ParamId::ScrollSpeed, "Scroll Speed", ffgl::kTypeStandard, "Layout", 0, -1, 1,
                  true);
  registerOption(ParamId::Motion, "Motion", "Layout",
                 {"Off", "Slow Zoom In", "Slow Zoom Out", "Ken Burns"}, 0);
  registerNumeric(ParamId::MotionAmount, "Motion Amount", ffgl::kTypeStandard, "Layout", 0.5f, 0,
                  1, true);
}

void Player::registerLookRows() {
  const bool slides = slidesMode();
  if (!slides)
    registerOption(ParamId::Paper, "Paper", "Look",
                   {"White", "Transparent", "Remove White", "Dark Mode"}, 0);
  registerOption(ParamId::Background, "Background", "Look", {"Transparent", "Color", "Blur Fill"},
                 slides ? 2 : 0);
  // Four consecutive hue, saturation, brightness and alpha parameters: one colour picker.
  registerNumeric(ParamId::BgHue, "BG Color", ffgl::kTypeHue, "Look", 0);
  registerNumeric(ParamId::BgSaturation, "BG Color_Sat", ffgl::kTypeSaturation, "Look", 0);
  registerNumeric(ParamId::BgBrightness, "BG Color_Bri", ffgl::kTypeBrightness, "Look", 0);
  registerNumeric(ParamId::BgAlpha, "BG Color_Alpha", ffgl::kTypeAlpha, "Look", 1);
  registerNumeric(ParamId::Shadow, "Shadow", ffgl::kTypeStandard, "Look", 0, 0, 1, true);
  registerNumeric(ParamId::Corners, "Corners", ffgl::kTypeStandard, "Look", 0, 0, 1, true);
  registerNumeric(ParamId::SlideNumber, slides ? "Slide Number" : "Page Number",
                  ffgl::kTypeBoolean, "Look", 0);
  registerOption(ParamId::Quality, "Quality", "Look", {"Sharp", "Fast"}, 0);
}

int32_t Player::appendDescriptor(ParamDescriptor descriptor) {
  auto index = static_cast<int32_t>(descriptors_.size());
  paramHostIndex_[toInt(descriptor.id)] = index;
  descriptors_.push_back(std::move(descriptor));
  return index;
}

void Player::registerNumeric(ParamId id, const char* name, int32_t type, const char* group,
                             float defaultValue, float minimum, float maximum, bool hasRange) {
  ParamDescriptor d;
  d.id = id;
  d.name = name;
  d.type = type;
  d.group = group;
  d.defaultValue = defaultValue;
  d.minimum = hasRange ? minimum : 0.0f;
  d.maximum = hasRange ? maximum : 1.0f;
  d.hasRange = hasRange;
  int32_t index = appendDescriptor(std::move(d));
  // The kit keeps defaults in the parameter's own units ("Seconds" 5, not 5 squeezed into
  // 0..1), so no write-back of the default is needed after the range.
  if (type == ffgl::kTypeBoolean)
    addBooleanParam(name, defaultValue > 0.5f);
  else
    addNumericParam(name, static_cast<uint32_t>(type), defaultValue);
  if (hasRange) setParamRange(index, minimum, maximum);
  setParamGroup(index, group);
  paramValues_[index] = defaultValue;
  eventLatch_[index] = 0.0f;
}

void Player::registerOption(ParamId id, const char* name, const char* group,
                            const std::vector<std::string>& elements, int defaultIndex) {
  ParamDescriptor d;
  d.id = id;
  d.name = name;
  d.type = ffgl::kTypeOption;
  d.group = group;
  d.defaultValue = static_cast<float>(defaultIndex);
  d.maximum = static_cast<float>(elements.size() - 1);
  d.elementNames = elements;
  int32_t index = appendDescriptor(std::move(d));
  addOptionParam(name, static_cast<uint32_t>(elements.size()), static_cast<float>(defaultIndex));
  for (size_t i = 0; i < elements.size(); ++i)
    setOptionElement(index, static_cast<uint32_t>(i), elements[i].c_str(), static_cast<float>(i));
  setParamGroup(index, group);
  paramValues_[index] = static_cast<float>(defaultIndex);
  eventLatch_[index] = 0.0f;
}

void Player::registerText(ParamId id, const char* name, int32_t type, const char* group,
                          const char* defaultText) {
  ParamDescriptor d;
  d.id = id;
  d.name = name;
  d.type = type;
  d.group = group;
  d.defaultText = defaultText;
  int32_t index = appendDescriptor(std::move(d));
  if (type == ffgl::kTypeFile) {
    const std::vector<std::string> documentTypes = {"pdf"};
    addFileParam(name, slidesMode() ? pictureExtensions() : documentTypes, defaultText);
  } else {
    addTextParam(name, defaultText);
  }
  setParamGroup(index, group);
  paramTexts_[index] = defaultText;
  paramValues_[index] = 0.0f;
  eventLatch_[index] = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Parameter reads by ParamId

int32_t Player::hostIndexOf(ParamId id) const {
  int32_t raw = toInt(id);
  return raw >= 0 && raw < kParamIdCount ? paramHostIndex_[raw] : -1;
}

float Player::paramValue(ParamId id, float fallback) const {
  int32_t index = hostIndexOf(id);
  if (index < 0) return fallback;
  Lock lock(paramLock);
  return paramValues_[index];
}

std::string Player::paramText(ParamId id) const {
  int32_t index = hostIndexOf(id);
  if (index < 0) return std::string();
  Lock lock(paramLock);
  return paramTexts_[index];
}

bool Player::switchOn(ParamId id) const { return paramValue(id, 0.0f) > 0.5f; }

// ---------------------------------------------------------------------------------------------
// Setters and getters

uint32_t Player::SetFloatParameter(uint32_t index, float value) {
  if (index >= descriptors_.size() || !std::isfinite(value)) return ffgl::kFail;
  Lock lock(paramLock);
  const ParamDescriptor& descriptor = descriptors_[index];
  if (isStringType(descriptor.type)) return ffgl::kFail;
  if (descriptor.type == ffgl::kTypeEvent) {
    latchEvent(index, value);
    return ffgl::kSuccess;
  }
  float newValue = storedValue(descriptor, value);
  float oldValue = paramValues_[index];
  paramValues_[index] = newValue;
  afterValueChange(descriptor.id, oldValue, newValue);
  return ffgl::kSuccess;
}

// A press is a rise above 0.5 after a value of at most 0.5: a host that holds the button at 1
// over many calls, or never sends the release, still gives one press. A host that keeps
// toggling while it draws no frames must not grow the queue without end: presses beyond
// kMaxPendingEvents are dropped.
void Player::latchEvent(uint32_t index, float value) {
  bool rising = value > 0.5f && eventLatch_[index] <= 0.5f;
  if (rising && pendingEvents_.size() < kMaxPendingEvents)
    pendingEvents_.push_back(toInt(descriptors_[index].id));
  eventLatch_[index] = value;
  paramValues_[index] = value;
}

float Player::storedValue(const ParamDescriptor& descriptor, float value) const {
  if (descriptor.type == ffgl::kTypeOption) {
    // Hosts send the element value (= index); round half up and keep it on an element.
    double element = std::floor(static_cast<double>(value) + 0.5);
    double last = static_cast<double>(descriptor.elementNames.size()) - 1.0;
    return static_cast<float>(std::clamp(element, 0.0, std::max(last, 0.0)));
  }
  return std::clamp(value, descriptor.minimum, descriptor.maximum);
}

void Player::afterValueChange(ParamId id, float oldValue, float newValue) {
  if (id == ParamId::Slide) {
    if (std::fabs(static_cast<double>(newValue) - oldValue) > 0.000001) {
      slideSeekPending_ = true;
      slideSeekValue_ = newValue;
    }
    if (newValue != oldValue) planIdleRequests();
    return;
  }
  if (newValue == oldValue) return;
  if (id == ParamId::Order) checkSource();
  if (changePlansRequests(id)) planIdleRequests();
}

uint32_t Player::SetTextParameter(uint32_t index, const char* text) {
  if (index >= descriptors_.size()) return ffgl::kFail;
  Lock lock(paramLock);
  const ParamDescriptor& descriptor = descriptors_[index];
  if (!isStringType(descriptor.type)) return ffgl::kFail;
  // strnlen: never read past the part that is kept, even when the host's text is unterminated
  // beyond it.
  paramTexts_[index] = text ? std::string(text, strnlen(text, kMaxTextBytes)) : std::string();
  if (descriptor.id == ParamId::File || descriptor.id == ParamId::Password) checkSource();
  return ffgl::kSuccess;
}

float Player::GetFloatParameter(uint32_t index) {
  if (index >= descriptors_.size()) return 0.0f;
  Lock lock(paramLock);
  return paramValues_[index];
}

const char* Player::GetTextParameter(uint32_t index) {
  if (index >= descriptors_.size()) return nullptr;
  Lock lock(paramLock);
  return paramTexts_[index].c_str();
}

const char* Player::GetParameterDisplay(uint32_t index) {
  if (index >= descriptors_.size()) return nullptr;
  Lock lock(paramLock);
  const ParamDescriptor& descriptor = descriptors_[index];
  if (isStringType(descriptor.type)) return paramTexts_[index].c_str();
  displayText_ = displayTextFor(descriptor, paramValues_[index]);
  return displayText_.c_str();
}

std::string Player::displayTextFor(const ParamDescriptor& descriptor, float value) const {
  char buffer[96];
  const double v = value;
  switch (descriptor.id) {
    case ParamId::Slide:
      return positionText();
    case ParamId::Duration:
      formatText(buffer, sizeof buffer, "%.2f s", v);
      return buffer;
    case ParamId::Seconds:
      formatText(buffer, sizeof buffer, "%.1f s", v);
      return buffer;
    case ParamId::Zoom:
      formatText(buffer, sizeof buffer, "%.2fx", v);
      return buffer;
    default:
      break;
  }
  if (descriptor.type == ffgl::kTypeOption) {
    long element = std::lround(v);  // halves away from zero
    bool inside = element >= 0 && element < static_cast<long>(descriptor.elementNames.size());
    return inside ? descriptor.elementNames[element] : std::string();
  }
  if (descriptor.type == ffgl::kTypeBoolean) return value > 0.5f ? "On" : "Off";
  formatText(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// Without paramLock: a host's audio or clock thread must not wait for a frame. The phase is
// posted into the inbox and applied by the next frame (or beatState). The tempo does not
// steer playback: beat timing follows the bar phase alone.
void Player::SetBeatInfo(float bpm, float barPhase) {
  CFFGLPlugin::SetBeatInfo(bpm, barPhase);
  beatInbox_.post(barPhase);
}

void Player::takeBeatInfo() {
  double barPhase = 0.0;
  if (beatInbox_.take(barPhase)) playback_.setBeatInfo(0.0, barPhase);
}

BeatState Player::beatState() {
  Lock lock(paramLock);
  takeBeatInfo();
  return playback_.beats();
}

// ---------------------------------------------------------------------------------------------
// Parameter values for Playback and the layout

PlaybackParams Player::playbackParams() const {
  Lock lock(paramLock);
  PlaybackParams p;
  p.layoutMode = layoutModeFor(config_.mode, paramValue(ParamId::Layout, 0.0f));
  p.slideRegistered = hostIndexOf(ParamId::Slide) >= 0;
  p.slide = paramValue(ParamId::Slide, 0.0f);
  // Transitions and glides need both parameters: without either every change is a cut.
  const bool transitions =
      hostIndexOf(ParamId::Transition) >= 0 && hostIndexOf(ParamId::Duration) >= 0;
  p.transition = transitions ? paramValue(ParamId::Transition, 0.0f) : 0.0f;
  p.duration = paramValue(ParamId::Duration, 0.0f);
  p.loop = paramValue(ParamId::Loop, 0.0f);
  p.autoPlay = paramValue(ParamId::AutoPlay, 0.0f);
  p.timing = paramValue(ParamId::Timing, 0.0f);
  p.seconds = paramValue(ParamId::Seconds, 0.0f);
  p.beats = paramValue(ParamId::Beats, 0.0f);
  p.scrollSpeed = paramValue(ParamId::ScrollSpeed, 0.0f);
  p.jumpToNew = paramValue(ParamId::JumpToNew, 0.0f);
  return p;
}

SourceParams Player::sourceParams() const {
  Lock lock(paramLock);
  SourceParams s;
  s.file = paramText(ParamId::File);
  s.password = paramText(ParamId::Password);
  s.order = paramValue(ParamId::Order, 0.0f);
  s.watchFolder = paramValue(ParamId::WatchFolder, 0.0f);
  return s;
}

LayoutInput Player::layoutInput(FrameSize size, LayoutMode mode) const {
  Lock lock(paramLock);
  LayoutInput in;
  in.outputW = static_cast<float>(size.width);
  in.outputH = static_cast<float>(size.height);
  in.mode = mode;
  in.pageSizes = &playback_.document().pageSizes;
  in.fit = static_cast<int32_t>(paramValue(ParamId::Fit, 0.0f) + 0.5f);
  in.zoom = paramValue(ParamId::Zoom, 1.0f);
  in.panX = paramValue(ParamId::PanX, 0.0f);
  in.panY = paramValue(ParamId::PanY, 0.0f);
  in.rotate = static_cast<int32_t>(paramValue(ParamId::Rotate, 0.0f) + 0.5f);
  in.margin = paramValue(ParamId::Margin, 0.0f);
  in.spacing = paramValue(ParamId::Spacing, 0.0f);
  in.loop = switchOn(ParamId::Loop);
  return in;
}

// ---------------------------------------------------------------------------------------------
// Reporting the position and the other notices of Playback

float Player::slideValue() const { return paramValue(ParamId::Slide, 0.0f); }

void Player::storeSlideValue(float value) {
  int32_t index = hostIndexOf(ParamId::Slide);
  if (index < 0) return;
  Lock lock(paramLock);
  if (std::fabs(static_cast<double>(paramValues_[index]) - value) <= 0.000001) return;
  paramValues_[index] = value;
  raiseParamEvent(static_cast<uint32_t>(index), ffgl::kEventValue);
}

void Player::setSlideDisplayName(const std::string& name) {
  int32_t index = hostIndexOf(ParamId::Slide);
  if (index >= 0) setParamDisplayName(static_cast<uint32_t>(index), name, true);
}

void Player::pageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                             const std::vector<std::string>& newKeys, int32_t docGen) {
  onPageListChanged(keep, oldKeys, newKeys, docGen);
}

// Called by Playback with the Channel's mutex held: the Loader's mutex comes after it.
void Player::wakeLoader() {
  if (!isPrototype()) vexo::wakeLoader();
}

FrameControls Player::takeFrameControls() {
  Lock lock(paramLock);
  FrameControls controls;
  controls.pendingEvents = std::move(pendingEvents_);
  pendingEvents_.clear();
  controls.slideSeekPending = slideSeekPending_;
  controls.slideSeekValue = slideSeekValue_;
  slideSeekPending_ = false;
  return controls;
}

// ---------------------------------------------------------------------------------------------
// GL life and the frame

uint32_t Player::InitGL(const ffgl::Viewport* viewport) {
  Lock lock(paramLock);
  CFFGLPlugin::InitGL(viewport);  // the kit keeps it as the frame's fallback size
  if (viewport) recordOutputSize(clampSide(viewport->width), clampSide(viewport->height));
  HostGlScope hostState;
  // Even without GL objects the instance lives on: its frames then only clear the output.
  if (buildGlObjects()) planIdleRequests();
  return ffgl::kSuccess;
}

uint32_t Player::DeInitGL() {
  Lock lock(paramLock);
  HostGlScope hostState;
  releaseGlObjects();
  glReady_ = false;
  return ffgl::kSuccess;
}

uint32_t Player::ProcessOpenGL(const ffgl::ProcessOpenGLStruct*) {
  Lock lock(paramLock);
  HostGlScope hostState;
  FrameSize size = beginFrameOutput(fallbackOutputSize());
  if (glReady_ && size.width > 0 && size.height > 0) runFrame(size);
  return ffgl::kSuccess;
}

bool Player::glReady() const {
  Lock lock(paramLock);
  return glReady_;
}

int32_t Player::maxSharpSize() const {
  Lock lock(paramLock);
  return renderer_.maxSharpSize();
}

FrameSize Player::fallbackOutputSize() const {
  ffgl::Viewport viewport = hostViewport();
  return FrameSize{clampSide(viewport.width), clampSide(viewport.height)};
}

// The frame's steps in their fixed order. Playback computes firstShownPage at the end of its
// controls step, so the drawing half sees the position of this frame.
void Player::runFrame(FrameSize size) {
  const FrameTime frame = frameClock_.tick(monotonicSeconds());
  noteOutputSize(size, frame.resumed);
  if (frame.resumed) onFrameResumed();
  // A pause of more than 1 s restarts the Seconds count: Playback reads it from the frame.
  publishFrameTime(frame.now);
  const PlaybackParams params = playbackParams();
  playback_.applyLayoutSwitch(params);
  checkSource();
  FolderListing listing;
  const bool listed = listingLookupPending_ && adoptCachedListing(params, frame.now, listing);
  const int32_t heldGen = playback_.document().docGen;
  playback_.takeOverDocumentState(params, frame.now);
  if (listed) takeCachedThumbnails(listing);
  takeResults(frame.now);
  takeBeatInfo();
  applyFrameControls(params, size, frame);
  drawFrame(size, frame);
  if (playback_.document().docGen != heldGen) dropIdlePlan();
}

// A frame took over a new document and has published its urgent list: the prefetch list that
// idle planning made for the document before this frame (planIdleRequests) would otherwise
// stay and keep the loader rendering pictures the frames do not ask for. Cleared after the
// urgent list is out, so that a render in progress for both lists is never withdrawn.
void Player::dropIdlePlan() {
  std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->prefetch.clear();
}

void Player::noteOutputSize(FrameSize size, bool resumed) {
  bool changed =
      size.width != recordedOutputSize_.width || size.height != recordedOutputSize_.height;
  if (!resumed && !changed) return;
  recordOutputSize(size.width, size.height);
  recordedOutputSize_ = size;
}

void Player::applyFrameControls(const PlaybackParams& params, FrameSize size,
                                const FrameTime& frame) {
  // Continuous scrolling moves by output heights (widths) per second, converted to pictures
  // through the laid-out length of the current picture.
  const ScrollStep scrollStep = [this, &params, size](double position, double dt) {
    const LayoutInput in = layoutInput(size, params.layoutMode);
    return advanceScroll(in, position, params.scrollSpeed, dt).position;
  };
  playback_.applyFrameControls(params, takeFrameControls(), frame, scrollStep);
}

// ---------------------------------------------------------------------------------------------
// The loader channel

std::shared_ptr<Channel> Player::makePlayerChannel(const ProductConfig& config, Player* user) {
  const int32_t mode = config.mode == PlayerMode::Slides ? kModeSlides : kModeDocument;
  return makeChannel(mode, user, &Player::channelReady);
}

// Loader thread, holding the Channel's callbackMutex; planIdleRequests takes paramLock,
// which comes after it in the lock order. The destructor clears the callback under the same
// mutex first, so `user` is alive here.
void Player::channelReady(void* user) { static_cast<Player*>(user)->planIdleRequests(); }

void Player::openLoaderChannel() { registerChannel(channel_); }

void Player::closeLoaderChannel() {
  if (!channel_ || isPrototype()) return;
  retireChannel(*channel_);
}

// ---------------------------------------------------------------------------------------------
// Steps wired to Playback and the GPU programs

void Player::checkSource() {
  Lock lock(paramLock);
  if (!playback_.checkSource(sourceParams())) return;
  forgetPublishedRequests();
  listingLookupPending_ = true;
}

// The first frame after an open request in Slides mode: when the chosen folder was listed
// recently (an instance the host re-created, a second instance, a switch back) and has not
// changed since, its listing stands in until the loader's arrives, and the thumbnails the
// process keeps of the pictures about to be shown are taken in at once, so the frame draws
// them instead of nothing. In the frame (not the setter): a take-over changes textures.
bool Player::adoptCachedListing(const PlaybackParams& params, double now,
                                FolderListing& listing) {
  listingLookupPending_ = false;
  const DocumentState& document = playback_.document();
  if (!slidesMode() || isPrototype() || document.sentPath.empty()) return false;
  const std::string folder = folderOfChoice(document.sentPath);
  if (folder.empty()) return false;
  if (!ListingCache::process().find(folder, fileModifiedTime(folder), document.sentOrder,
                                    listing)) {
    return false;
  }
  bool published = false;
  {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    published = channel_->publishedSerial == document.openRequestCount;
  }
  // When the loader's own listing is in already, this frame takes it over instead; the kept
  // thumbnails serve it all the same.
  if (!published) playback_.adoptListing(params, listing.pageSizes, listing.pageNames,
                                         listing.pageKeys, now);
  return true;
}

// After the take-over: the thumbnails of the spread shown and the next one, from the process's
// thumbnail cache, queued as results of the document shown (the listing standing in, or the
// loader's own with the same pictures) for this frame's takeResults. A picture whose file
// changed since it was listed is left to the loader.
void Player::takeCachedThumbnails(const FolderListing& listing) {
  const DocumentState& document = playback_.document();
  if (document.awaitingOpen() || document.textureKeys != listing.pageKeys) return;
  const std::vector<PictureSource>& sources = listing.sources;
  const PlaybackPosition& position = playback_.position();
  std::vector<int32_t> pages;
  if (playback_.isScroll()) {
    const int32_t first = static_cast<int32_t>(std::floor(position.scrollPosition));
    for (int32_t i = 0; i < 3; ++i) pages.push_back(first + i);
  } else {
    for (int32_t spread : {position.currentSpread, position.currentSpread + 1}) {
      const SpreadPages spreadPages = playback_.pagesOfSpread(spread);
      for (int32_t i = 0; i < spreadPages.count; ++i) pages.push_back(spreadPages.page[i]);
    }
  }
  RequestSettings settings;
  settings.docGen = document.docGen;
  settings.pageCount = document.pageCount;
  settings.pageSizes = &document.pageSizes;
  std::vector<PageResult> found;
  for (int32_t page : pages) {
    if (page < 0 || page >= document.pageCount || size_t(page) >= sources.size()) continue;
    const PictureSource& source = sources[size_t(page)];
    if (fileSize(source.path) != source.fileSize ||
        fileModifiedTime(source.path) != source.modified) {
      continue;
    }
    const PageRequest request = thumbRequest(settings, page);
    const ThumbnailKey key =
        thumbnailKeyOf(source.path, source.fileSize, source.modified, request);
    PageResult result = resultFor(request);
    if (ThumbnailCache::process().find(key, result)) found.push_back(std::move(result));
  }
  std::lock_guard<std::mutex> lock(channel_->mutex);
  for (PageResult& result : found) channel_->results.push_back(std::move(result));
}

// Inside InitGL's HostGlScope. A failed build is logged once by the shader build and not
// retried before the next InitGL.
bool Player::buildGlObjects() {
  const FrameSize size = fallbackOutputSize();
  // programs, text, largest sharp size, warm-up, spare textures for the InitGL size
  glReady_ = renderer_.initGL(size.width, size.height);
  return glReady_;
}

// Inside DeInitGL's HostGlScope: page textures, the tile pool and the programs. A later
// InitGL builds everything again.
void Player::releaseGlObjects() { renderer_.deInitGL(); }

void Player::onFrameResumed() {
  // After a pause the prefetch list is stale; the next planning publishes a fresh one.
  std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->prefetch.clear();
}

void Player::publishFrameTime(double now) { channel_->lastFrameTime.store(now); }

std::string Player::positionText() const {
  Lock lock(paramLock);
  return playback_.positionText();
}

// ---------------------------------------------------------------------------------------------
// Drawing, textures and request planning

// Request planning outside the frames: publishes the prefetch list for what the next frame
// would show, so the loader keeps preparing an instance the host is not drawing, and starts on
// the first pictures of a document just opened without waiting for the frame that takes it
// over. Runs after InitGL, after the setters listed in afterValueChange, and on the loader
// thread through the Channel's ready callback (holding callbackMutex). It runs on the host's
// threads for every mapped knob or LFO step, so it checks before it copies: while frames are
// drawn, nothing unless a new document waits for its take-over, and the page lists only for a
// generation the player does not hold (the Channel's mutex comes after paramLock in the lock
// order).
void Player::planIdleRequests() {
  if (isPrototype()) return;
  Lock lock(paramLock);
  const double now = monotonicSeconds();
  if (frameClock_.drawnBefore() && now - frameClock_.lastFrameTime() < FrameClock::kResumeGap &&
      !newDocumentWaiting())
    return;  // the frames plan for themselves

  const DocumentState& document = playback_.document();
  const PlaybackPosition& position = playback_.position();
  IdlePlanInput in;
  if (idleCopy_.docGen != 0 && idleCopy_.docGen <= document.docGen) {
    idleCopy_ = PublishedDocument();  // taken over by a frame (generations only grow)
  }
  in.published = copyPublishedDocument(*channel_, document.docGen, idleCopy_.docGen);
  // The published document does not answer the latest open request: nothing to prepare.
  if (in.published.serial != document.openRequestCount) return;
  in.heldPageSizes = &document.pageSizes;
  if (in.published.listsCopied && in.published.docGen != document.docGen) {
    // A generation the frames have not taken over: later setters reuse this copy.
    idleCopy_ = std::move(in.published);
    in.published = copyPublishedDocument(*channel_, document.docGen, idleCopy_.docGen);
  }
  in.keptCopy = &idleCopy_;
  in.heldDocGen = document.docGen;
  in.heldStatus = document.status;
  in.positionedOnce = document.positionedOnce;
  in.positionLayout = position.layoutMode;
  in.currentSpread = position.currentSpread;
  in.scrollPosition = position.scrollPosition;
  in.firstShownPage = position.firstShownPage;
  in.slideSeekPending = slideSeekPending_;
  in.slideSeekValue = slideSeekValue_;
  in.slide = paramValue(ParamId::Slide, 0.0f);
  in.pickedName = slidesMode() ? fileNamePart(document.sentPath) : std::string();
  in.autoTrim = switchOn(ParamId::AutoTrim);

  float w = 0.0f, h = 0.0f;
  const FrameSize initial = fallbackOutputSize();
  idleOutputSize(recordedOutputSize_.width, recordedOutputSize_.height, initial.width,
                 initial.height, w, h);
  const FrameSize size{static_cast<int>(w), static_cast<int>(h)};
  in.layout = layoutInput(size, layoutModeFor(config_.mode, paramValue(ParamId::Layout, 0.0f)));
  in.settings.rotate = element(ParamId::Rotate, 0);
  in.settings.fast = element(ParamId::Quality, 0) == 1;
  in.settings.transparent = element(ParamId::Paper, 0) == 1;
  in.settings.capAtPage = slidesMode();
  renderer_.planIdleRequests(std::move(in), now);
}

// The loader has published its answer to the latest open request and no frame has taken it
// over yet. Caller holds paramLock.
bool Player::newDocumentWaiting() const {
  const DocumentState& document = playback_.document();
  std::lock_guard<std::mutex> lock(channel_->mutex);
  return !channel_->loading && channel_->publishedSerial == document.openRequestCount &&
         channel_->docGen != document.docGen;
}

// An open request emptied the Channel's urgent and prefetch lists.
void Player::forgetPublishedRequests() { renderer_.forgetPublishedRequests(); }

// A new page list was taken over (inside a frame): keep re-keys the textures of pictures
// that survived a rescan unchanged; otherwise every page texture goes.
void Player::onPageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                               const std::vector<std::string>& newKeys, int32_t docGen) {
  renderer_.pageListChanged(keep, docGen, oldKeys, newKeys);
}

// Results waiting while an open request is unanswered are for the document being left: they
// stay in the Channel, whose next publication drops them.
void Player::takeResults(double now) {
  const DocumentState& document = playback_.document();
  if (!document.awaitingOpen()) logFailedPictures(renderer_.takeResults(document.docGen, now));
}

// One line to the host's log for each picture that cannot be shown, for example
// "Vexo Slides: cannot show notes.jpg: not a picture".
void Player::logFailedPictures(const std::vector<int32_t>& pages) {
  if (pages.empty()) return;
  const DocumentState& document = playback_.document();
  if (loggedSerial_ != document.docSerial) {
    loggedFailures_.clear();
    loggedSerial_ = document.docSerial;
  }
  for (int32_t page : pages) {
    const bool named = page >= 0 && page < static_cast<int32_t>(document.pageNames.size());
    std::string name = named ? document.pageNames[static_cast<size_t>(page)]
                             : "page " + std::to_string(page + 1);
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 32) c = '?';  // one line, whatever the name holds
    }
    if (!loggedFailures_.insert(name).second) continue;
    const std::string line = std::string(config_.displayName) + ": cannot show " + name + ": " +
                             renderer_.failureText(page);
    hostLog(line.c_str());
  }
}

bool Player::pageFailed(int32_t page) const {
  Lock lock(paramLock);
  return renderer_.pageFailed(page);
}

void Player::drawFrame(FrameSize size, const FrameTime& frame) {
  renderer_.drawFrame(frameInputs(size, frame));
}

int32_t Player::element(ParamId id, int32_t fallback) const {
  if (hostIndexOf(id) < 0) return fallback;
  return static_cast<int32_t>(paramValue(id, 0.0f) + 0.5f);
}

FrameInputs Player::frameInputs(FrameSize size, const FrameTime& frame) const {
  FrameInputs in;
  in.outputW = size.width;
  in.outputH = size.height;
  in.originX = size.x;
  in.originY = size.y;
  in.now = frame.now;
  in.resumed = frame.resumed;
  in.layout = layoutInput(size, playback_.position().layoutMode);
  in.fast = element(ParamId::Quality, 0) == 1;
  in.autoTrim = switchOn(ParamId::AutoTrim);
  in.paper = element(ParamId::Paper, 0);
  in.direction = element(ParamId::Direction, 0);
  in.duration = paramValue(ParamId::Duration, 0.5f);
  in.motion = element(ParamId::Motion, 0);
  in.motionAmount = paramValue(ParamId::MotionAmount, 0.5f);
  in.autoPlay = switchOn(ParamId::AutoPlay);
  in.seconds = paramValue(ParamId::Seconds, 5.0f);
  in.background = element(ParamId::Background, 0);
  in.bgHue = paramValue(ParamId::BgHue, 0.0f);
  in.bgSaturation = paramValue(ParamId::BgSaturation, 0.0f);
  in.bgBrightness = paramValue(ParamId::BgBrightness, 0.0f);
  in.bgAlpha = paramValue(ParamId::BgAlpha, 1.0f);
  in.shadow = paramValue(ParamId::Shadow, 0.0f);
  in.corners = paramValue(ParamId::Corners, 0.0f);
  in.slideNumber = switchOn(ParamId::SlideNumber);
  if (in.slideNumber) in.slideLabel = playback_.positionText();  // drawn only then
  in.position = &playback_.position();
  in.document = &playback_.document();
  in.slidesMode = slidesMode();
  in.displayName = config_.displayName;
  return in;
}

}  // namespace vexo
