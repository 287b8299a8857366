#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent; needs root or sudo).
set -euo pipefail

. "$(dirname "$0")/debian-packages.sh"
install_packages \
  build-essential cmake ninja-build pkg-config git \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libglew-dev \
  libstb-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev \
  libwebp-dev libheif-dev liblcms2-dev \
  libfreetype-dev fonts-dejavu-core \
  clang libclang-rt-14-dev \
  golang-1.19-src

# --- The PDF engine of "Vexo PDF" ------------------------------------------------------------
# Vexo-pdfium.bin, built once per machine from Debian's sources into /opt/vexo-pdfium
# (VEXO_PDFIUM); later runs find it there and return at once. Without it everything else still
# builds and runs: "Vexo PDF" shows its engine-missing card and the real-engine tests are left
# out, so a failed engine build is reported, not fatal.
if ! "$(dirname "$0")/build-pdfium.sh" linux; then
  echo "WARNING: the PDF engine build failed (scripts/build-pdfium.sh linux); continuing without it" >&2
fi
