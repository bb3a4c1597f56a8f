#!/usr/bin/env bash
# The Windows x64 cross toolchain and its cached libraries: installs Debian's
# mingw-w64 (posix threads), wine64 and NSIS, then builds GoogleTest and a
# Schannel libcurl for Windows into a versioned cache outside the clone.
# Quick when everything is present. `--print-prefix` prints the cache's path
# and does nothing else.
set -euo pipefail

# Bump on any change to what is built below, or to the compilers and flags in
# cmake/toolchain-mingw64.cmake: a new recipe builds a new cache and never
# reuses an old one.
recipe=1
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/toolchain-mingw64.cmake
prefix=${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-desktop/win64-$recipe

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi

t0=$SECONDS
say() { echo "setup-windows: $*"; }
fail() { echo "setup-windows: FAILED: $*" >&2; exit 1; }
logs=$prefix/logs
# run NAME COMMAND...: the command's output goes to logs/NAME.log, shown only on failure.
run() {
  local name=$1; shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    fail "$name (whole log: $logs/$name.log)"
  fi
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix
  # wine64 (/usr/lib/wine/wine64) runs the tests; wine puts wineserver on PATH
  wine64 wine
  nsis
  dpkg-dev
  # header-only libraries used for Windows too, and GoogleTest's sources
  libboost1.81-dev nlohmann-json3-dev libfmt-dev googletest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q >/dev/null || fail "apt-get update"
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    fail "apt-get install ${missing[*]}"
fi

if [ -f "$prefix/.complete" ]; then
  say "cache ready: $prefix ($((SECONDS - t0)) s)"
  exit 0
fi

# A cache without its stamp is a build that stopped half-way: start it again.
rm -rf "$prefix"
mkdir -p "$logs" "$prefix/src" "$prefix/build" "$prefix/include"

# Debian's source packages come from the mirror this machine already uses: the
# same entries as its binary ones (this release's suites), as deb-src, in a
# file of our own; the machine's own source lists stay untouched.
add_deb_src() {
  local codename list=/etc/apt/sources.list.d/ostrel-desktop-deb-src
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release"
  local deb822 oneline
  # Reads the files of one format that exist (cat of a missing one would stop the script).
  existing() { local f; for f in "$@"; do [ -f "$f" ] && cat "$f"; done; true; }
  deb822=$(existing /etc/apt/sources.list.d/*.sources | awk -v code="$codename" '
    BEGIN { RS = ""; suite = "[[:space:]]" code "(-[a-z]+)?([[:space:]]|$)" }
    {
      n = split($0, l, "\n"); types = ""; suites = ""; enabled = "yes"
      for (i = 1; i <= n; i++) {
        if (l[i] ~ /^Types:/) types = l[i]
        if (l[i] ~ /^Suites:/) suites = l[i]
        if (l[i] ~ /^Enabled:[[:space:]]*no/) enabled = "no"
      }
      if (enabled == "no" || types !~ /[[:space:]]deb([[:space:]]|$)/ || suites !~ suite) next
      for (i = 1; i <= n; i++) {
        if (l[i] ~ /^#/) continue
        print (l[i] ~ /^Types:/ ? "Types: deb-src" : l[i])
      }
      print ""
    }')
  oneline=$(existing /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    awk -v code="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == code || index($i, code "-") == 1) { $1 = "deb-src"; print; next } }')
  [ -n "$deb822$oneline" ] || fail "no Debian $codename entry in /etc/apt/sources.list*"
  say "adding deb-src entries for Debian $codename"
  if [ -n "$deb822" ]; then printf '%s\n' "$deb822" | "${sudo_cmd[@]}" tee "$list.sources" >/dev/null; fi
  if [ -n "$oneline" ]; then printf '%s\n' "$oneline" | "${sudo_cmd[@]}" tee "$list.list" >/dev/null; fi
  run apt-update-src "${sudo_cmd[@]}" apt-get update -q
}
apt-cache showsrc curl >/dev/null 2>&1 || add_deb_src
apt-cache showsrc curl >/dev/null 2>&1 || fail "apt-get still finds no source package for curl"

say "fetching curl's Debian source"
(cd "$prefix/src" && run curl-source apt-get source -q curl)
curl_src=$(find "$prefix/src" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)
[ -n "$curl_src" ] || fail "apt-get source curl left no curl-* directory in $prefix/src"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x "$wine" ] && [ -x "$wineserver" ] || fail "wine64 or wineserver is missing after the install"

# Proves the compiler, the static runtime and wine together: a static
# executable with a thread runs in a private, throw-away wine prefix.
check_wine() {
  local dir=$prefix/build/wine-check
  mkdir -p "$dir/prefix"
  cat >"$dir/hello.cpp" <<'EOF'
#include <cstdio>
#include <thread>
int main() {
  int answer = 0;
  std::thread worker([&] { answer = 42; });
  worker.join();
  std::printf("wine-check %d\n", answer);
}
EOF
  run wine-check-compile x86_64-w64-mingw32-g++-posix -std=c++23 -static -static-libgcc -static-libstdc++ \
    -o "$dir/hello.exe" "$dir/hello.cpp"
  local rc=0
  export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wineserver" -p >"$logs/wineserver.log" 2>&1 || fail "wineserver -p (see $logs/wineserver.log)"
  "$wine" "$dir/hello.exe" >"$logs/wine-check.out" 2>"$logs/wine-check.err" </dev/null || rc=$?
  "$wineserver" -k >>"$logs/wineserver.log" 2>&1 || true
  unset WINEPREFIX
  grep -q '^wine-check 42' "$logs/wine-check.out" ||
    fail "wine64 did not run a test executable (status $rc; see $logs/wine-check.out and .err)"
}
say "checking that wine64 runs a static test executable"
check_wine

cmake_win() {  # cmake_win NAME SOURCE_DIR ARGS...: configure, build and install into the cache
  local name=$1 src=$2; shift 2
  run "$name-configure" cmake -S "$src" -B "$prefix/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOSTREL_WIN64_PREFIX="$prefix" -DOSTREL_WIN64_BOOTSTRAP=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run "$name-build" ninja -C "$prefix/build/$name" -j 2 install
}

say "building GoogleTest and GoogleMock for Windows"
# gtest's headers turn pthreads off on MinGW; the library is built the same
# way, or its mutex types would differ from what the tests compile against.
cmake_win googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON

say "building libcurl for Windows ($(basename "$curl_src"), Schannel, HTTP and HTTPS only)"
cmake_win curl "$curl_src" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DENABLE_UNICODE=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
  -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF -DUSE_LIBRTMP=OFF -DCURL_USE_LIBPSL=OFF

# Header-only libraries from Debian's Linux packages, reached through links so
# that /usr/include itself (Linux system headers) never joins the include path.
for dir in boost nlohmann fmt; do
  [ -d "/usr/include/$dir" ] || fail "/usr/include/$dir is missing"
  ln -sfn "/usr/include/$dir" "$prefix/include/$dir"
done

{
  echo "recipe=$recipe"
  echo "curl=$(cd "$curl_src" && dpkg-parsechangelog -S Version)"
  echo "googletest=$(dpkg-query -W -f='${Version}' googletest)"
  echo "mingw=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
  echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$prefix/versions"
rm -rf "$prefix/build" "$prefix/src"
touch "$prefix/.complete"
say "cache built: $prefix ($((SECONDS - t0)) s)"
