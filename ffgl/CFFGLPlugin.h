#pragma once
// Base class of one plugin instance. The kit's dispatcher (plugMain) turns the host's function
// codes into the virtual operations below; a plugin overrides the ones it needs.
//
// Threads: the host may call the parameter operations, SetTime, SetBeatInfo, SetHostInfo and
// SetSampleRate from any of its threads; InitGL, ProcessOpenGL, Resize and DeInitGL come on
// the thread that has the host's GL context current. The kit adds no lock around the virtual
// operations: an override that shares state between them brings its own.
// The host-side values the kit stores here (viewport, time, beat, host info, sample rate) and
// the per-instance display names and pending parameter events are guarded by
// hostStateMutex_, a leaf lock: nothing else is locked or called while it is held, so any
// thread may use these members while holding its own locks.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/CFFGLPluginManager.h"
#include "ffgl/FfglAbi.h"

namespace ffgl {

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  ~CFFGLPlugin() override = default;

  // --- Virtual operations, in the order of the kit's virtual table. Results are kSuccess or
  // kFail unless stated.
  virtual uint32_t InitGL(const Viewport* viewport);  // base: stores the viewport
  virtual uint32_t DeInitGL();
  // Text shown for the current value; plugin-owned, valid until the next call. Base: the
  // string of a file or text parameter, "%.2f" of a numeric one, null for a bad index.
  virtual const char* GetParameterDisplay(uint32_t index);
  virtual uint32_t SetFloatParameter(uint32_t index, float value);      // base: kFail
  virtual uint32_t SetTextParameter(uint32_t index, const char* text);  // base: kFail
  virtual float GetFloatParameter(uint32_t index);                      // base: 0
  virtual const char* GetTextParameter(uint32_t index);                 // base: null
  virtual uint32_t ProcessOpenGL(const ProcessOpenGLStruct* gl);        // base: kSuccess
  virtual uint32_t SetTime(double time);                                // base: stores it
  virtual void SetBeatInfo(float bpm, float barPhase);                  // base: stores them
  virtual void SetHostInfo(const char* name, const char* version);      // base: copies them
  virtual void SetSampleRate(uint32_t rate);                            // base: stores it
  virtual uint32_t Resize(const Viewport& viewport);                    // base: stores it

  // --- Host-side values, as last stored by the base operations above.
  Viewport hostViewport() const;  // all zero until InitGL or Resize gave one
  double hostTime() const;        // 0 until the host sends a time (its unit is the host's)
  float hostBpm() const;          // 120 until the host sends beat information
  float hostBarPhase() const;
  std::string hostName() const;
  std::string hostVersion() const;
  uint32_t sampleRate() const;  // 44100 until the host sends one

  // True for the instance the kit builds only to answer the host's global parameter queries.
  // It never gets GL and is deleted right after its declarations are copied, so it should
  // not start anything that outlives a plain constructor (threads, files, loader channels).
  bool isPrototype() const { return isPrototype_; }

  // --- Display names (code 51) and parameter events (code 46); any thread.
  // An empty name means "use the parameter's own name". With notifyHost the host is told
  // through a display-name event when the name changed. False for an unknown index.
  bool setParamDisplayName(uint32_t index, const std::string& name, bool notifyHost);
  // ORs flags into the parameter's pending event; raising twice before the host fetches
  // gives one record.
  bool raiseParamEvent(uint32_t index, uint64_t flags);

  // --- Used by the dispatcher.
  // Copies min(length, maxToWrite) bytes of the display name, then a NUL when room is left.
  bool copyParamDisplayName(uint32_t index, char* out, uint32_t maxToWrite) const;
  uint32_t pendingEventCount() const;  // parameters with pending flags
  // Writes up to capacity records in parameter order and clears exactly those; returns the
  // number written.
  uint32_t takeParamEvents(EventRecord* out, uint32_t capacity);

 protected:
  CFFGLPlugin();

 private:
  bool isPrototype_ = false;

  mutable std::mutex hostStateMutex_;
  // --- the following fields are protected by hostStateMutex_
  Viewport viewport_{};
  double hostTime_ = 0.0;
  float bpm_ = 120.0f;
  float barPhase_ = 0.0f;
  std::string hostName_;
  std::string hostVersion_;
  uint32_t sampleRate_ = 44100;
  std::vector<std::string> displayNames_;  // sized to the parameter count on first use
  std::vector<uint64_t> eventFlags_;       // same
  // --- end of the fields protected by hostStateMutex_

  std::string displayScratch_;  // base GetParameterDisplay's text (host's calling thread)
};

namespace detail {
// Marks, on the calling thread, that the instances constructed while it lives are the kit's
// prototype. Used by the dispatcher around the factory call, one scope at a time (under the
// kit's prototype lock).
class PrototypeScope {
 public:
  PrototypeScope();
  ~PrototypeScope();
  PrototypeScope(const PrototypeScope&) = delete;
  PrototypeScope& operator=(const PrototypeScope&) = delete;
};
}  // namespace detail

}  // namespace ffgl
