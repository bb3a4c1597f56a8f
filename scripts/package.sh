#!/usr/bin/env bash
# Builds a Linux x86-64 release of ostrel-desktop:
#
#   bash scripts/package.sh VERSION [BASE_URL]
#
# Configures and builds build/package-VERSION (RelWithDebInfo, application
# version VERSION, no smoke-test hook), drops the debug sections from the two
# binaries (about 90 MB of the program's 93), then writes into
# build/package-VERSION/dist/ the self-extracting installer
# ostrel-desktop-VERSION-installer.run and the release manifest
# latest-release.json (url = BASE_URL + the installer's name, default
# https://api.ostrel.net/ostrel/release/download/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
version=$1
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package.sh: VERSION must look like 1.2.3, not \"$version\"" >&2
  exit 2
fi
if [ "$(uname -s)/$(uname -m)" != Linux/x86_64 ]; then
  echo "package.sh: builds Linux x86-64 releases only (this is $(uname -s)/$(uname -m))" >&2
  exit 1
fi

bash scripts/setup.sh
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-desktop/ccache}
# Paths relative to the clone, so another clone of the project hits the same cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build=build/package-$version
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_APP_VERSION="$version" -DOSTREL_SMOKE_HOOK=OFF >/dev/null
ninja -C "$build" -j"${JOBS:-2}" ostrel-desktop updater
rm -rf "$build/release-bin"
mkdir -p "$build/release-bin"
for f in ostrel-desktop updater; do
  objcopy --strip-debug "$build/bin/$f" "$build/release-bin/$f"
done
bash packaging/make_installer.sh "$build/release-bin" "$version" "$build/dist" ${2:+"$2"}
