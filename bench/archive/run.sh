#!/usr/bin/env bash
# Archive benchmarks, ours beside the anchors in one run, medians of several rounds:
#  1. What users run: `tvx add --method block` and `tvx cat` beside `compress -b12` and its
#     `uncompress` (ncompress), and the coders alone: codec_tool with the block coder and with
#     zlib level 6. Each is a whole process reading one file and writing one new file (the
#     previous round's output is removed and pending writes are flushed, untimed, first), on
#     text, binaries and already-compressed data, in turn within each round; throughput is
#     always of the uncompressed bytes; wall time and CPU time (user + sys). tvx adds the file
#     to a new archive and cats the entry to a file; codec_tool maps its input and writes its
#     output with write(); compress reads and writes through shell redirections.
#  2. Peak memory (maximum resident set) of `tvx add` for each method on a 16 MiB and a
#     128 MiB file, beside compress -b12: the file is read, packed and written in pieces, so
#     the peak stays the same whatever the file's size. The same for `tvx cat` and
#     `tvx extract` of a block entry, which is read, decoded and written in pieces.
#  3. FileLoad beside fread and uncompress, and Open of 1,000 and 10,000 entries (Google
#     Benchmark, archive_bench).
#  4. One `tvx add` of 1,000 and of 5,000 small files, beside `tar cf` (pack_run.sh).
# usage: bench/archive/run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "${1:-build/check}")
rounds=${2:-7}
tool="$build/bench/archive/codec_tool"
bench="$build/bench/archive/archive_bench"
tvx="$build/tools/tvx/tvx"
for exe in "$tool" "$bench" "$tvx"; do
  [[ -x $exe ]] || { echo "missing $exe (build tvx and the bench targets first)" >&2; exit 1; }
done
command -v compress >/dev/null || { echo "ncompress is not installed (apt-get install ncompress)" >&2; exit 1; }
# Debian's `uncompress` is gzip's script; ncompress installs its own as uncompress.real.
uncompress=$(command -v uncompress.real || true)
[[ -n $uncompress ]] || uncompress="compress -d"

work=$(mktemp -d /tmp/qv-archive-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
size=$((16 << 20))

# Corpora, the same bytes on every run on this machine: generated text; the first 16 MiB of
# the programs in /usr/bin in name order; and gzip output of both (already compressed).
"$tool" text $size "$work/text"
find /usr/bin -maxdepth 1 -type f -size +0 -print0 | LC_ALL=C sort -z | xargs -0 cat 2>/dev/null |
  head -c $size > "$work/binary" || true
cat "$work/text" "$work/binary" | gzip -6 -n | head -c $size > "$work/compressed"

# time_cmd OUTFILE CMD...: appends "wall cpu" in microseconds (bash's own timer, which
# reads the child's user and system time to the millisecond).
TIMEFORMAT='%3R %3U %3S'
time_cmd() {
  local out=$1; shift
  # compress exits with 2 when its output is larger than its input: the cmp after decoding
  # is what checks every coder.
  { time "$@" 2>/dev/null || true ; } 2> "$work/time"
  awk '{ printf "%.0f %.0f\n", $1 * 1e6, ($2 + $3) * 1e6 }' "$work/time" >> "$out"
}

# tvx: the archiver (add --method block, cat); compress: ncompress (-b12, uncompress); block
# and zlib: the coders alone through codec_tool.
coders=(tvx compress block zlib)
# Every command writes a new file (removed untimed beforehand): truncating the previous
# round's output would add the file system's cost of freeing it to the timed command. The
# dirty pages the previous commands left are written back first (untimed), so that no
# command is slowed down by writing back what another one wrote. The progress dots of
# `tvx add` go to /dev/null, as the ones of codec_tool do.
encode() {
  rm -f "$2.$1"
  sync
  case $1 in
    tvx) time_cmd "$3" sh -c "'$tvx' add --method block '$2.tvx' '$2' > /dev/null" ;;
    compress) time_cmd "$3" sh -c "compress -b12 -c < '$2' > '$2.compress'" ;;
    block) time_cmd "$3" sh -c "'$tool' block encode '$2' '$2.block' > /dev/null" ;;
    zlib) time_cmd "$3" sh -c "'$tool' zlib encode '$2' '$2.zlib'" ;;
  esac
}
decode() {
  rm -f "$2.out"
  sync
  case $1 in
    tvx) time_cmd "$3" sh -c "'$tvx' cat '$2.tvx' '$(basename "$2")' > '$2.out'" ;;
    compress) time_cmd "$3" sh -c "$uncompress -c < '$2.compress' > '$2.out'" ;;
    block) time_cmd "$3" sh -c "'$tool' block decode '$2.block' '$2.out'" ;;
    zlib) time_cmd "$3" sh -c "'$tool' zlib decode '$2.zlib' '$2.out'" ;;
  esac
  cmp -s "$2" "$2.out" || { echo "$1 did not restore $2" >&2; exit 1; }
}

corpora=(text binary compressed)
for round in $(seq "$rounds"); do
  for corpus in "${corpora[@]}"; do
    for coder in "${coders[@]}"; do
      encode "$coder" "$work/$corpus" "$work/t.$corpus.$coder.enc"
      decode "$coder" "$work/$corpus" "$work/t.$corpus.$coder.dec"
    done
  done
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "tvx add --method block / tvx cat and the coders alone, beside compress -b12 / uncompress"
echo "(whole process, median of $rounds; MB/s of input bytes; ratio: packed / input)"
printf "%-11s %-9s %8s %10s %10s %10s %10s\n" corpus coder ratio enc-wall enc-cpu dec-wall dec-cpu
for corpus in "${corpora[@]}"; do
  bytes=$(stat -c %s "$work/$corpus")
  declare -A speed=()
  for coder in "${coders[@]}"; do
    packed=$(stat -c %s "$work/$corpus.$coder")
    line=""
    for dir in enc dec; do
      for col in 1 2; do
        us=$(cut -d' ' -f$col "$work/t.$corpus.$coder.$dir" | median)
        mbs=$(awk -v b="$bytes" -v us="$us" 'BEGIN { printf "%.1f", (us > 0) ? b / us : 0 }')
        speed[$coder.$dir.$col]=$mbs
        line+=$(printf " %10s" "$mbs")
      done
    done
    printf "%-11s %-9s %8s%s\n" "$corpus" "$coder" "$(awk -v p="$packed" -v b="$bytes" 'BEGIN { printf "%.3f", p / b }')" "$line"
  done
  for ours in tvx block; do
    printf "%-11s %-18s" "$corpus" "$ours/compress"
    for key in enc.1 enc.2 dec.1 dec.2; do
      printf " %9sx" "$(awk -v a="${speed[$ours.$key]}" -v b="${speed[compress.$key]}" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
    done
    echo
  done
  unset speed
done
echo "(goal: tvx/compress at least 1x encoding and 3x decoding)"

echo
echo "Peak memory of tvx add (maximum resident set, MiB), beside compress -b12"
# The peak as the kernel counts it for the child: getrusage's ru_maxrss, read by python.
peak() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.1f" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))' "$@"
}
for i in 1 2 3 4 5 6 7 8; do cat "$work/text"; done > "$work/text128"
printf "%-9s %10s %10s\n" method "16 MiB" "128 MiB"
for method in stored zlib block; do
  line=""
  for corpus in text text128; do
    rm -f "$work/peak.tvx"
    line+=$(printf " %10s" "$(peak "$tvx" --quiet add --method $method "$work/peak.tvx" "$work/$corpus")")
  done
  printf "%-9s%s\n" "$method" "$line"
done
line=""
for corpus in text text128; do
  line+=$(printf " %10s" "$(peak sh -c "compress -b12 -c < '$work/$corpus' > '$work/peak.Z'")")
done
printf "%-9s%s\n" "compress" "$line"
echo
echo "Peak memory of tvx cat and tvx extract of a block entry (MiB): decoded and written in pieces"
printf "%-9s %10s %10s\n" command "16 MiB" "128 MiB"
for command in cat extract; do
  line=""
  for corpus in text text128; do
    rm -f "$work/peak.tvx" "$work/peak.out"
    rm -rf "$work/peak.dir" && mkdir "$work/peak.dir"
    "$tvx" --quiet add --method block "$work/peak.tvx" "$work/$corpus" > /dev/null
    if [[ $command == cat ]]; then
      line+=$(printf " %10s" "$(peak sh -c "'$tvx' cat '$work/peak.tvx' $corpus > '$work/peak.out'")")
    else
      line+=$(printf " %10s" "$(peak "$tvx" extract -C "$work/peak.dir" "$work/peak.tvx")")
    fi
  done
  printf "%-9s%s\n" "$command" "$line"
done
rm -rf "$work/peak.dir" "$work/peak.out"
rm -f "$work/text128" "$work/peak.tvx" "$work/peak.Z"

echo
echo "FileLoad and Open (Google Benchmark, median of $rounds)"
# Repetitions interleaved at random, so that a change in the machine's load hits both sides.
"$bench" --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null |
  grep '_median"' > "$work/gb.csv"
# get NAME COLUMN: 3 real time, 4 CPU time (ms)
get() { grep "^\"$1_median\"" "$work/gb.csv" | cut -d, -f"$2"; }
for col in 3 4; do
  [[ $col == 3 ]] && echo "wall time:" || echo "CPU time:"
  awk -v s="$(get BM_FileLoadStored $col)" -v f="$(get BM_FreadStored $col)" \
      -v z="$(get BM_FileLoadZlib $col)" -v u="$(get BM_UncompressZlib $col)" \
      -v a="$(get BM_Open/1000 $col)" -v b="$(get BM_Open/10000 $col)" 'BEGIN {
    printf "  FileLoad stored 8 MiB  %8.3f ms   fread            %8.3f ms   ratio %.2f (goal <= 1.2)\n", s, f, s / f
    printf "  FileLoad zlib 8 MiB    %8.3f ms   fread+uncompress %8.3f ms   ratio %.2f (goal <= 1.1)\n", z, u, z / u
    printf "  Open 1,000 entries     %8.3f ms   10,000 entries   %8.3f ms   growth %.1fx for 10x entries\n", a, b, b / a
  }'
done

echo
bash "$(dirname "$0")/pack_run.sh" "$build" "$rounds"
