#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every suite and
# ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# OSTREL_SKIP_WINDOWS=1 leaves out the Windows stage (its toolchain, the cross
# build and the tests under wine) for a quicker run on Linux alone.
# --windows-full runs every Windows test instead (and of Linux only the build
# those need), the ones too slow for every run included.
windows=$([ "${OSTREL_SKIP_WINDOWS:-0}" = 1 ] && echo 0 || echo 1)
windows_full=0
for arg in "$@"; do
  case $arg in
    --windows-full) windows=1 windows_full=1 ;;
    *) echo "usage: test.sh [--windows-full]" >&2; exit 2 ;;
  esac
done
setup_args=()
((windows)) && setup_args+=(--windows)
bash scripts/setup.sh "${setup_args[@]}" || { echo "SUMMARY: FAIL (setup)"; exit 1; }

export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-desktop/ccache}
# Paths relative to the clone, so another clone of the project hits the same cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=$(nproc)
failed=()
passed=()

step() {  # step NAME COMMAND...
  local name=$1; shift
  local t0=$SECONDS
  echo "=== $name"
  if "$@"; then
    passed+=("$name")
    echo "=== $name: ok ($((SECONDS - t0)) s)"
  else
    failed+=("$name")
    echo "=== $name: FAILED ($((SECONDS - t0)) s)"
  fi
}

# The output of the tests that failed, kept for the end of the run, where a
# long log is read first.
details=$(mktemp)
trap 'rm -f "$details"' EXIT
test_step() {  # test_step NAME BUILD COMMAND...
  local name=$1 build=$2; shift 2
  step "$name" "$@"
  if [[ " ${failed[*]-} " == *" $name "* ]]; then
    python3 scripts/test-failures.py "$build" >>"$details"
  fi
}

# Debug information as line tables only (-g1): file and line in every
# backtrace and sanitizer report, for about a quarter less compile time than
# full -g on the Asio-heavy sources.
build_release() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    >/dev/null && ninja -C build/release
}
build_asan() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_ONLY_CORE=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null &&
    ninja -C build/asan
}
# The portable core, the store tool and the updater for Windows (mingw-w64),
# with their unit tests run under wine by scripts/wine-ctest.sh. Without debug
# information: it slows the cross build and its links the most, and a failure
# under wine is looked into in a RelWithDebInfo build by hand.
build_windows() {
  cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
    -DOSTREL_WIN64_PREFIX="$(bash scripts/setup-windows.sh --print-prefix)" >/dev/null && ninja -C build/win64
}
build_fuzz() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON -DOSTREL_ONLY_CORE=ON \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null && ninja -C build/fuzz fuzz_targets
}

# Everything of Linux but its build (the Windows stage's store test needs it).
linux_suites() {
  if [[ " ${failed[*]-} " != *" build "* ]]; then
    test_step "tests" build/release ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
  fi
  step "frontend tests" bash -c 'cd frontend && npm run lint --silent && npm test --silent'
  if [[ " ${failed[*]-} " != *" build "* ]]; then
    step "end-to-end tests" bash scripts/e2e.sh --no-build
  fi
  step "sanitizer build" build_asan
  if [[ " ${failed[*]-} " != *" sanitizer build "* ]]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    test_step "sanitizer tests" build/asan ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
  fi
  step "fuzz build" build_fuzz
  if [[ " ${failed[*]-} " != *" fuzz build "* ]]; then
    step "fuzz smoke" bash scripts/fuzz.sh --smoke
  fi
}

step "build" build_release
((windows_full)) || linux_suites
if ((windows)); then
  step "windows build" build_windows
  if [[ " ${failed[*]-} " != *" windows build "* ]]; then
    test_step "windows tests" build/win64 bash scripts/wine-ctest.sh build/win64 --output-on-failure -j "$jobs" --timeout 600
    # Store files written by one system's ostrel-kv and read by the other's:
    # a test of the Linux build, given the Windows tool (skipped without it,
    # as in the Linux tests above or with OSTREL_SKIP_WINDOWS=1).
    if [[ " ${failed[*]-} " != *" build "* ]]; then
      test_step "store files across systems" build/release env OSTREL_KV_WINDOWS_TOOL="$root/build/win64/tools/ostrel-kv/ostrel-kv.exe" \
        ctest --test-dir build/release --output-on-failure -R '^kvstore_cross_platform$' --no-tests=error
      # The Windows program under wine against the Linux stand-in service:
      # sign-in, a forward curl goes through, release, restart, logout.
      step "windows end-to-end" python3 tests/windows/serve_e2e.py build/win64 build/release/sim/ostrel-sim
      # The window (an app window of a browser stand-in), and the page's
      # journeys against the Windows program under wine (each in a wine prefix
      # of its own): minutes, so not in every run.
      if ((windows_full)); then
        step "windows app window" python3 tests/windows/app_window_e2e.py build/win64 build/release/sim/ostrel-sim
        step "windows journeys" env OSTREL_E2E_WINDOWS_BUILD=build/win64 bash scripts/e2e.sh --no-build
      fi
    fi
  fi
fi

if ((${#failed[@]})); then
  if [[ -s $details ]]; then
    echo "=== what the failed tests printed"
    cat "$details"
  fi
  echo "SUMMARY: FAIL — failed: ${failed[*]}; passed: ${passed[*]-none}"
  exit 1
fi
echo "SUMMARY: PASS — ${passed[*]}"
