#!/bin/sh
# wine-run.sh WINE64 WINEPREFIX PROGRAM [ARGS...]: ctest's emulator for Windows
# test executables. Wine's output goes to files and is copied out afterwards:
# wine's background processes outlive the program and would keep a pipe (ctest's)
# open. The caller starts `wineserver -p` for WINEPREFIX before and `-k` after.
wine=$1 WINEPREFIX=$2
shift 2
mkdir -p "$WINEPREFIX" || exit 1
out=$(mktemp "$WINEPREFIX.out.XXXXXX") && err=$(mktemp "$WINEPREFIX.err.XXXXXX") || exit 1
WINEPREFIX=$WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} \
  "$wine" "$@" >"$out" 2>"$err" </dev/null
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
