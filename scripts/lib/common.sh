# Shared by the build, run and test scripts: installs what is missing and
# builds the front end and both host configurations. Quick when nothing changed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

# Debian packages for building and running the program. Among the fonts,
# Noto Color Emoji and Symbola are named by the interface for the download
# statuses' symbols (emoji style and text style).
BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libsimdjson-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libidn2-dev libicu-dev zlib1g-dev gsettings-desktop-schemas
  libgtest-dev googletest
  aria2 libgl1-mesa-dri fonts-wqy-microhei fonts-noto-color-emoji fonts-symbola xvfb xauth
)
# Further packages the tests need (libclang-rt-dev: the fuzz targets' libFuzzer
# runtime, which clang only recommends; e2fsprogs: chattr, which a minimal
# Debian 13 lacks).
TEST_PACKAGES=(
  webkit2gtk-driver dbus dbus-x11 notification-daemon openssl iproute2 util-linux clang libclang-rt-dev
  xdotool xclip clang-format e2fsprogs
  dpkg-dev desktop-file-utils appstream lintian x11-utils libglib2.0-bin
)

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
  [ ${#missing[@]} -eq 0 ] && return 0
  log "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! as_root apt-get install -y --no-install-recommends "${missing[@]}"; then
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

install_node_modules() {
  local stamp=node_modules/.vorlane-lock-sum sum
  sum="$(sha256sum package-lock.json | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then return 0; fi
  log "Installing the front end's packages (npm ci)"
  npm ci --no-audit --no-fund
  echo "$sum" > "$stamp"
}

build_front_end() {
  # Files only: a folder's time changes when a file in it comes and goes, as
  # Vite's *.timestamp-*.mjs beside a config does during a test run.
  if [ -f dist/index.html ] && [ -z "$(find web package.json package-lock.json vite.config.ts tsconfig.json \
      tailwind.config.js postcss.config.js host/icons ! -type d ! -name '*.timestamp-*.mjs' -newer dist/index.html \
      -print -quit)" ]; then
    return 0
  fi
  log "Building the front end"
  npm run --silent build
  touch dist/index.html
}

build_host() {
  local name=$1; shift
  local dir="build/$name"
  if [ ! -f "$dir/build.ninja" ]; then
    log "Configuring the $name host"
    cmake -S host -B "$dir" -G Ninja "$@" >/dev/null
  fi
  log "Building the $name host"
  ninja -C "$dir"
}

# The libFuzzer targets, built with clang in a build of their own.
build_fuzz() {
  local dir=build/fuzz
  if [ ! -f "$dir/build.ninja" ]; then
    log "Configuring the fuzz targets"
    CC=clang CXX=clang++ cmake -S host -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF -DVORLANE_BENCH=OFF >/dev/null
  fi
  log "Building the fuzz targets"
  ninja -C "$dir" fuzz_url fuzz_proxy_address fuzz_no_proxy
}

build_release() {
  install_node_modules
  build_front_end
  build_host release -DCMAKE_BUILD_TYPE=Release -DVORLANE_AUTOMATION=OFF -DVORLANE_TESTS=OFF
}

build_all() {
  build_release
  build_host test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_AUTOMATION=ON -DVORLANE_TESTS=ON
}
