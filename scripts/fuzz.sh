#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz/fuzz. --smoke: a short bounded run each
# (the test command); otherwise SECONDS per target (default 300).
#   scripts/fuzz.sh [--smoke] [SECONDS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
[ "${1:-}" = "--smoke" ] && { seconds=15; shift; }
[ -n "${1:-}" ] && seconds=$1
dir=$root/build/fuzz/fuzz
if [ ! -d "$dir" ]; then
  cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON -DOSTREL_ONLY_CORE=ON \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null && ninja -C "$root/build/fuzz" fuzz_targets || exit 1
fi
status=0
shopt -s nullglob
for target in "$dir"/fuzz_*; do
  name=$(basename "$target")
  corpus=$root/build/fuzz/corpus/$name
  seeds=$root/tests/fuzz/seeds/$name
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}" \
      >"$root/build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name: ok (${seconds}s, $(grep -c . "$corpus"/* 2>/dev/null | wc -l) corpus entries)"
  else
    echo "fuzz $name: FAILED (see build/fuzz/$name.log)"
    tail -n 30 "$root/build/fuzz/$name.log"
    status=1
  fi
done
exit $status
