#!/usr/bin/env bash
# The real program in a real X server, driven by the mouse: clicks on the menu buttons and
# on the content band, a swipe, a click on the logo, then the window resized by the user:
# the frame letterboxed in it, and clicks and swipes mapped through the scaling. Screenshots
# of the window are compared with the frames the headless console composes for the same
# clicks (given to it as frame points).
# Usage (inside an X server of 1024x768): pointer_xvfb.sh APP HEADLESS_RUN ARCHIVE
set -euo pipefail
app=$(realpath "$1"); headless=$(realpath "$2"); archive=$(realpath "$3")
. "$(dirname "$0")/xvfb_lib.sh"
start_work "$archive"

# In an 800x600 window: the results button from the instructions screen, the right half
# of the band (results page 2), a swipe rightwards (Left: page 1), the logo (nothing).
# Then in the window resized to 1000x500 (the picture 666x500 at x 167): the pictures
# button, and a swipe leftwards (Right: the next photograph).
codes=(689,45 600,400 37 100,50 669,15 39)
(cd "$work/run" && SDL_AUDIODRIVER=dummy "$headless" "$work/expected" no "${codes[@]}" >/dev/null)
frame() { printf '%s/expected/frame%02d.ppm' "$work" "$1"; }

(cd "$work/run" && SDL_AUDIODRIVER=dummy exec "$app") &
pid=$!

open_window
expect_frame "$window" "$(frame 1)" first-frame

click_at $((X + 689)) $((Y + 45))
expect_frame "$window" "$(frame 2)" results-button
click_at $((X + 600)) $((Y + 400))
expect_frame "$window" "$(frame 3)" right-half
drag $((X + 300)) $((Y + 400)) $((X + 420)) $((Y + 390))
expect_frame "$window" "$(frame 4)" swipe-rightwards
click_at $((X + 100)) $((Y + 50))
expect_frame "$window" "$(frame 5)" logo

# The user makes the window 1000x500: black bars left and right of a 666x500 picture that
# shows the same frame, scaled.
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1000 500
letterboxed="" deadline=$((SECONDS + wait_seconds))
while before_deadline; do
  import -window "$window" "$work/wide.png" 2>/dev/null || true
  if [ "$(identify -format %wx%h "$work/wide.png" 2>/dev/null)" = 1000x500 ]; then
    left=$(convert "$work/wide.png" -crop 167x500+0+0 +repage -format '%[max]' info:)
    right=$(convert "$work/wide.png" -crop 167x500+833+0 +repage -format '%[max]' info:)
    # ImageMagick's -scale averages the pixels each target pixel covers, as our shrinking
    # does: the two pictures differ by rounding only (a wrong page or a shift gives >0.1).
    convert "$work/wide.png" -crop 666x500+167+0 +repage "$work/picture.ppm"
    convert "$(frame 5)" -scale '666x500!' "$work/scaled.ppm"
    error=$(compare -metric RMSE "$work/picture.ppm" "$work/scaled.ppm" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
    if [ "$left" = 0 ] && [ "$right" = 0 ] && awk -v e="$error" 'BEGIN { exit !(e < 0.01) }'; then
      letterboxed=yes
      break
    fi
  fi
  sleep 0.1
done
[ -n "$letterboxed" ] || fail "waited ${wait_seconds}s: resized window not letterboxed (bars ${left:-?}/${right:-?}, picture error ${error:-?})"
echo "ok: letterboxed at 1000x500 (picture error $error)"

# Frame (669, 15) is window (724, 13); the swipe goes 120 frame pixels leftwards.
click_at 724 13
drag 600 300 500 300
# Back to 800x600: the frame one to one again, showing where the clicks led.
xdotool windowsize --sync "$window" 800 600
expect_frame "$window" "$(frame 7)" clicks-in-the-resized-window

escape_and_expect_exit
echo "ok: exit status 0"
