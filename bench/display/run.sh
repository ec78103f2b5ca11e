#!/usr/bin/env bash
# The display benchmarks: scaled copies beside pixman's separable box filter and presenting
# a frame under Xvfb, each beside a memcpy of one 800x600 frame in the same run (medians
# of 9 repetitions, interleaved at random so that load spikes hit every method alike);
# then the shrink's quality against an ImageMagick Lanczos reference.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/display/display_bench"
quality="$build/bench/display/scale_quality"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1024x768x24" "$bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json \
  >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }

# Wall-clock medians; presenting also shows our process's CPU time, since the rest of its
# wall time is the X server's copy and, on a busy machine, waiting for the server to run.
jq -r '
  [.benchmarks[] | select(.aggregate_name == "median")
   | {key: .run_name, value: .real_time, cpu: .cpu_time, label: (.label // "")}] | sort_by(.key) as $rows
  | ($rows | map({(.key): .value}) | add) as $t
  | $t["memcpy/800x600"] as $memcpy
  | "median wall times (microseconds), ratio to one 800x600 memcpy, ratio to pixman where it applies",
    ($rows[] |
      (.key | capture("^(?<name>[^/]+)/(?<args>.*)$")) as $k
      | (if $k.name == "ours" then $t["pixman_box/" + $k.args] else null end) as $pix
      | "\(.key)\(if .label != "" then " [" + .label + "]" else "" end): \(.value / 1000 | round) us"
        + "  x\(.value / $memcpy * 100 | round / 100) memcpy"
        + (if $pix then "  pixman/ours = \($pix / .value * 100 | round / 100)" else "" end)
        + (if ($k.name | test("^(present|sdl_)")) then "  (own CPU \(.cpu / 1000 | round) us)" else "" end))
' "$work/bench.json"

"$quality" make "$work/in.ppm"
convert "$work/in.ppm" -filter Lanczos -resize '600x450!' "$work/ref.ppm"
"$quality" compare "$work/in.ppm" "$work/ref.ppm"
