#!/usr/bin/env bash
# Builds and runs every fuzz target in build/fuzz/fuzz. --smoke: a short bounded
# run each (the test command); otherwise SECONDS per target (default 300).
# Findings go to build/fuzz/artifacts/<target>/; the corpus grows in
# build/fuzz/corpus/<target>/, seeded from tests/fuzz/seeds/<target>/.
#   scripts/fuzz.sh [--smoke] [SECONDS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
[ "${1:-}" = "--smoke" ] && { seconds=15; shift; }
[ -n "${1:-}" ] && seconds=$1
build=$root/build/fuzz
dir=$build/fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON -DOSTREL_ONLY_CORE=ON \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null || exit 1
fi
# Never run stale targets: the build is a no-op when nothing changed.
ninja -C "$build" -j 2 fuzz_targets >/dev/null || { echo "fuzz build failed"; exit 1; }

status=0
ran=0
shopt -s nullglob
for target in "$dir"/fuzz_*; do
  name=$(basename "$target")
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  seeds=$root/tests/fuzz/seeds/$name
  log=$build/$name.log
  mkdir -p "$corpus" "$artifacts"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  ran=$((ran + 1))
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${args[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    entries=$(find "$corpus" -type f | wc -l)
    echo "fuzz $name: ok (${seconds}s, ${runs:-?} executions, $entries corpus entries)"
  else
    echo "fuzz $name: FAILED (log: build/fuzz/$name.log, input: build/fuzz/artifacts/$name/)"
    tail -n 30 "$log"
    status=1
  fi
done
if [ "$ran" -eq 0 ]; then
  echo "no fuzz targets in $dir"
  exit 1
fi
exit $status
