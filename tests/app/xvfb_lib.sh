# Helpers for driving the real window in an X server with xdotool.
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
