#!/usr/bin/env bash
# installer_test.sh MAKE_INSTALLER OSTREL_DESKTOP UPDATER
#
# Builds installers from the given binaries (and from an older stand-in
# program) and installs them into a temporary directory. Missing runtime
# libraries are simulated with ldconfig and fc-list stand-ins put first in
# PATH, which is where the installer looks for them.
set -uo pipefail
make_installer=$1
app_bin=$2
updater_bin=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() { # check DESCRIPTION COMMAND...
  if ! "${@:2}"; then
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
  fi
}
contains() { grep -qF -- "$2" "$1"; }
mode_is() { [ "$(stat -c %a "$2")" = "$1" ]; }
no_stage_left() { ! compgen -G "$1/.ostrel-desktop-install.*" >/dev/null; }

# Two releases: 1.0.7 with stand-in files, 1.0.9 with the real binaries.
mkdir -p "$tmp/old-bin" "$tmp/new-bin"
printf '#!/bin/sh\necho old program\n' >"$tmp/old-bin/ostrel-desktop"
printf '#!/bin/sh\necho old updater\n' >"$tmp/old-bin/updater"
chmod 0755 "$tmp/old-bin/"*
cp "$app_bin" "$tmp/new-bin/ostrel-desktop"
cp "$updater_bin" "$tmp/new-bin/updater"
bash "$make_installer" "$tmp/old-bin" 1.0.7 "$tmp/out-old" >/dev/null || { echo "FAIL: make_installer 1.0.7" >&2; exit 1; }
bash "$make_installer" "$tmp/new-bin" 1.0.9 "$tmp/out" https://127.0.0.1:8443/dl/ >/dev/null || { echo "FAIL: make_installer 1.0.9" >&2; exit 1; }
old_run=$tmp/out-old/ostrel-desktop-1.0.7-installer.run
new_run=$tmp/out/ostrel-desktop-1.0.9-installer.run

# --- the manifest describes the installer ------------------------------------
manifest_ok() {
  python3 - "$tmp/out/latest-release.json" "$new_run" <<'PY'
import hashlib, json, sys
m = json.load(open(sys.argv[1]))
sha = hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
want = {"app": "ostrel-desktop", "platform": "linux", "arch": "amd64", "version": "1.0.9", "force": False,
        "url": "https://127.0.0.1:8443/dl/ostrel-desktop-1.0.9-installer.run", "sha256": sha}
if m != want:
    print("manifest", m, "want", want, file=sys.stderr)
    sys.exit(1)
PY
}
check "manifest fields and sha256" manifest_ok
check "installer is executable" mode_is 755 "$new_run"
check "bad version refused" bash -c '! bash "$0" "$1" 1.0 "$2" 2>/dev/null' "$make_installer" "$tmp/new-bin" "$tmp/out-bad"

# --- fresh install, silent, default directory --------------------------------
home=$tmp/home
mkdir -p "$home"
HOME=$home XDG_DATA_HOME='' "$new_run" /S >"$tmp/fresh.out" 2>&1
check "fresh install exits 0" [ $? -eq 0 ]
check "/S prints nothing" [ ! -s "$tmp/fresh.out" ]
dir=$home/.local/opt/ostrel-desktop
entry=$home/.local/share/applications/ostrel-desktop.desktop
check "program installed" cmp -s "$app_bin" "$dir/ostrel-desktop"
check "updater installed" cmp -s "$updater_bin" "$dir/updater"
check "program mode" mode_is 755 "$dir/ostrel-desktop"
check "updater mode" mode_is 755 "$dir/updater"
check "directory mode" mode_is 755 "$dir"
check "icon mode" mode_is 644 "$dir/share/ostrel-desktop.svg"
check "entry mode" mode_is 644 "$entry"
check "entry Exec" contains "$entry" "Exec=\"$dir/ostrel-desktop\""
check "entry Icon" contains "$entry" "Icon=$dir/share/ostrel-desktop.svg"
check "entry version" contains "$entry" "X-Ostrel-Version=1.0.9"
check "entry type" contains "$entry" "Type=Application"
check "no template left" [ ! -e "$dir/share/ostrel-desktop.desktop.in" ]
check "no staging dir left (fresh)" no_stage_left "$(dirname "$dir")"
if command -v desktop-file-validate >/dev/null; then
  check "entry validates" desktop-file-validate "$entry"
fi

# --- /UPDATE over an older install: files replaced, logs and downloads kept --
export XDG_DATA_HOME=$tmp/data
dir="$tmp/inst/app dir"
entry=$XDG_DATA_HOME/applications/ostrel-desktop.desktop
"$old_run" /S "/D=$dir" || echo "FAIL: installing 1.0.7" >&2
check "old program in place" cmp -s "$tmp/old-bin/ostrel-desktop" "$dir/ostrel-desktop"
mkdir -p "$dir/logs" "$dir/updates"
echo kept >"$dir/logs/update.log"
cp "$new_run" "$dir/updates/"
"$dir/updates/ostrel-desktop-1.0.9-installer.run" /S /UPDATE "/D=$dir" 2>"$tmp/update.err"
check "update exits 0" [ $? -eq 0 ]
check "update program replaced" cmp -s "$app_bin" "$dir/ostrel-desktop"
check "update updater replaced" cmp -s "$updater_bin" "$dir/updater"
check "update keeps logs" contains "$dir/logs/update.log" kept
check "update keeps downloads" [ -f "$dir/updates/ostrel-desktop-1.0.9-installer.run" ]
check "update entry version" contains "$entry" "X-Ostrel-Version=1.0.9"
check "update entry Exec (space in path)" contains "$entry" "Exec=\"$dir/ostrel-desktop\""
check "no staging dir left (update)" no_stage_left "$tmp/inst"

# --- failures leave the previous install as it was ---------------------------
# expect_fail NAME STATUS MESSAGE COMMAND...: exits with STATUS, says MESSAGE on
# stderr, and the 1.0.9 install in $dir and its desktop entry are unchanged.
expect_fail() {
  local name=$1 status=$2 message=$3
  shift 3
  "$@" >"$tmp/fail.out" 2>"$tmp/fail.err"
  local rc=$?
  check "$name: exit status $rc" [ "$rc" -eq "$status" ]
  check "$name: message \"$message\"" contains "$tmp/fail.err" "$message"
  check "$name: program kept" cmp -s "$app_bin" "$dir/ostrel-desktop"
  check "$name: updater kept" cmp -s "$updater_bin" "$dir/updater"
  check "$name: entry kept" contains "$entry" "X-Ostrel-Version=1.0.9"
  check "$name: no staging dir left" no_stage_left "$tmp/inst"
  [ "$failures" -eq 0 ] || cat "$tmp/fail.err" >&2
}
touch "$tmp/inst/file"
expect_fail "under a regular file" 1 "cannot install in $tmp/inst/file/app: $tmp/inst/file is not a directory" \
  "$old_run" /S "/D=$tmp/inst/file/app"
expect_fail "deeper under a regular file" 1 "cannot create $tmp/inst/file/a/b: Not a directory" \
  "$old_run" /S "/D=$tmp/inst/file/a/b/app"
expect_fail "relative directory" 2 "must be an absolute path" "$old_run" /S /D=relative/app
expect_fail "unknown switch" 2 'unknown argument "/Q"' "$old_run" /Q "/D=$dir"
expect_fail "update without install" 1 "no installation to update in $tmp/inst/none" \
  "$old_run" /S /UPDATE "/D=$tmp/inst/none"

# A directory where the icon goes stops the swap after the program and the
# updater were replaced: both come back.
mkdir "$tmp/inst/swap"
cp -a "$dir/." "$tmp/inst/swap/"
rm "$tmp/inst/swap/share/ostrel-desktop.svg"
mkdir "$tmp/inst/swap/share/ostrel-desktop.svg"
saved_dir=$dir
dir=$tmp/inst/swap
expect_fail "rollback" 1 "$dir/share/ostrel-desktop.svg is a directory" "$old_run" /S /UPDATE "/D=$dir"
dir=$saved_dir

head -c "$(($(stat -c %s "$new_run") - 4096))" "$new_run" >"$tmp/truncated.run"
chmod 0755 "$tmp/truncated.run"
expect_fail "truncated installer" 1 "cannot unpack" "$tmp/truncated.run" /S /UPDATE "/D=$dir"

# --- missing runtime libraries -------------------------------------------------
# libs ROW: an ldconfig stand-in listing the given libraries and an fc-list
# stand-in that knows a CJK font or not.
fake_tools() { # fake_tools DIR FONT LIB...
  local d=$1 font=$2
  shift 2
  mkdir -p "$d"
  {
    echo '#!/bin/sh'
    echo 'echo "3 libs found in cache \`/etc/ld.so.cache'"'"'"'
    for lib in "$@"; do echo "echo \"	$lib (libc6,x86-64) => /lib/x86_64-linux-gnu/$lib\""; done
  } >"$d/ldconfig"
  if [ "$font" = yes ]; then
    printf '#!/bin/sh\necho "Noto Sans CJK SC"\n' >"$d/fc-list"
  else
    printf '#!/bin/sh\nexit 0\n' >"$d/fc-list"
  fi
  chmod 0755 "$d/ldconfig" "$d/fc-list"
}
# NAME | font | libraries present | the apt-get line
while IFS='|' read -r name font libs line; do
  # shellcheck disable=SC2086 # one argument per library
  fake_tools "$tmp/tools-$name" "$font" $libs
  expect_fail "missing $name" 1 "$line" env PATH="$tmp/tools-$name:$PATH" "$old_run" /S /UPDATE "/D=$dir"
done <<'ROWS'
webkit|yes|libsecret-1.so.0 libwebkit2gtk-4.0.so.37|sudo apt-get install libwebkit2gtk-4.1-0
secret|yes|libwebkit2gtk-4.1.so.0|sudo apt-get install libsecret-1-0
font|no|libwebkit2gtk-4.1.so.0 libsecret-1.so.0|sudo apt-get install fonts-noto-cjk
all|no||sudo apt-get install libwebkit2gtk-4.1-0 libsecret-1-0 fonts-noto-cjk
ROWS
fake_tools "$tmp/tools-ok" yes libwebkit2gtk-4.1.so.0 libsecret-1.so.0
env PATH="$tmp/tools-ok:$PATH" "$old_run" /S /UPDATE "/D=$dir"
check "stand-in tools with every library: update succeeds" cmp -s "$tmp/old-bin/ostrel-desktop" "$dir/ostrel-desktop"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installer checks passed"
