#!/usr/bin/env bash
# Start and end beside feh and nsxiv, full screen under Xvfb at 1920x1080, 15 rounds
# interleaved (bench/app/start_end): the answer to the question to the first complete frame
# (for the viewers, their launch to it), and the quit key to the process's end. The viewers
# show the demo's own photo. With WINDOWS_DIR (a folder laid out by `make windows`), the
# Windows build under Wine is measured the same way in the same run.
# Usage: bench/app/start_end.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-15}
content="$build/content"
[ -f "$content/data.tvx" ] || { echo "no demo content in $content" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$build/tools/tvx/tvx" cat "$content/data.tvx" arrival-at-the-hall.jpg > "$work/photo.jpg"
programs=(report --question "A Question" --quit Escape -- env SDL_AUDIODRIVER=dummy "$build/app/quorvia99" \;
          feh --quit q -- feh -F "$work/photo.jpg" \;
          nsxiv --quit q -- nsxiv -f "$work/photo.jpg")
if [ -n "${WINDOWS_DIR:-}" ]; then
  wine_dir=$(realpath "$WINDOWS_DIR")
  # Wine's server is started before the rounds, as a person's session would have it running.
  wine_run="$(cd "$(dirname "$0")/../.." && pwd)/tests/windows/wine-run.sh"
  programs+=(\; wine --question "A Question" --quit Escape --
             env -C "$wine_dir" SDL_AUDIODRIVER=dummy "$wine_run" "$wine_dir/quorvia99.exe")
fi
here=$(cd "$(dirname "$0")" && pwd)
cd "$content"
"$here/../../tests/with-xvfb.sh" 1920x1080x24 "$build/bench/app/start_end" "$rounds" "${programs[@]}" 2>&1 |
  grep -v "MWM hints"
