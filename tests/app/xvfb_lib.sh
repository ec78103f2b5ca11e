# Helpers for driving the real window in an X server with xdotool. The caller defines
# fail() and $work, a scratch folder.
# Windows are found with xwininfo: `xdotool search` walks every window's properties and
# has been seen to break the connection of SDL's message-box process under Xvfb.
# (SDL's message box needs the X core fonts of xfonts-base in the server.)

wait_window() {   # NAME -> window id
  local id="" i
  for i in $(seq 100); do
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

click_at() {   # X Y: a left click at a point of the screen
  xdotool mousemove --sync "$1" "$2" click 1
}

drag() {   # X0 Y0 X1 Y1: press the left button at one point of the screen, release at the other
  xdotool mousemove --sync "$1" "$2" mousedown 1 \
          mousemove --sync $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 )) \
          mousemove --sync "$3" "$4" mouseup 1
}

# Waits until a screenshot of the window matches the expected frame (the window shows a
# frame a moment after the key); prints the differing pixel count on failure.
expect_frame() {   # WINDOW EXPECTED.ppm LABEL
  local diff=""
  for _ in $(seq 50); do
    import -window "$1" "$work/shot.png" 2>/dev/null || true
    if [ -f "$work/shot.png" ]; then
      diff=$(compare -metric AE "$work/shot.png" "$2" null: 2>&1 || true)
      [ "$diff" = 0 ] && { echo "ok: $3"; return 0; }
    fi
    sleep 0.1
  done
  cp "$work/shot.png" "/tmp/qv-e2e-$3.png" 2>/dev/null || true
  fail "$3: screenshot differs from the composed frame in $diff pixels (kept as /tmp/qv-e2e-$3.png)"
}
