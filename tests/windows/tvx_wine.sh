#!/usr/bin/env bash
# tvx.exe under Wine against the desktop tvx: the same commands make the same archive byte
# for byte, each reads what the other wrote (list, cat, extract, test), and a deletion
# leaves the same bytes. Files are named with backslashes on the Windows side.
# Usage: tvx_wine.sh LINUX_TVX WINDOWS_TVX
set -euo pipefail
linux=$(realpath "$1"); windows=$(realpath "$2")
wine_run=$(cd "$(dirname "$0")" && pwd)/wine-run.sh
work=$(mktemp -d /tmp/qv-tvx-wine-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { "$wine_run" "$windows" "$@"; }
export SOURCE_DATE_EPOCH=934632000

# The files: text with line feeds (and one CR LF line), bytes of every value, an empty file.
mkdir -p "$work/in/sub" "$work/linux" "$work/windows"
for i in $(seq 400); do echo "line $i of a text that the block coder and zlib both pack"; done >"$work/in/text.txt"
printf 'a Windows line\r\n' >>"$work/in/text.txt"
head -c 300000 /dev/urandom >"$work/in/noise.bin"
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >"$work/in/sub/bytes.bin"
: >"$work/in/empty.txt"
cp "$work/in/text.txt" "$work/in/block.txt"

# The same commands on each side, from the folder of the files.
make_archive() {   # SEP (the separator before bytes.bin) COMMAND... (how tvx is run)
  local sep=$1
  shift
  "$@" --quiet create out.tvx
  "$@" --quiet add --method stored out.tvx noise.bin empty.txt
  "$@" --quiet add --method zlib --annotation "zlib, from a folder" out.tvx "sub${sep}bytes.bin" text.txt
  "$@" --quiet add --method block --retry out.tvx block.txt
}
(cd "$work/in" && make_archive / "$linux" && mv out.tvx ../linux.tvx)
(cd "$work/in" && make_archive '\' win && mv out.tvx ../windows.tvx)
cmp "$work/linux.tvx" "$work/windows.tvx" || fail "tvx.exe made other bytes than tvx"
echo "ok: the same archive, byte for byte ($(stat -c %s "$work/linux.tvx") bytes)"

# Each reads the other's archive: the listing, every entry by cat and by extract, the test.
[ "$("$linux" list "$work/windows.tvx")" = "$(win list "$work/linux.tvx")" ] || fail "the listings differ"
for name in noise.bin empty.txt bytes.bin text.txt block.txt; do
  src=$work/in/$name
  [ "$name" = bytes.bin ] && src=$work/in/sub/bytes.bin
  win cat "$work/linux.tvx" "$name" >"$work/cat.out"
  cmp "$src" "$work/cat.out" || fail "tvx.exe cat $name differs from the file"
  "$linux" cat "$work/windows.tvx" "$name" >"$work/cat.out"
  cmp "$src" "$work/cat.out" || fail "tvx cat $name of tvx.exe's archive differs from the file"
done
(cd "$work" && win --quiet extract -C 'windows\' linux.tvx && "$linux" --quiet extract -C linux/ windows.tvx)
for name in noise.bin empty.txt text.txt block.txt; do
  cmp "$work/in/$name" "$work/windows/$name" || fail "tvx.exe extract $name differs"
  cmp "$work/in/$name" "$work/linux/$name" || fail "tvx extract $name differs"
done
cmp "$work/in/sub/bytes.bin" "$work/windows/bytes.bin" || fail "tvx.exe extract bytes.bin differs"
win test "$work/linux.tvx" >/dev/null || fail "tvx.exe test refused tvx's archive"
"$linux" test "$work/windows.tvx" >/dev/null || fail "tvx test refused tvx.exe's archive"
echo "ok: each reads the other's archive (list, cat, extract, test)"

# Extracting again leaves a file that is there, names it and ends with status 1; with
# --overwrite it replaces it. A deletion moves the same bytes.
echo "changed" >"$work/windows/text.txt"
status=0
(cd "$work" && win --quiet extract -C 'windows\' linux.tvx text.txt) 2>"$work/kept.err" || status=$?
[ "$status" = 1 ] || fail "tvx.exe extract over an existing file gave status $status"
grep -q "text.txt: already exists, left as it is" "$work/kept.err" || fail "the kept file is not named: $(cat "$work/kept.err")"
[ "$(cat "$work/windows/text.txt")" = changed ] || fail "tvx.exe extract wrote over an existing file"
(cd "$work" && win --quiet extract --overwrite -C 'windows\' linux.tvx text.txt) ||
  fail "tvx.exe extract --overwrite over an existing file"
cmp "$work/in/text.txt" "$work/windows/text.txt" || fail "the replaced file differs"
win --quiet delete "$work/windows.tvx" noise.bin text.txt
"$linux" --quiet delete "$work/linux.tvx" noise.bin text.txt
cmp "$work/linux.tvx" "$work/windows.tvx" || fail "the archives differ after the same deletion"
echo "ok: extraction keeps existing files unless --overwrite, and deletion agrees"
