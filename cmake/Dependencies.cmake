# Every dependency comes from Debian's packages (scripts/setup.sh installs them).

# stb (header-only; compiled in the project's own translation units).
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED)
add_library(vexo_stb_headers INTERFACE)
target_include_directories(vexo_stb_headers SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# libjpeg-turbo's TurboJPEG API.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)

if(VEXO_BUILD_GL)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  find_package(GLEW REQUIRED)
  find_package(Freetype REQUIRED)
endif()

if(VEXO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
