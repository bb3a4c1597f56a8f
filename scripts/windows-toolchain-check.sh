#!/usr/bin/env bash
# Smoke check of the Windows cross toolchain: builds tests/windows-toolchain
# with cmake/toolchain-mingw64.cmake against the cached libraries and runs it
# with ctest under wine64 (scripts/wine-ctest.sh), in a wine prefix of its own
# inside the build directory (default build/win64-toolchain-check).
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
bash "$root/scripts/wine-ctest.sh" "$build" --output-on-failure --timeout 300
