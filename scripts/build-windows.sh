#!/usr/bin/env bash
# Cross-builds the Windows x64 plugin "Vexo Slides.dll" (and the Windows host and tests) with
# Debian's MinGW-w64, after preparing the Windows dependencies (scripts/setup-windows.sh).
#   scripts/build-windows.sh [build-dir]      default build-win
# The plugin ends up in <build-dir>/src/plugin/Vexo Slides.dll.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
jobs=${VEXO_JOBS:-2}
./scripts/setup-windows.sh
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DVEXO_WIN_DEPS="${VEXO_WIN_DEPS:-/opt/vexo-win-deps}" \
  -DCMAKE_BUILD_TYPE=${VEXO_WIN_BUILD_TYPE:-Release} >/dev/null
cmake --build "$dir" -j "$jobs"
echo "Built: $dir/src/plugin/Vexo Slides.dll"
