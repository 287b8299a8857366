#!/usr/bin/env bash
# Builds the PDF engine file Vexo-pdfium.bin that "Vexo PDF" loads at run time: PDFium as
# bundled in the source package of Debian's libreoffice (tarballs/pdfium-*.tar.bz2 inside its
# debian tarball, the only part of that package fetched), the library without XFA and without
# V8, with its bundled lcms, OpenJPEG, agg and abseil, and FreeType from Debian's freetype
# sources in PDFium's own FreeType configuration. No GN: scripts/pdfium-sources.awk reads the
# source lists out of PDFium's BUILD.gn files and this script writes a ninja file for them.
#
#   scripts/build-pdfium.sh [linux] [windows]      (default: linux)
#
# Results, once per machine, in a cache outside the repository, VEXO_PDFIUM (default
# /opt/vexo-pdfium):
#   out/linux/Vexo-pdfium.bin      shared library (libjpeg and zlib from the system)
#   out/windows/Vexo-pdfium.bin    DLL built with MinGW-w64, static runtime, zlib from Debian's
#                                  zlib sources, libjpeg from scripts/setup-windows.sh's cache
#   out/Vexo-pdfium-licenses.txt   licence notices of PDFium and everything linked into it
# A finished platform leaves a stamp and is skipped later; delete the folder to rebuild.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cache=${VEXO_PDFIUM:-/opt/vexo-pdfium}
win_deps=${VEXO_WIN_DEPS:-/opt/vexo-win-deps}
jobs=${VEXO_JOBS:-2}
stamp_version=1
link_version=2  # raise to relink the engine without fetching or compiling its sources again
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(linux)

. "$root/scripts/debian-packages.sh"

# --- Debian packages -------------------------------------------------------------------
packages=(ninja-build g++ dpkg-dev curl bzip2 xz-utils libjpeg-dev zlib1g-dev)
for p in "${platforms[@]}"; do
  [ "$p" = windows ] && packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
done
enable_deb_src
install_packages "${packages[@]}"

make_cache_dir "$cache"
# One engine build at a time on this machine (CI and developers share the cache).
exec 8>"$cache/.lock"
flock 8
mkdir -p "$cache/src" "$cache/build" "$cache/out"

# --- Sources -----------------------------------------------------------------------------
tree=$cache/pdfium
if [ ! -f "$cache/.source-$stamp_version" ]; then
  echo "=== PDFium sources (Debian libreoffice source package, debian tarball only) ==="
  rm -rf "$tree" "$cache/src"/* && mkdir -p "$tree"
  # Only the debian tarball holds tarballs/pdfium-*.tar.bz2: ask apt for its address and
  # checksum and fetch that one file, not the 600 MB of the whole source package.
  uri_line=$(cd "$cache/src" && apt-get source --print-uris -qq libreoffice | grep "\.debian\.tar\." | head -n1)
  [ -n "$uri_line" ] || { echo "apt-get source --print-uris libreoffice: no debian tarball" >&2; exit 1; }
  url=$(echo "$uri_line" | awk '{print $1}' | tr -d "'")
  file=$(echo "$uri_line" | awk '{print $2}')
  sum=$(echo "$uri_line" | awk '{print $4}' | sed 's/^SHA256://')
  curl -sSfL --retry 3 -o "$cache/src/$file" "$url"
  echo "$sum  $cache/src/$file" | sha256sum -c --quiet
  echo "$file" | sed 's/^libreoffice_\(.*\)\.debian\.tar\..*/\1/' >"$cache/libreoffice-version"
  tar -xf "$cache/src/$file" -C "$cache/src" --wildcards 'tarballs/pdfium-*.tar.bz2'
  tar -xjf "$cache/src"/tarballs/pdfium-*.tar.bz2 -C "$tree" --strip-components=1
  basename "$cache/src"/tarballs/pdfium-*.tar.bz2 .tar.bz2 >"$cache/pdfium-version"
  rm -rf "$cache/src/tarballs" "$cache/src/$file"
  ft=$(fetch_source freetype "$cache/src")
  zlib=$(fetch_source zlib "$cache/src")
  rm -rf "$tree/third_party/freetype/src"
  ln -s "$ft" "$tree/third_party/freetype/src"
  ln -sfn "$zlib" "$cache/src/zlib"

  # Adaptations for building outside Chromium, kept in generated files beside the tree:
  gen=$tree/vexo-gen
  mkdir -p "$gen/third_party/icu/source/common/unicode"
  # PDFium calls seven ICU character functions; this stub answers them for ASCII and
  # Latin-1, which is all it needs for parsing and text extraction fallbacks.
  cat >"$gen/third_party/icu/source/common/unicode/uchar.h" <<'ICU'
#ifndef VEXO_PDFIUM_ICU_STUB_H_
#define VEXO_PDFIUM_ICU_STUB_H_
#include <stdint.h>
typedef int32_t UChar32;
static inline int u_islower(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7);
}
static inline int u_isupper(UChar32 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
static inline int u_isalpha(UChar32 c) { return u_islower(c) || u_isupper(c) || c == 0xAA || c == 0xBA; }
static inline int u_isalnum(UChar32 c) { return u_isalpha(c) || (c >= '0' && c <= '9'); }
static inline int u_isspace(UChar32 c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x2028 ||
         c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}
static inline UChar32 u_tolower(UChar32 c) { return (u_isupper(c) && c != 0xDF) ? c + 32 : c; }
static inline UChar32 u_toupper(UChar32 c) {
  return (u_islower(c) && c != 0xDF && c != 0xFF) ? c - 32 : c;
}
#endif
ICU
  # MinGW spells the header in lower case.
  mkdir -p "$gen/mingw"
  echo '#include <versionhelpers.h>' >"$gen/mingw/VersionHelpers.h"
  # Aligned allocation: MinGW has _aligned_malloc but no posix_memalign.
  sed -i 's/#if defined(COMPILER_MSVC)/#if defined(_WIN32)/' \
    "$tree/third_party/base/memory/aligned_memory.cc" "$tree/third_party/base/memory/aligned_memory.h"
  touch "$cache/.source-$stamp_version"
fi

# --- Licence notices ---------------------------------------------------------------------
licenses=$cache/out/Vexo-pdfium-licenses.txt
if [ ! -f "$licenses" ]; then
  {
    echo "Vexo-pdfium.bin is PDFium ($(cat "$cache/pdfium-version"), from Debian's libreoffice"
    echo "$(cat "$cache/libreoffice-version") source package) with the libraries linked into it."
    echo "Their licence notices follow."
    notice() {
      echo; echo "======================================================================"
      echo "$1"; echo "======================================================================"
      cat "$2"
    }
    notice "PDFium" "$tree/LICENSE"
    # The bundled libraries' own licence files are not in the tarball: their notices are the
    # leading comment of their main header, beside PDFium's README.pdfium for each.
    head_comment() { sed -n '1,/^\(#\|namespace\)/p' "$1" | sed '$d'; }
    notice "Anti-Grain Geometry 2.3 (bundled with PDFium)" <(head_comment "$tree/third_party/agg23/agg_basics.h"; cat "$tree/third_party/agg23/README.pdfium")
    notice "Little CMS (bundled with PDFium)" <(head_comment "$tree/third_party/lcms/include/lcms2.h")
    notice "OpenJPEG (bundled with PDFium)" <(head_comment "$tree/third_party/libopenjpeg20/openjpeg.h")
    notice "Skia SkFloatToDecimal (bundled with PDFium; BSD-style, the same terms as PDFium's above)" <(head_comment "$tree/third_party/skia_shared/SkFloatToDecimal.cpp")
    notice "abseil (bundled with PDFium)" <(head_comment "$tree/third_party/abseil-cpp/absl/types/optional.h"; echo; cat /usr/share/common-licenses/Apache-2.0)
    notice "FreeType (Debian freetype sources)" "$tree/third_party/freetype/src/docs/FTL.TXT"
    notice "zlib (Debian zlib sources; Windows build)" <(sed -n '/^Copyright notice:/,$p' "$cache/src/zlib/README")
    notice "libjpeg-turbo (Debian libjpeg-turbo; system library on Linux, static on Windows)" /usr/share/doc/libjpeg62-turbo/copyright
  } >"$licenses"
fi

# --- Source lists --------------------------------------------------------------------------
sources_for() {  # flags -> one source path per line, relative to the PDFium root
  local flags=$1 d
  (cd "$tree"
   for d in constants core/fdrm core/fpdfapi/cmaps core/fpdfapi/edit core/fpdfapi/font \
            core/fpdfapi/page core/fpdfapi/parser core/fpdfapi/render core/fpdfdoc core/fpdftext \
            core/fxcodec core/fxcrt core/fxge fpdfsdk fpdfsdk/formfiller fpdfsdk/pwl fxjs; do
     awk -v flags="$flags" -v dir="$d" -f "$root/scripts/pdfium-sources.awk" "$d/BUILD.gn"
   done
   awk -v flags="$flags pdf_bundle_freetype" -v dir=third_party \
     -v only="fx_agg fx_lcms2 fx_libopenjpeg pdfium_base skia_shared fx_freetype" \
     -f "$root/scripts/pdfium-sources.awk" third_party/BUILD.gn
   # abseil's optional and variant throw through these (GN gets them from abseil's own
   # BUILD.gn, which lists far more than PDFium uses).
   echo third_party/abseil-cpp/absl/types/bad_optional_access.cc
   echo third_party/abseil-cpp/absl/types/bad_variant_access.cc) | sort -u
}

write_ninja() {  # platform -> build.ninja in the platform's build folder
  local platform=$1 b=$cache/build/$1 flags cc cxx defines includes cflags ldflags libs extra
  mkdir -p "$b"
  defines="-DNDEBUG -DCOMPONENT_BUILD -DFPDF_IMPLEMENTATION -DPNG_PREFIX -DPNG_USE_READ_MACROS"
  defines+=" -DOPJ_STATIC -DUSE_SYSTEM_LIBJPEG -DUSE_SYSTEM_ZLIB"
  defines+=" '-DFT_CONFIG_MODULES_H=<freetype-custom-config/ftmodule.h>'"
  defines+=" '-DFT_CONFIG_OPTIONS_H=<freetype-custom-config/ftoption.h>'"
  includes="-I$tree -I$tree/vexo-gen -I$tree/third_party/freetype/include"
  includes+=" -I$tree/third_party/freetype/src/include -I$tree/third_party/abseil-cpp"
  cflags="-O2 -g0 -w -fvisibility=hidden -ffunction-sections -fdata-sections"
  if [ "$platform" = linux ]; then
    flags="is_posix is_linux"
    cc=gcc; cxx=g++
    cflags+=" -fPIC"
    # -Bsymbolic: the engine's own copies of C++ library templates (std::vector growth and
    # the like) stay its own. Without it they bind to the copies another library of the
    # process exports (libheif's, say), which allocate with the process's operator new while
    # the engine frees with its static runtime's delete.
    ldflags="-shared -Wl,-soname,Vexo-pdfium.bin -Wl,--gc-sections -Wl,-z,defs -Wl,-Bsymbolic -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL"
    libs="-ljpeg -lz -lpthread -lm"
    extra=""
  else
    flags="is_win"
    cc=x86_64-w64-mingw32-gcc-posix; cxx=x86_64-w64-mingw32-g++-posix
    defines+=" -DWIN32 -D_WIN32_WINNT=0x0602 -DNOMINMAX -DUNICODE -D_UNICODE"
    includes+=" -I$tree/vexo-gen/mingw -I$win_deps/prefix/include -I$cache/src/zlib"
    ldflags="-shared -static -static-libgcc -static-libstdc++ -Wl,--gc-sections"
    libs="$win_deps/prefix/lib/libjpeg.a -lgdi32 -luser32 -ladvapi32"
    extra=$(cd "$cache/src/zlib" && ls adler32.c compress.c crc32.c deflate.c infback.c inffast.c \
      inflate.c inftrees.c trees.c uncompr.c zutil.c | sed 's|^|zlib/|')
  fi
  {
    echo "cflags = $cflags $defines $includes"
    echo "rule cc"
    echo "  command = $cc \$cflags \$extra -std=gnu11 -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule cxx"
    echo "  command = $cxx \$cflags \$extra -std=c++17 -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule link"
    echo "  command = $cxx $ldflags -o \$out @\$out.rsp $libs"
    echo "  rspfile = \$out.rsp"
    echo "  rspfile_content = \$in"
    local objs=() s o
    while read -r s; do
      o="obj/${s%.*}.o"
      objs+=("$o")
      case $s in
        *.c) echo "build $o: cc $tree/$s"
             case $s in third_party/freetype/*) echo "  extra = -DFT2_BUILD_LIBRARY";; esac ;;
        *) echo "build $o: cxx $tree/$s"
           # As GN does on Windows: the lean windows.h everywhere but in the GDI device code
           # (the full one defines macros such as SetForm that clash with PDFium's names).
           case $platform/$s in windows/core/fxge/*) ;; windows/*) echo "  extra = -DWIN32_LEAN_AND_MEAN";; esac ;;
      esac
    done < <(sources_for "$flags")
    for s in $extra; do
      o="obj/$s.o"; objs+=("$o")
      echo "build $o: cc $cache/src/$s"
    done
    echo "build Vexo-pdfium.bin: link ${objs[*]}"
    echo "default Vexo-pdfium.bin"
  } >"$b/build.ninja"
  echo "${#objs[@]} sources for $platform"
}

for platform in "${platforms[@]}"; do
  case $platform in linux|windows) ;; *) echo "unknown platform $platform" >&2; exit 2;; esac
  out=$cache/out/$platform/Vexo-pdfium.bin
  if [ -f "$cache/.built-$platform-$stamp_version-$link_version" ] && [ -f "$out" ]; then continue; fi
  if [ "$platform" = windows ] && [ ! -f "$win_deps/prefix/lib/libjpeg.a" ]; then
    echo "build-pdfium.sh windows needs scripts/setup-windows.sh first (libjpeg)" >&2; exit 1
  fi
  echo "=== PDFium $(cat "$cache/pdfium-version") ($platform) ==="
  start=$(date +%s)
  write_ninja "$platform"
  ninja -C "$cache/build/$platform" -j "$jobs" >"$cache/build/$platform.log" 2>&1 || {
    tail -n 40 "$cache/build/$platform.log" >&2; exit 1; }
  mkdir -p "$cache/out/$platform"
  if [ "$platform" = linux ]; then strip --strip-unneeded -o "$out" "$cache/build/$platform/Vexo-pdfium.bin"
  else
    x86_64-w64-mingw32-strip -o "$out" "$cache/build/$platform/Vexo-pdfium.bin"
    # A DLL that needs a MinGW runtime DLL would fail to load on a user's machine.
    "$root/scripts/check-dll-tables.sh" --engine "$out" || { rm -f "$out"; exit 1; }
  fi
  echo "$platform: built in $(( $(date +%s) - start )) s" | tee -a "$cache/build-times"
  touch "$cache/.built-$platform-$stamp_version-$link_version"
done
echo "PDF engine ready in $cache/out"
