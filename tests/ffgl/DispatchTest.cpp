// The kit through the exported plugMain, as a host calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KitTestPlugin.h"
#include "ffgl/Dispatch.h"
#include "ffgl/FfglAbi.h"
#include "util/Log.h"

// Declared with C linkage so the tests reach the plugin through the same exported name a host
// looks up, passing a code, a Mixed input and an instance id.
extern "C" ffgl::Mixed plugMain(uint32_t code, ffgl::Mixed input, void* instance);
// LogCallbackReachesTheHost installs a callback through this entry point and later removes it by
// passing null.
extern "C" void SetLogCallback(ffgl::LogCallbackFn callback);

namespace ffgl::test {
namespace {

// Counts the loader's calls. SetUp resets it, so each test sees only its own calls, and tests
// compare it with 0 or 1.
int gLoaderCalls = 0;
// SetUp installs this as the GL loader for every test. It counts the call and reports success.
bool loaderSucceeds() {
  ++gLoaderCalls;
  return true;
}
// FailedGlLoadFailsThisAndEveryLaterCreation installs this instead, so every creation sees a
// failed load.
bool loaderFails() {
  ++gLoaderCalls;
  return false;
}

// An input whose upper half is garbage, as some hosts leave it for 32-bit inputs.
Mixed u32(uint32_t value) {
  // The pointer member is written first so every byte holds the pattern. Writing ui then replaces
  // only the 32-bit member, and the 0xABCD pattern stays in the upper half. The plugin must
  // therefore read 32-bit inputs through ui, never through the whole union.
  Mixed m;
  m.ptr = reinterpret_cast<void*>(uintptr_t{0xABCD000000000000u});
  m.ui = value;
  return m;
}

// Pointer inputs set the whole union through ptr, so no stale bytes remain.
Mixed ptr(const void* p) {
  Mixed m;
  m.ptr = const_cast<void*>(p);
  return m;
}

// Float answers travel as the float's bit pattern in the 32-bit member. memcpy reinterprets those
// bits without any numeric conversion.
float asFloat(Mixed m) {
  float f;
  std::memcpy(&f, &m.ui, sizeof f);
  return f;
}

// ptr is cleared first so the upper half is zero, then the float's four bytes are copied into ui.
// For example, 4.0f reaches the plugin as its bit pattern, not as the integer 4.
Mixed floatInput(float f) {
  Mixed m;
  m.ptr = nullptr;
  std::memcpy(&m.ui, &f, sizeof f);
  return m;
}

// Every test starts with the succeeding loader and with floats accepted. Every instance still
// listed in created_ is deinstantiated after the test, even when an assertion stopped it early.
class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    gLoaderCalls = 0;
    setGlLoaderForTesting(loaderSucceeds);
    // rejectFloats is static on the plugin class, so a value set by
    // RejectedDefaultFailsCreationWithoutLeak would otherwise leak into later tests.
    KitTestPlugin::rejectFloats = false;
  }
  void TearDown() override {
    // Only ids still in created_ are released here. destroy and DeinstantiateReleasesOnce remove
    // theirs first, so no id is deinstantiated twice by the fixture.
    for (void* id : created_) plugMain(kDeinstantiateGL, ptr(nullptr), id);
    setGlLoaderForTesting(nullptr);
  }

  // A new instance through code 18; null on failure.
  KitTestPlugin* create(uint32_t width = 640, uint32_t height = 360) {
    // The viewport starts at the origin with the requested size.
    // InstantiationAppliesDefaultsThenLoadsGlThenInitGl checks that init receives these
    // dimensions.
    Viewport viewport{0, 0, width, height};
    Mixed result = plugMain(kInstantiateGL, ptr(&viewport), nullptr);
    // Failure comes back as kFail in the 32-bit member. Any other answer carries the new
    // instance's id in ptr.
    if (result.ui == kFail) return nullptr;
    // The id is recorded before it is returned, so TearDown can release it if the test fails.
    created_.push_back(result.ptr);
    return static_cast<KitTestPlugin*>(result.ptr);
  }

  // Deinstantiates the instance and drops its id from created_. DispatchTable uses this to make an
  // id that was once valid but is no longer registered.
  void destroy(KitTestPlugin* instance) {
    plugMain(kDeinstantiateGL, ptr(nullptr), instance);
    created_.erase(std::remove(created_.begin(), created_.end(), instance), created_.end());
  }

  std::vector<void*> created_;
};

// What a code must answer. Every answer also has the whole union defined: integer answers
// carry zero in the upper half.
enum class Answer { Value, NullPointer, SomePointer, Float };

// Each row is one plugMain call and the answer it must produce. what labels failures through
// SCOPED_TRACE.
struct DispatchRow {
  const char* what;
  uint32_t code;
  // Selects the id passed to the call: Null passes null, Live passes the test's live instance, and
  // Gone passes the id destroyed at the start of the test.
  enum Who { Null, Live, Gone } who;
  // The input is built only when the row runs. Lambdas capturing by reference therefore read the
  // test's local structs, which stay alive through the loop.
  std::function<Mixed()> input;
  Answer answer;
  uint32_t value = 0;  // Value: the 32-bit answer; Float: the float's bits are compared
  // The expected float for Answer::Float, compared exactly after the answer's bits are
  // reinterpreted.
  float number = 0.0f;
};

// The rows check both answers and failures: what each code returns for null, live and destroyed
// ids, for bad indices, and for null structs.
TEST_F(Kit, DispatchTable) {
  KitTestPlugin* live = create();
  ASSERT_NE(live, nullptr);
  // This instance is created and then destroyed at once. Its id is a real former instance, so Gone
  // rows test refusal of a stale id rather than of an arbitrary pointer.
  KitTestPlugin* gone = create();
  ASSERT_NE(gone, nullptr);
  destroy(gone);

  Viewport viewport{0, 0, 320, 200};
  ProcessOpenGLStruct process{0, nullptr, 0};
  double time = 1.5;
  BeatInfo beat{120.0f, 0.25f};
  HostInfo hostInfo{nullptr, nullptr};
  // The first field is a parameter index and the second an element or extension index. The rows
  // bear this out: parameter 1 has 3 elements, so {1, 3} is past the end, and {1, 2} answers 2.0.
  // Parameter 5 has 2 extensions, so {5, 2} is out of range. Parameter 4 is a text and has none.
  ElementQuery modeB{1, 1}, modeC{1, 2}, modeBad{1, 3}, ext1{5, 1}, extBad{5, 2}, extOfText{4, 0};
  // The "range" row fills levelRange in place, and the checks after the loop read it back. Index
  // 99 names no parameter.
  RangeQuery levelRange{0, {0, 0}}, badRange{99, {0, 0}};
  // A zero capacity with null records asks only for the pending count. ParameterEvents relies on
  // this query not consuming any events.
  EventsQuery countOnly{0, nullptr};
  char buffer[32] = {};
  // group0 allows 31 of the 32 bytes. groupNoRoom allows zero bytes and groupNoBuffer gives no
  // buffer, and both must fail rather than succeed with nothing written.
  StringQuery group0{0, {buffer, sizeof buffer - 1}}, groupBad{99, {buffer, 8}},
      groupNoRoom{0, {buffer, 0}}, groupNoBuffer{0, {nullptr, 8}};
  // setLevel writes 4.0 to parameter 0 on the live instance. The later "get" row expects 4.0, not
  // the 2.5 default, because the rows share one instance and run in order.
  SetParameterStruct setLevel{0, floatInput(4.0f)}, setBad{99, floatInput(1.0f)};
  SetElementStruct setElement{1, 0, floatInput(1.0f)};
  // Supplies a null input, used both where a code takes no input and for the null-struct failure
  // rows.
  auto none = [] { return ptr(nullptr); };

  // The rows run in order against the same live and gone ids. Moving "set" below "get" would
  // change the expected value of "get".
  const std::vector<DispatchRow> rows = {
      // Retired, unused and unknown codes.
      {"retired initialise", 1, DispatchRow::Null, none, Answer::Value, kFail},
      {"retired process frame", 3, DispatchRow::Live, none, Answer::Value, kFail},
      {"retired instantiate", 11, DispatchRow::Null, none, Answer::Value, kFail},
      {"retired deinstantiate", 12, DispatchRow::Live, none, Answer::Value, kFail},
      {"retired process copy", 14, DispatchRow::Null, none, Answer::Value, kFail},
      {"unused 24", 24, DispatchRow::Null, none, Answer::Value, kFail},
      {"unused 30", 30, DispatchRow::Live, none, Answer::Value, kFail},
      {"next free 52", 52, DispatchRow::Null, none, Answer::Value, kFail},
      {"far beyond", 0xFFFFFFF0u, DispatchRow::Live, none, Answer::Value, kFail},
      // Global codes.
      {"info", kGetInfo, DispatchRow::Null, none, Answer::SomePointer},
      {"extended info", kGetExtendedInfo, DispatchRow::Null, none, Answer::SomePointer},
      {"initialise", kInitialiseV2, DispatchRow::Null, none, Answer::Value, kSuccess},
      {"initialise with an id", kInitialiseV2, DispatchRow::Live, none, Answer::Value, kSuccess},
      {"deinitialise", kDeinitialise, DispatchRow::Null, none, Answer::Value, kSuccess},
      {"parameter count", kGetNumParameters, DispatchRow::Null, none, Answer::Value, 6},
      {"name", kGetParameterName, DispatchRow::Null, [] { return u32(0); }, Answer::SomePointer},
      {"name, bad index", kGetParameterName, DispatchRow::Null, [] { return u32(6); },
       Answer::NullPointer},
      {"default in own units", kGetParameterDefault, DispatchRow::Null, [] { return u32(0); },
       Answer::Float, 0, 2.5f},
      {"default of a switch", kGetParameterDefault, DispatchRow::Null, [] { return u32(3); },
       Answer::Float, 0, 1.0f},
      {"default of a text", kGetParameterDefault, DispatchRow::Null, [] { return u32(4); },
       Answer::SomePointer},
      {"default, bad index", kGetParameterDefault, DispatchRow::Null, [] { return u32(99); },
       Answer::Value, kFail},
      {"type", kGetParameterType, DispatchRow::Null, [] { return u32(1); }, Answer::Value,
       kTypeOption},
      {"type, bad index", kGetParameterType, DispatchRow::Null, [] { return u32(6); },
       Answer::Value, kFail},
      {"caps: host time", kGetPluginCaps, DispatchRow::Null, [] { return u32(kCapSetTime); },
       Answer::Value, 0},
      {"caps: min inputs", kGetPluginCaps, DispatchRow::Null,
       [] { return u32(kCapMinInputFrames); }, Answer::Value, 0},
      {"caps: max inputs", kGetPluginCaps, DispatchRow::Null,
       [] { return u32(kCapMaxInputFrames); }, Answer::Value, 0},
      {"caps: top-left", kGetPluginCaps, DispatchRow::Null,
       [] { return u32(kCapTopLeftTextureOrientation); }, Answer::Value, 0},
      {"caps: retired GL", kGetPluginCaps, DispatchRow::Null, [] { return u32(4); },
       Answer::Value, 0},
      {"usage", kGetParameterUsage, DispatchRow::Null, [] { return u32(0); }, Answer::Value, 0},
      {"usage, bad index", kGetParameterUsage, DispatchRow::Null, [] { return u32(6); },
       Answer::Value, kFail},
      {"short name", kGetPluginShortName, DispatchRow::Null, none, Answer::NullPointer},
      {"range", kGetRange, DispatchRow::Null, [&] { return ptr(&levelRange); }, Answer::Value,
       kSuccess},
      {"range, bad index", kGetRange, DispatchRow::Null, [&] { return ptr(&badRange); },
       Answer::Value, kFail},
      {"range, null struct", kGetRange, DispatchRow::Null, none, Answer::Value, kFail},
      {"thumbnail, null struct", kGetThumbnail, DispatchRow::Null, none, Answer::Value, kFail},
      {"extension count", kGetNumFileParameterExtensions, DispatchRow::Null,
       [] { return u32(5); }, Answer::Value, 2},
      {"extension count of a text", kGetNumFileParameterExtensions, DispatchRow::Null,
       [] { return u32(4); }, Answer::Value, 0},
      {"extension count, bad index", kGetNumFileParameterExtensions, DispatchRow::Null,
       [] { return u32(99); }, Answer::Value, 0},
      {"extension", kGetFileParameterExtension, DispatchRow::Null, [&] { return ptr(&ext1); },
       Answer::SomePointer},
      {"extension past the end", kGetFileParameterExtension, DispatchRow::Null,
       [&] { return ptr(&extBad); }, Answer::NullPointer},
      {"extension of a text", kGetFileParameterExtension, DispatchRow::Null,
       [&] { return ptr(&extOfText); }, Answer::NullPointer},
      {"extension, null struct", kGetFileParameterExtension, DispatchRow::Null, none,
       Answer::NullPointer},
      {"separator count", kGetNumElementSeparators, DispatchRow::Null, [] { return u32(1); },
       Answer::Value, 0},
      {"separator index", kGetSeparatorElementIndex, DispatchRow::Null,
       [&] { return ptr(&modeB); }, Answer::Value, kFail},
      {"group", kGetParamGroup, DispatchRow::Null, [&] { return ptr(&group0); }, Answer::Value,
       kSuccess},
      {"group, bad index", kGetParamGroup, DispatchRow::Null, [&] { return ptr(&groupBad); },
       Answer::Value, kFail},
      {"group, no room", kGetParamGroup, DispatchRow::Null, [&] { return ptr(&groupNoRoom); },
       Answer::Value, kFail},
      {"group, no buffer", kGetParamGroup, DispatchRow::Null, [&] { return ptr(&groupNoBuffer); },
       Answer::Value, kFail},
      {"group, bare index instead of a struct", kGetParamGroup, DispatchRow::Null,
       [] { return u32(3); }, Answer::Value, kFail},
      {"instantiate, null viewport", kInstantiateGL, DispatchRow::Null, none, Answer::Value,
       kFail},
      // Global codes that answer from an instance when given one.
      {"element count", kGetNumParameterElements, DispatchRow::Null, [] { return u32(1); },
       Answer::Value, 3},
      {"element count from the instance", kGetNumParameterElements, DispatchRow::Live,
       [] { return u32(1); }, Answer::Value, 3},
      {"element count, gone instance", kGetNumParameterElements, DispatchRow::Gone,
       [] { return u32(1); }, Answer::Value, kFail},
      {"element count of a switch", kGetNumParameterElements, DispatchRow::Null,
       [] { return u32(3); }, Answer::Value, 0},
      {"element count, bad index", kGetNumParameterElements, DispatchRow::Null,
       [] { return u32(6); }, Answer::Value, kFail},
      {"element name", kGetParameterElementName, DispatchRow::Null, [&] { return ptr(&modeB); },
       Answer::SomePointer},
      {"element name from the instance", kGetParameterElementName, DispatchRow::Live,
       [&] { return ptr(&modeB); }, Answer::SomePointer},
      {"element name past the end", kGetParameterElementName, DispatchRow::Null,
       [&] { return ptr(&modeBad); }, Answer::NullPointer},
      {"element name, gone instance", kGetParameterElementName, DispatchRow::Gone,
       [&] { return ptr(&modeB); }, Answer::NullPointer},
      {"element name, null struct", kGetParameterElementName, DispatchRow::Null, none,
       Answer::NullPointer},
      {"element value is its index", kGetParameterElementValue, DispatchRow::Null,
       [&] { return ptr(&modeC); }, Answer::Float, 0, 2.0f},
      {"element value past the end", kGetParameterElementValue, DispatchRow::Live,
       [&] { return ptr(&modeBad); }, Answer::Value, kFail},
      {"visibility", kGetParameterVisibility, DispatchRow::Null, [] { return u32(0); },
       Answer::Value, 1},
      {"visibility from the instance", kGetParameterVisibility, DispatchRow::Live,
       [] { return u32(0); }, Answer::Value, 1},
      {"visibility, bad index", kGetParameterVisibility, DispatchRow::Null,
       [] { return u32(6); }, Answer::Value, kFail},
      {"visibility, gone instance", kGetParameterVisibility, DispatchRow::Gone,
       [] { return u32(0); }, Answer::Value, kFail},
      // Instance codes: without a live instance they fail, with one they work.
      {"display, no instance", kGetParameterDisplay, DispatchRow::Null, [] { return u32(0); },
       Answer::Value, kFail},
      {"display, gone instance", kGetParameterDisplay, DispatchRow::Gone, [] { return u32(0); },
       Answer::Value, kFail},
      {"display", kGetParameterDisplay, DispatchRow::Live, [] { return u32(0); },
       Answer::SomePointer},
      {"display, bad index", kGetParameterDisplay, DispatchRow::Live, [] { return u32(6); },
       Answer::NullPointer},
      {"set, no instance", kSetParameter, DispatchRow::Null, [&] { return ptr(&setLevel); },
       Answer::Value, kFail},
      {"set", kSetParameter, DispatchRow::Live, [&] { return ptr(&setLevel); }, Answer::Value,
       kSuccess},
      {"set, bad index", kSetParameter, DispatchRow::Live, [&] { return ptr(&setBad); },
       Answer::Value, kFail},
      {"set, null struct", kSetParameter, DispatchRow::Live, none, Answer::Value, kFail},
      {"get, no instance", kGetParameter, DispatchRow::Null, [] { return u32(0); },
       Answer::Value, kFail},
      {"get", kGetParameter, DispatchRow::Live, [] { return u32(0); }, Answer::Float, 0, 4.0f},
      {"get a text", kGetParameter, DispatchRow::Live, [] { return u32(4); },
       Answer::SomePointer},
      {"get, bad index", kGetParameter, DispatchRow::Live, [] { return u32(6); }, Answer::Value,
       kFail},
      {"input status of a source", kGetInputStatus, DispatchRow::Live, [] { return u32(0); },
       Answer::Value, kFail},
      {"process, no instance", kProcessOpenGL, DispatchRow::Null, [&] { return ptr(&process); },
       Answer::Value, kFail},
      {"process, gone instance", kProcessOpenGL, DispatchRow::Gone,
       [&] { return ptr(&process); }, Answer::Value, kFail},
      {"process, null struct", kProcessOpenGL, DispatchRow::Live, none, Answer::Value, kFail},
      {"process", kProcessOpenGL, DispatchRow::Live, [&] { return ptr(&process); },
       Answer::Value, kSuccess},
      {"deinstantiate, no instance", kDeinstantiateGL, DispatchRow::Null, none, Answer::Value,
       kFail},
      {"deinstantiate, gone instance", kDeinstantiateGL, DispatchRow::Gone, none,
       Answer::Value, kFail},
      {"time, no instance", kSetTime, DispatchRow::Null, [&] { return ptr(&time); },
       Answer::Value, kFail},
      {"time, null pointer", kSetTime, DispatchRow::Live, none, Answer::Value, kFail},
      {"time", kSetTime, DispatchRow::Live, [&] { return ptr(&time); }, Answer::Value, kSuccess},
      {"connect", kConnect, DispatchRow::Live, none, Answer::Value, kSuccess},
      {"connect, no instance", kConnect, DispatchRow::Null, none, Answer::Value, kFail},
      {"disconnect", kDisconnect, DispatchRow::Live, none, Answer::Value, kSuccess},
      {"disconnect, gone instance", kDisconnect, DispatchRow::Gone, none, Answer::Value, kFail},
      {"resize", kResize, DispatchRow::Live, [&] { return ptr(&viewport); }, Answer::Value,
       kSuccess},
      {"resize, null viewport", kResize, DispatchRow::Live, none, Answer::Value, kFail},
      {"resize, no instance", kResize, DispatchRow::Null, [&] { return ptr(&viewport); },
       Answer::Value, kFail},
      {"set element: no buffers", kSetParameterElementValue, DispatchRow::Live,
       [&] { return ptr(&setElement); }, Answer::Value, kFail},
      {"beat", kSetBeatInfo, DispatchRow::Live, [&] { return ptr(&beat); }, Answer::Value,
       kSuccess},
      {"beat, no instance", kSetBeatInfo, DispatchRow::Null, [&] { return ptr(&beat); },
       Answer::Value, kFail},
      {"beat, null struct", kSetBeatInfo, DispatchRow::Live, none, Answer::Value, kFail},
      {"host info with null strings", kSetHostInfo, DispatchRow::Live,
       [&] { return ptr(&hostInfo); }, Answer::Value, kSuccess},
      {"host info, null struct", kSetHostInfo, DispatchRow::Live, none, Answer::Value, kFail},
      {"sample rate", kSetSampleRate, DispatchRow::Live, [] { return u32(48000); },
       Answer::Value, kSuccess},
      {"sample rate, no instance", kSetSampleRate, DispatchRow::Null, [] { return u32(48000); },
       Answer::Value, kFail},
      {"events count", kGetParameterEvents, DispatchRow::Live, [&] { return ptr(&countOnly); },
       Answer::Value, kSuccess},
      {"events, null struct", kGetParameterEvents, DispatchRow::Live, none, Answer::Value,
       kFail},
      {"events, no instance", kGetParameterEvents, DispatchRow::Null,
       [&] { return ptr(&countOnly); }, Answer::Value, kFail},
      {"enable top-left", kEnablePluginCap, DispatchRow::Live,
       [] { return u32(kCapTopLeftTextureOrientation); }, Answer::Value, kFail},
      {"display name", kGetParamDisplayName, DispatchRow::Live, [&] { return ptr(&group0); },
       Answer::Value, kSuccess},
      {"display name, no instance", kGetParamDisplayName, DispatchRow::Null,
       [&] { return ptr(&group0); }, Answer::Value, kFail},
      {"display name, bad index", kGetParamDisplayName, DispatchRow::Live,
       [&] { return ptr(&groupBad); }, Answer::Value, kFail},
      {"display name, no room", kGetParamDisplayName, DispatchRow::Live,
       [&] { return ptr(&groupNoRoom); }, Answer::Value, kFail},
      {"display name, bare index", kGetParamDisplayName, DispatchRow::Live,
       [] { return u32(2); }, Answer::Value, kFail},
  };

  // Each iteration makes exactly one plugMain call. SCOPED_TRACE adds the row's label to any
  // failure message inside the loop.
  for (const DispatchRow& row : rows) {
    SCOPED_TRACE(row.what);
    // Maps the row's Who to the id passed to the call.
    void* id = row.who == DispatchRow::Live ? live : row.who == DispatchRow::Gone ? gone : nullptr;
    // input() is evaluated here, after every local it captures has been set up.
    Mixed result = plugMain(row.code, row.input(), id);
    // The whole union is read as an integer. A Value row therefore fails if the plugin leaves
    // garbage in the upper half: kSuccess must read back as exactly uintptr_t{kSuccess}.
    auto bits = reinterpret_cast<uintptr_t>(result.ptr);
    switch (row.answer) {
      case Answer::Value:
        EXPECT_EQ(bits, uintptr_t{row.value});
        break;
      case Answer::NullPointer:
        EXPECT_EQ(result.ptr, nullptr);
        break;
      // The pointer must be non-null, and its 32-bit member must also differ from kFail, so a host
      // checking ui for failure cannot mistake the pointer for a failed answer.
      case Answer::SomePointer:
        EXPECT_NE(result.ptr, nullptr);
        EXPECT_NE(result.ui, kFail);
        break;
      case Answer::Float:
        // The float's bits must occupy only the low 32 bits with zero above, as the union rule
        // stated before the Answer enum requires.
        EXPECT_EQ(bits >> 32, 0u);
        EXPECT_EQ(asFloat(result), row.number);
        break;
    }
  }
  // The "range" row wrote parameter 0's bounds into levelRange. They must be 0 to 10.
  EXPECT_EQ(levelRange.range.min, 0.0f);
  EXPECT_EQ(levelRange.range.max, 10.0f);
}

TEST_F(Kit, IdentityBeforeAnyInstance) {
  // Called with a null id and before any instance exists in this test, so the info must not depend
  // on an instance.
  const auto* info = static_cast<const PluginInfo*>(plugMain(kGetInfo, ptr(nullptr), nullptr).ptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->apiMajor, 2u);
  EXPECT_EQ(info->apiMinor, 3u);
  EXPECT_EQ(std::string(info->uniqueId, 4), "KTST");
  // The name field is a fixed 16 bytes with no terminator, so it is compared with an explicit
  // length, including the trailing space padding.
  EXPECT_EQ(std::string(info->name, 16), "Kit Test Plugin ");  // 16 characters, no terminator
  EXPECT_EQ(info->pluginType, kPluginTypeSource);
  const auto* ext =
      static_cast<const ExtendedInfo*>(plugMain(kGetExtendedInfo, ptr(nullptr), nullptr).ptr);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->versionMajor, 1u);
  EXPECT_EQ(ext->versionMinor, 4u);
  EXPECT_STREQ(ext->description, "kit test");
  EXPECT_EQ(ext->about, nullptr);
  EXPECT_EQ(ext->extendedDataSize, 0u);
  EXPECT_EQ(ext->extendedData, nullptr);
}

TEST_F(Kit, GlobalQueriesBuildAPrototypeThatNeverGetsGl) {
  // The count is taken before the queries, because an earlier test may already have built the
  // prototype.
  int before = KitTestPlugin::constructed;
  // A null id makes plugMain answer from declarations, which come from a prototype instance rather
  // than a live one.
  EXPECT_STREQ(static_cast<const char*>(plugMain(kGetParameterName, u32(1), nullptr).ptr), "Mode");
  EXPECT_STREQ(static_cast<const char*>(plugMain(kGetParameterDefault, u32(4), nullptr).ptr),
               "hello");
  // At most one prototype per process (none when an earlier test built it); it was deleted
  // right after its declarations were copied.
  EXPECT_LE(KitTestPlugin::constructed - before, 1);
  // Equal counts mean no plugin object is alive at this point, the prototype included. This holds
  // because TearDown has released every earlier test's instances.
  EXPECT_EQ(KitTestPlugin::constructed, KitTestPlugin::destroyed);
  // Building the prototype never triggered the GL loader.
  EXPECT_EQ(gLoaderCalls, 0);
}

// The prototype mark belongs to the thread that builds the prototype: an instance a host
// creates on another thread meanwhile is a real one.
TEST_F(Kit, OnlyTheBuildingThreadMakesPrototypes) {
  // It starts true, so the check at the end fails if the other thread never wrote it.
  bool otherIsPrototype = true;
  {
    // While this scope lives, objects constructed on this thread are marked as prototypes.
    detail::PrototypeScope scope;
    KitTestPlugin prototype;
    EXPECT_TRUE(prototype.isPrototype());
    // The other thread constructs while the scope is still open, because join comes before the
    // scope's end. Its object must still be a real instance.
    std::thread other([&] { otherIsPrototype = KitTestPlugin().isPrototype(); });
    other.join();
  }
  EXPECT_FALSE(otherIsPrototype);
  // Once the scope has ended, the same thread builds real instances again.
  EXPECT_FALSE(KitTestPlugin().isPrototype());
}

TEST_F(Kit, ThumbnailSizeQueryThenFetch) {
  // The first call passes null pixels and must only report the size, here 4 x 3.
  ThumbnailStruct query{0, 0, nullptr};
  EXPECT_EQ(plugMain(kGetThumbnail, ptr(&query), nullptr).ui, kSuccess);
  ASSERT_EQ(query.width, 4u);
  ASSERT_EQ(query.height, 3u);
  // The buffer holds the 12 pixels plus one sentinel, all prefilled, so a write past width x
  // height shows up in the last element.
  std::vector<uint32_t> pixels(query.width * query.height + 1, 0xDEADBEEFu);
  query.pixels = pixels.data();
  EXPECT_EQ(plugMain(kGetThumbnail, ptr(&query), nullptr).ui, kSuccess);
  EXPECT_EQ(pixels[0], 0xFF0000FFu);
  // Index 11 is the last of the 12 pixels, so this checks both ends of the written area.
  EXPECT_EQ(pixels[11], 8u);
  EXPECT_EQ(pixels[12], 0xDEADBEEFu);  // nothing beyond width x height
}

TEST_F(Kit, StringQueriesWriteNothingBeyondTheLimit) {
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  // Parameter 0 gets an 11-character display name to read back. Group queries use the same
  // parameter index 0.
  ASSERT_TRUE(instance->setParamDisplayName(0, "Level 7 / 9", false));
  struct Case {
    uint32_t code;
    uint32_t maxToWrite;
    std::string expected;  // the buffer's start; '#' marks bytes that must stay untouched
  };
  // The limit counts bytes including the terminator, and the terminator is written only when it
  // fits. With "Main", a limit of 2 writes "Ma" and a limit of 4 writes "Main" unterminated, while
  // 5 adds the NUL. The 11-character display name works the same way at limits of 5, 11 and 12.
  const Case cases[] = {
      {kGetParamGroup, 2, "Ma#"},          {kGetParamGroup, 4, "Main#"},
      {kGetParamGroup, 5, std::string("Main\0#", 6)},
      {kGetParamDisplayName, 5, "Level#"}, {kGetParamDisplayName, 11, "Level 7 / 9#"},
      {kGetParamDisplayName, 12, std::string("Level 7 / 9\0#", 13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[32];
    // Filling with '#' makes any byte the plugin touched distinguishable from untouched ones.
    std::memset(buffer, '#', sizeof buffer);
    StringQuery query{0, {buffer, c.maxToWrite}};
    EXPECT_EQ(plugMain(c.code, ptr(&query), instance).ui, kSuccess);
    // Only the expected prefix is compared, so bytes after the first '#' are not checked.
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
  }
}

TEST_F(Kit, EmptyDisplayNameMeansTheParameterName) {
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Parameter 3 never had a display name set. Seven of the eight bytes are offered, and the answer
  // must be success with an empty string written.
  StringQuery query{3, {buffer, 7}};
  EXPECT_EQ(plugMain(kGetParamDisplayName, ptr(&query), instance).ui, kSuccess);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(Kit, ParameterEvents) {
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  // Asks with zero capacity, so the count is reported without consuming anything. It can therefore
  // be called between fetches.
  auto pending = [&] {
    EventsQuery query{0, nullptr};
    EXPECT_EQ(plugMain(kGetParameterEvents, ptr(&query), instance).ui, kSuccess);
    return query.count;
  };
  EXPECT_EQ(pending(), 0u);
  // Five raises collapse into three records. Index 0 gets its value event twice and then a rename,
  // and these merge into one record with both flags. Index 2 gets only a rename and index 4 only a
  // value event.
  instance->raiseParamEvent(4, kEventValue);
  instance->raiseParamEvent(0, kEventValue);
  instance->raiseParamEvent(0, kEventValue);  // twice: still one record
  instance->setParamDisplayName(0, "Level 1", true);
  instance->setParamDisplayName(2, "Go", true);
  EXPECT_EQ(pending(), 3u);

  EventRecord records[3] = {};
  // The capacity of 2 is one short of the 3 pending records. count is rewritten to the number
  // actually returned.
  EventsQuery fetch{2, records};
  EXPECT_EQ(plugMain(kGetParameterEvents, ptr(&fetch), instance).ui, kSuccess);
  ASSERT_EQ(fetch.count, 2u);
  // Index 0 and index 2 come back before index 4, even though index 4 was raised first, so the
  // order of records is not the order of raising.
  EXPECT_EQ(records[0].index, 0u);
  EXPECT_EQ(records[0].flags, kEventValue | kEventDisplayName);
  EXPECT_EQ(records[1].index, 2u);
  EXPECT_EQ(records[1].flags, kEventDisplayName);
  EXPECT_EQ(pending(), 1u);  // the one that did not fit stays

  // The third record is fetched with room to spare, and count reports just the one written.
  fetch = EventsQuery{3, records};
  EXPECT_EQ(plugMain(kGetParameterEvents, ptr(&fetch), instance).ui, kSuccess);
  ASSERT_EQ(fetch.count, 1u);
  EXPECT_EQ(records[0].index, 4u);
  EXPECT_EQ(records[0].flags, kEventValue);
  EXPECT_EQ(pending(), 0u);

  // An unchanged display name raises nothing.
  instance->setParamDisplayName(2, "Go", true);
  EXPECT_EQ(pending(), 0u);
}

// The engine raises events and renames parameters on its drawing and loader threads while the
// host polls on another; the sanitizer builds check the locking.
TEST_F(Kit, EventsRaisedOnOneThreadAreFetchedOnAnother) {
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  // done is atomic because the polling loop reads it while the engine thread writes it.
  std::atomic<bool> done{false};
  // Raises value events on indices 0 to 5, renames parameter 0 with one of seven names, and sends
  // beats through plugMain, all concurrently with the polling below.
  std::thread engine([&] {
    for (int i = 0; i < 2000; ++i) {
      instance->raiseParamEvent(static_cast<uint32_t>(i % 6), kEventValue);
      instance->setParamDisplayName(0, "Level " + std::to_string(i % 7), true);
      BeatInfo beat{120.0f, static_cast<float>(i % 100) / 100.0f};
      plugMain(kSetBeatInfo, ptr(&beat), instance);
    }
    done = true;
  });
  uint32_t fetched = 0;
  while (!done) {
    EventRecord records[6];
    EventsQuery query{6, records};
    plugMain(kGetParameterEvents, ptr(&query), instance);
    fetched += query.count;
    char name[16];
    // Fifteen of sixteen bytes are offered, enough for any "Level n" name.
    StringQuery nameQuery{0, {name, sizeof name - 1}};
    EXPECT_EQ(plugMain(kGetParamDisplayName, ptr(&nameQuery), instance).ui, kSuccess);
    // Every beat sent uses 120 BPM, so any read must see 120 however the writes interleave. Only
    // the phase changes.
    EXPECT_EQ(instance->hostBpm(), 120.0f);
  }
  engine.join();
  EventRecord records[6];
  EventsQuery query{6, records};
  // One final drain after join catches events raised after the last poll.
  plugMain(kGetParameterEvents, ptr(&query), instance);
  // Some event must have come through, either during the run or in the final drain.
  EXPECT_GT(fetched + query.count, 0u);
  // Events for one index merge into one record, and only indices 0 to 5 are raised. A fetch with
  // room for 6 therefore drains everything, and nothing may remain.
  EventsQuery count{0, nullptr};
  plugMain(kGetParameterEvents, ptr(&count), instance);
  EXPECT_EQ(count.count, 0u);
}

TEST_F(Kit, InstantiationAppliesDefaultsThenLoadsGlThenInitGl) {
  KitTestPlugin* instance = create(800, 600);
  ASSERT_NE(instance, nullptr);
  // Defaults are applied in parameter order, floats 0 to 3 and then texts 4 and 5. Init comes
  // last, with the creation viewport.
  const std::vector<std::string> expected = {"float 0", "float 1", "float 2", "float 3",
                                             "text 4",  "text 5",  "init 800x600"};
  EXPECT_EQ(instance->calls, expected);
  // The loader ran once, between applying the defaults and init.
  EXPECT_EQ(gLoaderCalls, 1);
  EXPECT_EQ(instance->GetFloatParameter(0), 2.5f);
  EXPECT_STREQ(instance->GetTextParameter(4), "hello");
  EXPECT_EQ(instance->hostViewport().width, 800u);
  EXPECT_FALSE(instance->isPrototype());

  // A second instance does not load GL again.
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(gLoaderCalls, 1);  // once per process

  Viewport resized{0, 0, 1280, 720};
  // A resize updates the viewport that the instance reports.
  EXPECT_EQ(plugMain(kResize, ptr(&resized), instance).ui, kSuccess);
  EXPECT_EQ(instance->hostViewport().height, 720u);
}

TEST_F(Kit, ParametersThroughPlugMain) {
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  // The float is sent as its bit pattern and read back through asFloat.
  SetParameterStruct set{1, floatInput(2.0f)};
  EXPECT_EQ(plugMain(kSetParameter, ptr(&set), instance).ui, kSuccess);
  EXPECT_EQ(asFloat(plugMain(kGetParameter, u32(1), instance)), 2.0f);

  const char* path = "/pics/a.png";
  // Text parameters take a pointer to a NUL-terminated string. STREQ compares contents, not
  // pointers.
  SetParameterStruct setText{5, ptr(path)};
  EXPECT_EQ(plugMain(kSetParameter, ptr(&setText), instance).ui, kSuccess);
  EXPECT_STREQ(static_cast<const char*>(plugMain(kGetParameter, u32(5), instance).ptr), path);
  EXPECT_STREQ(static_cast<const char*>(plugMain(kGetParameterDisplay, u32(5), instance).ptr),
               path);
  // Float display text is formatted with two decimals, so 2.0 shows as "2.00".
  EXPECT_STREQ(static_cast<const char*>(plugMain(kGetParameterDisplay, u32(1), instance).ptr),
               "2.00");
}

TEST_F(Kit, DeinstantiateReleasesOnce) {
  int destroyedBefore = KitTestPlugin::destroyed;
  KitTestPlugin* instance = create();
  ASSERT_NE(instance, nullptr);
  void* id = instance;
  // created_ is cleared so TearDown does not deinstantiate this id again after the test has done
  // it.
  created_.clear();
  EXPECT_EQ(plugMain(kDeinstantiateGL, ptr(nullptr), id).ui, kSuccess);
  EXPECT_EQ(KitTestPlugin::destroyed - destroyedBefore, 1);
  // A second release of the same id fails, and the destructor count shows no second destruction.
  EXPECT_EQ(plugMain(kDeinstantiateGL, ptr(nullptr), id).ui, kFail);
  // Processing with a released id also fails.
  EXPECT_EQ(plugMain(kProcessOpenGL, ptr(nullptr), id).ui, kFail);
}

TEST_F(Kit, FailedGlLoadFailsThisAndEveryLaterCreation) {
  // Installed before any creation in this test so the first creation meets the failing loader.
  setGlLoaderForTesting(loaderFails);
  int liveBefore = KitTestPlugin::constructed - KitTestPlugin::destroyed;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(create(), nullptr);
  // The second creation fails without calling the loader again.
  EXPECT_EQ(gLoaderCalls, 1);  // one attempt, remembered
  // Failed creations leave no plugin objects alive.
  EXPECT_EQ(KitTestPlugin::constructed - KitTestPlugin::destroyed, liveBefore);
}

TEST_F(Kit, RejectedDefaultFailsCreationWithoutLeak) {
  // Makes the instance reject float defaults, so creation fails during the defaults stage.
  KitTestPlugin::rejectFloats = true;
  int liveBefore = KitTestPlugin::constructed - KitTestPlugin::destroyed;
  EXPECT_EQ(create(), nullptr);
  // The instance built for the failed creation has been destroyed, not leaked.
  EXPECT_EQ(KitTestPlugin::constructed - KitTestPlugin::destroyed, liveBefore);
}

// Holds the last message the callback received.
std::string gLogged;
void logToString(const char* message) { gLogged = message; }

TEST_F(Kit, LogCallbackReachesTheHost) {
  SetLogCallback(logToString);
  vexo::hostLog("shader failed");
  EXPECT_EQ(gLogged, "shader failed");
  // After the callback is cleared, hostLog no longer reaches gLogged, which keeps the earlier
  // message.
  SetLogCallback(nullptr);
  vexo::hostLog("dropped");
  EXPECT_EQ(gLogged, "shader failed");
}

}  // namespace
}  // namespace ffgl::test
