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
# The daemon takes its bus name a little after it returns; a client that comes
# first would make the bus start a second, locked daemon for it.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1))
  if [ "$i" -ge 200 ]; then echo "with_keyring.sh: gnome-keyring did not take its bus name" >&2; exit 1; fi
  sleep 0.05
done
"$@"
