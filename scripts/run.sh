#!/usr/bin/env bash
# The demo: the stand-in service on loopback, a session taken from its pool,
# and a local proxy port relaying through its gateway. Prints what it does and
# fetches a page through the port; then keeps the port open for you to use
# (Ctrl-C stops everything), or ends at once with --once.
#
#   bash scripts/run.sh [--once]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
once=0
[ "${1:-}" = "--once" ] && once=1

bash scripts/setup.sh
export CCACHE_DIR=${CCACHE_DIR:-$root/.cache/ccache}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release ostrel-sim ostrel-relay >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

json() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
wait_line() {  # FILE: waits for its first line
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "demo: nothing in $1" >&2; return 1
}

build/release/sim/ostrel-sim >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
wait_line "$work/sim.out"
api=$(json api <"$work/sim.out")
gateway=$(json gateway <"$work/sim.out")
echo "demo: stand-in service at $api, gateway $gateway"

token=$(curl -sf -H 'Content-Type: application/json' \
  -d '{"target_url":0,"email":"demo@ostrel.test","passwd":"ostrel-demo"}' "$api/auth/client/login/" | json token)
echo "demo: signed in as demo@ostrel.test"
row=$(curl -sf -H "Authorization: Bearer $token" \
  "$api/rrp/ip/query?asn=&city=&country=&page=1&page_size=1&state=")
session=$(json session <<<"$row")
echo "demo: first pool entry: ip $(json ip <<<"$row"), session $session"
curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"session_list\":[\"$session\"]}" "$api/rrp/ip/gen" >/dev/null
echo "demo: session extracted (it is now in the account's 24-hour list)"

mkdir -p "$work/www"
echo "hello through ostrel" >"$work/www/index.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 -d "$work/www" >/dev/null 2>&1 &
pids+=($!)

OSTREL_UPSTREAM_PASSWORD=ostrel-gw build/release/tools/ostrel-relay/ostrel-relay --listen 127.0.0.1:0 \
  --session "$session" --upstream "$gateway" --user demo_main >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
wait_line "$work/relay.out"
proxy=$(sed -n 's/^listening //p' "$work/relay.out")
echo "demo: local proxy port $proxy (SOCKS5 and HTTP proxy)"
for _ in $(seq 50); do curl -s "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.1; done

echo "demo: SOCKS5:     $(curl -s --socks5-hostname "$proxy" "http://127.0.0.1:$port/")"
echo "demo: HTTP proxy: $(curl -s -x "http://$proxy" "http://127.0.0.1:$port/")"
echo "demo: the relay's log:"
sed 's/^/    /' "$work/relay.err"

if ((once)); then exit 0; fi
echo "demo: try it: curl -x http://$proxy http://127.0.0.1:$port/   (Ctrl-C stops)"
wait
