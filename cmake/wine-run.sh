#!/bin/sh
# wine-run.sh WINE64 WINEPREFIX PROGRAM [ARGS...]: ctest's emulator for Windows
# test executables. Wine's output goes to files and is copied out afterwards:
# wine's background processes outlive the program and would keep a pipe (ctest's)
# open. The caller starts `wineserver -p` for WINEPREFIX before and `-k` after.
#
# A run that fails having printed nothing at all never reached the program's
# main (a test program's first line is printed there): wine failed to start it,
# now and then, under load. That run is said and made once more; a program
# that fails before main every time still fails.
wine=$1 WINEPREFIX=$2
shift 2
mkdir -p "$WINEPREFIX" || exit 1
out=$(mktemp "$WINEPREFIX.out.XXXXXX") && err=$(mktemp "$WINEPREFIX.err.XXXXXX") || exit 1
for attempt in 1 2; do
  WINEPREFIX=$WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} \
    "$wine" "$@" >"$out" 2>"$err" </dev/null
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "wine-run: $1 ended with status $status before printing anything; starting it once more" >&2
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
[ "$status" -eq 0 ] || echo "wine-run: $1 ended with status $status" >&2
exit $status
