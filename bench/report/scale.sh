#!/usr/bin/env bash
# qv-report on parties of any size, in one run, medians of ROUNDS rounds (3 by default):
#
#  - beside vipsthumbnail (libvips-tools), at 40 and at 300 seeded 4000x3000 camera JPEGs:
#    qv-report making its report (the gallery picture within 512x422 and the full-view copy,
#    long side 2560, of each photo, and the rest of the report) beside vipsthumbnail making
#    the same two sizes of the same photos, once as one process a size over all the photos
#    (libvips's own threads) and once as a process of a few photos at a time on every core;
#    the faster of the two is the anchor. Wall time and the peak resident memory of each
#    (for vips, of its largest process).
#  - a party of 5,000 photos beside one of 1,000 (camera size, JPEG quality 85: past 5 GB of
#    photos, so the report has its pictures beside the archive): qv-report's time a photo and
#    its peak memory, and their ratios 5,000 to 1,000 (goal: within 10%).
#
#   bench/report/scale.sh BUILD_DIR     (ROUNDS=3; PARTS=vips or PARTS=party for one part)
#
# The photos are made once and kept in BUILD_DIR/bench-photos/ (seeded: the same bytes every
# time): 300 at quality 92 as run.sh makes them, 5,000 at quality 85 (about 6 GB); each
# run's report is written into a temporary folder beside them and removed after it.
set -euo pipefail
build=$(realpath "${1:-build/check}")
rounds=${ROUNDS:-3}
parts=${PARTS:-all}
report="$build/tools/report/qv-report"
bench="$build/bench/report/photo_bench"
for program in "$report" "$bench"; do
  [ -x "$program" ] || { echo "no $program: build qv-report and the benchmarks first" >&2; exit 1; }
done
cores=$(nproc)
photos="$build/bench-photos"
work=$(mktemp -d "$photos.run-XXXXXX" 2>/dev/null || { mkdir -p "$photos" && mktemp -d "$photos.run-XXXXXX"; })
trap 'rm -rf "$work"' EXIT

# make COUNT QUALITY: the cached folder of COUNT seeded photos.
make_photos() {
  local dir="$photos/$1" count=$1
  [ "$2" = 92 ] || dir="$photos/q$2-$1"
  if [ ! -f "$dir/.complete" ]; then
    echo "making $count seeded 4000x3000 camera JPEGs (quality $2) in $dir..." >&2
    rm -rf "$dir"
    "$bench" make "$dir" "$count" "$2" >&2
    touch "$dir/.complete"
  fi
  echo "$dir"
}

# party NAME DIR COUNT: a report folder of the first COUNT photos of DIR (links).
party() {
  local folder="$work/$1"
  rm -rf "$folder"
  mkdir -p "$folder/photos"
  find "$2" -maxdepth 1 -name '*.jpg' | sort | head -n "$3" | while read -r f; do ln -s "$f" "$folder/photos/"; done
  echo "$folder"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# timed OUT_FILE COMMAND...: runs the command, its wall seconds and peak KiB into OUT_FILE.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null 2>&1
}

# qv-report on a folder into a fresh output; prints "seconds KiB".
run_ours() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  timed "$work/t" "$report" "$1" --out "$work/out/data.tvx"
  [ -f "$work/out/data.tvx" ] || { echo "qv-report wrote no archive" >&2; exit 1; }
  cat "$work/t"
}

vips_serial() {
  vipsthumbnail "$1"/photos/*.jpg --size 512x422 -o "$2/%s.jpg[Q=92]" &&
    vipsthumbnail "$1"/photos/*.jpg --size 2560x2560 -o "$2/full-%s.jpg[Q=90]"
}
vips_parallel() {
  find "$1/photos" -name '*.jpg' | xargs -P "$cores" -n 4 sh -c \
    'out=$1; shift; vipsthumbnail "$@" --size 512x422 -o "$out/%s.jpg[Q=92]" &&
     vipsthumbnail "$@" --size 2560x2560 -o "$out/full-%s.jpg[Q=90]"' _ "$2"
}
export -f vips_serial vips_parallel
export cores

# vips WAY FOLDER: prints "seconds KiB" (KiB of the largest process).
run_vips() {
  rm -rf "$work/v"
  mkdir -p "$work/v"
  timed "$work/t" bash -c "$1 \"\$0\" \"\$1\"" "$2" "$work/v"
  cat "$work/t"
}

if [ "$parts" != party ]; then
  command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail is not installed (libvips-tools)" >&2; exit 1; }
  source300=$(make_photos 300 92)
  echo "-- qv-report beside vipsthumbnail: the gallery picture (within 512x422) and the full-view copy (2560)"
  for count in 40 300; do
    folder=$(party "p$count" "$source300" "$count")
    ot=() om=() st=() sm=() pt=() pm=()
    for ((r = 0; r < rounds; r++)); do
      read -r t m < <(run_ours "$folder"); ot+=("$t"); om+=("$m")
      read -r t m < <(run_vips vips_serial "$folder"); st+=("$t"); sm+=("$m")
      read -r t m < <(run_vips vips_parallel "$folder"); pt+=("$t"); pm+=("$m")
    done
    o=$(median "${ot[@]}") s=$(median "${st[@]}") p=$(median "${pt[@]}")
    best=$(awk -v s="$s" -v p="$p" 'BEGIN {print (s < p) ? s : p}')
    printf '%4d photos: qv-report %6.2f s %5.0f MB | vips, one process a size %6.2f s %5.0f MB | vips, %d at a time %6.2f s %5.0f MB\n' \
      "$count" "$o" "$(awk -v k="$(median "${om[@]}")" 'BEGIN {print k / 1024}')" \
      "$s" "$(awk -v k="$(median "${sm[@]}")" 'BEGIN {print k / 1024}')" "$cores" \
      "$p" "$(awk -v k="$(median "${pm[@]}")" 'BEGIN {print k / 1024}')"
    awk -v o="$o" -v b="$best" -v m="$(median "${om[@]}")" \
      'BEGIN {printf "             speed: %.2fx vips'"'"'s faster way (goal >= 1); peak memory %.0f MB (goal <= 300)\n", b / o, m / 1024}'
    echo "             runs: qv-report ${ot[*]}; vips ${st[*]} / ${pt[*]}"
  done
fi

if [ "$parts" != vips ]; then
  source5000=$(make_photos 5000 85)
  echo "-- a party of 5,000 photos beside one of 1,000 (quality 85, pictures beside the archive)"
  small=$(party p1000 "$source5000" 1000)
  large=$(party p5000 "$source5000" 5000)
  at=() am=() bt=() bm=()
  for ((r = 0; r < rounds; r++)); do
    read -r t m < <(run_ours "$small"); at+=("$t"); am+=("$m")
    read -r t m < <(run_ours "$large"); bt+=("$t"); bm+=("$m")
  done
  a=$(median "${at[@]}") b=$(median "${bt[@]}") ma=$(median "${am[@]}") mb=$(median "${bm[@]}")
  awk -v a="$a" -v b="$b" -v ma="$ma" -v mb="$mb" 'BEGIN {
    printf "1,000 photos: %7.2f s (%.2f ms a photo), peak %4.0f MB\n", a, 1000 * a / 1000, ma / 1024
    printf "5,000 photos: %7.2f s (%.2f ms a photo), peak %4.0f MB\n", b, 1000 * b / 5000, mb / 1024
    printf "ratios 5,000 / 1,000: time a photo %.3f, peak memory %.3f (goal: both within 0.9 to 1.1)\n",
           (b / 5000) / (a / 1000), mb / ma }'
  echo "runs: 1,000 ${at[*]}; 5,000 ${bt[*]}"
fi
echo "medians of $rounds rounds"
