# Every dependency comes from Debian's packages (scripts/setup.sh installs them).
# The Windows cross build finds the same ones built from Debian's source packages by
# scripts/setup-windows.sh (see cmake/toolchains/mingw-w64-x86_64.cmake).

# stb (header-only; compiled in the project's own translation units).
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb PATH_SUFFIXES stb REQUIRED)
add_library(vexo_stb_headers INTERFACE)
target_include_directories(vexo_stb_headers SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# libjpeg-turbo: its libjpeg API decodes (scaled, in bands of rows); the tests' fixtures
# encode through its TurboJPEG API.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)

# WebP (libwebp and its demuxer) and HEIF (libheif with its HEVC and AV1 decoders).
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
if(WIN32)
  # Static libraries there: libheif's built-in decoders are linked after it.
  pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif libde265 dav1d)
else()
  pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
endif()
# Little CMS reads embedded colour profiles.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# The WebP encoder and muxer make test fixtures and sample pictures.
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebp libwebpmux)

if(VEXO_BUILD_GL AND WIN32)
  # opengl32 (OpenGL 1.1 and WGL); GLEW as one static library (GLEW_STATIC).
  if(NOT TARGET OpenGL::OpenGL)
    add_library(OpenGL::OpenGL INTERFACE IMPORTED)
    set_target_properties(OpenGL::OpenGL PROPERTIES INTERFACE_LINK_LIBRARIES "opengl32;gdi32;user32")
  endif()
  find_path(GLEW_INCLUDE_DIR GL/glew.h REQUIRED)
  find_library(GLEW_STATIC_LIBRARY NAMES glew32s REQUIRED)
  if(NOT TARGET GLEW::GLEW)
    add_library(GLEW::GLEW STATIC IMPORTED)
    set_target_properties(GLEW::GLEW PROPERTIES
      IMPORTED_LOCATION ${GLEW_STATIC_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${GLEW_INCLUDE_DIR}
      INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
      INTERFACE_LINK_LIBRARIES OpenGL::OpenGL)
  endif()
  # The font generator runs on the build machine (tools/fontgen builds it natively).
elseif(VEXO_BUILD_GL)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  find_package(GLEW REQUIRED)
  find_package(Freetype REQUIRED)
endif()

if(VEXO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
