#!/usr/bin/env bash
# wine-ctest.sh BUILD [CTEST ARGS...]: runs ctest for a build configured with
# cmake/toolchain-mingw64.cmake inside one wine session of the build's own
# prefix (BUILD/wineprefix, where the toolchain's test emulator runs): a
# persistent wineserver for the whole run, the prefix set up before the first
# test, wine's own output kept in files, the server stopped at the end.
set -euo pipefail
build=$(cd "${1:?usage: wine-ctest.sh BUILD [CTEST ARGS...]}" && pwd)
shift

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
mkdir -p "$WINEPREFIX"
"$wineserver" -p >"$build/wineserver.log" 2>&1
trap '"$wineserver" -k >>"$build/wineserver.log" 2>&1 || true' EXIT
# A new prefix takes a while to set up: done here rather than inside the first test.
echo "wine-ctest: preparing the wine prefix $WINEPREFIX"
if ! "$wine" wineboot --init >"$build/wineboot.out" 2>"$build/wineboot.err" </dev/null; then
  echo "wine-ctest: FAILED: wineboot (see $build/wineboot.err)" >&2
  exit 1
fi
ctest --test-dir "$build" "$@"
