#!/usr/bin/env bash
# Cross-builds for Windows x64 (scripts/build-windows.sh) and runs the Windows tests under
# Wine with an Xvfb display: the GL-free tests of every layer, the Windows-only utility
# cases, the DLLs' export and import tables, the plugin DLLs in the Windows host (WGL) and,
# with the PDF engine DLL beside "Vexo PDF.dll", PDF pages drawn by the real engine.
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

# One Xvfb display for the whole run, and one persistent wineserver with Wine's background
# services started before ctest: a service started by a test program would inherit its
# output pipe and keep ctest waiting. One run at a time uses the prefix (lock), and the
# run stops its wineserver (this prefix only) when it is done.
exec 8>"$VEXO_WIN_DEPS/.wine-run.lock"
flock 8
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  status=0
  (cd "$1" && ctest --output-on-failure -j "$2") || status=$?
  wineserver -k || true
  wineserver -w || true
  exit $status
' windows-tests "$dir" "$jobs"
