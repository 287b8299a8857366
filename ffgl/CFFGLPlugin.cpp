/*
 * Implements the base plugin instance: default virtual operations that either store what the host
 * sends or return fixed results, locked getters over those stored values, and per-parameter
 * display names and pending event flags. Every write and read of that host-side state holds
 * hostStateMutex_ for one short copy, so a reader sees each field either before or after a write,
 * never half of it. Display names and event flags are sized to numParameters() only on their first
 * write, so until then there is nothing to count or fetch. The constructor records whether it ran
 * inside a PrototypeScope on the same thread.
 */
#include "ffgl/CFFGLPlugin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace ffgl {
namespace {
// The thread inside a PrototypeScope, or no thread. A global rather than a thread-local
// flag: the library is unloaded after a host's scan, and thread-local blocks of an unloaded
// library are left behind in every thread that touched them.
std::atomic<std::thread::id> gPrototypeBuilder{};
}  // namespace

namespace detail {
PrototypeScope::PrototypeScope() { gPrototypeBuilder.store(std::this_thread::get_id()); }
PrototypeScope::~PrototypeScope() { gPrototypeBuilder.store(std::thread::id()); }
}  // namespace detail

// The prototype mark is fixed here once. With no scope open the stored id is the default id, which
// matches no running thread, so every instance built outside a scope, or on another thread while
// one is open, gets false.
CFFGLPlugin::CFFGLPlugin()
    : isPrototype_(gPrototypeBuilder.load() == std::this_thread::get_id()) {}

uint32_t CFFGLPlugin::InitGL(const Viewport* viewport) {
  // A null viewport leaves viewport_ unchanged (all zero on a first call), and InitGL still
  // reports success.
  if (viewport) {
    std::lock_guard<std::mutex> lock(hostStateMutex_);
    viewport_ = *viewport;
  }
  return kSuccess;
}

uint32_t CFFGLPlugin::DeInitGL() { return kSuccess; }

const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
  const ParamInfo* info = paramInfo(index);
  if (!info) return nullptr;
  if (isStringType(info->type)) return GetTextParameter(index);
  char buffer[32];
  // snprintf writes at most 31 characters plus a NUL, so 0.5 gives "0.50" and a value too large
  // for the buffer is cut short instead of overflowing it.
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(GetFloatParameter(index)));
  // Copying into the member keeps the returned pointer valid after this frame ends; the next call
  // overwrites it.
  displayScratch_ = buffer;
  return displayScratch_.c_str();
}

uint32_t CFFGLPlugin::SetFloatParameter(uint32_t, float) { return kFail; }
uint32_t CFFGLPlugin::SetTextParameter(uint32_t, const char*) { return kFail; }
float CFFGLPlugin::GetFloatParameter(uint32_t) { return 0.0f; }
const char* CFFGLPlugin::GetTextParameter(uint32_t) { return nullptr; }
uint32_t CFFGLPlugin::ProcessOpenGL(const ProcessOpenGLStruct*) { return kSuccess; }

uint32_t CFFGLPlugin::SetTime(double time) {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  hostTime_ = time;
  return kSuccess;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  bpm_ = bpm;
  barPhase_ = barPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  hostName_ = name ? name : "";
  hostVersion_ = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t rate) {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  sampleRate_ = rate;
}

uint32_t CFFGLPlugin::Resize(const Viewport& viewport) {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  viewport_ = viewport;
  return kSuccess;
}

Viewport CFFGLPlugin::hostViewport() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return viewport_;
}

double CFFGLPlugin::hostTime() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return hostTime_;
}

float CFFGLPlugin::hostBpm() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return bpm_;
}

float CFFGLPlugin::hostBarPhase() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return barPhase_;
}

std::string CFFGLPlugin::hostName() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return hostName_;
}

std::string CFFGLPlugin::hostVersion() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return hostVersion_;
}

uint32_t CFFGLPlugin::sampleRate() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  return sampleRate_;
}

bool CFFGLPlugin::setParamDisplayName(uint32_t index, const std::string& name, bool notifyHost) {
  // The index check needs no lock because the declarations are read-only once the constructor has
  // finished.
  if (index >= numParameters()) return false;
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  // Resizing to the same fixed count on every call only grows the vectors the first time; later
  // calls change nothing.
  displayNames_.resize(numParameters());
  eventFlags_.resize(numParameters());
  // Setting the name it already has returns true without raising an event, so the host is not told
  // of a change that did not happen.
  if (displayNames_[index] == name) return true;
  displayNames_[index] = name;
  if (notifyHost) eventFlags_[index] |= kEventDisplayName;
  return true;
}

bool CFFGLPlugin::raiseParamEvent(uint32_t index, uint64_t flags) {
  if (index >= numParameters()) return false;
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  eventFlags_.resize(numParameters());
  eventFlags_[index] |= flags;
  return true;
}

bool CFFGLPlugin::copyParamDisplayName(uint32_t index, char* out, uint32_t maxToWrite) const {
  if (index >= numParameters() || !out || maxToWrite == 0) return false;
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  const std::string empty;
  // An index with no name stored yet answers with an empty string, which the host treats as the
  // parameter's own name.
  const std::string& name = index < displayNames_.size() ? displayNames_[index] : empty;
  copyToHostBuffer(name, out, maxToWrite);
  return true;
}

uint32_t CFFGLPlugin::pendingEventCount() const {
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  // Counts parameters, not flags: one parameter carrying two flags counts as 1.
  return static_cast<uint32_t>(
      std::count_if(eventFlags_.begin(), eventFlags_.end(), [](uint64_t f) { return f != 0; }));
}

uint32_t CFFGLPlugin::takeParamEvents(EventRecord* out, uint32_t capacity) {
  if (!out) return 0;
  std::lock_guard<std::mutex> lock(hostStateMutex_);
  uint32_t written = 0;
  // Records beyond capacity stay pending for the next fetch. With flags at indexes 0, 3 and 5 and
  // a capacity of 2, indexes 0 and 3 are written and cleared, and pendingEventCount then returns
  // 1.
  for (uint32_t i = 0; i < eventFlags_.size() && written < capacity; ++i) {
    if (eventFlags_[i] == 0) continue;
    // Zeroing the record first keeps any other fields of EventRecord from holding the host's stale
    // bytes.
    out[written] = EventRecord{};
    out[written].index = i;
    out[written].flags = eventFlags_[i];
    eventFlags_[i] = 0;
    ++written;
  }
  return written;
}

}  // namespace ffgl
