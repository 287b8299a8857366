// The library's whole life as hosts that unload plugins live it, in a loop: dlopen, initialise,
// two instances showing a folder for a few frames, both destroyed, de-initialise, dlclose.
// Under the ASan build LeakSanitizer checks at exit that nothing leaked over the cycles.
// Before any instance, dlclose unloads it; once an instance has started the loader thread,
// the library pins itself: after dlclose it stays mapped, and its entry point still answers.
#include <GL/glew.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "EglContext.h"
#include "HostCalls.h"
#include "PictureFixtures.h"
#include "PluginMetadata.h"
#include "TempDir.h"
#include "ffgl/FfglAbi.h"

namespace vexo::tools {
namespace {

const std::string kSlidesPlugin = VEXO_SLIDES_PLUGIN_PATH;

// libde265 (loaded with libheif by the plugin) allocates a block when it loads and never frees
// it. Unloaded with the plugin between the rounds below, before the plugin has pinned itself,
// that block would be reported lost once per process. Keep the library loaded for the whole
// run, as it stays in a host once an instance has run.
const bool kCodecLibraryStaysLoaded =
    dlopen("libde265.so.0", RTLD_NOW | RTLD_NODELETE) != nullptr;
constexpr int kWidth = 96;
constexpr int kHeight = 54;

// True when a mapping of the process names the file (the path as the loader resolved it).
bool mapped(const std::string& path) {
  char resolved[4096];
  const std::string file = realpath(path.c_str(), resolved) ? resolved : path;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(file) != std::string::npos) return true;
  return false;
}

// One load / use / unload cycle; returns the entry point it used.
ffgl::PlugMainFn cycle(EglContext& context, const std::string& folder) {
  void* handle = dlopen(kSlidesPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  if (!handle) return nullptr;
  auto plugMain = reinterpret_cast<ffgl::PlugMainFn>(dlsym(handle, "plugMain"));
  EXPECT_NE(plugMain, nullptr);
  if (!plugMain) return nullptr;
  const HostCalls calls(plugMain, false);
  EXPECT_TRUE(succeeded(calls.integer(ffgl::kInitialiseV2, 0)));
  const std::vector<ParamInfo> params = readParameters(calls, GroupQuery::Struct, 0);
  const ParamInfo* file = findParamByName(params, "File");
  EXPECT_NE(file, nullptr);

  void* instances[2] = {nullptr, nullptr};
  const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
  for (void*& instance : instances) {
    const ffgl::Mixed made = calls.pointer(ffgl::kInstantiateGL, &viewport);
    EXPECT_NE(made.ui, ffgl::kFail);
    if (made.ui != ffgl::kFail) instance = made.ptr;
  }
  const std::string pick0 = folder + "/1.jpg", pick1 = folder + "/2.png";
  if (file && instances[0]) {
    EXPECT_TRUE(calls.setText(instances[0], file->index, pick0.c_str()));
  }
  if (file && instances[1]) {
    EXPECT_TRUE(calls.setText(instances[1], file->index, pick1.c_str()));
  }
  const ffgl::ProcessOpenGLStruct gl{0, nullptr, context.framebuffer()};
  for (int frame = 0; frame < 20; ++frame) {
    for (void* instance : instances) {
      if (!instance) continue;
      glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer());
      glViewport(0, 0, kWidth, kHeight);
      EXPECT_TRUE(succeeded(calls.pointer(ffgl::kProcessOpenGL, &gl, instance)));
    }
  }
  for (void* instance : instances)
    if (instance) {
      EXPECT_TRUE(succeeded(calls.integer(ffgl::kDeinstantiateGL, 0, instance)));
    }
  EXPECT_TRUE(succeeded(calls.integer(ffgl::kDeinitialise, 0)));
  EXPECT_EQ(dlclose(handle), 0);
  return plugMain;
}

TEST(LibraryLifetime, LoadUseUnloadInALoopAndStayPinned) {
  test::TempDir dir;
  dir.write("1.jpg", test::encodeJpeg(test::gradientPicture(800, 600), 85));
  dir.write("2.png", test::encodePng(test::gradientPicture(200, 100)));
  EglContext context;
  ASSERT_TRUE(context.create(kWidth, kHeight)) << context.error();

  // Before any instance the library is not pinned: metadata calls and dlclose unload it
  // (this process has made no instance yet; the loader thread has not started).
  {
    void* handle = dlopen(kSlidesPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto plugMain = reinterpret_cast<ffgl::PlugMainFn>(dlsym(handle, "plugMain"));
    ASSERT_NE(plugMain, nullptr);
    const HostCalls calls(plugMain, false);
    EXPECT_NE(calls.integer(ffgl::kGetInfo, 0).ptr, nullptr);
    EXPECT_FALSE(readParameters(calls, GroupQuery::Struct, 0).empty());
    EXPECT_EQ(dlclose(handle), 0);
    EXPECT_FALSE(mapped(kSlidesPlugin)) << "pinned before any instance was made";
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const ffgl::PlugMainFn plugMain = cycle(context, dir.path());
    ASSERT_NE(plugMain, nullptr);
    // The loader thread runs from the first instance on: the library stays after dlclose.
    ASSERT_TRUE(mapped(kSlidesPlugin)) << "the library was unmapped by dlclose";
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(plugMain), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("Vexo Slides"), std::string::npos)
        << info.dli_fname;
    // Still callable: the plugin-info record of code 0.
    ffgl::Mixed input;
    input.ptr = nullptr;
    EXPECT_NE(plugMain(ffgl::kGetInfo, input, nullptr).ptr, nullptr);
  }
}

}  // namespace
}  // namespace vexo::tools
