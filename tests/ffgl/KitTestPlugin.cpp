/*
 * Implements a test plugin that draws nothing: each host call it receives is appended to calls as
 * a short string, and parameter values are kept in per-index arrays. The constructor registers six
 * parameters, and their host indices follow the order of registration. The static counters are
 * shared by all instances, so tests can count objects made and freed through the factory. The
 * anonymous namespace at the end builds file-scope info and thumbnail records from the identity
 * and a pixel table during static initialization.
 */
#include "KitTestPlugin.h"

#include "ffgl/PluginRecords.h"

namespace ffgl::test {

std::atomic<int> KitTestPlugin::constructed{0};
std::atomic<int> KitTestPlugin::destroyed{0};
std::atomic<bool> KitTestPlugin::rejectFloats{false};

KitTestPlugin::KitTestPlugin() {
  ++constructed;
  setMinInputs(0);
  setMaxInputs(0);
  // The first parameter registered gets host index 0, so the order of these calls fixes the
  // indices that SetFloatParameter and SetTextParameter are checked against.
  uint32_t level = addNumericParam("Level", kTypeStandard, 2.5f);
  setParamRange(level, 0.0f, 10.0f);
  setParamGroup(level, "Main");
  uint32_t mode = addOptionParam("Mode", 3, 1.0f);
  const char* names[] = {"A", "B", "C"};
  // Element values 0, 1 and 2 follow the element order, so the default 1.0f equals the value of
  // "B".
  for (uint32_t i = 0; i < 3; ++i) setOptionElement(mode, i, names[i], static_cast<float>(i));
  setParamGroup(mode, "Main");
  // The returned index goes straight into setParamGroup because the test plugin never refers to
  // these parameters by name.
  setParamGroup(addNumericParam("Trigger", kTypeEvent, 0.0f), "Main");
  setParamGroup(addBooleanParam("Enabled", true), "Main");
  setParamGroup(addTextParam("Label", "hello"), "Text");
  setParamGroup(addFileParam("Path", {"png", "jpg"}, ""), "Text");
}

KitTestPlugin::~KitTestPlugin() { ++destroyed; }

uint32_t KitTestPlugin::InitGL(const Viewport* viewport) {
  // For a 640 by 360 viewport this records "init 640x360" before handing the viewport on to the
  // base class.
  calls.push_back("init " + std::to_string(viewport->width) + "x" +
                  std::to_string(viewport->height));
  return CFFGLPlugin::InitGL(viewport);
}

uint32_t KitTestPlugin::DeInitGL() {
  calls.push_back("deinit");
  return kSuccess;
}

uint32_t KitTestPlugin::SetFloatParameter(uint32_t index, float value) {
  calls.push_back("float " + std::to_string(index));
  // The index check comes first so paramInfo is never called out of range. This rejects indices 4
  // and 5, the text and file parameters, and the call is logged even when it fails.
  if (rejectFloats || index >= kParamCount || isStringType(paramInfo(index)->type)) return kFail;
  values_[index] = value;
  return kSuccess;
}

uint32_t KitTestPlugin::SetTextParameter(uint32_t index, const char* text) {
  calls.push_back("text " + std::to_string(index));
  if (index >= kParamCount || !isStringType(paramInfo(index)->type)) return kFail;
  // A null pointer is stored as an empty string, so GetTextParameter never returns null for an
  // index in range.
  texts_[index] = text ? text : "";
  return kSuccess;
}

float KitTestPlugin::GetFloatParameter(uint32_t index) {
  // An index past the end reads 0.0f instead of failing.
  return index < kParamCount ? values_[index] : 0.0f;
}

const char* KitTestPlugin::GetTextParameter(uint32_t index) {
  // The pointer refers to the stored string, so a later SetTextParameter on the same index may
  // invalidate it.
  return index < kParamCount ? texts_[index].c_str() : nullptr;
}

uint32_t KitTestPlugin::ProcessOpenGL(const ProcessOpenGLStruct*) {
  calls.push_back("process");
  return kSuccess;
}

namespace {

// Returns a fresh heap instance that belongs to the caller, and its constructor increments
// constructed.
uint32_t createKitTestPlugin(CFFGLPlugin** instance) {
  *instance = new KitTestPlugin();
  return kSuccess;
}

PluginIdentity identity() {
  PluginIdentity id;
  id.factory = createKitTestPlugin;
  id.uniqueId = "KTST";
  id.name = "Kit Test Plugin Long Name";  // longer than 16: cut
  id.apiMajor = 2;
  id.apiMinor = 3;
  id.versionMajor = 1;
  id.versionMinor = 4;
  id.description = "kit test";
  return id;
}

// Twelve words, one per pixel of the 4 wide by 3 high thumbnail built below, so the length must
// stay width times height.
constexpr uint32_t kThumbWords[4 * 3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu,
                                         1,           2,           3,           4,
                                         5,           6,           7,           8};

const PluginInfoRecord gInfo(identity());
const ThumbnailRecord gThumbnail(4, 3, kThumbWords);

}  // namespace
}  // namespace ffgl::test
