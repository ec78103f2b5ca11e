# Helpers for running the Windows program under Wine in an X server, beside xvfb_lib.sh
# (which gives start_work, wait_window, press, click_at and fail).
# Wine's windows are unmanaged here (the prefix's X11 Driver setting Managed=N): without a
# window manager a managed window makes Wine wait 2 s whenever one closes. Wine then draws
# the title bar and frame itself, inside the X window, around the 800x600 client area.

wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-run.sh

# Starts the program in $work/run with the music going to $work/audio.wav: ALSA's default
# device there is a file (Wine's sound driver plays through ALSA; there is no sound card).
start_program() {   # EXE
  rm -f "$work/audio.wav"
  cat >"$work/asound.conf" <<EOF
pcm.!default {
  type file
  slave.pcm { type null }
  file "$work/audio.wav"
  format "wav"
}
EOF
  (cd "$work/run" && ALSA_CONFIG_PATH="$work/asound.conf" exec "$wine_run" "$1") &
  pid=$!
}

# Answers the question No and sets $window to the report's window and $border_x, $border_y
# to where its 800x600 client area starts in it: the frame is as wide left, right and below.
open_wine_window() {
  local question
  question=$(wait_window "A Question") || fail "the full-screen question did not appear"
  answer_box "$question" Escape || fail "the question did not close within ${wait_seconds}s of Escape"  # No: 800x600
  window=$(wait_window "Quorvia 99 Partyreport") || fail "the report window did not appear"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border_x=$(((WIDTH - 800) / 2))
  border_y=$((HEIGHT - 600 - border_x))
  [ "$border_x" -ge 0 ] && [ "$border_y" -ge 0 ] || fail "window is ${WIDTH}x${HEIGHT}, smaller than 800x600"
  echo "ok: a window of ${WIDTH}x${HEIGHT}, its client area at +$border_x+$border_y"
}

# Waits until the client area shows the expected frame; keeps the screenshot on failure.
expect_client_frame() {   # EXPECTED.ppm LABEL
  local diff="" deadline=$((SECONDS + wait_seconds))
  while before_deadline; do
    if import -window "$window" -crop "800x600+$border_x+$border_y" +repage "$work/shot.png" 2>/dev/null; then
      diff=$(compare -metric AE "$work/shot.png" "$1" null: 2>&1 || true)
      [ "$diff" = 0 ] && { echo "ok: $2"; return 0; }
    fi
    sleep 0.1
  done
  cp "$work/shot.png" "/tmp/qv-wine-$2.png" 2>/dev/null || true
  fail "$2: waited ${wait_seconds}s for the frame; the window differs from it in $diff pixels (kept as /tmp/qv-wine-$2.png)"
}

# Expects the program ($pid) to end, with status 0, within $wait_seconds.
expect_exit() {   # WHAT
  local status deadline=$((SECONDS + wait_seconds))
  while before_deadline; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within ${wait_seconds}s after $1"
  wait "$pid" && status=0 || status=$?
  pid=""
  [ "$status" = 0 ] || fail "exit status $status after $1"
  echo "ok: $1 ended the program with status 0"
}

# The music must have reached the sound device: a WAV file that is not silence.
expect_music() {   # WAV
  [ -s "$1" ] || fail "no audio was written"
  local nonzero
  nonzero=$(tail -c +45 "$1" | tr -d '\000' | wc -c)
  [ "$nonzero" -gt 10000 ] || fail "the music is silence ($nonzero non-zero bytes)"
  echo "ok: music heard ($nonzero non-zero bytes of $(stat -c %s "$1"))"
}

# Ends the Wine session of this X server (its desktop process holds the display).
end_wine() {
  WINEPREFIX=$(readlink -f "$(dirname "$wine_run")/../../build/windows-wine") wineserver -k 2>/dev/null || true
}
