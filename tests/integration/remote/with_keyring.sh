#!/bin/sh
# Runs a command beside a private, unlocked gnome-keyring (Secret Service) on
# its own session bus, with a throw-away home. Usage: with_keyring.sh CMD...
set -eu
if [ -z "${OSTREL_IN_KEYRING_BUS:-}" ]; then
  OSTREL_IN_KEYRING_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d)
trap '[ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null || true; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
# An empty password would make the daemon ask a graphical prompter.
eval "$(printf 'keyring-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
