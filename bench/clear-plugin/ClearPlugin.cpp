/*
 * Implements the single FFGL entry point, plugMain, for a source plugin whose frame only clears
 * the viewport. plugMain splits codes with needsInstance: global codes go to globalCall, which
 * answers from the static parameter table. Instance codes first pass liveInstance, which accepts
 * an id only if instantiate registered it in the process-wide live set and deinstantiate has not
 * removed it. Every struct argument goes through structPointer before it is read or written, and
 * every result is packed into a Mixed union. Per-instance state is read and written under the
 * instance's mutex, except the beat values, which are atomics.
 */
#include "ClearPlugin.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "ClearParams.h"

namespace vexo::clear {
namespace {

using ffgl::Mixed;

// Upper bound on the bytes setParameter copies from a host string: strnlen stops there, so a
// longer text is cut to 8192 bytes.
constexpr size_t kMaxTextBytes = 8192;

const ffgl::PluginInfo kInfo = {2, 3, {'V', 'X', 'C', 'L'}, "Vexo Clear", ffgl::kPluginTypeSource};
const ffgl::ExtendedInfo kExtendedInfo = {
    1, 0, "Clears the output to transparent black. A baseline and a test plugin.",
    "Vexo Slides team", 0, nullptr};

// SetLogCallback writes this with an atomic store, so the callback may be replaced from any
// thread.
std::atomic<ffgl::LogCallbackFn> gLog{nullptr};

// One is made per instantiate call. Its address is the instance id handed to the host.
struct Instance {
  std::mutex lock;  // guards everything below except the beat values
  ffgl::Viewport viewport{};
  // values holds the clamped float of each numeric parameter and texts the string of each text or
  // file parameter, both indexed like the parameter table. A text slot's float stays 0.
  float values[kParamCount] = {};
  std::string texts[kParamCount];
  // Backs the string that parameterDisplay returns, so the pointer stays valid after the call
  // until the next display query on this instance.
  std::string display;
  double hostTime = 0.0;
  std::atomic<float> bpm{120.f};  // written by the host's beat thread
  std::atomic<float> barPhase{0.f};
};

// gLive holds each instance pointer that instantiate returned and deinstantiate has not yet
// erased. gLiveLock serialises inserts, erases and lookups.
std::mutex gLiveLock;
std::unordered_set<void*> gLive;

// Turns the host's id into an Instance only if it is in gLive, so a stale or made-up id fails
// instead of being dereferenced.
Instance* liveInstance(void* id) {
  if (!id) return nullptr;
  std::lock_guard<std::mutex> hold(gLiveLock);
  return gLive.count(id) ? static_cast<Instance*>(id) : nullptr;
}

Mixed fromU32(uint32_t value) {
  Mixed m;
  m.ptr = nullptr;  // zero the whole union first
  m.ui = value;
  return m;
}

Mixed fromPtr(const void* p) {
  Mixed m;
  m.ptr = const_cast<void*>(p);
  return m;
}

// Floats travel as their bit pattern in the low 32 bits, e.g. 2.5f is sent as 0x40200000. memcpy
// reinterprets the bits without a pointer cast.
Mixed fromFloat(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return fromU32(bits);
}

// Built once at start-up and returned by value wherever a call fails, or succeeds with no payload.
const Mixed kFailResult = fromU32(ffgl::kFail);
const Mixed kSuccessResult = fromU32(ffgl::kSuccess);

// Some hosts pass a bare integer with garbage in the upper half where a struct pointer is
// expected; a value that cannot be a user-space address of an aligned struct is refused.
template <typename T>
T* structPointer(Mixed input) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(input.ptr);
  // Accepts only values from 0x10000 up to below 2^47 that are multiples of T's alignment. For
  // example, 0x1234 is refused as too low, and an odd value is refused for a struct aligned to 4.
  const bool plausible = v >= 0x10000 && v < (uintptr_t{1} << 47) && v % alignof(T) == 0;
  return plausible ? static_cast<T*>(input.ptr) : nullptr;
}

void copyString(ffgl::StringQuery& query, const char* text) {
  // Copies at most maxToWrite bytes, and adds the terminator only when room remains after the
  // text.
  const size_t n = std::min<size_t>(std::strlen(text), query.buffer.maxToWrite);
  std::memcpy(query.buffer.address, text, n);
  if (n < query.buffer.maxToWrite) query.buffer.address[n] = '\0';
}

// Events pass through unclamped. Options round to the nearest element index before clamping, so
// 1.6 becomes 2 and 7 becomes Mode's max of 2. Other types clamp to [min, max].
float clampValue(const ParamDef& def, float value) {
  if (def.type == ffgl::kTypeEvent) return value;
  if (def.type == ffgl::kTypeOption) value = std::floor(value + 0.5f);
  return std::clamp(value, def.min, def.max);
}

// ---- global queries ----

Mixed parameterDefault(uint32_t index) {
  const ParamDef* def = findParam(index);
  if (!def) return kFailResult;
  // Text and file parameters answer with a pointer to their default string; numeric ones answer
  // with the float's bits.
  return isTextParam(*def) ? fromPtr(def->defaultText) : fromFloat(def->defaultValue);
}

Mixed elementName(Mixed input) {
  auto* q = structPointer<ffgl::ElementQuery>(input);
  const ParamDef* def = q ? findParam(q->index) : nullptr;
  // An unknown parameter and an element past the count both answer a null name. Numeric rows have
  // elementCount 0, so every element is out of range for them.
  if (!def || q->element >= def->elementCount) return fromPtr(nullptr);
  return fromPtr(def->elements[q->element]);
}

Mixed elementValue(Mixed input) {
  auto* q = structPointer<ffgl::ElementQuery>(input);
  const ParamDef* def = q ? findParam(q->index) : nullptr;
  if (!def || q->element >= def->elementCount) return kFailResult;
  // Element i of an option has the value i, matching how clampValue rounds option values to whole
  // numbers.
  return fromFloat(static_cast<float>(q->element));
}

Mixed range(Mixed input) {
  auto* q = structPointer<ffgl::RangeQuery>(input);
  if (!q) return kFailResult;
  const ParamDef* def = findParam(q->index);
  // An unknown index still succeeds, with the range filled as 0 to 1.
  q->range.min = def ? def->min : 0.f;
  q->range.max = def ? def->max : 1.f;
  return kSuccessResult;
}

Mixed fileExtension(Mixed input) {
  auto* q = structPointer<ffgl::ElementQuery>(input);
  const ParamDef* def = q ? findParam(q->index) : nullptr;
  if (!def || q->element >= def->extensionCount) return fromPtr(nullptr);
  return fromPtr(def->extensions[q->element]);
}

Mixed group(Mixed input) {
  auto* q = structPointer<ffgl::StringQuery>(input);
  // A null or zero-length buffer is refused, because copyString writes at least one byte whenever
  // maxToWrite is above zero.
  if (!q || !q->buffer.address || q->buffer.maxToWrite == 0) return kFailResult;
  const ParamDef* def = findParam(q->index);
  if (!def) return kFailResult;
  copyString(*q, def->group);
  return kSuccessResult;
}

Mixed thumbnail(Mixed input) {
  auto* q = structPointer<ffgl::ThumbnailStruct>(input);
  if (q) q->width = q->height = 0;  // no thumbnail
  return kFailResult;
}

Mixed numElements(uint32_t index) {
  const ParamDef* def = findParam(index);
  // Numeric parameters answer 0 elements; only an unknown index fails.
  return def ? fromU32(def->elementCount) : kFailResult;
}

Mixed numExtensions(uint32_t index) {
  const ParamDef* def = findParam(index);
  // Unlike numElements, an unknown index answers 0 here rather than failing.
  return fromU32(def ? def->extensionCount : 0);
}

// Answers the fixed value for any known parameter: globalCall passes 0 for usage and 1 for
// visibility.
Mixed ifKnown(uint32_t index, uint32_t answer) {
  return findParam(index) ? fromU32(answer) : kFailResult;
}

// ---- instance life ----

Mixed instantiate(Mixed input) {
  auto* viewport = structPointer<ffgl::Viewport>(input);
  if (!viewport) return kFailResult;
  // Defaults come from the table: numeric slots take defaultValue, and text slots copy defaultText
  // and keep 0 as their float.
  auto* inst = new Instance;
  inst->viewport = *viewport;
  for (uint32_t i = 0; i < kParamCount; ++i) {
    const ParamDef& def = *findParam(i);
    inst->values[i] = isTextParam(def) ? 0.f : def.defaultValue;
    if (isTextParam(def)) inst->texts[i] = def.defaultText;
  }
  // The instance is registered only after its fields are set, so liveInstance never returns a
  // half-built one. The returned pointer becomes the host's instance id.
  std::lock_guard<std::mutex> hold(gLiveLock);
  gLive.insert(inst);
  return fromPtr(inst);
}

// The instance is erased from gLive before the delete, so a later liveInstance lookup of this id
// fails instead of returning freed memory.
Mixed deinstantiate(Instance* inst) {
  {
    std::lock_guard<std::mutex> hold(gLiveLock);
    gLive.erase(inst);
  }
  delete inst;
  return kSuccessResult;
}

// The whole frame: clear the viewport, and only the viewport (a host may draw the layer into
// part of a larger framebuffer), to transparent black through a scissor box equal to it,
// restoring the state the clear depends on. Framebuffer bindings are left alone: the host's
// is used.
Mixed process(Mixed input) {
  if (!structPointer<ffgl::ProcessOpenGLStruct>(input)) return kFailResult;
  GLfloat clearColour[4];
  GLboolean mask[4];
  GLint viewport[4], scissorBox[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glEnable(GL_SCISSOR_TEST);
  // The scissor box copies the current GL viewport, so pixels outside it keep what the host drew.
  // The colour mask is opened so that alpha is cleared too.
  glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  // The scissor test is switched off again only if it was off on entry.
  if (!scissor) glDisable(GL_SCISSOR_TEST);
  return kSuccessResult;
}

// ---- instance parameters ----

Mixed setParameter(Instance& inst, Mixed input) {
  auto* set = structPointer<ffgl::SetParameterStruct>(input);
  const ParamDef* def = set ? findParam(set->index) : nullptr;
  if (!def) return kFailResult;
  std::lock_guard<std::mutex> hold(inst.lock);
  if (isTextParam(*def)) {
    const char* text = static_cast<const char*>(set->value.ptr);
    // Copies at most kMaxTextBytes into the instance, so the host's buffer need not outlive the
    // call. A null pointer sets the empty string.
    inst.texts[set->index].assign(text ? text : "", text ? strnlen(text, kMaxTextBytes) : 0);
    return kSuccessResult;
  }
  float value = 0.f;
  // Numeric values arrive as float bits in the low 32 bits. NaN and infinity are refused and leave
  // the old value in place.
  std::memcpy(&value, &set->value.ui, sizeof value);
  if (!std::isfinite(value)) return kFailResult;
  inst.values[set->index] = clampValue(*def, value);
  return kSuccessResult;
}

Mixed getParameter(Instance& inst, uint32_t index) {
  const ParamDef* def = findParam(index);
  if (!def) return kFailResult;
  std::lock_guard<std::mutex> hold(inst.lock);
  // Returns a pointer into the instance's own string, which stays valid until that parameter is
  // set again or the instance is deleted.
  if (isTextParam(*def)) return fromPtr(inst.texts[index].c_str());
  return fromFloat(inst.values[index]);
}

Mixed parameterDisplay(Instance& inst, uint32_t index) {
  const ParamDef* def = findParam(index);
  if (!def) return fromPtr(nullptr);
  std::lock_guard<std::mutex> hold(inst.lock);
  if (isTextParam(*def)) return fromPtr(inst.texts[index].c_str());
  char text[16];
  // Formats with two decimals, e.g. 2.5 shows as "2.50".
  std::snprintf(text, sizeof text, "%.2f", inst.values[index]);
  inst.display = text;
  return fromPtr(inst.display.c_str());
}

Mixed setBeat(Instance& inst, Mixed input) {
  auto* beat = structPointer<ffgl::BeatInfo>(input);
  if (!beat) return kFailResult;
  // Runs without inst.lock, because each field is an atomic stored on its own. A non-finite field
  // keeps its previous value while the other field may still update.
  if (std::isfinite(beat->bpm)) inst.bpm.store(beat->bpm);
  if (std::isfinite(beat->barPhase)) inst.barPhase.store(beat->barPhase);
  return kSuccessResult;
}

Mixed setTime(Instance& inst, Mixed input) {
  // The time arrives as a pointer to a double, which structPointer checks against double's
  // alignment.
  auto* time = structPointer<double>(input);
  if (!time) return kFailResult;
  std::lock_guard<std::mutex> hold(inst.lock);
  inst.hostTime = *time;
  return kSuccessResult;
}

Mixed resize(Instance& inst, Mixed input) {
  auto* viewport = structPointer<ffgl::Viewport>(input);
  if (!viewport) return kFailResult;
  std::lock_guard<std::mutex> hold(inst.lock);
  inst.viewport = *viewport;
  return kSuccessResult;
}

Mixed events(Mixed input) {
  auto* q = structPointer<ffgl::EventsQuery>(input);
  if (!q) return kFailResult;
  q->count = 0;  // this plugin never raises events
  return kSuccessResult;
}

Mixed displayName(Mixed input) {
  auto* q = structPointer<ffgl::StringQuery>(input);
  // Fails for an unknown index, as group does, without copying anything.
  if (!q || !q->buffer.address || q->buffer.maxToWrite == 0 || !findParam(q->index)) {
    return kFailResult;
  }
  copyString(*q, "");  // empty: the host shows the parameter's own name
  return kSuccessResult;
}

// Codes that need a live instance.
Mixed instanceCall(uint32_t code, Mixed input, Instance& inst) {
  switch (code) {
    // Codes that take an index read only the low 32 bits of input through ui.
    case ffgl::kGetParameterDisplay: return parameterDisplay(inst, input.ui);
    case ffgl::kSetParameter: return setParameter(inst, input);
    case ffgl::kGetParameter: return getParameter(inst, input.ui);
    case ffgl::kProcessOpenGL: return process(input);
    // inst is deleted here, and plugMain returns this result without touching the instance again.
    case ffgl::kDeinstantiateGL: return deinstantiate(&inst);
    case ffgl::kSetTime: return setTime(inst, input);
    case ffgl::kResize: return resize(inst, input);
    case ffgl::kSetBeatInfo: return setBeat(inst, input);
    case ffgl::kGetParameterEvents: return events(input);
    case ffgl::kGetParamDisplayName: return displayName(input);
    case ffgl::kConnect:
    case ffgl::kDisconnect:
    case ffgl::kSetHostInfo:
    // These are accepted and ignored, since the plugin keeps no state for them.
    case ffgl::kSetSampleRate: return kSuccessResult;
    default: return kFailResult;  // input status (no inputs), top-left, element values
  }
}

// This list must cover every code that instanceCall handles, or that code would reach globalCall
// and fail. It also holds instance codes that instanceCall refuses, so those still require a live
// id.
bool needsInstance(uint32_t code) {
  switch (code) {
    case ffgl::kGetParameterDisplay: case ffgl::kSetParameter: case ffgl::kGetParameter:
    case ffgl::kGetInputStatus: case ffgl::kProcessOpenGL: case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime: case ffgl::kConnect: case ffgl::kDisconnect: case ffgl::kResize:
    case ffgl::kSetParameterElementValue: case ffgl::kSetBeatInfo: case ffgl::kSetHostInfo:
    case ffgl::kSetSampleRate: case ffgl::kGetParameterEvents: case ffgl::kEnablePluginCap:
    case ffgl::kGetParamDisplayName:
      return true;
    default:
      return false;
  }
}

// Codes answered without an instance. Integer inputs are read from the low 32 bits only.
Mixed globalCall(uint32_t code, Mixed input) {
  const uint32_t n = input.ui;
  switch (code) {
    case ffgl::kGetInfo: return fromPtr(&kInfo);
    case ffgl::kGetExtendedInfo: return fromPtr(&kExtendedInfo);
    case ffgl::kInitialiseV2:
    case ffgl::kDeinitialise: return kSuccessResult;
    case ffgl::kGetNumParameters: return fromU32(kParamCount);
    // An unknown index answers a null name pointer rather than the fail code.
    case ffgl::kGetParameterName: return fromPtr(findParam(n) ? findParam(n)->name : nullptr);
    case ffgl::kGetParameterDefault: return parameterDefault(n);
    case ffgl::kGetParameterType: return findParam(n) ? fromU32(findParam(n)->type) : kFailResult;
    case ffgl::kGetPluginCaps: return fromU32(0);  // no host time, no inputs, bottom-left
    case ffgl::kGetNumParameterElements: return numElements(n);
    case ffgl::kGetParameterUsage: return ifKnown(n, 0);
    case ffgl::kGetPluginShortName: return fromPtr(nullptr);
    case ffgl::kGetParameterElementName: return elementName(input);
    case ffgl::kGetParameterElementValue: return elementValue(input);
    case ffgl::kGetRange: return range(input);
    case ffgl::kGetThumbnail: return thumbnail(input);
    case ffgl::kGetNumFileParameterExtensions: return numExtensions(n);
    case ffgl::kGetFileParameterExtension: return fileExtension(input);
    case ffgl::kGetParameterVisibility: return ifKnown(n, 1);
    case ffgl::kGetNumElementSeparators: return fromU32(0);
    case ffgl::kGetParamGroup: return group(input);
    // Instantiation is a global code because no instance id exists yet; the new id is the result.
    case ffgl::kInstantiateGL: return instantiate(input);
    default: return kFailResult;  // retired, unused and unknown codes
  }
}

}  // namespace
}  // namespace vexo::clear

ffgl::Mixed plugMain(uint32_t code, ffgl::Mixed input, void* instance) {
  using namespace vexo::clear;
  // Global codes never look at the instance argument. Instance codes whose id is not in gLive fail
  // without being dispatched.
  if (!needsInstance(code)) return globalCall(code, input);
  Instance* inst = liveInstance(instance);
  return inst ? instanceCall(code, input, *inst) : kFailResult;
}

// Stores the callback atomically, exactly as given, including null.
void SetLogCallback(ffgl::LogCallbackFn callback) { vexo::clear::gLog.store(callback); }
