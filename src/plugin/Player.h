#pragma once
// The engine of one plugin instance: its parameters, the host's calls and the frame.
//
// Threads: the host calls the setters, getters, GetParameterDisplay and SetBeatInfo from any
// of its threads, and InitGL, ProcessOpenGL and DeInitGL on its drawing thread; the loader
// thread may enter planIdleRequests through its channel's ready callback. paramLock, a
// recursive mutex, is held for the whole of each of these (steps inside take it again, for
// example the source check inside a setter), so a setter called during a frame waits for the
// frame to end. Lock order: a channel's callbackMutex, then paramLock, then the channel's
// mutex, then the loader's mutex; the kit's host-state lock (display names, events, stored
// viewport) is a leaf taken under any of them.
//
// Owns: the copy of the ProductConfig, the parameter tables, the frame clock, the beat clock,
// and (later) the channel to the loader, the document state, the position and the GL objects.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "playback/BeatClock.h"
#include "playback/FrameClock.h"
#include "playback/PlaybackInput.h"
#include "plugin/ParamTable.h"
#include "plugin/ProductConfig.h"
#include "render/FrameOutput.h"

namespace vexo {

class Player : public ffgl::CFFGLPlugin {
 public:
  static constexpr int kParamCapacity = 64;
  static constexpr size_t kMaxTextBytes = 8192;
  static constexpr size_t kMaxPendingEvents = 1024;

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

  // --- Reporting the position to the host (the "Slide" parameter).
  // Stores value as the Slide value and raises the kit's value-changed event for it when it
  // differs by more than 0.000001; never causes a seek.
  void storeSlideValue(float value);
  // Gives Slide a new display name, with host notification.
  void setSlideDisplayName(const std::string& name);

  // --- The frame's controls step takes what the host's controls did since the last frame:
  // the queued presses in order and the slider seek, leaving both empty.
  FrameControls takeFrameControls();
  BeatState beatState() const;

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

  // --- Hook points for the parts wired in later. Each runs with paramLock held.
  void openLoaderChannel();   // constructor: create the Channel, register it with the loader
  void closeLoaderChannel();  // destructor: detach the callback, mark the Channel dead
  void checkSource();         // File / Password written, Order changed, every frame
  void planIdleRequests();    // after the parameter changes listed in afterValueChange
  bool buildGlObjects();      // InitGL: programs, text renderer, warm-up; false: clear only
  void releaseGlObjects();    // DeInitGL: programs, textures, text renderer
  void onFrameResumed();      // empty the Channel's prefetch list
  void publishFrameTime(double now);  // the Channel's lastFrameTime
  void restartAutoTimer();    // after a pause of the host's frames longer than 1 s
  void applyLayoutSwitch(LayoutMode layoutMode);
  void takeOverDocumentState(double now);
  void takeResults(double now);
  void applyFrameControls(const FrameTime& frame);
  void drawFrame(FrameSize size, const FrameTime& frame);
  std::string positionText() const;  // "3 / 12", "3-4 / 12" or the no-pictures text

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

  FrameClock frameClock_;
  FrameSize recordedOutputSize_;  // the size last recorded process-wide
  BeatState beats_;
  bool glReady_ = false;  // InitGL built the GL objects and DeInitGL has not run
};

}  // namespace vexo
