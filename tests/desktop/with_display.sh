#!/bin/sh
# Runs a command in a private virtual X display (a display number Xvfb picks
# itself, so parallel runs never collide) and on its own session bus.
# Usage: with_display.sh CMD...
set -eu
tmp=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
i=0
while [ ! -s "$tmp/display" ] && [ "$i" -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -s "$tmp/display" ] || { echo "with_display.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$tmp/display")"
mkdir -p "$tmp/run" && chmod 700 "$tmp/run"
export DISPLAY HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
dbus-run-session -- "$@"
