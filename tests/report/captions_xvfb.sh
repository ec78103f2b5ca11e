#!/usr/bin/env bash
# Captions in every script in the real program and a real X server: qv-report makes a report
# whose captions are Latin, Greek, Cyrillic, Hebrew, Arabic, Devanagari, Chinese, Japanese,
# Korean and emoji, and the window's gallery is compared, picture by picture, with the
# frames the headless console composes for the same keys; the same archive without its
# faces draws other captions (the program's own glyphs), so the window drew them shaped.
# QV_KEEP_SHOTS=DIR keeps the screenshots there.
# Usage (inside an X server of 1024x768): captions_xvfb.sh APP HEADLESS_RUN QV_REPORT TVX DEMO_ARCHIVE
set -euo pipefail
app=$(realpath "$1"); headless=$(realpath "$2"); report=$(realpath "$3"); tvx=$(realpath "$4"); demo=$(realpath "$5")
. "$(dirname "$0")/../app/xvfb_lib.sh"
work=$(mktemp -d /tmp/qv-captions-XXXXXX)
pid=""
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
mkdir -p "$work/party/photos" "$work/run" "$work/expected" "$work/plain/run" "$work/plain/expected"

captions=(
  "Ça va? Ørsted, Łódź, naïve café — Ελληνικά, Русский текст"
  "שלום עולם and مرحبا بالعالم in one line"
  "हिन्दी देवनागरी नमस्ते"
  "中文标题：会场的第一天"
  "日本語のキャプション、ひらがなとカタカナ"
  "한국어 캡션 안녕하세요"
  "Emoji 🎉 👍🏽 👨‍👩‍👧 🇩🇪 ❤️"
  "$(for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do printf 'مرحبا بالعالم '; done)"
)
photos=$("$tvx" list "$demo" | awk '{print $1}' | grep '\.jpg$' | grep -v '^full-' | awk -v n=${#captions[@]} 'NR <= n')
(cd "$work/party/photos" && "$tvx" extract -C . "$demo" $photos >/dev/null)
i=0
for photo in $photos; do
  printf '%s: %s\n' "$photo" "${captions[$i]}" >> "$work/party/photos/captions.txt"
  i=$((i + 1))
done
"$report" "$work/party" --out "$work/run/data.tvx" > "$work/report.log" 2>&1 || { cat "$work/report.log"; fail "qv-report failed"; }
entries=$("$tvx" list "$work/run/data.tvx" | awk '{print $1}')
grep -qx 'font1\.ttf' <<< "$entries" || fail "the archive has no faces"

# Return leaves the instructions, Up twice reaches the gallery, Right steps through it.
steps=$(( ${#captions[@]} - 1 ))
codes=(13 38 38); for ((k = 0; k < steps; k++)); do codes+=(39); done
(cd "$work/run" && SDL_AUDIODRIVER=dummy "$headless" "$work/expected" no "${codes[@]}" >/dev/null)
cp "$work/run/data.tvx" "$work/plain/run/data.tvx"
"$tvx" delete "$work/plain/run/data.tvx" $(grep -x 'font[0-9]*\.ttf' <<< "$entries") >/dev/null
(cd "$work/plain/run" && SDL_AUDIODRIVER=dummy "$headless" "$work/plain/expected" no "${codes[@]}" >/dev/null)
frame() { printf '%s/expected/frame%02d.ppm' "$work" "$1"; }

(cd "$work/run" && SDL_AUDIODRIVER=dummy exec "$app") &
pid=$!
open_window
expect_frame "$window" "$(frame 1)" first-frame
for k in 0 1 2; do
  press "$window" "$( [ $k = 0 ] && echo Return || echo Up )"
  expect_frame "$window" "$(frame $((k + 2)))" "to-the-gallery-$k"
done
for ((k = 0; k <= steps; k++)); do
  [ $k = 0 ] || press "$window" Right
  n=$((k + 4))
  expect_frame "$window" "$(frame $n)" "caption-$k"
  plain=$(printf '%s/plain/expected/frame%02d.ppm' "$work" $n)
  [ "$(compare -metric AE "$work/shot.png" "$plain" null: 2>&1 || true)" != 0 ] ||
    fail "caption-$k: the window drew the caption as the program's own glyphs do"
  [ -z "${QV_KEEP_SHOTS:-}" ] || { mkdir -p "$QV_KEEP_SHOTS"; cp "$work/shot.png" "$QV_KEEP_SHOTS/caption-$k.png"; }
done
escape_and_expect_exit
echo "ok: ${#captions[@]} captions drawn shaped in the window"
