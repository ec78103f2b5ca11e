#!/usr/bin/env bash
# Key-to-frame times and peak memory of the report on the demo content, then start-up
# from the answer to the first frame beside feh showing one 1280x960 JPEG, both under Xvfb.
set -euo pipefail
build=$(realpath "$1")
content="$build/content"
bench="$build/bench/app/report_bench"
[ -f "$content/data.tvx" ] || { echo "no demo content in $content" >&2; exit 1; }

echo "-- key to presented frame (headless, demo content)"
(cd "$content" && SDL_AUDIODRIVER=dummy "$bench" keys)

echo "-- start-up to the first frame under Xvfb, 7 runs each, interleaved"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
picture=$("$build/tools/tvx/tvx" list "$content/data.tvx" | awk '{print $1}' | grep '\.jpg$' | head -n 40 | tail -n 1)
(cd "$work" && "$build/tools/tvx/tvx" extract -C "$work/" "$content/data.tvx" "$picture" >/dev/null)
"$(dirname "$0")/../../tests/with-xvfb.sh" 1024x768x24 bash -c '
  ours=(); first=(); feh=()
  ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
  for i in 1 2 3 4 5 6 7; do
    t=$(date +%s%N); f=$(cd "'"$content"'" && SDL_AUDIODRIVER=dummy "'"$bench"'" startup); ours+=($(ms $t)); first+=(${f%.*})
    t=$(date +%s%N); feh --geometry 800x600 --on-last-slide quit -D 0.001 "'"$work/$picture"'"; feh+=($(ms $t))
  done
  med() { printf "%s\n" "$@" | sort -n | sed -n 4p; }
  o=$(med "${ours[@]}"); f=$(med "${feh[@]}"); a=$(med "${first[@]}")
  echo "report, answer to first frame on the screen (in process): median ${a} ms  runs: ${first[*]}"
  echo "report, whole process (start, first frame, shutdown):     median ${o} ms  runs: ${ours[*]}"
  echo "feh, one $(identify -format %wx%h "'"$work/$picture"'") JPEG shown and closed:         median ${f} ms  runs: ${feh[*]}"
  awk -v o="$o" -v a="$a" -v f="$f" "BEGIN { printf \"ratio to feh: answer to first frame %.2f, whole process %.2f\n\", a / f, o / f }"
'

echo "-- the viewer modes (full view, zoom, pan, overview) beside feh"
bash "$(dirname "$0")/viewer.sh" "$build"

echo "-- start (answer to first complete frame) and end (Escape to the process's end) beside feh and nsxiv, 1920x1080"
bash "$(dirname "$0")/start_end.sh" "$build" 15
