#!/usr/bin/env bash
# Benchmarks of the forwarding engine (tools/ostrel-relay) against its anchors,
# all on loopback and in one run: a direct download, one hop through a gateway
# alone, and peerrelay (a typical relay) through the same gateway. The engine
# runs with each of its relay pumps: splice (ostrel-relay) and the portable
# one that Windows uses (ostrel-relay-portable, same program).
#
#   bash scripts/bench.sh [--fast-gateway sim|dante] [--rounds N] [--quick] [--no-setup]
#                         [--no-facade | --facade-only]
#
#   1. bulk: a large download (bench server, sendfile) through each path; MB/s
#      (10^6 bytes/s) and the relay's CPU-seconds per GiB (utime+stime).
#   2. short requests: SOCKS5 CONNECT + small GET + close, one connection each,
#      at concurrency 1 and 50; req/s and p50/p99 latency.
#   3. idle tunnels: resident memory and descriptors per open tunnel at each stage.
#   4. the program's forward (ostrel-bench-facade: BuildBackend, sign-in, an
#      extracted pool row, credentials read from a private gnome-keyring for
#      every connection) against ostrel-relay (fixed credentials) through the
#      sim's gateway: short requests at concurrency 1 and 50. Needs the sim.
# Throughput and req/s are medians of --rounds rounds, run interleaved so that
# the noise of a busy machine falls on every path alike.
#
# Gateways: microsocks (a real peer, slow copy loop) and a fast one so that the
# relay's own ceiling shows: ostrel-sim's gateway with a preset session (default
# when it builds and offers --preset-session), else dante-server (run as root,
# PAM service that permits every user).
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/release
OUT=$ROOT/build/bench
LOAD=$BUILD/bench/ostrel-bench-load
SERVER=$BUILD/bench/ostrel-bench-server
RELAY=$BUILD/tools/ostrel-relay/ostrel-relay
RELAY_PORTABLE=$BUILD/tools/ostrel-relay/ostrel-relay-portable
SIM=$BUILD/sim/ostrel-sim
FACADE=$BUILD/bench/ostrel-bench-facade
PEERRELAY=$OUT/peerrelay

FAST=auto
ROUNDS=3
BULK_BYTES=$((1 << 30))
RPS_SECONDS=5
RPS_WARMUP=1
IDLE_STAGES=1000,5000
SETUP=1
FACADE_PHASE=1  # 0: skip it, 2: only it
PROVIDER_CALLS=500

die() { echo "bench: $*" >&2; exit 1; }

while (($#)); do
  case "$1" in
    --fast-gateway) FAST=${2:?}; shift 2 ;;
    --rounds) ROUNDS=${2:?}; shift 2 ;;
    --quick) ROUNDS=1; BULK_BYTES=$((256 << 20)); RPS_SECONDS=2; IDLE_STAGES=200,1000; PROVIDER_CALLS=200; shift ;;
    --no-setup) SETUP=0; shift ;;
    --no-facade) FACADE_PHASE=0; shift ;;
    --facade-only) FACADE_PHASE=2; shift ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
case "$FAST" in auto|sim|dante) ;; *) die "--fast-gateway is sim or dante" ;; esac
FAST_ASKED=$FAST
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || die "--rounds needs a positive number"

mkdir -p "$OUT"
# Two runs at once would measure each other.
exec 9>"$OUT/.lock"
flock -n 9 || die "another bench run holds $OUT/.lock"

# ---------------------------------------------------------------- build
if ((SETUP)); then bash scripts/setup.sh --bench; fi
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$BUILD" -j 2 ostrel-relay ostrel-relay-portable ostrel-bench-server ostrel-bench-load

sim_ready() {
  [ -x "$SIM" ] || return 1
  local help; help=$("$SIM" --help 2>/dev/null) || true
  [[ $help == *--preset-session* ]]
}
if [ "$FAST" != dante ]; then
  # A sim that does not build leaves an existing binary, or dante, to serve.
  ninja -C "$BUILD" -j 2 ostrel-sim || echo "bench: ostrel-sim did not build; using what is there" >&2
  # A concurrent build of the same tree may be relinking it: ask a few times.
  ready=0
  for _ in 1 2 3; do
    if sim_ready; then ready=1; break; fi
    sleep 2
  done
  if ((ready)); then FAST=sim
  elif [ "$FAST" = sim ]; then die "ostrel-sim is missing or has no --preset-session"
  else
    echo "bench: ostrel-sim is missing or has no --preset-session; using dante"
    FAST=dante
  fi
fi
if ((FACADE_PHASE == 2)) && [ "$FAST" != sim ]; then die "--facade-only needs ostrel-sim's gateway"; fi
if ((FACADE_PHASE)); then
  # It links the whole backend: when that does not build, an existing binary still serves.
  ninja -C "$BUILD" -j 2 ostrel-bench-facade || echo "bench: ostrel-bench-facade did not build; using what is there" >&2
  if [ ! -x "$FACADE" ]; then
    ((FACADE_PHASE < 2)) || die "ostrel-bench-facade is missing"
    echo "bench: ostrel-bench-facade is missing; the program-forward phase is skipped"
    FACADE_PHASE=0
  fi
fi

peer_src=""
for d in "${PEERRELAY_DIR:-}" "$ROOT/../shared/tools/peerrelay"; do
  if [ -n "$d" ] && [ -f "$d/build.sh" ]; then peer_src=$d; break; fi
done
[ -n "$peer_src" ] || die "peerrelay sources not found (set PEERRELAY_DIR)"
if [ ! -x "$PEERRELAY" ] || [ "$peer_src/main.go" -nt "$PEERRELAY" ]; then
  sh "$peer_src/build.sh" "$PEERRELAY" >/dev/null
fi

# ---------------------------------------------------------------- processes
RUN=$OUT/last-run
rm -rf "$RUN"
mkdir -p "$RUN"
RESULTS=$RUN/results.txt
: >"$RESULTS"
ulimit -n "$(ulimit -Hn)"

PIDS=()
PAM_FILE=/etc/pam.d/ostrel-bench-gw
PAM_CREATED=0
KR_DIR=""
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
  if ((PAM_CREATED)); then rm -f "$PAM_FILE"; fi
  if [ -n "$KR_DIR" ]; then rm -rf "$KR_DIR"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME CMD...: runs CMD in the background, output in $RUN/NAME.{out,err}.
declare -A NAMES
start() {
  local name=$1; shift
  "$@" >"$RUN/$name.out" 2>"$RUN/$name.err" &
  PIDS+=($!)
  NAMES[$!]=$name
  LAST_PID=$!
}
# Every peer must live through the run: figures taken after one of them ended
# (a crash, or a signal from outside) would be about something else.
check_alive() {
  local pid state status
  for pid in "${PIDS[@]}"; do
    # Bash reaps its children by itself: an ended one is a zombie or already gone.
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || state=""
    if [ -z "$state" ] || [ "$state" = Z ]; then
      status=0; wait "$pid" 2>/dev/null || status=$?
      if ((status > 128)); then status="signal $((status - 128))"; else status="status $status"; fi
      die "${NAMES[$pid]} (pid $pid) ended with $status during the run (logs in $RUN); stopping"
    fi
  done
}
stop_pid() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  # Forget it, so that cleanup never signals a later process that got the same id.
  local keep=() pid
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  PIDS=("${keep[@]}")
}
# wait_for FILE SED_EXPR [SECONDS]: the first match of SED_EXPR (with -n ...p) in FILE, within 10 s or SECONDS.
wait_for() {
  local v
  for _ in $(seq $((${3:-10} * 10))); do
    v=$(sed -n "$2" "$1" 2>/dev/null | head -n 1)
    if [ -n "$v" ]; then echo "$v"; return 0; fi
    sleep 0.1
  done
  return 1
}
wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
free_port() { "$LOAD" free-ports 1; }

# The relay authenticates as USER-zone-custom-session-SESSION; every other
# client of a gateway uses that same name so all do the same work.
GW_USER=benchuser
SESSION=bench1
GW_NAME=$GW_USER-zone-custom-session-$SESSION
GW_PASS=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
# The sim's account, which the program forward signs in with.
DEMO_EMAIL=demo@ostrel.test
DEMO_PASS=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

start server "$SERVER"
HTTP=$(wait_for "$RUN/server.out" 's/^http //p') || die "bench server did not start"
HOLD=$(wait_for "$RUN/server.out" 's/^hold //p') || die "bench server did not start"

start_microsocks() {  # NAME -> sets GW_ADDR
  local port; port=$(free_port)
  start "$1" microsocks -i 127.0.0.1 -p "$port" -u "$GW_NAME" -P "$GW_PASS"
  wait_port "$port" || die "microsocks did not start"
  GW_ADDR=127.0.0.1:$port
}
start_dante() {
  [ "$(id -u)" -eq 0 ] || die "dante must run as root (or use --fast-gateway sim)"
  if [ ! -f "$PAM_FILE" ]; then
    printf 'auth required pam_permit.so\naccount required pam_permit.so\n' >"$PAM_FILE"
    PAM_CREATED=1
  fi
  local port; port=$(free_port)
  cat >"$RUN/danted.conf" <<EOF
logoutput: $RUN/danted.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
socksmethod: pam.username
user.privileged: root
user.unprivileged: root
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  socksmethod: pam.username
  pam.servicename: ${PAM_FILE##*/}
}
EOF
  start dante danted -f "$RUN/danted.conf" -p "$RUN/danted.pid" -N 1
  wait_port "$port" || die "dante did not start (see $RUN/danted.log)"
  GW_ADDR=127.0.0.1:$port
}
start_sim() {
  start sim "$SIM" --preset-session "$SESSION" --gateway-user "$GW_USER" --gateway-password "$GW_PASS" \
    --email "$DEMO_EMAIL" --password "$DEMO_PASS"
  GW_ADDR=$(wait_for "$RUN/sim.out" 's/.*"gateway":"\([^"]*\)".*/\1/p') || die "ostrel-sim did not start"
  SIM_API=$(wait_for "$RUN/sim.out" 's/.*"api":"\([^"]*\)".*/\1/p') || die "ostrel-sim named no API address"
}
start_relay() {  # NAME GATEWAY [PROGRAM] -> sets RELAY_ADDR RELAY_PID
  # The password reaches the relay through its environment only, never its command line.
  OSTREL_UPSTREAM_PASSWORD=$GW_PASS start "$1" "${3:-$RELAY}" --listen 127.0.0.1:0 --session "$SESSION" \
    --upstream "$2" --user "$GW_USER"
  RELAY_PID=$LAST_PID
  RELAY_ADDR=$(wait_for "$RUN/$1.out" 's/^listening //p') || die "ostrel-relay did not start (see $RUN/$1.err)"
}
start_peer() {  # NAME GATEWAY -> sets PEER_ADDR PEER_PID
  local port; port=$(free_port)
  start "$1" "$PEERRELAY" -listen "127.0.0.1:$port" -upstream "$2" -user "$GW_NAME" -pass "$GW_PASS"
  PEER_PID=$LAST_PID
  wait_port "$port" || die "peerrelay did not start"
  PEER_ADDR=127.0.0.1:$port
}
# A private session bus with an unlocked gnome-keyring, in a throw-away home
# -> sets KR_ENV (the variables its clients need) and KR_PIDS.
start_keyring() {
  KR_DIR=$(mktemp -d -t ostrel-bench-keyring.XXXXXX)
  mkdir -p "$KR_DIR/data" "$KR_DIR/run" "$KR_DIR/config"
  chmod 700 "$KR_DIR/run"
  # No service directories: nothing on this bus is started on demand, so a
  # client can never wake a second, locked keyring.
  cat >"$KR_DIR/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$KR_DIR/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  start dbus dbus-daemon --config-file="$KR_DIR/bus.conf" --nofork --nopidfile --print-address=1
  KR_PIDS=("$LAST_PID")
  local bus; bus=$(wait_for "$RUN/dbus.out" 's/^\(unix:.*\)/\1/p') || die "dbus-daemon did not start (see $RUN/dbus.err)"
  KR_ENV=(DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$KR_DIR" XDG_DATA_HOME="$KR_DIR/data" XDG_RUNTIME_DIR="$KR_DIR/run"
    XDG_CONFIG_HOME="$KR_DIR/config")
  # An empty password would make the daemon ask a graphical prompter; this
  # one unlocks a keyring that lives for this run only.
  # shellcheck disable=SC2016  # the inner shell reads the password from its environment
  KR_PASS=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n') start keyring env "${KR_ENV[@]}" \
    bash -c 'exec gnome-keyring-daemon --foreground --unlock --components=secrets <<<"$KR_PASS"'
  KR_PIDS+=("$LAST_PID")
  for _ in $(seq 100); do
    if env "${KR_ENV[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  die "gnome-keyring did not offer the Secret Service (see $RUN/keyring.err)"
}
# The program's forward to the sim's first pool row -> sets FACADE_ADDR FACADE_PID.
start_facade() {
  # Only the signed-in session's credentials, never a configured pair; the
  # account's password through the environment only.
  OSTREL_BENCH_PASSWORD=$DEMO_PASS start facade env -u OSTREL_UPSTREAM_USER -u OSTREL_UPSTREAM_PASSWORD "${KR_ENV[@]}" \
    OSTREL_API_BASE_URL="$SIM_API" OSTREL_IPPOOL_QUERY_BASE_URL="$SIM_API" OSTREL_IPPOOL_REGION_BASE_URL="$SIM_API" \
    OSTREL_UPSTREAM_ADDR="$FG" OSTREL_BENCH_EMAIL="$DEMO_EMAIL" "$FACADE" --provider-calls "$PROVIDER_CALLS"
  FACADE_PID=$LAST_PID
  FACADE_ADDR=$(wait_for "$RUN/facade.out" 's/^listening //p' 60) ||
    die "ostrel-bench-facade did not start (see $RUN/facade.err)"
}

start_microsocks microsocks
MS=$GW_ADDR
if [ "$FAST" = sim ]; then
  start_sim
  SIM_PID=$LAST_PID
  # A sim that is not ready yet must not spoil the run: when it was not asked
  # for by name, dante stands in.
  if ! probe=$(OSTREL_BENCH_PROXY_PASSWORD=$GW_PASS timeout 30 "$LOAD" bulk --target "$HTTP" --proxy "$GW_ADDR" \
      --proxy-user "$GW_NAME" --bytes $((1 << 20)) --verify 2>&1); then
    [ "$FAST_ASKED" = auto ] || die "ostrel-sim's gateway failed a 1 MiB download: $probe"
    echo "bench: ostrel-sim's gateway failed a 1 MiB download ($probe); using dante"
    stop_pid "$SIM_PID"
    FAST=dante
    start_dante
  fi
else
  start_dante
fi
FG=$GW_ADDR
start_relay relay-fast "$FG"; RELAY_FAST=$RELAY_ADDR; RELAY_FAST_PID=$RELAY_PID
start_relay relay-ms "$MS"; RELAY_MS=$RELAY_ADDR; RELAY_MS_PID=$RELAY_PID
start_relay relay-fast-portable "$FG" "$RELAY_PORTABLE"; RELAYP_FAST=$RELAY_ADDR; RELAYP_FAST_PID=$RELAY_PID
start_relay relay-ms-portable "$MS" "$RELAY_PORTABLE"; RELAYP_MS=$RELAY_ADDR; RELAYP_MS_PID=$RELAY_PID
start_peer peer-fast "$FG"; PEER_FAST=$PEER_ADDR; PEER_FAST_PID=$PEER_PID
start_peer peer-ms "$MS"; PEER_MS=$PEER_ADDR; PEER_MS_PID=$PEER_PID

# Paths: name, proxy (or -), whether the proxy is a gateway (auth), CPU pid (or 0), label.
declare -A P_PROXY P_AUTH P_PID P_LABEL
path() { P_PROXY[$1]=$2; P_AUTH[$1]=$3; P_PID[$1]=$4; P_LABEL[$1]=$5; }
path direct - 0 0 "direct (no proxy)"
path fast1 "$FG" 1 0 "$FAST one hop"
path relay_fast "$RELAY_FAST" 0 "$RELAY_FAST_PID" "ostrel-relay -> $FAST"
path relayp_fast "$RELAYP_FAST" 0 "$RELAYP_FAST_PID" "ostrel-relay portable -> $FAST"
path peer_fast "$PEER_FAST" 0 "$PEER_FAST_PID" "peerrelay -> $FAST"
path ms1 "$MS" 1 0 "microsocks one hop"
path relay_ms "$RELAY_MS" 0 "$RELAY_MS_PID" "ostrel-relay -> microsocks"
path relayp_ms "$RELAYP_MS" 0 "$RELAYP_MS_PID" "ostrel-relay portable -> microsocks"
path peer_ms "$PEER_MS" 0 "$PEER_MS_PID" "peerrelay -> microsocks"
BULK_PATHS=(direct fast1 relay_fast relayp_fast peer_fast ms1 relay_ms relayp_ms peer_ms)
RPS_PATHS=(direct ms1 relay_ms relayp_ms peer_ms)

# load PATH MODE ARGS...: runs the load tool along PATH, bounded in time.
load() {
  local p=$1 mode=$2; shift 2
  local args=("$mode" --target "$HTTP")
  if [ "${P_PROXY[$p]}" != - ]; then args+=(--proxy "${P_PROXY[$p]}"); fi
  if [ "${P_AUTH[$p]}" = 1 ]; then args+=(--proxy-user "$GW_NAME"); fi
  OSTREL_BENCH_PROXY_PASSWORD=$GW_PASS timeout 120 "$LOAD" "${args[@]}" "$@"
}
kv() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
record() { echo "$1 $2" >>"$RESULTS"; }
# record_rps PREFIX PATH C LINE: one short-request run's figures, under PREFIX
# ("f" for the program's forward phase).
record_rps() {
  local pre=$1 p=$2 c=$3 line=$4
  record "${pre}rps.$p.$c" "$(kv "$line" rps)"
  record "${pre}p50.$p.$c" "$(kv "$line" p50_ms)"
  record "${pre}p99.$p.$c" "$(kv "$line" p99_ms)"
  record "${pre}err.$p.$c" "$(kv "$line" errors)"
  [[ "$line" != *first_error* ]] || echo "bench: rps ${P_LABEL[$p]} c=$c: ${line#*first_error=}"
}
median() {  # KEY: median of the recorded values, "-" when none
  awk -v k="$1" '$1 == k { print $2 }' "$RESULTS" | sort -g |
    awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
loadavg() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"; }
values() { awk -v k="$1" '$1 == k { printf "%s%s", sep, $2; sep = " " }' "$RESULTS"; }
# ratio A B: A / B with two decimals, "-" when either is missing.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
errsum() { awk -v k="$1" '$1 == k { s += $2 } END { print s + 0 }' "$RESULTS"; }

# cpu_ticks PID...: utime+stime of the processes together, in clock ticks.
cpu_ticks() {
  local pid t=0 f
  for pid in "$@"; do
    f=$(sed 's/.*) //' "/proc/$pid/stat") || return 1
    t=$((t + $(cut -d' ' -f12 <<<"$f") + $(cut -d' ' -f13 <<<"$f")))
  done
  echo "$t"
}

# check_paths PREFIX PATH...: every path must deliver the bytes intact before
# its speed means anything; PREFIXcheck.PATH is 1 or 0.
check_paths() {
  local pre=$1 p line; shift
  for p in "$@"; do
    check_alive
    if ! line=$(load "$p" bulk --bytes $((16 << 20)) --verify 2>&1); then
      echo "bench: ${P_LABEL[$p]}: check failed: $line"
      record "${pre}check.$p" 0
    else
      record "${pre}check.$p" 1
    fi
  done
}

# Paths whose CPU per connection is measured: "NAME:PID ..." of the processes
# that do the work.
declare -A P_CPU
# rps_rounds PREFIX PATH...: short requests at concurrency 1 and 50, ROUNDS
# rounds with the paths in turn. For a path in P_CPU also each process's CPU per
# connection in microseconds (PREFIXcpu.PATH.NAME.C), warm-up included, over
# the connections the load tool opened.
rps_rounds() {
  local pre=$1 r c p line conns proc i; shift
  local procs ticks0
  for ((r = 1; r <= ROUNDS; r++)); do
    for c in 1 50; do
      for p in "$@"; do
        check_alive
        read -r -a procs <<<"${P_CPU[$p]:-}"
        ticks0=()
        for proc in "${procs[@]}"; do ticks0+=("$(cpu_ticks "${proc#*:}")"); done
        if line=$(load "$p" rps --concurrency "$c" --seconds "$RPS_SECONDS" --warmup "$RPS_WARMUP" 2>&1); then
          conns=$(kv "$line" connections)
          if ((${#procs[@]} && ${conns:-0} > 0)); then
            for i in "${!procs[@]}"; do
              record "${pre}cpu.$p.${procs[$i]%%:*}.$c" \
                "$(awk -v t="$(($(cpu_ticks "${procs[$i]#*:}") - ticks0[i]))" -v hz="$(getconf CLK_TCK)" -v n="$conns" \
                  'BEGIN { printf "%.0f", t / hz * 1e6 / n }')"
            done
          fi
          record_rps "$pre" "$p" "$c" "$line"
        else
          echo "bench: rps ${P_LABEL[$p]} c=$c round $r failed: $line"
        fi
      done
    done
  done
}

# rps_table PREFIX MARK_CHECKS PATH...: the short-request table of the recorded
# figures; with MARK_CHECKS 1 a path whose byte check failed says so.
rps_table() {
  local pre=$1 mark=$2 p note; shift 2
  printf '%-36s %9s %8s %8s %6s   %9s %8s %8s %6s\n' path "c=1 req/s" p50_ms p99_ms errors "c=50 req/s" p50_ms p99_ms errors
  for p in "$@"; do
    note=""
    if ((mark)) && [ "$(median "${pre}check.$p")" != 1 ]; then note="  (byte check FAILED)"; fi
    printf '%-36s %9s %8s %8s %6s   %9s %8s %8s %6s%s\n' "${P_LABEL[$p]}" \
      "$(median "${pre}rps.$p.1")" "$(median "${pre}p50.$p.1")" "$(median "${pre}p99.$p.1")" "$(errsum "${pre}err.$p.1")" \
      "$(median "${pre}rps.$p.50")" "$(median "${pre}p50.$p.50")" "$(median "${pre}p99.$p.50")" "$(errsum "${pre}err.$p.50")" "$note"
  done
}

# unusual_lines LOG [ROUTINE]: the engine logs routine lines per connection
# (and the program ROUTINE ones besides); anything else is worth a look.
unusual_lines() {
  local other
  other=$(grep -v -E "\] (inbound (socks5|http) |upstream relay: |relay pump: |stopping on signal${2:+|$2})" "$1" || true)
  if [ -n "$other" ]; then
    echo "bench: ${1##*/}: $(wc -l <<<"$other") unusual log lines; first: $(head -n 3 <<<"$other")"
  fi
}

# The program's forward against ostrel-relay through the same gateway, the
# two taken in turn in every round.
facade_phase() {
  if [ "$FAST" != sim ]; then
    echo "bench: the program-forward phase needs ostrel-sim's gateway; skipped"
    return 0
  fi
  echo "bench: program forward against ostrel-relay through the sim, $ROUNDS rounds of ${RPS_SECONDS}s per path and concurrency; $(loadavg)"
  start_keyring
  start_facade
  path facade "$FACADE_ADDR" 0 "$FACADE_PID" "program forward -> $FAST"
  # CPU per connection: the relay's, and the program's with the keyring and
  # its bus apart.
  P_CPU[relay_fast]="main:${P_PID[relay_fast]}"
  P_CPU[facade]="main:$FACADE_PID keyring:${KR_PIDS[1]} bus:${KR_PIDS[0]}"
  check_paths f relay_fast facade
  rps_rounds f relay_fast facade
  unset 'P_CPU[relay_fast]' 'P_CPU[facade]'
  check_alive
  # The program first, so that its sign-out still finds the keyring.
  stop_pid "$FACADE_PID"
  unusual_lines "$RUN/facade.err" 'local listener started: |extracting sessions before listen: |extract result: '
  local r
  for ((r = ${#KR_PIDS[@]} - 1; r >= 0; r--)); do stop_pid "${KR_PIDS[$r]}"; done
  rm -rf "$KR_DIR"
  KR_DIR=""
  FACADE_RAN=1
}
FACADE_RAN=0
facade_report() {
  ((FACADE_RAN)) || return 0
  echo
  echo "== Program forward (BuildBackend, keyring session, credentials looked up per connection) and ostrel-relay"
  echo "   (fixed credentials), both through $FAST: SOCKS5 CONNECT + GET of 64 bytes + close; median of $ROUNDS"
  rps_table f 1 relay_fast facade
  echo "req/s: program forward / ostrel-relay = $(ratio "$(median frps.facade.1)" "$(median frps.relay_fast.1)") at c=1," \
    "$(ratio "$(median frps.facade.50)" "$(median frps.relay_fast.50)") at c=50 (rounds c=50: program $(values frps.facade.50); relay $(values frps.relay_fast.50))"
  echo "CPU per connection at c=50 (us): ostrel-relay $(median fcpu.relay_fast.main.50);" \
    "program $(median fcpu.facade.main.50) + gnome-keyring $(median fcpu.facade.keyring.50) + dbus-daemon $(median fcpu.facade.bus.50)"
  # One line per thread count, from the program before it opened its port.
  sed -n 's/^provider /credential lookups through the keyring: /p' "$RUN/facade.out"
}

echo "bench: machine $(nproc) cores; $(uptime)"
echo "bench: fast gateway $FAST at $FG; microsocks at $MS; logs in $RUN"

if ((FACADE_PHASE == 2)); then
  [ "$FAST" = sim ] || die "--facade-only needs ostrel-sim's gateway"
  facade_phase
  facade_report | tee "$RUN/report.txt"
  echo
  echo "bench: done; $(uptime); report in $RUN/report.txt"
  exit 0
fi

# ---------------------------------------------------------------- checks
check_paths "" "${BULK_PATHS[@]}"

# ---------------------------------------------------------------- bulk
echo "bench: bulk, $ROUNDS rounds of $((BULK_BYTES >> 20)) MiB per path; $(loadavg)"
for ((r = 1; r <= ROUNDS; r++)); do
  for p in "${BULK_PATHS[@]}"; do
    cpu=()
    if [ "${P_PID[$p]}" != 0 ]; then cpu=(--cpu-pid "${P_PID[$p]}"); fi
    check_alive
    if line=$(load "$p" bulk --bytes "$BULK_BYTES" "${cpu[@]}" 2>&1); then
      record "bulk.$p" "$(kv "$line" mb_per_s)"
      if ((${#cpu[@]})); then record "cpu.$p" "$(kv "$line" cpu_s_per_gib)"; fi
    else
      echo "bench: bulk ${P_LABEL[$p]} round $r failed: $line"
      record "bulkfail.$p" 1
    fi
  done
done

# ---------------------------------------------------------------- short requests
echo "bench: short requests, $ROUNDS rounds of ${RPS_SECONDS}s per path and concurrency; $(loadavg)"
rps_rounds "" "${RPS_PATHS[@]}"

# ---------------------------------------------------------------- program forward
if ((FACADE_PHASE)); then facade_phase; fi

# ---------------------------------------------------------------- idle tunnels
# Fresh relays and a gateway of their own, so that nothing earlier sits in their memory.
echo "bench: idle tunnels, stages $IDLE_STAGES; $(loadavg)"
stop_pid "$RELAY_FAST_PID"; stop_pid "$RELAYP_FAST_PID"; stop_pid "$PEER_FAST_PID"
start_microsocks microsocks-idle
MS_IDLE=$GW_ADDR
idle() {  # NAME PROXY PID [EXTRA...]
  local line name=$1 proxy=$2 pid=$3; shift 3
  line=$(timeout 300 "$LOAD" idle --target "$HOLD" --proxy "$proxy" --pid "$pid" --stages "$IDLE_STAGES" \
    --warmup 64 --settle 1 --timeout 5 "$@" 2>&1) || echo "bench: idle $name failed: $line"
  echo "$line" >"$RUN/idle-$name.txt"
}
start_relay relay-idle "$MS_IDLE"
check_alive
idle relay "$RELAY_ADDR" "$RELAY_PID" --reopen
check_alive
stop_pid "$RELAY_PID"
start_relay relay-idle-portable "$MS_IDLE" "$RELAY_PORTABLE"
check_alive
idle relayp "$RELAY_ADDR" "$RELAY_PID" --reopen
check_alive
stop_pid "$RELAY_PID"
start_peer peer-idle "$MS_IDLE"
check_alive
idle peer "$PEER_ADDR" "$PEER_PID"
check_alive
stop_pid "$PEER_PID"

for f in "$RUN"/relay-*.err; do unusual_lines "$f"; done

# ---------------------------------------------------------------- report
# The tables, ratios and targets; the same text is kept in $RUN/report.txt.
report() {
  echo
  echo "== Bulk download of $((BULK_BYTES >> 20)) MiB, median of $ROUNDS (MB/s = 10^6 bytes/s; CPU of the relay process)"
  printf '%-36s %10s %14s   %s\n' path MB/s "CPU-s/GiB" "rounds (MB/s)"
  for p in "${BULK_PATHS[@]}"; do
    ok=$(median "check.$p"); [ "$ok" = 1 ] && note="" || note="  (byte check FAILED)"
    printf '%-36s %10s %14s   %s%s\n' "${P_LABEL[$p]}" "$(median "bulk.$p")" "$(median "cpu.$p")" "$(values "bulk.$p")" "$note"
  done

  echo
  echo "== Short requests: SOCKS5 CONNECT + GET of 64 bytes + close, one connection each; median of $ROUNDS"
  rps_table "" 0 "${RPS_PATHS[@]}"

  echo
  echo "== Idle tunnels through microsocks to a holding server (RSS = smaps_rollup Rss of the relay; deltas from a warm baseline)"
  printf '%-14s %-8s %-12s %12s %12s %10s\n' relay stage up KiB/tunnel fds/tunnel "RSS KiB"
  for who in relay relayp peer; do
    case "$who" in relay) label=ostrel-relay ;; relayp) label="relay portable" ;; *) label=peerrelay ;; esac
    while read -r line; do
      case "$line" in
        "idle stage="*)
          printf '%-14s %-8s %-12s %12s %12s %10s\n' "$label" "$(kv "$line" stage)" "$(kv "$line" open)/$(kv "$line" stage)" \
            "$(kv "$line" kib_per_tunnel)" "$(kv "$line" fds_per_tunnel)" "$(kv "$line" rss_kib)"
          record "idle.$who.$(kv "$line" stage).kib" "$(kv "$line" kib_per_tunnel)"
          record "idle.$who.$(kv "$line" stage).open" "$(kv "$line" open)" ;;
        "idle after_echo"*)
          printf '%-14s %-8s %-12s %12s %12s %10s\n' "$label" "echoed" "$(kv "$line" alive)/$(kv "$line" open)" \
            "$(kv "$line" kib_per_tunnel)" "$(kv "$line" fds_per_tunnel)" "$(kv "$line" rss_kib)"
          record "idle.$who.alive" "$(kv "$line" alive)" ;;
        "idle after_close"*)
          printf '%-14s %-8s %-12s %12s %12s %10s\n' "$label" "closed" "-" "-" "fds +$(kv "$line" fds_delta)" "$(kv "$line" rss_kib)" ;;
        "idle reopen"*)
          printf '%-14s %-8s %-12s %12s %12s %10s\n' "$label" "reopened" "$(kv "$line" open)" \
            "$(kv "$line" kib_per_tunnel)" "$(kv "$line" fds_per_tunnel)" "$(kv "$line" rss_kib)" ;;
        "idle failures="*) echo "  $label stopped opening: $line" ;;
      esac
    done <"$RUN/idle-$who.txt"
  done

  # mark VALUE OP LIMIT: PASS or MISS.
  mark() { awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { if (v == "-") { print "MISS"; exit }
    ok = (op == ">=") ? (v + 0 >= l + 0) : (v + 0 <= l + 0); print ok ? "PASS" : "MISS" }'; }

  b_fast1=$(median bulk.fast1); b_relay=$(median bulk.relay_fast); b_peer=$(median bulk.peer_fast)
  b_direct=$(median bulk.direct)
  cpu_relay=$(median cpu.relay_fast); cpu_peer=$(median cpu.peer_fast)
  r_ms=$(median rps.ms1.50); r_relay=$(median rps.relay_ms.50); r_peer=$(median rps.peer_ms.50)
  last_stage=${IDLE_STAGES##*,}
  idle_kib=$(median "idle.relay.$last_stage.kib"); idle_open=$(median "idle.relay.$last_stage.open")
  peer_open=$(median "idle.peer.$last_stage.open")

  echo
  echo "== Ratios"
  echo "bulk: ostrel-relay / $FAST one hop = $(ratio "$b_relay" "$b_fast1"); peerrelay / one hop = $(ratio "$b_peer" "$b_fast1"); ostrel-relay / direct = $(ratio "$b_relay" "$b_direct"); ostrel-relay / peerrelay = $(ratio "$b_relay" "$b_peer")"
  echo "bulk via microsocks: ostrel-relay / one hop = $(ratio "$(median bulk.relay_ms)" "$(median bulk.ms1)"); peerrelay / one hop = $(ratio "$(median bulk.peer_ms)" "$(median bulk.ms1)")"
  echo "req/s c=50 via microsocks: ostrel-relay / one hop = $(ratio "$r_relay" "$r_ms"); ostrel-relay / peerrelay = $(ratio "$r_relay" "$r_peer"); peerrelay / one hop = $(ratio "$r_peer" "$r_ms")"
  echo "req/s c=1 via microsocks: ostrel-relay / one hop = $(ratio "$(median rps.relay_ms.1)" "$(median rps.ms1.1)"); ostrel-relay / peerrelay = $(ratio "$(median rps.relay_ms.1)" "$(median rps.peer_ms.1)")"

  echo
  echo "== Relay pumps: splice (ostrel-relay) and portable (ostrel-relay-portable, the pump of Windows builds)"
  printf '%-10s %14s %10s %16s %17s %11s\n' pump "MB/s via $FAST" CPU-s/GiB "req/s c=1 via ms" "req/s c=50 via ms" KiB/tunnel
  local pump key
  for pump in splice portable; do
    key=$([ "$pump" = splice ] && echo relay || echo relayp)
    printf '%-10s %14s %10s %16s %17s %11s\n' "$pump" "$(median "bulk.${key}_fast")" "$(median "cpu.${key}_fast")" \
      "$(median "rps.${key}_ms.1")" "$(median "rps.${key}_ms.50")" "$(median "idle.$key.$last_stage.kib")"
  done
  echo "portable / splice: bulk = $(ratio "$(median bulk.relayp_fast)" "$b_relay"), CPU per GiB = $(ratio "$(median cpu.relayp_fast)" "$cpu_relay"), req/s c=1 = $(ratio "$(median rps.relayp_ms.1)" "$(median rps.relay_ms.1)"), req/s c=50 = $(ratio "$(median rps.relayp_ms.50)" "$r_relay")"

  t1=$(ratio "$b_relay" "$b_fast1")
  t3=$(ratio "$r_relay" "$r_ms")
  t4=$(ratio "$r_relay" "$r_peer")
  idle_all=$([ "$idle_open" = "$last_stage" ] && echo 1 || echo 0)
  t5=$(awk -v k="$idle_kib" -v all="$idle_all" 'BEGIN { print (k != "-" && all == 1 && k + 0 <= 4) ? "PASS" : "MISS" }')
  echo
  echo "== Targets"
  echo "[$(mark "$t1" ">=" 0.95)] bulk through $FAST: ostrel-relay / one hop = $t1 (target >= 0.95)"
  echo "[$(mark "$cpu_relay" "<=" 0.3)] ostrel-relay CPU per GiB through $FAST = $cpu_relay s (target <= 0.3; peerrelay: $cpu_peer s)"
  echo "[$(mark "$t3" ">=" 0.8)] req/s c=50 through microsocks: ostrel-relay / one hop = $t3 (target >= 0.8)"
  echo "[$(mark "$t4" ">=" 1.5)] req/s c=50 through microsocks: ostrel-relay / peerrelay = $t4 (target >= 1.5)"
  echo "[$t5] idle: ostrel-relay $idle_kib KiB per tunnel with $idle_open of $last_stage tunnels up (target <= 4 KiB, all up); peerrelay reached $peer_open"
  facade_report
}
report | tee "$RUN/report.txt"
echo
echo "bench: done; $(uptime); report in $RUN/report.txt"
