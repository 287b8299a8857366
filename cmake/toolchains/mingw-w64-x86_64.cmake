# Cross-compiling for Windows x64 with Debian's MinGW-w64 (posix thread model).
#
# The Windows dependencies (GLEW, libjpeg-turbo, GoogleTest, stb headers) are built from
# Debian's source packages by scripts/setup-windows.sh into VEXO_WIN_DEPS (default
# /opt/vexo-win-deps); their install prefix is VEXO_WIN_DEPS/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VEXO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXO_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT VEXO_WIN_DEPS)
  if(DEFINED ENV{VEXO_WIN_DEPS})
    set(VEXO_WIN_DEPS "$ENV{VEXO_WIN_DEPS}")
  else()
    set(VEXO_WIN_DEPS /opt/vexo-win-deps)
  endif()
endif()
set(VEXO_WIN_DEPS "${VEXO_WIN_DEPS}" CACHE PATH "Windows dependency cache (scripts/setup-windows.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXO_WIN_DEPS)
set(VEXO_WIN_PREFIX ${VEXO_WIN_DEPS}/prefix)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXO_MINGW_TRIPLE} ${VEXO_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${VEXO_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the Windows prefix only (libturbojpeg.pc).
set(ENV{PKG_CONFIG_LIBDIR} ${VEXO_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The C++ runtime, libgcc and winpthreads are linked statically: the built programs and
# libraries import Windows system libraries only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs (and gtest discovery) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh)
