#pragma once
// The FFGL 2 binary interface as both sides see it: the value union, function codes, result
// constants, parameter types and the structs that cross plugMain. Written for this project
// from the published facts of the interface; shared by the plugin kit and the test host.
#include <cstddef>
#include <cstdint>

namespace ffgl {

// The 8-byte value passed to and returned from plugMain. Integers and float bit patterns
// travel in the low 32 bits (`ui`), pointers in the whole union. Always zero the whole union
// before setting one member.
union Mixed {
  uint32_t ui;
  void* ptr;
};

// Function codes.
enum FunctionCode : uint32_t {
  kGetInfo = 0,
  kInitialiseRetired = 1,
  kDeinitialise = 2,
  kProcessFrameRetired = 3,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kInstantiateRetired = 11,
  kDeinstantiateRetired = 12,
  kGetExtendedInfo = 13,
  kProcessFrameCopyRetired = 14,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumParameterElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialiseV2 = 34,
  kGetParameterElementName = 35,
  kGetParameterElementValue = 36,
  kSetParameterElementValue = 37,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileParameterExtensions = 43,
  kGetFileParameterExtension = 44,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumElementSeparators = 47,
  kGetSeparatorElementIndex = 48,
  kEnablePluginCap = 49,
  kGetParamGroup = 50,
  kGetParamDisplayName = 51,
};

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// Plugin types.
constexpr uint32_t kPluginTypeEffect = 0;
constexpr uint32_t kPluginTypeSource = 1;
constexpr uint32_t kPluginTypeMixer = 2;

// Capability codes (codes 10 and 49).
constexpr uint32_t kCapSetTime = 5;
constexpr uint32_t kCapMinInputFrames = 10;
constexpr uint32_t kCapMaxInputFrames = 11;
constexpr uint32_t kCapTopLeftTextureOrientation = 16;

// Parameter types (code 15).
enum ParamType : uint32_t {
  kTypeBoolean = 0,
  kTypeEvent = 1,
  kTypeRed = 2,
  kTypeGreen = 3,
  kTypeBlue = 4,
  kTypeXPos = 5,
  kTypeYPos = 6,
  kTypeStandard = 10,
  kTypeOption = 11,
  kTypeBuffer = 12,
  kTypeInteger = 13,
  kTypeFile = 14,
  kTypeText = 100,
  kTypeHue = 200,
  kTypeSaturation = 201,
  kTypeBrightness = 202,
  kTypeAlpha = 203,
};

// Parameter event flags (code 46).
constexpr uint64_t kEventVisibility = 0x01;
constexpr uint64_t kEventDisplayName = 0x02;
constexpr uint64_t kEventValue = 0x04;
constexpr uint64_t kEventElements = 0x08;

struct PluginInfo {          // code 0
  uint32_t apiMajor;
  uint32_t apiMinor;
  char uniqueId[4];          // no terminator
  char name[16];             // NUL-padded; no terminator at 16 characters
  uint32_t pluginType;
};

struct ExtendedInfo {        // code 13
  uint32_t versionMajor;
  uint32_t versionMinor;
  const char* description;
  const char* about;
  uint32_t extendedDataSize;
  void* extendedData;
};

struct SetParameterStruct {  // code 8
  uint32_t index;
  Mixed value;               // float bits in value.ui; text in value.ptr
};

struct Viewport {            // codes 18 and 23
  uint32_t x, y, width, height;
};

struct TextureInfo {
  uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};

struct ProcessOpenGLStruct { // code 17
  uint32_t numInputTextures;
  TextureInfo** inputTextures;
  uint32_t hostFbo;
};

struct BeatInfo {            // code 38
  float bpm;
  float barPhase;
};

struct HostInfo {            // code 39
  const char* name;
  const char* version;
};

struct RangeQuery {          // code 41
  uint32_t index;
  struct { float min, max; } range;
};

struct ElementQuery {        // codes 35, 36, 44, 48
  uint32_t index;
  uint32_t element;
};

struct SetElementStruct {    // code 37
  uint32_t index;
  uint32_t element;
  Mixed value;
};

struct ThumbnailStruct {     // code 42
  uint32_t width;
  uint32_t height;
  void* pixels;              // may be null: a size query
};

struct EventRecord {         // code 46
  uint32_t index;
  uint64_t flags;
};

struct EventsQuery {         // code 46
  uint32_t count;            // in: capacity; out: written or pending
  EventRecord* events;       // may be null: a count query
};

struct StringQuery {         // codes 50 and 51
  uint32_t index;
  struct { char* address; uint32_t maxToWrite; } buffer;
};

using PlugMainFn = Mixed (*)(uint32_t code, Mixed input, void* instance);
using LogCallbackFn = void (*)(const char* message);
using SetLogCallbackFn = void (*)(LogCallbackFn callback);

// Layout checks for 64-bit targets (the plugin ships 64-bit only).
static_assert(sizeof(void*) == 8, "FFGL 2 plugins are built for 64-bit targets");
static_assert(sizeof(Mixed) == 8 && alignof(Mixed) == 8);
static_assert(sizeof(PluginInfo) == 32 && offsetof(PluginInfo, name) == 12 &&
              offsetof(PluginInfo, pluginType) == 28);
static_assert(sizeof(ExtendedInfo) == 40 && offsetof(ExtendedInfo, about) == 16 &&
              offsetof(ExtendedInfo, extendedData) == 32);
static_assert(sizeof(SetParameterStruct) == 16 && offsetof(SetParameterStruct, value) == 8);
static_assert(sizeof(Viewport) == 16);
static_assert(sizeof(TextureInfo) == 20);
static_assert(sizeof(ProcessOpenGLStruct) == 24 && offsetof(ProcessOpenGLStruct, hostFbo) == 16);
static_assert(sizeof(BeatInfo) == 8 && offsetof(BeatInfo, barPhase) == 4);
static_assert(sizeof(HostInfo) == 16);
static_assert(sizeof(RangeQuery) == 12 && offsetof(RangeQuery, range) == 4);
static_assert(sizeof(ElementQuery) == 8);
static_assert(sizeof(SetElementStruct) == 16 && offsetof(SetElementStruct, value) == 8);
static_assert(sizeof(ThumbnailStruct) == 16 && offsetof(ThumbnailStruct, pixels) == 8);
static_assert(sizeof(EventRecord) == 16 && offsetof(EventRecord, flags) == 8);
static_assert(sizeof(EventsQuery) == 16 && offsetof(EventsQuery, events) == 8);
static_assert(sizeof(StringQuery) == 24 && offsetof(StringQuery, buffer) == 8);

}  // namespace ffgl
