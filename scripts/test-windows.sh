#!/usr/bin/env bash
# Cross-builds for Windows x64 (scripts/build-windows.sh) and runs the Windows tests under
# Wine with an Xvfb display: the GL-free tests of every layer, the Windows-only utility
# cases, the DLL's export and import tables, and the plugin DLL in the Windows host (WGL).
#   scripts/test-windows.sh [build-dir]      default build-win
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
./scripts/build-windows.sh "$dir"

export VEXO_WIN_DEPS=${VEXO_WIN_DEPS:-/opt/vexo-win-deps}
export WINEPREFIX=$VEXO_WIN_DEPS/wine-prefix
export WINEDEBUG=-all
# A fixed locale, so that Wine's ANSI code page is the same everywhere (1252).
export LANG=C.UTF-8
unset LC_ALL
jobs=${VEXO_JOBS:-2}

# One Xvfb display for the whole run; a wineserver that outlives each test program for a
# few seconds, so that the programs do not start it again and again.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wineserver -p 10
  status=0
  (cd "$1" && ctest --output-on-failure -j "$2") || status=$?
  wineserver -w
  exit $status
' windows-tests "$dir" "$jobs"
