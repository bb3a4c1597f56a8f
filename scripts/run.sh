#!/usr/bin/env bash
# The demo: ostrel-desktop against the stand-in service on loopback.
#
#   bash scripts/run.sh            # the window (or browser mode when there is no display)
#   bash scripts/run.sh --serve    # browser mode: prints the address to open
#   bash scripts/run.sh --once     # browser mode: signs in and updates through the page's API, then ends
#
# Builds what is missing, starts ostrel-sim, installs this build with its own
# installer into a scratch directory and starts it there, with every remote
# address pointed at the sim (the service API, the gateway, the release server
# and the geolocation services). The sim offers the same program built as the
# next patch version, so "check update" in the header updates for real: the
# updater installs it and the program comes back as the new version.
# The sign-in session goes to the
# desktop's Secret Service; where none runs, a private session bus with an
# unlocked gnome-keyring is started for the demo and removed afterwards.
# Closing the program (or Ctrl-C) stops the sim too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=auto
case "${1:-}" in
  "") ;;
  --serve) mode=serve ;;
  --once) mode=once ;;
  -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
esac
if [ "$mode" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=window; else mode=serve; fi
fi

bash scripts/setup.sh
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-desktop/ccache}
# Paths relative to the clone, so another clone of the project hits the same cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release ostrel-sim ostrel-desktop ostrel-desktop-next updater >/dev/null
# shellcheck source=/dev/null # current= and next= of this build
. build/release/tests/package/next-bin/versions

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

json() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }

build/release/sim/ostrel-sim --ca-file "$work/sim-ca.pem" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
api=$(json api <"$work/sim.out")
gateway=$(json gateway <"$work/sim.out")
release=$(json release <"$work/sim.out")
[ -n "$api" ] || { echo "run.sh: the stand-in service did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }

# make_release BINARY VERSION OUTDIR [BASE_URL]: an installer as a release ships it.
make_release() {
  mkdir -p "$3/bin"
  objcopy --strip-debug "$1" "$3/bin/ostrel-desktop"
  objcopy --strip-debug build/release/bin/updater "$3/bin/updater"
  bash packaging/make_installer.sh "$3/bin" "$2" "$3" ${4:+"$4"} >/dev/null
}
# The demo's settings, program list and desktop entry stay out of the user's own.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
install_dir=$work/app
make_release build/release/bin/ostrel-desktop "$current" "$work/current"
"$work/current/ostrel-desktop-$current-installer.run" /S "/D=$install_dir"
make_release build/release/tests/package/next-bin/ostrel-desktop "$next" "$work/next" "$release/ostrel/release/download/"
offer=$(python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); m["body_file"] = sys.argv[2]; print(json.dumps(m))' \
  "$work/next/latest-release.json" "$work/next/ostrel-desktop-$next-installer.run")
curl -sS --fail -o /dev/null -H "Content-Type: application/json" -d "$offer" "$api/__sim/release"

export OSTREL_API_BASE_URL=$api OSTREL_IPPOOL_QUERY_BASE_URL=$api OSTREL_IPPOOL_REGION_BASE_URL=$api
export OSTREL_UPSTREAM_ADDR=$gateway OSTREL_RELEASE_BASE_URL=$release OSTREL_EXTRA_CA_FILE=$work/sim-ca.pem
export OSTREL_IPGEO_URLS="$release/geo/ipinfo/json,$release/geo/ipapi/json/,$release/geo/ipsb/geoip,$release/geo/ifconfig/json"
[ "$mode" = window ] || export OSTREL_SERVE=1

echo "demo: stand-in service at $api (gateway $gateway, releases $release)"
echo "demo: sign in with demo@ostrel.test / ostrel-demo"
export next
echo "demo: version $current installed in $install_dir; the release server offers $next"

# After a self-update the program ends and the updater starts the new one:
# the demo (and its keyring) lasts while either runs from the install directory.
cat >"$work/run-app.sh" <<'EOF'
dir=$1
shift
"$@"
status=$?
from_install_dir() {
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in "$dir/ostrel-desktop"* | "$dir/updater"*) return 0 ;; esac
  done
  return 1
}
while from_install_dir; do sleep 0.5; done
exit "$status"
EOF
app=(sh "$work/run-app.sh" "$install_dir" "$install_dir/ostrel-desktop")
if [ "$mode" = once ]; then
  # Browser mode in the background; the page's own API signs in, then updates
  # and waits for the new version to answer at the same address.
  app_script='
    out=$1; shift
    "$@" >"$out" 2>"$out.err" &
    pid=$!
    for _ in $(seq 200); do grep -q "serving on" "$out" 2>/dev/null && break; sleep 0.05; done
    url=$(sed -n "s/^ostrel-desktop serving on //p" "$out")
    [ -n "$url" ] || { echo "run.sh: the program did not start:" >&2; cat "$out.err" >&2; exit 1; }
    base=${url%%#*}; token=${url#*#token=}
    call() { curl -sS -H "Authorization: Bearer $token" -H "Content-Type: application/json" -d "$2" "${base}api/$1"; }
    echo "demo: browser mode at ${base}"
    echo "demo: GetAppVersion -> $(call GetAppVersion "")"
    echo "demo: Login -> $(call Login "{\"email\":\"demo@ostrel.test\",\"password\":\"ostrel-demo\"}")"
    echo "demo: GetBalance -> $(call GetBalance "")"
    echo "demo: CheckUpdate -> $(call CheckUpdate "")"
    echo "demo: StartUpdate -> $(call StartUpdate "{}")"
    for _ in $(seq 600); do
      version=$(call GetAppVersion "" 2>/dev/null) && [ "$version" = "\"$next\"" ] && break
      sleep 0.1
    done
    echo "demo: GetAppVersion after the update -> $version"
    echo "demo: GetSession after the update -> $(call GetSession "")"
    call runtime/quit "" >/dev/null
    wait "$pid"'
  app=(sh -c "$app_script" sh "$work/app.out" "${app[@]}")
elif [ "$mode" = serve ]; then
  echo "demo: browser mode; open the address below in a browser (Ctrl-C stops)"
fi

secret_service_runs() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
if secret_service_runs; then
  "${app[@]}"
else
  # No Secret Service here (a bare machine): a private one for the demo only.
  echo "demo: no Secret Service running; starting a private keyring for the demo"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # The keyring's password travels in the environment, which only this user
  # can read, not on a command line that every user's ps shows.
  # (dbus-daemon's notice that it may not raise its own descriptor limit is noise here.)
  DEMO_KEYRING_PASSWORD=$(head -c 18 /dev/urandom | base64) dbus-run-session -- sh -c '
    printf %s "$DEMO_KEYRING_PASSWORD" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    unset DEMO_KEYRING_PASSWORD
    exec "$@"' sh "${app[@]}" 2> >(grep -v "Failed to set fd limit" >&2)
fi
