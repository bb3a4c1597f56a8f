#!/usr/bin/env bash
# Installs what building and testing need; installs nothing that is already here.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  clang-16 libclang-rt-16-dev
  libboost1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev libssl-dev
  # tests and benchmarks: real peers and load tools
  libgtest-dev libgmock-dev libbenchmark-dev
  microsocks curl openssl python3 procps iproute2 util-linux
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libgdk-pixbuf-2.0-dev
  # a real browser for the program-proxy test
  chromium
)
# Benchmarks also need load tools and the peer relay's toolchain.
if [ "${1:-}" = "--bench" ]; then
  packages+=(wrk golang-go golang-golang-x-net-dev dante-server)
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
