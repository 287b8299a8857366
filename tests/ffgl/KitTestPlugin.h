#pragma once
// A small plugin built on the kit for the kit's own tests. Makes no GL call, so instances can
// be created through plugMain without a GL context (the tests install their own GL loader).
// Parameters (host index: name, type, group, default):
//   0 "Level"   standard 0..10, "Main", 2.5     3 "Enabled" boolean, "Main", on
//   1 "Mode"    option A/B/C, "Main", 1          4 "Label"   text, "Text", "hello"
//   2 "Trigger" event, "Main", 0                 5 "Path"    file (png, jpg), "Text", ""
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "ffgl/CFFGLPlugin.h"

namespace ffgl::test {

class KitTestPlugin : public CFFGLPlugin {
 public:
  static constexpr uint32_t kParamCount = 6;

  KitTestPlugin();
  ~KitTestPlugin() override;

  uint32_t InitGL(const Viewport* viewport) override;
  uint32_t DeInitGL() override;
  uint32_t SetFloatParameter(uint32_t index, float value) override;
  uint32_t SetTextParameter(uint32_t index, const char* text) override;
  float GetFloatParameter(uint32_t index) override;
  const char* GetTextParameter(uint32_t index) override;
  uint32_t ProcessOpenGL(const ProcessOpenGLStruct* gl) override;

  // Host calls in arrival order, for example "float 0", "text 4", "init 640x360".
  std::vector<std::string> calls;

  static std::atomic<int> constructed;
  static std::atomic<int> destroyed;
  static std::atomic<bool> rejectFloats;  // SetFloatParameter fails while set

 private:
  std::array<float, kParamCount> values_{};
  std::array<std::string, kParamCount> texts_;
};

}  // namespace ffgl::test
