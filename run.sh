#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the plugin in the project's FFGL
# host (vexo-host): identity, parameter table, 60 frames at 60 fps, some frames as PNG files.
# Extra arguments go to vexo-host, e.g.  ./run.sh --profile mixer --set "Zoom=2"
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

export MESA_GL_VERSION_OVERRIDE=4.1
build=${VEXO_BUILD_DIR:-build}
out=${VEXO_OUT_DIR:-out}
frames=60

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vexo-host vexo_clear_plugin
plugin="$build/src/plugin/Vexo Slides.so"
if cmake --build "$build" -j "$(nproc)" --target vexo_slides && [ -f "$plugin" ]; then
  :
else
  plugin="$build/bench/clear-plugin/VexoClear.so"
  echo "Note: the Vexo Slides plugin is not built yet; running the clear plugin instead."
fi

mkdir -p "$out"
"$build/tools/host/vexo-host" "$plugin" \
  --size 1280x720 --frames "$frames" --fps 60 \
  --png "0,$((frames / 2)),$((frames - 1))" --out "$out" \
  "$@"
echo "Frames written to $(cd "$out" && pwd)"
