#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the normal build (every test, GL tests in an EGL surfaceless Mesa context),
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build (every test),
#   3. a ThreadSanitizer build of the parts that need no GL (Mesa is not TSan-clean),
#   4. the Windows x64 cross build (MinGW-w64) and its tests under Wine with Xvfb,
#   5. a bounded libFuzzer run of the file-facing entry points.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

export MESA_GL_VERSION_OVERRIDE=4.1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
jobs=$(nproc)

run_suite() {  # name, build dir, ctest args, cmake args...
  local name=$1 dir=$2 ctest_args=$3; shift 3
  echo "=== $name ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" $ctest_args)
}

run_suite "normal build" build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Mesa's shader disk cache is written by a thread of its own that may still be at work when a
# short GL test exits; LeakSanitizer's check at exit then crashes ("Tracer caught signal 11")
# while it stops that thread. The suite runs without the disk cache (shaders compile as usual).
(export MESA_SHADER_CACHE_DISABLE=true
 run_suite "AddressSanitizer + UndefinedBehaviorSanitizer" build-asan "" \
   -DCMAKE_BUILD_TYPE=Debug -DVEXO_SANITIZE=address)
run_suite "ThreadSanitizer (no GL)" build-tsan "-L nogl" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_SANITIZE=thread -DVEXO_BUILD_GL=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# 4. Windows x64: "Vexo Slides.dll" cross-built with MinGW-w64, its dependencies built from
# Debian's source packages (cached in /opt/vexo-win-deps), tests under Wine.
echo "=== Windows x64 cross build, tests under Wine ==="
./scripts/test-windows.sh build-win

# 5. Fuzzing (clang libFuzzer, ASan + UBSan) of the picture probe and render, the EXIF
# orientation reader, naturalCompare and decodeUtf8: 60 s for the picture target, 30 s for
# each other one. A crash, a hang or an unbounded allocation fails the run (fuzz/run.sh; its
# kept inputs under fuzz/regressions/ are replayed by ctest in the suites above).
echo "=== Fuzzing ==="
./fuzz/run.sh 60
echo "All test suites passed."
