#!/usr/bin/env bash
# Smoke check of the Windows cross toolchain: builds tests/windows-toolchain
# with cmake/toolchain-mingw64.cmake against the cached libraries and runs it
# with ctest under wine64, in a wine prefix of its own inside the build
# directory (default build/win64-toolchain-check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64-toolchain-check}

bash "$root/scripts/setup-windows.sh"
prefix=$(bash "$root/scripts/setup-windows.sh" --print-prefix)

mkdir -p "$build"
echo "windows-toolchain-check: building in $build"
if ! cmake -S "$root/tests/windows-toolchain" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DOSTREL_WIN64_PREFIX="$prefix" \
    >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  echo "windows-toolchain-check: FAILED: configure (log: $build/configure.log)" >&2
  exit 1
fi
ninja -C "$build" -j 2

# The same prefix as the toolchain's test emulator (cmake/wine-run.sh).
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
mkdir -p "$WINEPREFIX"
"$wineserver" -p >"$build/wineserver.log" 2>&1
trap '"$wineserver" -k >>"$build/wineserver.log" 2>&1 || true' EXIT
# A new prefix takes a while to set up: done here rather than inside the first test.
echo "windows-toolchain-check: preparing the wine prefix $WINEPREFIX"
"$wine" wineboot --init >"$build/wineboot.out" 2>"$build/wineboot.err" </dev/null ||
  { echo "windows-toolchain-check: FAILED: wineboot (see $build/wineboot.err)" >&2; exit 1; }
ctest --test-dir "$build" --output-on-failure --timeout 300
