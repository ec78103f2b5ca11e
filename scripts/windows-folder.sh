#!/usr/bin/env bash
# Lays out the Windows report as a person downloads it, then zips it:
#   OUT/quorvia99.exe tvx.exe qv-report.exe data.tvx README.txt content/ fonts/
#   OUT.zip, the same folder
# Usage: scripts/windows-folder.sh WINDOWS-BUILD DATA.TVX OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 archive=$2 out=$3
fonts=/usr/share/fonts/truetype/dejavu

rm -rf "$out" "$out.zip"
mkdir -p "$out/content" "$out/fonts"
cp "$build/app/quorvia99.exe" "$build/tools/tvx/tvx.exe" "$build/tools/report/qv-report.exe" "$out/"
cp "$archive" "$out/data.tvx"
# Text files with Windows' line ends, so that Notepad shows their lines.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/windows/README.txt" "$out/README.txt"
(cd "$root/content" && find . -name '*.txt' ! -name README.txt) | while read -r f; do
  mkdir -p "$out/content/$(dirname "$f")"
  cp "$root/content/$f" "$out/content/$f"
done
for f in $(grep -hoE '"DejaVu[A-Za-z-]*\.ttf"' "$root"/tools/content/*.cpp | tr -d '"' | sort -u); do
  cp "$fonts/$f" "$out/fonts/"
done
crlf /usr/share/doc/fonts-dejavu-core/copyright "$out/fonts/LICENSE.txt"
# The zip holds the folder itself, so unzipping gives one folder; the entries' order and
# times do not depend on the machine.
find "$out" -exec touch -h -d @934632000 {} +
(cd "$(dirname "$out")" && find "$(basename "$out")" | LC_ALL=C sort | zip -q -X -D "$(basename "$out").zip" -@)
echo "windows: $out and $out.zip"
