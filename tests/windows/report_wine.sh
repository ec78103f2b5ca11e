#!/usr/bin/env bash
# qv-report.exe from the unzipped Windows folder under Wine, as a person runs it there: a
# party folder named with backslashes becomes an archive the desktop tvx reads whole, with
# the photos under their own names and the picture list; the watcher that starts the run
# again leaves no work folder; a folder that is not there is refused with status 1.
# Usage: report_wine.sh WINDOWS_FOLDER LINUX_TVX
set -euo pipefail
folder=$(realpath "$1"); tvx=$(realpath "$2")
wine_run=$(cd "$(dirname "$0")" && pwd)/wine-run.sh
work=$(mktemp -d /tmp/qv-report-wine-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
windows_path() { echo "Z:${1//\//\\}"; }
export SOURCE_DATE_EPOCH=934632000

mkdir -p "$work/party/photos" "$work/out"
convert -size 1600x1200 gradient:navy-orange -quality 90 "$work/party/photos/hall.jpg"
convert -size 900x1600 plasma:fractal -seed 7 -quality 90 "$work/party/photos/stage.jpg"
echo "stage.jpg: The stage at night" >"$work/party/photos/captions.txt"

"$wine_run" "$folder/qv-report.exe" "$(windows_path "$work/party")" --out "$(windows_path "$work/out/data.tvx")" \
  >"$work/log.txt" 2>&1 || { cat "$work/log.txt"; fail "qv-report.exe ended with status $?"; }
grep -q '^wrote Z:\\' "$work/log.txt" || { cat "$work/log.txt"; fail "no 'wrote' line with the Windows path"; }
"$tvx" test "$work/out/data.tvx" | tail -n 1 | grep -q ' 0 damaged' || fail "the archive does not test whole"
list=$("$tvx" list "$work/out/data.tvx")
for name in hall.jpg stage.jpg gallery-hall.jpg pictures.lst; do
  grep -q "^$name " <<<"$list" || fail "$name is not in the archive"
done
"$tvx" cat "$work/out/data.tvx" pictures.lst | grep -q "The stage at night" || fail "the caption is not in the list"
[ -z "$(ls -A "$work/out" | grep -v '^data.tvx$')" ] || fail "left beside the archive: $(ls -A "$work/out")"
echo "ok: qv-report.exe made a whole archive from a Windows path, and left nothing beside it"

status=0
"$wine_run" "$folder/qv-report.exe" "$(windows_path "$work/nothing")" --out "$(windows_path "$work/out/x.tvx")" \
  >"$work/log2.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a missing folder gave status $status"
grep -q "no such folder" "$work/log2.txt" || fail "a missing folder is not named: $(cat "$work/log2.txt")"
[ ! -e "$work/out/x.tvx" ] || fail "an archive was made from a missing folder"
echo "ok: a missing folder is refused"

# A run ended from outside (taskkill, as Task Manager ends it) while it works: the watcher
# removes its work folder and says so with status 1, whatever exit code the run was given.
mkdir -p "$work/ended"
"$wine_run" "$folder/qv-report.exe" "$(windows_path "$work/party")" --out "$(windows_path "$work/ended/data.tvx")" \
  >"$work/log3.txt" 2>&1 &
watcher=$!
deadline=$((SECONDS + ${QV_WAIT_SECONDS:-30}))
while [ "$SECONDS" -lt "$deadline" ]; do
  run_folder=$(ls -A "$work/ended" | grep '^\.qv-report-' | head -n 1 || true)
  [ -n "$run_folder" ] && break
  sleep 0.1
done
[ -n "$run_folder" ] || fail "waited ${QV_WAIT_SECONDS:-30}s: the run made no work folder"
"$wine_run" taskkill /F /PID "${run_folder#.qv-report-}" >/dev/null
status=0
wait "$watcher" || status=$?
[ "$status" = 1 ] || fail "a run ended from outside gave status $status"
grep -q "ended before it finished" "$work/log3.txt" || fail "the end is not said: $(tail -n 3 "$work/log3.txt")"
[ -z "$(ls -A "$work/ended")" ] || fail "left after the run was ended: $(ls -A "$work/ended")"
echo "ok: a run ended from outside leaves nothing and is not reported as done"
