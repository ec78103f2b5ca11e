#!/usr/bin/env bash
# Remakes the README's screenshots: the real program under Xvfb on the demo content,
# driven with xdotool, each section captured with ImageMagick and shrunk to 400x300.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/release}")
out="$root/docs/screenshots"
mkdir -p "$out"

if [ -z "${DISPLAY:-}" ]; then
  exec "$root/tests/with-xvfb.sh" 1024x768x24 "$0" "$build"
fi
. "$root/tests/app/xvfb_lib.sh"

(cd "$build/content" && SDL_AUDIODRIVER=dummy exec "$build/app/quorvia99") &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
question=$(wait_window "A Question")
press "$question" Escape
window=$(wait_window "Quorvia 99 Partyreport")

shot() { sleep 0.4; import -window "$window" -resize 400x300 -depth 8 -strip "$out/$1.png"; echo "$out/$1.png"; }
shot instructions
press "$window" Return;  shot report
press "$window" Up;      shot results
press "$window" Up;      shot pictures
press "$window" Down; press "$window" Down; press "$window" Down; shot export
press "$window" Down;    shot credits
press "$window" Escape
wait $pid
