#include "ffgl/Dispatch.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/GlLoader.h"
#include "ffgl/PluginRecords.h"

namespace ffgl {
namespace {

// --- Answers. The whole union is zeroed first: hosts read only the low 32 bits of integer
// answers, but a pointer-sized read must not see stale upper bytes.
Mixed zeroed() {
  Mixed m;
  m.ptr = nullptr;
  return m;
}

Mixed answer(uint32_t value) {
  Mixed m = zeroed();
  m.ui = value;
  return m;
}

// kFail in the low 32 bits: the failure of integer codes, and the 0xFFFFFFFF pointer value
// that instantiation and an instance-less display query answer with.
Mixed failure() { return answer(kFail); }

Mixed pointerAnswer(const void* p) {
  Mixed m = zeroed();
  m.ptr = const_cast<void*>(p);
  return m;
}

Mixed floatAnswer(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return answer(bits);
}

float floatInput(Mixed input) {
  float value;
  std::memcpy(&value, &input.ui, sizeof value);
  return value;
}

// --- Struct inputs. No user-space object lives in the first 64 KiB (Linux's mmap_min_addr,
// Windows' reserved null region), so such a "pointer" is a host bug, not a struct.
constexpr uintptr_t kLowestStructAddress = 0x10000;

template <class T>
T* structInput(Mixed input) {
  auto address = reinterpret_cast<uintptr_t>(input.ptr);
  if (address < kLowestStructAddress || address % alignof(T) != 0) return nullptr;
  return static_cast<T*>(input.ptr);
}

// Codes 50 and 51: one host passes the bare parameter number in the low 32 bits with garbage
// above it. A low half that small is a parameter number, not the address of a host struct.
StringQuery* stringQueryInput(Mixed input) {
  if (input.ui < 4096) return nullptr;
  return structInput<StringQuery>(input);
}

// --- Process-wide state.
enum class GlLoad { Untried, Loaded, Failed };

struct KitState {
  std::mutex instancesMutex;
  // --- protected by instancesMutex
  std::unordered_map<void*, std::shared_ptr<CFFGLPlugin>> instances;

  std::mutex prototypeMutex;
  // --- protected by prototypeMutex; once set, never changed or freed, so the pointer may be
  // used without the lock.
  std::unique_ptr<const PluginDeclarations> declarations;

  std::mutex glMutex;
  // --- protected by glMutex
  GlLoad glLoad = GlLoad::Untried;
  GlLoaderFn glLoader = nullptr;  // null: loadGlEntryPoints
};

// Deliberately not destroyed while instances live: a host that unloads the library with
// instances still alive must not have their destructors run during static teardown.
KitState*& kitPointer() {
  static KitState* state = new KitState;
  return state;
}
KitState& kit() { return *kitPointer(); }

// When the library is unloaded with no instance alive (a host that loads it to read its
// metadata, then dlcloses it before the loader thread pinned it) the state is freed with
// it; otherwise every such load would leak the parameter declarations.
struct KitStateRelease {
  ~KitStateRelease() {
    KitState* state = kitPointer();
    {
      std::lock_guard<std::mutex> lock(state->instancesMutex);
      if (!state->instances.empty()) return;
    }
    delete state;
    kitPointer() = nullptr;
  }
};
const KitStateRelease kitStateRelease;

// The declarations that global queries answer from; null when no plugin is registered or the
// prototype could not be built.
const PluginDeclarations* globalDeclarations() {
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.prototypeMutex);
  if (k.declarations) return k.declarations.get();
  const PluginInfoRecord* record = registeredPluginInfo();
  if (!record || !record->factory()) return nullptr;
  CFFGLPlugin* prototype = nullptr;
  uint32_t result;
  {
    detail::PrototypeScope scope;
    result = record->factory()(&prototype);
  }
  std::unique_ptr<CFFGLPlugin> owner(prototype);
  if (result != kSuccess || !owner) return nullptr;
  k.declarations = std::make_unique<const PluginDeclarations>(owner->declarations());
  return k.declarations.get();
}

std::shared_ptr<CFFGLPlugin> findInstance(void* id) {
  if (!id) return nullptr;
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.instancesMutex);
  auto it = k.instances.find(id);
  return it == k.instances.end() ? nullptr : it->second;
}

// One attempt per process; the outcome, success or failure, is kept.
bool ensureGlLoaded() {
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.glMutex);
  if (k.glLoad == GlLoad::Untried) {
    bool loaded = k.glLoader ? k.glLoader() : loadGlEntryPoints();
    k.glLoad = loaded ? GlLoad::Loaded : GlLoad::Failed;
  }
  return k.glLoad == GlLoad::Loaded;
}

bool glLoadFailedBefore() {
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.glMutex);
  return k.glLoad == GlLoad::Failed;
}

// --- Global codes.
Mixed getInfo() {
  const PluginInfoRecord* record = registeredPluginInfo();
  return record ? pointerAnswer(&record->info()) : failure();
}

Mixed getExtendedInfo() {
  const PluginInfoRecord* record = registeredPluginInfo();
  return record ? pointerAnswer(&record->extendedInfo()) : failure();
}

const ParamInfo* globalParam(uint32_t index) {
  const PluginDeclarations* declarations = globalDeclarations();
  return declarations ? declarations->param(index) : nullptr;
}

Mixed numParameters() {
  const PluginDeclarations* declarations = globalDeclarations();
  return answer(declarations ? declarations->count() : 0);
}

Mixed parameterName(uint32_t index) {
  const ParamInfo* info = globalParam(index);
  return info ? pointerAnswer(info->name.c_str()) : zeroed();
}

Mixed parameterDefault(uint32_t index) {
  const ParamInfo* info = globalParam(index);
  if (!info) return failure();
  if (isStringType(info->type)) return pointerAnswer(info->defaultText.c_str());
  return floatAnswer(info->defaultValue);
}

Mixed parameterType(uint32_t index) {
  const ParamInfo* info = globalParam(index);
  return info ? answer(info->type) : failure();
}

Mixed parameterUsage(uint32_t index) { return globalParam(index) ? answer(0) : failure(); }

Mixed pluginCaps(uint32_t capability) {
  const PluginDeclarations* declarations = globalDeclarations();
  switch (capability) {
    case kCapMinInputFrames:
      return answer(declarations ? declarations->minInputs : 0);
    case kCapMaxInputFrames:
      return answer(declarations ? declarations->maxInputs : 0);
    default:
      // Host time is not used (the engine keeps its own clock), top-left orientation is not
      // offered, and the retired CPU capabilities are all "no".
      return answer(kFalse);
  }
}

Mixed range(Mixed input) {
  RangeQuery* query = structInput<RangeQuery>(input);
  if (!query) return failure();
  const ParamInfo* info = globalParam(query->index);
  if (!info) return failure();
  query->range.min = info->minimum;
  query->range.max = info->maximum;
  return answer(kSuccess);
}

Mixed thumbnail(Mixed input) {
  ThumbnailStruct* query = structInput<ThumbnailStruct>(input);
  if (!query) return failure();
  const ThumbnailRecord* record = registeredThumbnail();
  if (!record || record->words().empty()) {
    query->width = 0;
    query->height = 0;
    return failure();
  }
  query->width = record->width();
  query->height = record->height();
  if (query->pixels)
    std::memcpy(query->pixels, record->words().data(), record->words().size() * sizeof(uint32_t));
  return answer(kSuccess);
}

Mixed numFileExtensions(uint32_t index) {
  const ParamInfo* info = globalParam(index);
  return answer(info ? static_cast<uint32_t>(info->fileExtensions.size()) : 0);
}

Mixed fileExtension(Mixed input) {
  const ElementQuery* query = structInput<ElementQuery>(input);
  const ParamInfo* info = query ? globalParam(query->index) : nullptr;
  if (!info || query->element >= info->fileExtensions.size()) return zeroed();
  return pointerAnswer(info->fileExtensions[query->element].c_str());
}

Mixed paramGroup(Mixed input) {
  StringQuery* query = stringQueryInput(input);
  if (!query || !query->buffer.address || query->buffer.maxToWrite == 0) return failure();
  const ParamInfo* info = globalParam(query->index);
  if (!info) return failure();
  copyToHostBuffer(info->group, query->buffer.address, query->buffer.maxToWrite);
  return answer(kSuccess);
}

// --- Codes answered from an instance when an id is given, else globally.
Mixed declarationQuery(uint32_t code, Mixed input, const PluginDeclarations& declarations) {
  switch (code) {
    case kGetNumParameterElements: {
      const ParamInfo* info = declarations.param(input.ui);
      if (!info) return failure();
      if (info->type == kTypeOption)
        return answer(static_cast<uint32_t>(info->elementNames.size()));
      // Other types have no elements and hosts ask only for options; the answer older hosts
      // got (0 for switches and files, else 1) is kept.
      return answer(info->type == kTypeBoolean || info->type == kTypeFile ? 0 : 1);
    }
    case kGetParameterElementName: {
      const ElementQuery* query = structInput<ElementQuery>(input);
      const ParamInfo* info = query ? declarations.param(query->index) : nullptr;
      if (!info || query->element >= info->elementNames.size()) return zeroed();
      return pointerAnswer(info->elementNames[query->element].c_str());
    }
    case kGetParameterElementValue: {
      const ElementQuery* query = structInput<ElementQuery>(input);
      const ParamInfo* info = query ? declarations.param(query->index) : nullptr;
      if (!info || query->element >= info->elementValues.size()) return failure();
      return floatAnswer(info->elementValues[query->element]);
    }
    default: {  // kGetParameterVisibility
      const ParamInfo* info = declarations.param(input.ui);
      if (!info) return failure();
      return answer(info->visible ? kTrue : kFalse);
    }
  }
}

Mixed globalOrInstanceQuery(uint32_t code, Mixed input, void* instanceId) {
  Mixed bad = code == kGetParameterElementName ? zeroed() : failure();
  if (instanceId) {
    std::shared_ptr<CFFGLPlugin> instance = findInstance(instanceId);
    return instance ? declarationQuery(code, input, instance->declarations()) : bad;
  }
  const PluginDeclarations* declarations = globalDeclarations();
  return declarations ? declarationQuery(code, input, *declarations) : bad;
}

// --- Instance life.
bool applyDefaults(CFFGLPlugin& instance) {
  for (uint32_t i = 0; i < instance.numParameters(); ++i) {
    const ParamInfo& info = *instance.paramInfo(i);
    uint32_t result = isStringType(info.type)
                          ? instance.SetTextParameter(i, info.defaultText.c_str())
                          : instance.SetFloatParameter(i, info.defaultValue);
    if (result != kSuccess) return false;
  }
  return true;
}

Mixed instantiate(Mixed input) {
  const Viewport* given = structInput<Viewport>(input);
  const PluginInfoRecord* record = registeredPluginInfo();
  if (!given || !record || !record->factory() || glLoadFailedBefore()) return failure();
  const Viewport viewport = *given;  // valid only during this call
  CFFGLPlugin* created = nullptr;
  uint32_t result = record->factory()(&created);
  std::shared_ptr<CFFGLPlugin> instance(created);
  if (result != kSuccess || !instance) return failure();
  if (!applyDefaults(*instance) || !ensureGlLoaded()) return failure();
  if (instance->InitGL(&viewport) != kSuccess) {
    instance->DeInitGL();
    return failure();
  }
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.instancesMutex);
  k.instances.emplace(instance.get(), instance);
  return pointerAnswer(instance.get());
}

Mixed deinstantiate(void* instanceId) {
  std::shared_ptr<CFFGLPlugin> instance;
  {
    KitState& k = kit();
    std::lock_guard<std::mutex> lock(k.instancesMutex);
    auto it = k.instances.find(instanceId);
    if (it == k.instances.end()) return failure();
    instance = std::move(it->second);
    k.instances.erase(it);
  }
  instance->DeInitGL();
  return answer(kSuccess);  // the instance is deleted here, or when a running call on it ends
}

// --- Instance codes.
Mixed setParameter(CFFGLPlugin& instance, Mixed input) {
  const SetParameterStruct* set = structInput<SetParameterStruct>(input);
  const ParamInfo* info = set ? instance.paramInfo(set->index) : nullptr;
  if (!info) return failure();
  if (isStringType(info->type))
    return answer(instance.SetTextParameter(set->index, static_cast<const char*>(set->value.ptr)));
  return answer(instance.SetFloatParameter(set->index, floatInput(set->value)));
}

Mixed getParameter(CFFGLPlugin& instance, uint32_t index) {
  const ParamInfo* info = instance.paramInfo(index);
  if (!info) return failure();
  if (isStringType(info->type)) {
    const char* text = instance.GetTextParameter(index);
    return text ? pointerAnswer(text) : failure();
  }
  return floatAnswer(instance.GetFloatParameter(index));
}

Mixed parameterEvents(CFFGLPlugin& instance, Mixed input) {
  EventsQuery* query = structInput<EventsQuery>(input);
  if (!query) return failure();
  if (!query->events)
    query->count = instance.pendingEventCount();
  else
    query->count = instance.takeParamEvents(query->events, query->count);
  return answer(kSuccess);
}

Mixed displayName(CFFGLPlugin& instance, Mixed input) {
  StringQuery* query = stringQueryInput(input);
  if (!query) return failure();
  bool copied =
      instance.copyParamDisplayName(query->index, query->buffer.address, query->buffer.maxToWrite);
  return answer(copied ? kSuccess : kFail);
}

Mixed instanceCall(uint32_t code, Mixed input, CFFGLPlugin& instance) {
  switch (code) {
    case kGetParameterDisplay:
      return pointerAnswer(instance.GetParameterDisplay(input.ui));
    case kSetParameter:
      return setParameter(instance, input);
    case kGetParameter:
      return getParameter(instance, input.ui);
    case kGetInputStatus:
      // Inputs are never tracked: a source has none, so every index is out of range.
      return input.ui < instance.declarations().maxInputs ? answer(0) : failure();
    case kProcessOpenGL: {
      const ProcessOpenGLStruct* gl = structInput<ProcessOpenGLStruct>(input);
      return gl ? answer(instance.ProcessOpenGL(gl)) : failure();
    }
    case kSetTime: {
      const double* time = structInput<const double>(input);
      return time ? answer(instance.SetTime(*time)) : failure();
    }
    case kConnect:
    case kDisconnect:
      return answer(kSuccess);
    case kResize: {
      const Viewport* viewport = structInput<Viewport>(input);
      return viewport ? answer(instance.Resize(*viewport)) : failure();
    }
    case kSetBeatInfo: {
      const BeatInfo* beat = structInput<BeatInfo>(input);
      if (!beat) return failure();
      instance.SetBeatInfo(beat->bpm, beat->barPhase);
      return answer(kSuccess);
    }
    case kSetHostInfo: {
      const HostInfo* host = structInput<HostInfo>(input);
      if (!host) return failure();
      instance.SetHostInfo(host->name, host->version);
      return answer(kSuccess);
    }
    case kSetSampleRate:
      instance.SetSampleRate(input.ui);
      return answer(kSuccess);
    case kGetParameterEvents:
      return parameterEvents(instance, input);
    case kGetParamDisplayName:
      return displayName(instance, input);
    default:
      // kSetParameterElementValue: no parameter is a buffer. kEnablePluginCap: the only
      // capability a host may enable (top-left orientation) is not offered.
      return failure();
  }
}

bool isInstanceCode(uint32_t code) {
  switch (code) {
    case kGetParameterDisplay:
    case kSetParameter:
    case kGetParameter:
    case kGetInputStatus:
    case kProcessOpenGL:
    case kSetTime:
    case kConnect:
    case kDisconnect:
    case kResize:
    case kSetParameterElementValue:
    case kSetBeatInfo:
    case kSetHostInfo:
    case kSetSampleRate:
    case kGetParameterEvents:
    case kEnablePluginCap:
    case kGetParamDisplayName:
      return true;
    default:
      return false;
  }
}

Mixed globalCall(uint32_t code, Mixed input, void* instanceId) {
  switch (code) {
    case kGetInfo:
      return getInfo();
    case kDeinitialise:
      // Nothing to release: the copied declarations are immutable and live instances keep
      // their own. A host that sends this per instance must still be answered afterwards.
      return answer(kSuccess);
    case kGetNumParameters:
      return numParameters();
    case kGetParameterName:
      return parameterName(input.ui);
    case kGetParameterDefault:
      return parameterDefault(input.ui);
    case kGetPluginCaps:
      return pluginCaps(input.ui);
    case kGetExtendedInfo:
      return getExtendedInfo();
    case kGetParameterType:
      return parameterType(input.ui);
    case kInstantiateGL:
      return instantiate(input);
    case kDeinstantiateGL:
      return deinstantiate(instanceId);
    case kGetNumParameterElements:
    case kGetParameterElementName:
    case kGetParameterElementValue:
    case kGetParameterVisibility:
      return globalOrInstanceQuery(code, input, instanceId);
    case kGetParameterUsage:
      return parameterUsage(input.ui);
    case kGetPluginShortName:
      return zeroed();
    case kInitialiseV2:
      return answer(globalDeclarations() ? kSuccess : kFail);
    case kGetRange:
      return range(input);
    case kGetThumbnail:
      return thumbnail(input);
    case kGetNumFileParameterExtensions:
      return numFileExtensions(input.ui);
    case kGetFileParameterExtension:
      return fileExtension(input);
    case kGetNumElementSeparators:
      return answer(0);
    case kGetSeparatorElementIndex:
      return failure();  // no parameter declares separators, so every query is a bad one
    case kGetParamGroup:
      return paramGroup(input);
    default:
      // Retired codes (1, 3, 11, 12, 14), unused and unknown ones.
      return failure();
  }
}

}  // namespace

Mixed dispatch(uint32_t code, Mixed input, void* instanceId) {
  try {
    if (!isInstanceCode(code)) return globalCall(code, input, instanceId);
    std::shared_ptr<CFFGLPlugin> instance = findInstance(instanceId);
    return instance ? instanceCall(code, input, *instance) : failure();
  } catch (...) {
    // Nothing may unwind into the host; std::bad_alloc is the only exception expected here.
    return failure();
  }
}

void setGlLoaderForTesting(GlLoaderFn loader) {
  KitState& k = kit();
  std::lock_guard<std::mutex> lock(k.glMutex);
  k.glLoader = loader;
  k.glLoad = GlLoad::Untried;
}

}  // namespace ffgl
