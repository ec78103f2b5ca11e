#!/usr/bin/env bash
# The Windows program, from the folder a person unzips, under Wine in a real X server:
# answer the question with the keyboard, walk every section with keys and compare each frame
# of the window with the frame the desktop build's headless console composes for the same
# keys, press Escape and check that the process ends with 0 and that the music was heard;
# then start it again and end it with the title bar's close button, also with 0.
# Usage (inside an X server, e.g. under tests/with-xvfb.sh): e2e_wine.sh FOLDER HEADLESS_RUN
set -euo pipefail
folder=$(realpath "$1"); headless=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../app/xvfb_lib.sh"
. "$here/wine_lib.sh"
start_work "$folder/data.tvx"
trap 'end_wine; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# The walk of the desktop's end-to-end test: Return leaves the instructions for report page
# 1, Right pages on, Up reaches the results and then the gallery, Right steps onto the
# prepared neighbour, F1 and Return visit the instructions, a hidden word typed in lower
# case and Backspace unlock a category (Left then wraps onto its last picture), Down four
# times passes the results and the report on the way to export and credits.
keys=(Return Right Up Up Right F1 Return d e m o BackSpace Left Left Down Down Down Down)
codes=(13 39 38 38 39 112 13 68 69 77 79 8 37 37 40 40 40 40)
(cd "$work/run" && SDL_AUDIODRIVER=dummy "$headless" "$work/expected" no "${codes[@]}" >/dev/null)

start_program "$folder/quorvia99.exe"
open_wine_window
expect_client_frame "$work/expected/frame01.ppm" first-frame
for i in "${!keys[@]}"; do
  press "$window" "${keys[$i]}"
  expect_client_frame "$(printf '%s/expected/frame%02d.ppm' "$work" $((i + 2)))" "key$((i + 1))-${keys[$i]}"
done
press "$window" Escape
expect_exit Escape
expect_music "$work/audio.wav"

# The close button of the title bar Wine draws: at the right end of the caption.
start_program "$folder/quorvia99.exe"
open_wine_window
expect_client_frame "$work/expected/frame01.ppm" first-frame-again
eval "$(xdotool getwindowgeometry --shell "$window")"
click_at $((X + WIDTH - border_x - 10)) $((Y + (border_x + border_y) / 2))
expect_exit "the close button"
