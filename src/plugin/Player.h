#pragma once
// The engine of one plugin instance: its parameters, the host's calls and the frame.
//
// Threads: the host calls the setters, getters, GetParameterDisplay and SetBeatInfo from any
// of its threads, and InitGL, ProcessOpenGL and DeInitGL on its drawing thread; the loader
// thread may enter planIdleRequests through its channel's ready callback. SetBeatInfo takes
// no lock of the Player: it posts the bar phase into beatInbox_ (lock-free), which the frame
// takes under paramLock. paramLock, a recursive mutex, is held for the whole of each of the
// others (steps inside take it again, for example the source check inside a setter), so a
// setter called during a frame waits for the frame to end. Lock order: a channel's
// callbackMutex, then paramLock, then the channel's mutex, then the loader's mutex; the kit's
// host-state lock (display names, events, stored viewport, and the beat info the kit keeps)
// is a leaf taken under any of them or alone.
//
// Owns: the copy of the ProductConfig, the parameter tables, the frame clock, its share of
// the Channel to the loader, the Playback (document state, position, auto play and the one
// beat clock) and the GPU programs. The Channel is registered with the process-wide loader
// by every instance except the kit's prototype, whose Channel stays inert (never registered,
// so no loader thread starts for it and its callback is never called).
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "loader/Channel.h"
#include "loader/ListingCache.h"
#include "playback/BeatClock.h"
#include "playback/FrameClock.h"
#include "playback/Playback.h"
#include "playback/PlaybackHost.h"
#include "playback/PlaybackInput.h"
#include "plugin/ParamTable.h"
#include "plugin/ProductConfig.h"
#include "render/FrameOutput.h"
#include "render/FrameRenderer.h"
#include "render/Layout.h"

namespace vexo {

class Player : public ffgl::CFFGLPlugin, public PlaybackHost {
 public:
  static constexpr int kParamCapacity = 64;
  static constexpr size_t kMaxTextBytes = 8192;
  static constexpr size_t kMaxPendingEvents = 1024;
  static constexpr int32_t kMaxSharpSize = 32768;  // longest side of a sharp page picture

  explicit Player(const ProductConfig& config);
  ~Player() override;

  // --- Host calls (kit virtual operations). Results are ffgl::kSuccess or ffgl::kFail.
  uint32_t InitGL(const ffgl::Viewport* viewport) override;
  uint32_t DeInitGL() override;
  const char* GetParameterDisplay(uint32_t index) override;
  uint32_t SetFloatParameter(uint32_t index, float value) override;
  uint32_t SetTextParameter(uint32_t index, const char* text) override;
  float GetFloatParameter(uint32_t index) override;
  const char* GetTextParameter(uint32_t index) override;
  uint32_t ProcessOpenGL(const ffgl::ProcessOpenGLStruct* gl) override;
  void SetBeatInfo(float bpm, float barPhase) override;

  // --- Parameters by ParamId; any thread (take paramLock).
  const ProductConfig& config() const { return config_; }
  bool slidesMode() const { return config_.mode == PlayerMode::Slides; }
  // Fixed after construction, so readable without the lock.
  const std::vector<ParamDescriptor>& descriptors() const { return descriptors_; }
  int32_t hostIndexOf(ParamId id) const;  // -1 when the mode does not register it
  float paramValue(ParamId id, float fallback) const;  // fallback when not registered
  std::string paramText(ParamId id) const;             // empty when not registered
  bool switchOn(ParamId id) const;                     // value > 0.5; off when not registered

  // --- PlaybackHost: reporting the position to the host (the "Slide" parameter) and the
  // notices of Playback. Called with paramLock held (or taking it).
  float slideValue() const override;
  // Stores value as the Slide value and raises the kit's value-changed event for it when it
  // differs by more than 0.000001; never causes a seek.
  void storeSlideValue(float value) override;
  // Gives Slide a new display name, with host notification.
  void setSlideDisplayName(const std::string& name) override;
  void pageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                       const std::vector<std::string>& newKeys, int32_t docGen) override;
  void wakeLoader() override;  // the process-wide loader; nothing for the prototype
  bool pageFailed(int32_t page) const override;

  // --- The frame's controls step takes what the host's controls did since the last frame:
  // the queued presses in order and the slider seek, leaving both empty.
  FrameControls takeFrameControls();
  // The beat clock after taking the last posted bar phase (as the next frame would).
  BeatState beatState();

  // --- Parameter values as Playback and the layout read them, with the fallbacks of
  // unregistered parameters. Any thread (take paramLock).
  PlaybackParams playbackParams() const;
  SourceParams sourceParams() const;
  // The layout's input for an output of `size` in `mode`. Borrows the document's page sizes:
  // use it under paramLock, before the document changes.
  LayoutInput layoutInput(FrameSize size, LayoutMode mode) const;

  // --- State for the drawing Parts and tests; paramLock held (or taken by the caller).
  const Playback& playback() const { return playback_; }
  const std::shared_ptr<Channel>& channel() const { return channel_; }
  const FrameRenderer& renderer() const { return renderer_; }
  bool glReady() const;
  int32_t maxSharpSize() const;

 private:
  // --- Registration (constructor), one call per row of the parameter table.
  void registerParameters();
  void registerSourceRows(const char* group);
  void registerPlaybackRows();
  void registerLayoutRows();
  void registerLookRows();
  void registerNumeric(ParamId id, const char* name, int32_t type, const char* group,
                       float defaultValue, float minimum = 0.0f, float maximum = 1.0f,
                       bool hasRange = false);
  void registerOption(ParamId id, const char* name, const char* group,
                      const std::vector<std::string>& elements, int defaultIndex);
  void registerText(ParamId id, const char* name, int32_t type, const char* group,
                    const char* defaultText);
  int32_t appendDescriptor(ParamDescriptor descriptor);

  // --- Setter steps.
  void latchEvent(uint32_t index, float value);
  float storedValue(const ParamDescriptor& descriptor, float value) const;
  void afterValueChange(ParamId id, float oldValue, float newValue);
  std::string displayTextFor(const ParamDescriptor& descriptor, float value) const;

  // --- Frame steps (ProcessOpenGL), host drawing thread, paramLock held.
  FrameSize fallbackOutputSize() const;
  void runFrame(FrameSize size);
  void noteOutputSize(FrameSize size, bool resumed);

  // --- The loader channel.
  static std::shared_ptr<Channel> makePlayerChannel(const ProductConfig& config, Player* user);
  static void channelReady(void* user);  // the Channel's readyCallback (loader thread)
  void openLoaderChannel();   // constructor: register the Channel with the loader
  void closeLoaderChannel();  // destructor, without paramLock: detach, mark dead, wake

  // --- Steps wired to Playback and the GPU programs. Each runs with paramLock held.
  void checkSource();         // File / Password written, Order changed, every frame
  // The frame after an open request: a recent listing of the folder and its thumbnails.
  // True when the folder was found (then adopted, unless the loader's listing is in).
  bool adoptCachedListing(const PlaybackParams& params, double now, FolderListing& listing);
  void takeCachedThumbnails(const FolderListing& listing);
  bool buildGlObjects();      // InitGL: programs, warm-up; false: frames only clear
  void releaseGlObjects();    // DeInitGL: textures, programs, text renderer
  void onFrameResumed();      // empty the Channel's prefetch list
  void publishFrameTime(double now);  // the Channel's lastFrameTime (atomic)
  void applyFrameControls(const PlaybackParams& params, FrameSize size, const FrameTime& frame);
  void takeBeatInfo();  // the latest posted bar phase into the beat clock
  std::string positionText() const;  // "3 / 12", "3-4 / 12" or the no-pictures text

  // --- Drawing, textures and request planning (FrameRenderer). Each runs with paramLock held.
  void planIdleRequests();    // after the parameter changes listed in afterValueChange
  bool newDocumentWaiting() const;
  void dropIdlePlan();
  void forgetPublishedRequests();  // an open request emptied the Channel's request lists
  void onPageListChanged(bool keep, const std::vector<std::string>& oldKeys,
                         const std::vector<std::string>& newKeys, int32_t docGen);
  void takeResults(double now);
  void logFailedPictures(const std::vector<int32_t>& pages);
  void drawFrame(FrameSize size, const FrameTime& frame);
  FrameInputs frameInputs(FrameSize size, const FrameTime& frame) const;
  int32_t element(ParamId id, int32_t fallback) const;  // option element (value + 0.5)

  const ProductConfig config_;
  mutable std::recursive_mutex paramLock;

  // --- the following fields are protected by paramLock (descriptors_ and paramHostIndex_
  // only change in the constructor)
  std::array<int32_t, kParamIdCount> paramHostIndex_;
  std::vector<ParamDescriptor> descriptors_;
  std::array<float, kParamCapacity> paramValues_{};
  std::array<std::string, kParamCapacity> paramTexts_;
  std::array<float, kParamCapacity> eventLatch_{};
  std::vector<int32_t> pendingEvents_;  // ParamIds of rising edges since the last frame
  bool slideSeekPending_ = false;
  float slideSeekValue_ = 0.0f;
  std::string displayText_;  // what GetParameterDisplay returned last

  // Written by SetBeatInfo on any thread without a lock; taken by the frame under paramLock.
  BeatInbox beatInbox_;
  FrameClock frameClock_;
  FrameSize recordedOutputSize_;  // the size last recorded process-wide
  // Shared with the loader (which writes its own fields under the Channel's locks); the
  // player writes its fields under paramLock, then the Channel's mutex.
  std::shared_ptr<Channel> channel_;
  Playback playback_;  // document state, position, auto play, beat clock
  // Drawing: programs, page textures, request planning. Its GL objects live between InitGL
  // and DeInitGL; idle planning (any thread, under paramLock) only reads its cache.
  FrameRenderer renderer_;
  bool glReady_ = false;  // InitGL built the GL objects and DeInitGL has not run
  // An open request was sent since the last frame: the frame looks up the listing cache.
  bool listingLookupPending_ = false;
  // Idle planning's copy of a published generation the frames have not taken over yet, so
  // that a stream of setters (a knob or LFO mapped by the host) copies its lists once.
  PublishedDocument idleCopy_;
  // Pictures already reported to the host's log as impossible to show, for the open request
  // loggedSerial_ answered: one line per file and open, however often it is retried.
  std::set<std::string> loggedFailures_;
  int32_t loggedSerial_ = -1;
};

}  // namespace vexo
