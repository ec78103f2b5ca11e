#!/usr/bin/env bash
# JPEG decode speed: DecodeJpeg beside libjpeg-turbo's tjbench (decompression only, to
# BGRX, the same 4-byte pixels ours writes) on the same files, in interleaved rounds so
# that both see the same machine load. Prints the medians and the time ratio ours/tjbench,
# and for comparison the plain way (RGB rows, one at a time, packed per pixel).
#   bench/imaging/run.sh BUILD_DIR        (ROUNDS=5 SECONDS_PER_RUN=1 by default; the
#   gallery pictures come from BUILD_DIR/content/data.tvx, or CONTENT_ARCHIVE and TVX)
set -euo pipefail
build=$(realpath "${1:-build/check}")
bench="$build/bench/imaging/jpeg_decode_bench"
rounds=${ROUNDS:-5}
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

printf '%-36s %10s %10s %13s %10s %11s\n' "file" "size" "ours MP/s" "tjbench MP/s" "ratio" "rows MP/s"
worst=0
for file in "$work"/*.jpg $(find "$work/gallery" -type f 2>/dev/null | sort); do
  ours=() theirs=() rows=()
  for ((r = 0; r < rounds; r++)); do
    ours+=("$("$bench" time "$file" "$seconds" | awk '{print $3}')")
    theirs+=("$(tjbench "$file" -bgrx -benchtime "$seconds" -warmup 0.3 -nowrite -quiet 2>/dev/null |
                awk 'NF && $NF ~ /^[0-9.]+$/ {v = $NF} END {print v}')")
    rows+=("$("$bench" rows "$file" "$seconds" | awk '{print $3}')")
  done
  o=$(median "${ours[@]}")
  t=$(median "${theirs[@]}")
  w=$(median "${rows[@]}")
  size=$(identify -format '%wx%h' "$file" 2>/dev/null || echo "?")
  ratio=$(awk -v o="$o" -v t="$t" 'BEGIN {printf "%.3f", t / o}')
  worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN {print (b > a) ? b : a}')
  printf '%-36s %10s %10s %13s %10s %11s\n' "$(basename "$file")" "$size" "$o" "$t" "$ratio" "$w"
done
echo "ratio = decode time ours / tjbench (tjbench MP/s over ours; goal <= 1.10); worst $worst"
echo "MP/s: throughput over each run (as tjbench counts it), median of $rounds interleaved rounds of ${seconds}s"
