#!/usr/bin/env bash
# Prepares the Windows x64 cross build and its Wine test runs (idempotent; needs root or sudo
# for the packages). Builds the Windows dependencies from Debian's source packages into a
# cache outside the repository, VEXO_WIN_DEPS (default /opt/vexo-win-deps):
#   prefix/      GLEW (glew.c only, static, GLEW_STATIC), libjpeg-turbo (static, TurboJPEG),
#                GoogleTest (from Debian's googletest sources), stb headers (libstb-dev),
#                libwebp, libheif with libde265 and dav1d, Little CMS (static, decoders only)
#   wine-prefix/ a Wine prefix initialised once, headless
# and then the Windows PDF engine of "Vexo PDF" (scripts/build-pdfium.sh windows).
# A finished step leaves a stamp and is skipped on later runs; delete the folder to rebuild.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

deps=${VEXO_WIN_DEPS:-/opt/vexo-win-deps}
prefix=$deps/prefix
jobs=${VEXO_JOBS:-2}
triple=x86_64-w64-mingw32
stamp_version=1

. "$root/scripts/debian-packages.sh"

# --- Debian packages -------------------------------------------------------------------
enable_deb_src
install_packages cmake ninja-build pkg-config dpkg-dev nasm meson \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine wine64 xvfb xauth libstb-dev googletest

make_cache_dir "$deps"
# One preparation at a time on this machine (CI and developers share the cache).
exec 9>"$deps/.lock"
flock 9

toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
mkdir -p "$prefix/include" "$prefix/lib" "$deps/src" "$deps/build"

# --- GLEW: its one glew.c as a static library --------------------------------------------
if [ ! -f "$prefix/.glew-$stamp_version" ]; then
  echo "=== GLEW (Windows, static) ==="
  glew_src=$(fetch_source glew "$deps/src")
  b=$deps/build/glew
  rm -rf "$b" && mkdir -p "$b"
  $triple-gcc-posix -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$glew_src/include" \
    -c "$glew_src/src/glew.c" -o "$b/glew.o"
  $triple-ar rcs "$b/libglew32s.a" "$b/glew.o"
  mkdir -p "$prefix/include/GL"
  cp "$glew_src"/include/GL/{glew.h,wglew.h} "$prefix/include/GL/"
  cp "$b/libglew32s.a" "$prefix/lib/"
  touch "$prefix/.glew-$stamp_version"
fi

# --- libjpeg-turbo: its CMake build, static, with the TurboJPEG API -----------------------
if [ ! -f "$prefix/.jpeg-$stamp_version" ]; then
  echo "=== libjpeg-turbo (Windows, static) ==="
  jpeg_src=$(fetch_source libjpeg-turbo "$deps/src")
  b=$deps/build/libjpeg-turbo
  rm -rf "$b"
  cmake -S "$jpeg_src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVEXO_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JPEG8=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  cmake --install "$b" >/dev/null
  touch "$prefix/.jpeg-$stamp_version"
fi

# --- GoogleTest from Debian's googletest sources ------------------------------------------
if [ ! -f "$prefix/.gtest-$stamp_version" ]; then
  echo "=== GoogleTest (Windows, static) ==="
  b=$deps/build/googletest
  rm -rf "$b"
  cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVEXO_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  cmake --install "$b" >/dev/null
  touch "$prefix/.gtest-$stamp_version"
fi

# --- stb: Debian's header package ----------------------------------------------------------
if [ ! -f "$prefix/.stb-$stamp_version" ]; then
  rm -rf "$prefix/include/stb"
  cp -r /usr/include/stb "$prefix/include/stb"
  touch "$prefix/.stb-$stamp_version"
fi

# --- Picture codecs: WebP, HEIF (HEVC and AV1 decoders), Little CMS ---------------------
# Static libraries of the decoders only (no tools, tests or examples; no HEVC or AV1
# encoder), so that the plugin DLL still imports Windows system libraries only.
codec_cmake() {  # source dir, build dir, extra CMake arguments...
  local src=$1 b=$2; shift 2
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVEXO_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev "$@" >/dev/null
  cmake --build "$b" -j "$jobs" >/dev/null
  cmake --install "$b" >/dev/null
}

build_webp() {
  echo "=== libwebp (Windows, static) ==="
  local src
  src=$(fetch_source libwebp "$deps/src")
  codec_cmake "$src" "$deps/build/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON
}

build_de265() {
  echo "=== libde265 (Windows, static) ==="
  local src
  src=$(fetch_source libde265 "$deps/src")
  codec_cmake "$src" "$deps/build/libde265" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF \
    -DENABLE_ENCODER=OFF
}

build_dav1d() {
  echo "=== dav1d (Windows, static) ==="
  local src b=$deps/build/dav1d
  src=$(fetch_source dav1d "$deps/src")
  rm -rf "$b" && mkdir -p "$b"
  cat >"$b/cross.txt" <<CROSS
[binaries]
c = '$triple-gcc-posix'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
  meson setup "$b/out" "$src" --cross-file "$b/cross.txt" --prefix "$prefix" --libdir lib \
    --buildtype release -Ddefault_library=static -Denable_tools=false -Denable_tests=false \
    -Dlogging=false >/dev/null
  ninja -C "$b/out" -j "$jobs" install >/dev/null
}

build_heif() {
  echo "=== libheif (Windows, static, libde265 and dav1d built in) ==="
  local src
  src=$(fetch_source libheif "$deps/src")
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig codec_cmake "$src" "$deps/build/libheif" \
    -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF \
    -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_EXAMPLES=OFF \
    -DENABLE_PLUGIN_LOADING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig_GDK_PIXBUF=ON
}

build_lcms2() {  # its C sources as one static library, with a pkg-config file
  echo "=== Little CMS (Windows, static) ==="
  local src b=$deps/build/lcms2 version
  src=$(fetch_source lcms2 "$deps/src")
  version=$(basename "$src" | sed 's/^lcms2-//')
  rm -rf "$b" && mkdir -p "$b"
  (cd "$src/src" && printf '%s\n' *.c | xargs -P "$jobs" -I{} \
    "$triple-gcc-posix" -O2 -DCMS_NO_REGISTER_KEYWORD -I"$src/include" -c {} -o "$b/{}.o")
  $triple-ar rcs "$b/liblcms2.a" "$b"/*.o
  cp "$src"/include/lcms2.h "$src"/include/lcms2_plugin.h "$prefix/include/"
  cp "$b/liblcms2.a" "$prefix/lib/"
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/lcms2.pc" <<PC
prefix=$prefix
Name: lcms2
Description: Little CMS (static)
Version: $version
Libs: -L\${prefix}/lib -llcms2
Cflags: -I\${prefix}/include
PC
}

codec_stamp=1
for codec in webp de265 dav1d heif lcms2; do
  if [ ! -f "$prefix/.$codec-$codec_stamp" ]; then
    "build_$codec"
    touch "$prefix/.$codec-$codec_stamp"
  fi
done

# --- Wine prefix: the slow first start, once, headless ---------------------------------------
if [ ! -f "$deps/.wine-prefix-$stamp_version" ]; then
  echo "=== Wine prefix (first start) ==="
  rm -rf "$deps/wine-prefix"
  WINEPREFIX=$deps/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    xvfb-run -a sh -c 'wine wineboot --init && wineserver -w' >/dev/null 2>&1
  touch "$deps/.wine-prefix-$stamp_version"
fi
# --- The PDF engine of "Vexo PDF": Vexo-pdfium.bin as a DLL ------------------------------
# Built once per machine into /opt/vexo-pdfium (VEXO_PDFIUM) after libjpeg above; later runs
# find it there and return at once. Without it the Windows build still succeeds ("Vexo PDF"
# shows its engine-missing card, the real-engine tests are left out), so a failed engine
# build is reported, not fatal.
if ! "$root/scripts/build-pdfium.sh" windows; then
  echo "WARNING: the PDF engine build failed (scripts/build-pdfium.sh windows); continuing without it" >&2
fi
echo "Windows dependencies ready in $deps"
