#!/usr/bin/env bash
# Installs what building and testing need; installs nothing that is already here.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  clang-16 libclang-rt-16-dev
  libboost1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev libssl-dev
  # the window: GTK 3 and WebKitGTK 4.1
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks: real peers and load tools
  libgtest-dev libgmock-dev libbenchmark-dev
  microsocks curl openssl python3 procps iproute2 util-linux
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libgdk-pixbuf-2.0-dev
  # a real browser for the program-proxy test and the end-to-end tests
  chromium
  # the desktop smoke test: the window in a virtual X display
  xvfb xauth
  # the installer test checks the desktop entry it writes
  desktop-file-utils
  # the pages' Chinese text and emoji, in the window and headless
  fonts-noto-cjk fonts-noto-color-emoji
)
bench=0 windows=0
for arg in "$@"; do
  case $arg in
    --bench) bench=1 ;;
    --windows) windows=1 ;;
    *) echo "setup: unknown option $arg (known: --bench, --windows)" >&2; exit 2 ;;
  esac
done
# Benchmarks also need load tools and the peer relay's toolchain.
if ((bench)); then
  packages+=(wrk golang-go golang-golang-x-net-dev dante-server)
fi
# The user interface's toolchain: the machine's node and npm when present (a
# newer node than Debian's may be installed); Debian's only when missing.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The frontend's build tools (Vite 8) need node 20.19 or newer.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "setup: node $(node --version) is too old for the frontend build; 20.19 or newer is needed" >&2
  exit 1
fi
# The frontend's packages, exactly as the lock file has them.
frontend="$(cd "$(dirname "$0")/.." && pwd)/frontend"
if [ ! -d "$frontend/node_modules" ] || [ "$frontend/package-lock.json" -nt "$frontend/node_modules/.package-lock.json" ]; then
  echo "setup: npm ci in frontend/"
  (cd "$frontend" && npm ci --no-audit --no-fund)
fi

# The Windows cross toolchain and its cached libraries.
if ((windows)); then
  bash "$(dirname "$0")/setup-windows.sh"
fi
