#!/usr/bin/env bash
# Assembles the Linux self-extracting installer and its release manifest from
# built binaries:
#
#   packaging/make_installer.sh BINDIR VERSION OUTDIR [BASE_URL]
#
# BINDIR holds ostrel-desktop and updater. Writes
# OUTDIR/ostrel-desktop-VERSION-installer.run and OUTDIR/latest-release.json,
# whose url is BASE_URL (default https://api.ostrel.net/ostrel/release/download/)
# followed by the installer's name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
bindir=$1
version=$2
outdir=$3
base_url=${4:-https://api.ostrel.net/ostrel/release/download/}

if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "make_installer.sh: VERSION must look like 1.2.3, not \"$version\"" >&2
  exit 2
fi
for f in ostrel-desktop updater; do
  if [ ! -x "$bindir/$f" ]; then
    echo "make_installer.sh: $bindir/$f is missing or not executable" >&2
    exit 1
  fi
done

mkdir -p "$outdir"
name="ostrel-desktop-$version-installer.run"
work=$(mktemp -d "$outdir/.make-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/payload/share"
install -m 0755 "$bindir/ostrel-desktop" "$bindir/updater" "$work/payload/"
install -m 0644 "$here/ostrel-desktop.svg" "$here/ostrel-desktop.desktop.in" "$work/payload/share/"
sed "s/@VERSION@/$version/g" "$here/installer.sh.in" >"$work/$name"
tar -C "$work/payload" --owner=0 --group=0 --numeric-owner -czf - . >>"$work/$name"
chmod 0755 "$work/$name"
mv -f "$work/$name" "$outdir/$name"

sha=$(sha256sum "$outdir/$name" | cut -d' ' -f1)
python3 - "$version" "$base_url$name" "$sha" >"$work/latest-release.json" <<'PY'
import json, sys
version, url, sha = sys.argv[1:]
json.dump({"app": "ostrel-desktop", "platform": "linux", "arch": "amd64", "version": version,
           "force": False, "url": url, "sha256": sha}, sys.stdout, indent=2)
print()
PY
mv -f "$work/latest-release.json" "$outdir/latest-release.json"
echo "$outdir/$name"
echo "$outdir/latest-release.json"
