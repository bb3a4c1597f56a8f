#!/usr/bin/env bash
# End-to-end tests of the user interface: the program in browser mode
# (ostrel-desktop --serve) against the stand-in service (ostrel-sim), driven
# through Debian's Chromium, headless. Screenshots land in
# $OSTREL_BUILD_DIR/e2e-artifacts.
#
#   bash scripts/e2e.sh [--no-build] [vitest arguments, e.g. e2e/signin.e2e.ts]
#
# OSTREL_BUILD_DIR: build directory of the programs (default build/release);
# OSTREL_E2E_WINDOWS_BUILD=build/win64 runs the Windows program under wine
# instead, each stack in a copy of a wine prefix booted once in that directory
# (the stand-in service and Chromium stay Linux's; screenshots then land in
# its e2e-artifacts);
# OSTREL_E2E_KEEP=1 keeps each run's work directory (logs) under $TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=1
if [ "${1:-}" = "--no-build" ]; then build=0; shift; fi
export OSTREL_BUILD_DIR=${OSTREL_BUILD_DIR:-build/release}

if ((build)); then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-desktop/ccache}
  # Paths relative to the clone, so another clone of the project hits the same cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  cmake -S . -B "$OSTREL_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$OSTREL_BUILD_DIR" ostrel-desktop ostrel-sim
fi
for tool in dbus-run-session gnome-keyring-daemon /usr/bin/chromium; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

cd frontend
exec npx vitest run --config vitest.e2e.config.ts "$@"
