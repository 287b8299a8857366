# Debian packages and source packages for the setup scripts (scripts/setup.sh,
# scripts/setup-windows.sh, scripts/build-pdfium.sh). Sourced, not run:
#   . "$(dirname "$0")/debian-packages.sh"
# Needs root or sudo for what it installs.

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Installs those of the named packages that are not installed yet (no recommends).
install_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get source needs a deb-src entry for the release this machine runs; adds one when no
# source list has it.
enable_deb_src() {
  local codename src_list=/etc/apt/sources.list.d/vexo-deb-src.sources
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "Adding a deb-src entry ($src_list)"
  $SUDO tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq
}

# A folder for a cache outside the repository, created and handed to this user if needed.
make_cache_dir() {
  $SUDO mkdir -p "$1"
  if [ ! -w "$1" ]; then $SUDO chown "$(id -u):$(id -g)" "$1"; fi
}

# Debian source package, folder -> prints the package's unpacked source folder in that
# folder, fetching and unpacking it with apt-get source first when it is not there yet.
fetch_source() {
  local pkg=$1 into=$2 dir
  dir=$(find "$into" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  if [ -z "$dir" ]; then
    (cd "$into" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
      echo "apt-get source $pkg failed" >&2; return 1; }
    dir=$(find "$into" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  fi
  echo "$dir"
}
