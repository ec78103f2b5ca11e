#!/usr/bin/env bash
# JPEG decode speed: DecodeJpeg beside libjpeg-turbo's own fast path on the same files,
# in one run.
#  - pair: one process alternates DecodeJpeg and TurboJPEG's tjDecompress2 (what tjbench
#    times: BGRX into a buffer it keeps), decode by decode, and takes the median thread
#    CPU time of each, so that a busy shared machine disturbs both alike. This is the ratio.
#  - tjbench: the tool itself (-bgrx, the same 4-byte pixels ours writes), interleaved with
#    runs of ours by wall clock, throughput as tjbench counts it; noisier, for reference.
#  - rows: the plain way for comparison (RGB rows one at a time, packed per pixel).
#   bench/imaging/run.sh BUILD_DIR    (ROUNDS=3 SECONDS_PER_RUN=1 by default; the gallery
#   pictures come from BUILD_DIR/content/data.tvx, or CONTENT_ARCHIVE and TVX)
set -euo pipefail
build=$(realpath "${1:-build/check}")
bench="$build/bench/imaging/jpeg_decode_bench"
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-1}
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v tjbench >/dev/null || { echo "tjbench is not installed (libjpeg-turbo-progs)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" make "$work"

# The demo content's gallery pictures too, when the content has been generated: a few
# spread over the table.
archive=$(realpath -m "${CONTENT_ARCHIVE:-$build/content/data.tvx}")
tvx=$(realpath -m "${TVX:-$build/tools/tvx/tvx}")
if [ -f "$archive" ] && [ -x "$tvx" ]; then
  mkdir -p "$work/gallery"
  names=$("$tvx" list "$archive" | awk '{print $1}' | grep -i '\.jpg$' | awk 'NR % 12 == 1' | head -n 6 || true)
  for name in $names; do
    (cd "$work/gallery" && "$tvx" extract -C "$work/gallery/" "$archive" "$name" >/dev/null) || true
  done
fi

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-34s %9s | %9s %9s %6s | %9s %9s %6s | %9s\n' "" "" "pair: ms" "" "" "MP/s" "" "" "rows"
printf '%-34s %9s | %9s %9s %6s | %9s %9s %6s | %9s\n' "file" "size" "ours" "turbojpeg" "ratio" "ours" "tjbench" "ratio" "MP/s"
worst=0
for file in "$work"/*.jpg $(find "$work/gallery" -type f 2>/dev/null | sort); do
  ours=() theirs=() ourswall=() tjwall=() rows=()
  for ((r = 0; r < rounds; r++)); do
    read -r o t < <("$bench" pair "$file" "$seconds")
    ours+=("$o") theirs+=("$t")
    ourswall+=("$("$bench" time "$file" "$seconds" | awk '{print $3}')")
    tjwall+=("$(tjbench "$file" -bgrx -benchtime "$seconds" -warmup 0.3 -nowrite -quiet 2>/dev/null |
                awk 'NF && $NF ~ /^[0-9.]+$/ {v = $NF} END {print v}')")
    rows+=("$("$bench" rows "$file" "$seconds" | awk '{print $3}')")
  done
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}")
  ow=$(median "${ourswall[@]}") tw=$(median "${tjwall[@]}") w=$(median "${rows[@]}")
  ratio=$(awk -v o="$o" -v t="$t" 'BEGIN {printf "%.3f", o / t}')
  wallratio=$(awk -v o="$ow" -v t="$tw" 'BEGIN {printf "%.3f", t / o}')
  worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN {print (b > a) ? b : a}')
  size=$(identify -format '%wx%h' "$file" 2>/dev/null || echo "?")
  printf '%-34s %9s | %9s %9s %6s | %9s %9s %6s | %9s\n' "$(basename "$file")" "$size" "$o" "$t" "$ratio" "$ow" "$tw" "$wallratio" "$w"
done
echo "ratio = our decode time / libjpeg-turbo's (goal <= 1.10); worst pair ratio $worst"
echo "medians of $rounds rounds of ${seconds}s; pair: thread CPU ms per decode; MP/s: wall-clock throughput"
