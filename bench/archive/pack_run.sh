#!/usr/bin/env bash
# Packing many files in one `tvx add`: 1,000 and 5,000 small files (a few hundred bytes of
# text each, distinct) added to a new archive, the default method, in one process each. The
# cost per file must not grow with the archive: 5,000 files take at most 5x the time of
# 1,000 (goal), as they would if each file added were independent of those before it.
# Medians of ROUNDS, wall and CPU time; `tar cf` of the same files beside it as the anchor.
# usage: bench/archive/pack_run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "${1:-build/check}")
rounds=${2:-5}
tvx="$build/tools/tvx/tvx"
[[ -x $tvx ]] || { echo "missing $tvx (build tvx first)" >&2; exit 1; }
work=$(mktemp -d /tmp/qv-pack-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The files, in a folder of their own (the archive is written beside it, as qv-report does).
mkdir "$work/files"
python3 - "$work/files" <<'PY'
import os, random, sys
random.seed(99)
words = "party demo stage photo screen crowd music sound light night beam".split()
for i in range(5000):
    text = " ".join(random.choice(words) for _ in range(40)) + " %d\n" % i
    with open(os.path.join(sys.argv[1], "photo-%04d.txt" % i), "w") as f:
        f.write(text)
PY
cd "$work/files"
mapfile -t all < <(LC_ALL=C ls)

TIMEFORMAT='%3R %3U %3S'
# seconds COUNT CMD...: "wall cpu" of CMD run over the first COUNT files (cpu: user + sys,
# which other work on the machine, waiting for the disk, does not inflate).
seconds() {
  local count=$1; shift
  rm -f "$work/p.tvx" "$work/p.tar"
  sync
  { time "$@" "${all[@]:0:$count}" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
for round in $(seq "$rounds"); do
  for count in 1000 5000; do
    seconds $count "$tvx" --quiet add "$work/p.tvx" >> "$work/tvx.$count"
    [[ $("$tvx" list "$work/p.tvx" | tail -1 | awk '{print $1}') == "$count" ]] || {
      echo "tvx add did not pack $count files" >&2; exit 1; }
    seconds $count tar cf "$work/p.tar" >> "$work/tar.$count"
  done
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "Packing small files in one call (median of $rounds; seconds)"
printf "%-8s %-5s %10s %10s %8s\n" "" "" "1,000" "5,000" ratio
for what in tvx tar; do
  for col in 1 2; do
    a=$(cut -d' ' -f$col "$work/$what.1000" | median)
    b=$(cut -d' ' -f$col "$work/$what.5000" | median)
    label=$([[ $what == tvx ]] && echo "tvx add" || echo "tar cf")
    printf "%-8s %-5s %9.3fs %9.3fs %7.2fx\n" "$label" "$([[ $col == 1 ]] && echo wall || echo cpu)" "$a" "$b" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { print (a > 0) ? b / a : 0 }')"
  done
done
echo "(goal: tvx 5,000 / 1,000 at most 5x)"
