#!/usr/bin/env bash
# The report builder's photo step beside ImageMagick, in one run: 45 seeded 4000x3000
# camera JPEGs (libjpeg-turbo, EXIF orientation 1 or 3) made into 512x384 gallery pictures
# at JPEG quality 92.
#  - ours: photo_bench prepares all 45 on every core (the step qv-report runs).
#  - ImageMagick: `convert IN -auto-orient -resize 512x384 -quality 92 OUT` per photo, once
#    one after the other (ImageMagick's own threads on every core) and once two at a time
#    (one thread each); the faster of the two is the ratio's anchor.
#  - quality: PSNR of both outputs against a box filter of the full-size photo.
#  - with the picture list (qv-report's default): each photo also gives its large copy for
#    the full view, long side 2560, JPEG quality 90; ours (photo_bench listed) beside one
#    `convert` a photo writing both pictures from one decode, the same two ways.
#   bench/report/run.sh BUILD_DIR    (ROUNDS=3 by default, COUNT=45; COUNT=300 for the goal;
#                                     PARTS=list for the picture list's part alone)
# The photos are made once per count and kept in BUILD_DIR/bench-photos/COUNT (seeded: the
# same bytes every time), so a later run spends its time on the comparison alone.
set -euo pipefail
build=$(realpath "${1:-build/check}")
bench="$build/bench/report/photo_bench"
rounds=${ROUNDS:-3}
count=${COUNT:-45}
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert) || { echo "ImageMagick's convert is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache="$build/bench-photos/$count"
if [ ! -f "$cache/.complete" ]; then
  echo "making $count seeded 4000x3000 camera JPEGs in $cache..."
  rm -rf "$cache"
  "$bench" make "$cache" "$count"
  touch "$cache/.complete"
fi
ln -s "$cache" "$work/in"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
im_one() { "$convert" "$1" -auto-orient -resize 512x384 -quality 92 "$2/$(basename "$1")"; }
im_both() {
  "$convert" "$1" -auto-orient \( +clone -resize 512x384 -quality 92 -write "$2/$(basename "$1")" +delete \) \
    -resize '2560x2560>' -quality 90 "$2/full-$(basename "$1")"
}
export -f im_one im_both
export convert

# One comparison, ROUNDS times: ours (photo_bench MODE) into $work/ours, then ImageMagick's
# IM_FUNCTION one photo after another into $work/im and two at a time into $work/im2; prints
# the medians and the ratio to ImageMagick's faster way.
#   race MODE IM_FUNCTION LABEL
race() {
  local mode=$1 im=$2 label=$3 r t o s p best
  local ours=() serial=() paired=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/ours" "$work/im" "$work/im2"
    mkdir -p "$work/im" "$work/im2"
    ours+=("$("$bench" "$mode" "$work/in" "$work/ours")")
    t=$(now)
    for f in "$work"/in/*.jpg; do "$im" "$f" "$work/im"; done
    serial+=("$(since "$t")")
    t=$(now)
    printf '%s\n' "$work"/in/*.jpg | MAGICK_THREAD_LIMIT=1 xargs -P 2 -I{} bash -c "$im"' "$1" "$2"' _ {} "$work/im2"
    paired+=("$(since "$t")")
  done
  o=$(median "${ours[@]}") s=$(median "${serial[@]}") p=$(median "${paired[@]}")
  best=$(awk -v s="$s" -v p="$p" 'BEGIN {print (s < p) ? s : p}')
  printf '%-44s %8s   runs: %s\n' "$label" "$o s" "${ours[*]}"
  printf '%-44s %8s   runs: %s\n' "ImageMagick, one convert after another" "$s s" "${serial[*]}"
  printf '%-44s %8s   runs: %s\n' "ImageMagick, two converts at a time" "$p s" "${paired[*]}"
  awk -v o="$o" -v b="$best" -v n="$count" \
    'BEGIN {printf "speed: %.1fx ImageMagick'"'"'s faster way (goal >= 3x); %.0f ms a photo for ours\n", b / o, 1000 * o / n}'
}

if [ "${PARTS:-all}" != list ]; then
race ours im_one "ours (photo_bench, every core)"

echo "-- quality: PSNR against a box filter of the full-size photo"
"$bench" psnr "$work/in" "$work/ours" "$work/im" | tail -n 1 |
  awk '{printf "%s; ours - ImageMagick = %+.2f dB (goal >= -1 dB)\n", $0, $3 - $6}'
# ImageMagick keeps the camera's chroma subsampling (4:2:0 or 4:2:2) where we write 4:4:4;
# the same comparison with its chroma at full resolution too:
mkdir -p "$work/im444"
for f in "$work"/in/*.jpg; do
  "$convert" "$f" -auto-orient -resize 512x384 -quality 92 -sampling-factor 1x1 "$work/im444/$(basename "$f")"
done
"$bench" psnr "$work/in" "$work/ours" "$work/im444" | tail -n 1 |
  awk '{printf "%s (ImageMagick at 4:4:4); ours - ImageMagick = %+.2f dB\n", $0, $3 - $6}'
echo "medians of $rounds rounds; both at JPEG quality 92"
fi

echo "-- with the picture list: the gallery picture and the large copy (2560, quality 90) of each photo"
race listed im_both "ours (photo_bench listed, every core)"
printf 'large copies: ours %s, ImageMagick %s\n' "$(du -ch "$work"/ours/full-* | tail -n 1 | cut -f1)" \
  "$(du -ch "$work"/im/full-* | tail -n 1 | cut -f1)"
"$bench" psnr "$work/in" "$work/ours" "$work/im" | tail -n 1 |
  awk '{printf "gallery pictures: %s; ours - ImageMagick = %+.2f dB\n", $0, $3 - $6}'

# What a careless folder makes large: caption files of 10k to 80k lines beside one pass
# that splits the same text into lines (a flat ratio: the parse is linear), and a JPEG with
# 1.2 GB appended read to its image's end beside the same JPEG alone (time, peak memory).
if [ -x "$build/bench/report/input_bench" ]; then
  echo "-- caption files: ParseCaptions beside splitting into lines, medians of $rounds rounds"
  "$build/bench/report/input_bench" captions "$rounds"
  echo "-- a photo with 1.2 GB appended, beside the photo alone"
  "$build/bench/report/input_bench" appended "$rounds"
fi
