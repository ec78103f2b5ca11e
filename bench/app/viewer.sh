#!/usr/bin/env bash
# The viewer modes beside feh: photo-like 2560x1440 pictures in the full view at 1920x1080.
# 1. In process (viewer_bench): step, zoom, pan and overview times, answer to first frame
#    and the peak memory of a walk, for 45 pictures and for 1000, every one a distinct
#    photo (made once and kept in BUILD_DIR/bench/app/viewer-photos/).
# 2. Under Xvfb at 1920x1080, in one run: key to new pixels for the next picture, the
#    report's full view (full screen) and `feh -F` on the same 45 photos, 30 presses each,
#    measured alike from outside by key_to_pixels.
# Usage: bench/app/viewer.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/app/viewer_bench"
work="$build/bench/app/viewer-photos"
for n in 45 1000; do
  # The pictures stay for the next run; the stamp says they were made whole, by this maker.
  stamp="$work/p$n/made-by-$(sha1sum "$bench" | cut -c1-12)"
  if [ ! -e "$stamp" ]; then
    rm -rf "$work/p$n"
    "$bench" make "$work/p$n" "$n" "$n" >/dev/null
    touch "$stamp"
  fi
  cp "$build/content/data.tvx" "$work/p$n/"
  echo "-- in process, $n pictures ($n distinct photos)"
  (cd "$work/p$n" && SDL_AUDIODRIVER=dummy "$bench" keys)
done

echo "-- key to new pixels under Xvfb 1920x1080, full screen, 30 presses of Right each"
export work build
export lib="$(realpath "$(dirname "$0")/../../tests/app/xvfb_lib.sh")"
"$(dirname "$0")/../../tests/with-xvfb.sh" 1920x1080x24 bash -c '
  set -e
  . "$lib"
  probe="$build/bench/app/key_to_pixels"
  (cd "$work/p45" && SDL_AUDIODRIVER=dummy exec "$build/app/quorvia99") & pid=$!
  question=$(wait_window "A Question")
  answer_box "$question" Return       # Yes: full screen
  window=$(wait_window "Quorvia 99 Partyreport")
  sleep 1
  for k in Return Up Up Return; do press "$window" $k; sleep 0.5; done
  sleep 2
  xdotool windowfocus --sync "$window"
  echo "report, full view:"; "$probe" 30 Right 1000
  [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/report.png"
  kill $pid; wait $pid 2>/dev/null || true
  feh -F "$work/p45/photos/"*.jpg & fpid=$!
  fehwin=$(wait_window feh || true)
  sleep 2
  [ -z "$fehwin" ] || xdotool windowfocus --sync "$fehwin" || true
  echo "feh -F:"; "$probe" 30 Right 1000
  [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/feh.png"
  kill $fpid; wait $fpid 2>/dev/null || true
'
