#!/usr/bin/env bash
# The real program in a real X server: answer the question with the keyboard, compare
# screenshots of the window with the frames the headless console composes for the same
# keys, press Escape and check that the process ends with 0 and that the music played.
# Usage (inside an X server, e.g. under xvfb-run): e2e_xvfb.sh APP HEADLESS_RUN ARCHIVE
set -euo pipefail
app=$(realpath "$1"); headless=$(realpath "$2"); archive=$(realpath "$3")
. "$(dirname "$0")/xvfb_lib.sh"
start_work "$archive"

# A shortened walk: Return leaves the instructions for report page 1, Right pages on, Up
# twice reaches the gallery, Right steps onto the prepared neighbour, F1 and Return visit
# the instructions, a hidden word typed in lower case and Backspace unlock a category
# (Left then wraps onto its last picture), Down twice reaches export and credits.
keys=(Return Right Up Up Right F1 Return d e m o BackSpace Left Left Down Down Down Down)
codes=(13 39 38 38 39 112 13 68 69 77 79 8 37 37 40 40 40 40)
(cd "$work/run" && SDL_AUDIODRIVER=dummy "$headless" "$work/expected" no "${codes[@]}" >/dev/null)

(cd "$work/run" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
   exec "$app") &
pid=$!

open_window

expect_frame "$window" "$work/expected/frame01.ppm" first-frame
for i in "${!keys[@]}"; do
  press "$window" "${keys[$i]}"
  expect_frame "$window" "$(printf '%s/expected/frame%02d.ppm' "$work" $((i + 2)))" "key$((i + 1))-${keys[$i]}"
done

escape_and_expect_exit

# The music went to the disk driver, which writes at the pace of a sound card from the
# moment the device opens (before the content is loaded): it must not be silence.
[ -s "$work/audio.raw" ] || fail "no audio was written"
nonzero=$(tr -d '\000' < "$work/audio.raw" | wc -c)
[ "$nonzero" -gt 10000 ] || fail "the music is silence ($nonzero non-zero bytes)"
echo "ok: exit status 0, music not silent ($nonzero non-zero bytes of $(stat -c %s "$work/audio.raw"))"
