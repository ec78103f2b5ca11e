# Helpers for driving the real window in an X server with xdotool (bash: the waits use $SECONDS).
# Windows are found with xwininfo: `xdotool search` walks every window's properties and
# has been seen to break the connection of SDL's message-box process under Xvfb.
# (SDL's message box needs the X core fonts of xfonts-base in the server.)

fail() { echo "FAIL: $*" >&2; exit 1; }

# How long a wait for a window, a frame or an exit may take before the test fails. Each wait
# ends as soon as what it waits for is there; the bound is generous for a loaded machine.
wait_seconds=${QV_WAIT_SECONDS:-30}

# True until $wait_seconds have passed since the deadline was set with `deadline=...`.
before_deadline() { [ "$SECONDS" -lt "$deadline" ]; }

# xdotool and import each get a bound of their own: a --sync wait for a focus or a move
# that never comes, or a screenshot of a window going away, would otherwise hold the test
# until ctest's limit kills it without a word. A call that runs out says which it was.
bounded() {   # COMMAND ARG...
  local status=0
  timeout 20 "$@" || status=$?
  [ "$status" != 124 ] || echo "$1 $2 ... did not finish within 20 s" >&2
  return "$status"
}
xdotool() { bounded xdotool "$@"; }
import() { bounded import "$@"; }

# For a script that runs the program: $work, a scratch folder holding run/data.tvx (a copy
# of ARCHIVE) and expected/, removed when the script ends, with the program ($pid) if it
# still runs.
start_work() {   # ARCHIVE
  work=$(mktemp -d /tmp/qv-e2e-XXXXXX)
  pid=""
  trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  mkdir -p "$work/run" "$work/expected"
  cp "$1" "$work/run/data.tvx"
}

wait_window() {   # NAME -> window id
  local id="" deadline=$((SECONDS + wait_seconds))
  while before_deadline; do
    for id in $(xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\":" 'index($0, name) { print $1 }'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

press() {   # WINDOW KEY
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
}

# Answers a message box with a key: presses it, and again every 2 s while the box is still
# shown (a box that has just appeared may not take keys yet), until the box is gone.
answer_box() {   # WINDOW KEY
  local deadline=$((SECONDS + wait_seconds)) again
  while before_deadline; do
    press "$1" "$2" 2>/dev/null || true
    again=$((SECONDS + 2))
    while [ "$SECONDS" -lt "$again" ]; do
      xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
      sleep 0.1
    done
  done
  return 1
}

click_at() {   # X Y: a left click at a point of the screen
  xdotool mousemove --sync "$1" "$2" click 1
}

drag() {   # X0 Y0 X1 Y1: press the left button at one point of the screen, release at the other
  xdotool mousemove --sync "$1" "$2" mousedown 1 \
          mousemove --sync $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 )) \
          mousemove --sync "$3" "$4" mouseup 1
}

# Waits until a screenshot of the window matches the expected frame (the window shows a
# frame a moment after the key); prints the differing pixel count on failure. Needs $work.
expect_frame() {   # WINDOW EXPECTED.ppm LABEL
  local diff="" deadline=$((SECONDS + wait_seconds))
  while before_deadline; do
    import -window "$1" "$work/shot.png" 2>/dev/null || true
    if [ -f "$work/shot.png" ]; then
      diff=$(compare -metric AE "$work/shot.png" "$2" null: 2>&1 || true)
      [ "$diff" = 0 ] && { echo "ok: $3"; return 0; }
    fi
    sleep 0.1
  done
  cp "$work/shot.png" "/tmp/qv-e2e-$3.png" 2>/dev/null || true
  fail "$3: waited ${wait_seconds}s for the frame; the screenshot differs from it in $diff pixels (kept as /tmp/qv-e2e-$3.png)"
}

# Answers the program's question No and sets $window to its 800x600 window, at $X, $Y.
open_window() {
  local question
  question=$(wait_window "A Question") || fail "the full-screen question did not appear"
  answer_box "$question" Escape || fail "the question did not close within ${wait_seconds}s of Escape"  # No: 800x600
  window=$(wait_window "Quorvia 99 Partyreport") || fail "the report window did not appear"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "window is ${WIDTH}x${HEIGHT}, not 800x600"
}

# Presses Escape in the window and expects the program ($pid) to end with status 0.
escape_and_expect_exit() {
  local status deadline=$((SECONDS + wait_seconds))
  press "$window" Escape
  while before_deadline; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within ${wait_seconds}s after Escape"
  wait "$pid" && status=0 || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
}
