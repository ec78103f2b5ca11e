#!/usr/bin/env bash
# Lays out the Windows report as a person downloads it, then zips it.
# Usage: scripts/windows-folder.sh WINDOWS-BUILD DATA.TVX OUT [TVX]
#   Without TVX, the demo with the tools that make a report:
#     OUT/quorvia99.exe tvx.exe qv-report.exe data.tvx README.txt content/ fonts/, and OUT.zip
#   With a desktop TVX (DATA.TVX is the organiser's report, whose party.txt entry names the
#   party, as the program's title does), what a visitor needs and nothing else, and the
#   organiser's tools beside it:
#     OUT/quorvia99.exe data.tvx README.txt (and data/, the pictures beside a report that
#     has them there), and OUT.zip
#     OUT-tools/tvx.exe qv-report.exe README.txt content/ fonts/, and OUT-tools.zip
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 archive=$2 out=$3 tvx=${4:-}
fonts=/usr/share/fonts/truetype/dejavu
# The Noto fonts qv-report sets other scripts in (Hebrew, Arabic, Devanagari, CJK, emoji,
# ...), from Debian's fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji: the files
# the tools' sources name, or where they name none, these.
noto=(NotoSans-Regular.ttf NotoSansHebrew-Regular.ttf NotoSansArabic-Regular.ttf NotoSansDevanagari-Regular.ttf
      NotoSansCJK-Regular.ttc NotoColorEmoji.ttf)
noto_dirs=(/usr/share/fonts/truetype/noto /usr/share/fonts/opentype/noto)

# Text files with Windows' line ends, so that Notepad shows their lines.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

# The tools' part: the programs and what qv-report falls back on (the demo's texts, fonts).
lay_out_tools() {   # FOLDER
  cp "$build/tools/tvx/tvx.exe" "$build/tools/report/qv-report.exe" "$1/"
  mkdir -p "$1/content" "$1/fonts"
  (cd "$root/content" && find . -name '*.txt' ! -name README.txt) | while read -r f; do
    mkdir -p "$1/content/$(dirname "$f")"
    cp "$root/content/$f" "$1/content/$f"
  done
  for f in $(grep -hoE '"DejaVu[A-Za-z-]*\.ttf"' "$root"/tools/content/*.cpp | tr -d '"' | sort -u); do
    cp "$fonts/$f" "$1/fonts/"
  done
  crlf /usr/share/doc/fonts-dejavu-core/copyright "$1/fonts/LICENSE.txt"
  # Each Noto file beside the licence of the Debian package it comes from
  # (LICENSE-fonts-noto-core.txt and so on).
  local named f d found package
  named=$(cat "$root"/tools/*/*.cpp | grep -oE '"Noto[A-Za-z0-9-]*\.tt[fc]"' | tr -d '"' | sort -u || true)
  [ -n "$named" ] || named=$(printf '%s\n' "${noto[@]}")
  for f in $named; do
    found=""
    for d in "${noto_dirs[@]}"; do
      if [ -e "$d/$f" ]; then found=$d/$f; break; fi
    done
    if [ -z "$found" ]; then
      echo "windows: the font $f is missing: install fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji" >&2
      exit 1
    fi
    cp "$found" "$1/fonts/"
    package=$(dpkg-query -S "$(readlink -f "$found")" | head -n 1 | cut -d: -f1)
    [ -e "$1/fonts/LICENSE-$package.txt" ] || crlf "/usr/share/doc/$package/copyright" "$1/fonts/LICENSE-$package.txt"
  done
}

# The zip holds the folder itself, so unzipping gives one folder; the entries' order and
# times do not depend on the machine.
zip_folder() {   # FOLDER
  find "$1" -exec touch -h -d @934632000 {} +
  (cd "$(dirname "$1")" && find "$(basename "$1")" | LC_ALL=C sort | zip -q -X -D "$(basename "$1").zip" -@)
}

rm -rf "$out" "$out.zip" "$out-tools" "$out-tools.zip"
mkdir -p "$out"
cp "$build/app/quorvia99.exe" "$out/"
cp "$archive" "$out/data.tvx"
# A report with its pictures beside the archive (qv-report --pictures-beside, or a party past
# 2 GiB) has them in data/ beside it: the program loads them from there, so they go along
# (the run's lock file and other hidden files do not).
if [ -d "$(dirname "$archive")/data" ]; then
  mkdir -p "$out/data"
  find "$(dirname "$archive")/data" -maxdepth 1 -type f ! -name '.*' -exec cp -t "$out/data/" {} +
fi
if [ -z "$tvx" ]; then
  lay_out_tools "$out"
  crlf "$root/windows/README.txt" "$out/README.txt"
  zip_folder "$out"
  echo "windows: $out and $out.zip"
  exit 0
fi

# The party's name as qv-report stored it (checked and cleaned), else a plain description.
name=$("$tvx" cat "$archive" party.txt 2>/dev/null | sed -n 's/^name: //p' | head -n 1 || true)
title="${name:+$name }Partyreport"
text=$(cat "$root/windows/README-visitor.txt")
text=${text//@TITLE@/"$title"}
heading="$title for Windows"
text=${text//@UNDERLINE@/"$(printf '%*s' "$(printf %s "$heading" | LC_ALL=C.UTF-8 wc -m)" '' | tr ' ' '=')"}
text=${text//@PARTY@/"${name:-the party}"}
printf '%s\n' "$text" >"$out/README.source.txt"
crlf "$out/README.source.txt" "$out/README.txt"
rm "$out/README.source.txt"
zip_folder "$out"

mkdir -p "$out-tools"
lay_out_tools "$out-tools"
crlf "$root/windows/README-tools.txt" "$out-tools/README.txt"
zip_folder "$out-tools"
echo "windows: $out and $out.zip for visitors; $out-tools and $out-tools.zip for the organiser"
