#!/usr/bin/env bash
# The display benchmarks: scaled copies beside pixman's separable box filter, enlarging
# one 800x600 frame to full-screen sizes, and presenting a frame under Xvfb, each beside a
# memcpy of one 800x600 frame in the same run (medians of 9 repetitions, interleaved at
# random so that load spikes hit every method alike); then the shrink's quality against
# an ImageMagick Lanczos reference.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/display/display_bench"
quality="$build/bench/display/scale_quality"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

"$(dirname "$0")/../../tests/with-xvfb.sh" 1024x768x24 "$bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$work/bench.csv" --benchmark_out_format=csv >/dev/null 2>"$work/stderr" \
  || { cat "$work/stderr" >&2; exit 1; }

# Wall-clock medians; presenting also shows our process's CPU time, since the rest of its
# wall time is the X server's copy and, on a busy machine, waiting for the server to run.
# Enlarging shows its CPU time and that ratio too: on a shared machine its wall time
# includes waiting for a core.
echo "median wall times (microseconds), ratio to one 800x600 memcpy, ratio to pixman where it applies"
grep '_median"' "$work/bench.csv" | sort | awk -F, '
  { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    label = $8; gsub(/"/, "", label)
    n++; names[n] = name; wall[name] = $3; cpu[name] = $4; labels[name] = label }
  END {
    memcpy = wall["memcpy/800x600"]
    for (i = 1; i <= n; i++) {
      k = names[i]; line = sprintf("%s%s: %.0f us  x%.2f memcpy", k, labels[k] != "" ? " [" labels[k] "]" : "",
                                   wall[k] / 1000, wall[k] / memcpy)
      if (k ~ /^ours\//) { p = k; sub(/^ours/, "pixman_box", p); if (p in wall) line = line sprintf("  pixman/ours = %.2f", wall[p] / wall[k]) }
      if (k ~ /^(present|sdl_)/) line = line sprintf("  (own CPU %.0f us)", cpu[k] / 1000)
      if (k ~ /^enlarge\//) line = line sprintf("  (CPU %.0f us  x%.2f memcpy CPU)", cpu[k] / 1000, cpu[k] / cpu["memcpy/800x600"])
      print line
    }
  }' | sort

"$quality" make "$work/in.ppm"
convert "$work/in.ppm" -filter Lanczos -resize '600x450!' "$work/ref.ppm"
"$quality" compare "$work/in.ppm" "$work/ref.ppm"

# Text: a caption line at 1920x1080 and a page line, shaped, beside FreeType alone on the
# same text and faces (rendering every glyph each time, as an engine without a cache does,
# and with each bitmap rendered once and kept, which leaves only the blending).
echo "text drawing, median wall times (microseconds) of 9 repetitions, ratio of FreeType alone to ours"
"$build/bench/display/text_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
  --benchmark_out="$work/text.csv" --benchmark_out_format=csv >/dev/null 2>"$work/stderr" \
  || { cat "$work/stderr" >&2; exit 1; }
grep '_median"' "$work/text.csv" | awk -F, '
  { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); label = $8; gsub(/"/, "", label)
    wall[name] = $3; labels[name] = label; if (name ~ /\/shaped\//) ours[++n] = name }
  END {
    for (i = 1; i <= n; i++) {
      k = ours[i]; f = k; sub(/shaped/, "freetype", f); c = k; sub(/shaped/, "freetype_cached", c)
      line = sprintf("%s [%s]: ours %.1f us, FreeType alone %.1f us (x%.2f)", k, labels[k], wall[k] / 1000, wall[f] / 1000, wall[f] / wall[k])
      if (c in wall) line = line sprintf(", FreeType with kept bitmaps %.1f us (x%.2f)", wall[c] / 1000, wall[c] / wall[k])
      print line
    }
  }' | sort
