#!/usr/bin/env bash
# The display benchmarks: scaled copies beside pixman's separable box filter and presenting
# a frame under Xvfb, each beside a memcpy of one 800x600 frame in the same run (medians of
# 9 repetitions); then the shrink's quality against an ImageMagick Lanczos reference.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/display/display_bench"
quality="$build/bench/display/scale_quality"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 1024x768x24" "$bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json \
  >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }

jq -r '
  [.benchmarks[] | select(.aggregate_name == "median") | {key: .run_name, value: .real_time, label: (.label // "")}]
  as $rows
  | ($rows | map({(.key): .value}) | add) as $t
  | $t["memcpy/800x600"] as $memcpy
  | "median times (microseconds), ratio to one 800x600 memcpy, ratio to pixman where it applies",
    ($rows[] |
      (.key | capture("^(?<name>[^/]+)/(?<args>.*)$")) as $k
      | (if $k.name == "ours" then $t["pixman_box/" + $k.args] else null end) as $pix
      | "\(.key)\(if .label != "" then " [" + .label + "]" else "" end): \(.value * 1000 | round / 1000000) us"
        + "  x\(.value / $memcpy * 100 | round / 100) memcpy"
        + (if $pix then "  pixman/ours = \($pix / .value * 100 | round / 100)" else "" end))
' "$work/bench.json" 2>/dev/null || jq . "$work/bench.json"

"$quality" make "$work/in.ppm"
convert "$work/in.ppm" -filter Lanczos -resize '600x450!' "$work/ref.ppm"
"$quality" compare "$work/in.ppm" "$work/ref.ppm"
