#!/usr/bin/env bash
# wine-ctest.sh BUILD [CTEST ARGS...]: runs ctest for a build configured with
# cmake/toolchain-mingw64.cmake inside one wine session of the build's own
# prefix (BUILD/wineprefix, where the toolchain's test emulator runs): a
# persistent wineserver for the whole run, the prefix set up before the first
# test, wine's own output kept in files, the server stopped at the end.
# Windows the tests open (the program dialog) show on a private Xvfb display,
# never on the user's; without Xvfb those cases are skipped.
set -euo pipefail
build=$(cd "${1:?usage: wine-ctest.sh BUILD [CTEST ARGS...]}" && pwd)
shift

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
mkdir -p "$WINEPREFIX"
unset DISPLAY
xvfb_pid=
if command -v Xvfb >/dev/null; then
  rm -f "$build/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/xvfb.display" >"$build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $build/xvfb.display ]] && break
    sleep 0.1
  done
  if [[ -s $build/xvfb.display ]]; then
    export DISPLAY=:$(tr -d '[:space:]' <"$build/xvfb.display")
  else
    echo "wine-ctest: Xvfb did not start (see $build/xvfb.log); windowed cases are skipped" >&2
  fi
fi
"$wineserver" -p >"$build/wineserver.log" 2>&1
trap '"$wineserver" -k >>"$build/wineserver.log" 2>&1 || true; [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
# A new prefix takes a while to set up: done here rather than inside the first test.
echo "wine-ctest: preparing the wine prefix $WINEPREFIX"
if ! "$wine" wineboot --init >"$build/wineboot.out" 2>"$build/wineboot.err" </dev/null; then
  echo "wine-ctest: FAILED: wineboot (see $build/wineboot.err)" >&2
  exit 1
fi
ctest --test-dir "$build" "$@"
