#!/usr/bin/env bash
# The viewer modes in the real program and a real X server: the full view drawn at the
# window's own size, 100% and fit, a step, a double click, the overview with its thumbnails
# made while the program waits, a choice in it, and the slideshow's next picture after its
# wait. Screenshots of the window are compared with the frames and screens the headless
# console composes for the same keys at the same size.
# Usage (inside an X server of 1024x768): viewer_xvfb.sh APP HEADLESS_RUN ARCHIVE
set -euo pipefail
app=$(realpath "$1"); headless=$(realpath "$2"); archive=$(realpath "$3")
. "$(dirname "$0")/xvfb_lib.sh"
start_work "$archive"

# Return leaves the instructions, Up twice reaches the gallery; Return: the full view;
# 1: 100%; 0: the fit; Right: the next picture; Tab: the overview; Right: the mark on the
# third; Return: that picture in the gallery; Space: the slideshow, whose wait ("t") brings
# the fourth.
keys=(Return Up Up Return 1 0 Right Tab Right Return space)
codes=(13 38 38 13 49 48 39 9 39 13 32 t)
(cd "$work/run" && QV_SCREEN=800x600 SDL_AUDIODRIVER=dummy "$headless" "$work/expected" no "${codes[@]}" >/dev/null)
frame() { printf '%s/expected/frame%02d.ppm' "$work" "$1"; }
screen() { printf '%s/expected/screen%02d.ppm' "$work" "$1"; }
screens=$(ls "$work/expected" | grep -c '^screen')

(cd "$work/run" && SDL_AUDIODRIVER=dummy exec "$app") &
pid=$!
open_window
expect_frame "$window" "$(frame 1)" first-frame
for i in 0 1 2; do
  press "$window" "${keys[$i]}"
  expect_frame "$window" "$(frame $((i + 2)))" "key-${keys[$i]}"
done

press "$window" Return
expect_frame "$window" "$(screen 0)" full-view
press "$window" 1
expect_frame "$window" "$(screen 1)" actual-size
press "$window" 0
expect_frame "$window" "$(screen 0)" fit-again
press "$window" Right
expect_frame "$window" "$(screen 3)" next-picture
# A double click on the picture: 100% (the picture is smaller than the window at 1:1, so
# it is centred whatever the point), then fit again.
xdotool mousemove --sync $((X + 400)) $((Y + 300)) click --repeat 2 --delay 80 1
import -window "$window" "$work/zoomed.png"
[ "$(compare -metric AE "$work/zoomed.png" "$(screen 3)" null: 2>&1 || true)" != 0 ] || fail "double click changed nothing"
xdotool click --repeat 2 --delay 80 1
expect_frame "$window" "$(screen 3)" double-click-fits-again

press "$window" Tab
expect_frame "$window" "$(screen $((screens - 2)))" overview-with-every-thumbnail
press "$window" Right
expect_frame "$window" "$(screen $((screens - 1)))" overview-mark-moved
press "$window" Return
expect_frame "$window" "$(frame 5)" chosen-in-the-gallery
press "$window" space
expect_frame "$window" "$(frame 6)" slideshow-started
# The next picture comes after five seconds, without a key.
sleep 4
expect_frame "$window" "$(frame 7)" slideshow-next-picture

escape_and_expect_exit
echo "ok: exit status 0"
