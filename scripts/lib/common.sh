# Shared by the scripts (sourced): the source root, logging, the Debian packages the project needs, and the
# configure-and-build steps of the trees.

PAVORET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export PAVORET_ROOT

pavoret_log() { printf '[pavoret] %s\n' "$*" >&2; }

# Everything comes from Debian's archive: the cross compiler, Wine and its fonts, Xvfb, GoogleTest (sources for
# the cross build, libraries for the native one), Google Benchmark, ImageMagick for the screenshot checks, and the
# exporter's deflate for PNG pictures (libdeflate in the native tree, zlib in the Windows one; the tests read the
# pictures back with zlib).
# Wine's recommended packages come along (OpenGL, which Direct2D draws through, and the X extensions). The
# header-only libraries (JSON, PNG writing, command lines) build in both trees. The tests read what the program
# sends and exports with independent tools: liblo for the live skeletons (python3-liblo), pandas for the TRC files,
# ffmpeg's ffprobe and decoder for the videos.
PAVORET_PACKAGES=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine64 fonts-wine fonts-liberation fonts-dejavu-core libgl1 libgl1-mesa-dri libxcomposite1 libxrender1 libxrandr2
  xvfb xauth x11-utils x11-apps imagemagick
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libstb-dev libcli11-dev
  zlib1g-dev libz-mingw-w64-dev libdeflate-dev
  python3-liblo python3-pandas ffmpeg
)

pavoret_missing_packages() {
  local package missing=()
  for package in "${PAVORET_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  echo "${missing[@]}"
}

# Installs what is missing, as root or through sudo; quick when everything is there.
pavoret_install_packages() {
  local missing sudo=""
  missing="$(pavoret_missing_packages)"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      pavoret_log "missing packages ($missing) and no root rights to install them"
      return 1
    fi
  fi
  pavoret_log "installing $missing"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  if ! $sudo apt-get install -y -q $missing >/tmp/pavoret-apt.log 2>&1; then
    $sudo apt-get update -q >>/tmp/pavoret-apt.log 2>&1
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q $missing >>/tmp/pavoret-apt.log 2>&1 || {
      pavoret_log "apt-get failed, see /tmp/pavoret-apt.log"
      return 1
    }
  fi
}

# The number of parallel jobs: every core (on the small CI machines, leaving one idle would halve the build), or
# PAVORET_JOBS when it is set (several trees built side by side on one machine).
pavoret_jobs() {
  if [ -n "${PAVORET_JOBS:-}" ]; then
    echo "$PAVORET_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}

# pavoret_build PRESET: configures the preset's tree once and builds it.
pavoret_build() {
  local preset="$1"
  if [ ! -f "$PAVORET_ROOT/build/$preset/CMakeCache.txt" ]; then
    (cd "$PAVORET_ROOT" && cmake --preset "$preset" >/dev/null) || return 1
  fi
  (cd "$PAVORET_ROOT" && cmake --build --preset "$preset" -j "$(pavoret_jobs)")
}
