#!/usr/bin/env bash
# The Windows build under Wine beside the desktop build, both under one Xvfb on this
# machine, measured alike from outside (bench/windows/x_probe.c): start to the question
# box and the answer to the first frame (7 runs each, interleaved; Wine's server kept
# running between runs, as it is once any Windows program ran), then key to changed frame
# for 30 Right keys on the report pages. Prints medians and the ratios Wine / desktop.
# Usage: bench/windows/run.sh [DESKTOP_BUILD] [WINDOWS_FOLDER]
#   (defaults: build/check, and build/windows as make windows lays it out)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/check}")
folder=$(realpath "${2:-$root/build/windows}")
for f in "$build/app/quorvia99" "$build/tests/app/headless_run" "$build/content/data.tvx" "$folder/quorvia99.exe"; do
  [ -e "$f" ] || { echo "bench/windows: $f is missing (make test-windows builds both)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/qv-bench-windows-XXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/x_probe" "$root/bench/windows/x_probe.c" -lX11
mkdir -p "$work/run" "$work/expected"
cp "$build/content/data.tvx" "$work/run/"
(cd "$work/run" && SDL_AUDIODRIVER=dummy "$build/tests/app/headless_run" "$work/expected" no >/dev/null)
printf 'pcm.!default {\n  type file\n  slave.pcm { type null }\n  file "/dev/null"\n  format "raw"\n}\n' \
  >"$work/asound.conf"

export WORK=$work BUILD=$build FOLDER=$folder WINE_RUN=$root/tests/windows/wine-run.sh
export WINEPREFIX=${WINEPREFIX:-$(readlink -f "$root/build/windows-wine")}
"$root/tests/with-xvfb.sh" 1024x768x24 bash -c '
  set -euo pipefail; [ -n "${QV_BENCH_TRACE:-}" ] && set -x
  probe=$WORK/x_probe
  # One run: start, question, answer, first frame; with "keys", 30 timed Right keys on the
  # report pages; then Escape. Appends the times to $WORK/<side>.start, .answer, .keys.
  run() {   # SIDE [keys]
    local side=$1 pid question window ms
    if [ "$side" = wine ]; then
      cmd=(env ALSA_CONFIG_PATH="$WORK/asound.conf" "$WINE_RUN" "$FOLDER/quorvia99.exe")
    else
      cmd=(env SDL_AUDIODRIVER=dummy "$BUILD/app/quorvia99")
    fi
    read -r pid question ms < <(cd "$WORK/run" && "$probe" start "A Question" "${cmd[@]}")
    echo "$ms" >>"$WORK/$side.start"
    read -r window ms < <("$probe" answer "$question" Escape "Quorvia 99 Partyreport" "$WORK/expected/frame01.ppm")
    echo "$ms" >>"$WORK/$side.answer"
    if [ "${2:-}" = keys ]; then
      "$probe" keys "$window" Return 1 >/dev/null
      "$probe" keys "$window" Right 30 >>"$WORK/$side.keys"
    fi
    xdotool windowfocus --sync "$window" key Escape
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  }
  # Wine cold: its server and services start with the first program.
  wineserver -k 2>/dev/null || true
  run wine; cp "$WORK/wine.start" "$WORK/wine.cold"; : >"$WORK/wine.start"; : >"$WORK/wine.answer"
  wineserver -p 60 2>/dev/null || true   # kept running between the timed runs
  for i in 1 2 3 4 5 6 7; do run desktop; run wine; done
  run desktop keys; run wine keys
  wineserver -k 2>/dev/null || true
'

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
line() {   # LABEL FILE-STEM
  local d w
  d=$(median "$work/desktop.$2"); w=$(median "$work/wine.$2")
  awk -v l="$1" -v d="$d" -v w="$w" 'BEGIN { printf "%-44s desktop %7.1f ms   wine %7.1f ms   ratio %.2f\n", l, d, w, w / d }'
}
echo "-- the Windows build under Wine beside the desktop build (Xvfb, medians)"
line "start to the question box (7 runs)" start
line "answer to the first frame (7 runs)" answer
line "key to changed frame (30 Right keys)" keys
printf '%-44s wine %7.1f ms (its server and services starting)\n' "start to the question box, Wine cold" \
  "$(cat "$work/wine.cold")"
echo "(each key time includes starting xdotool, the same on both sides)"
