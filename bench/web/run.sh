#!/usr/bin/env bash
# The published site on a slow link in headless Chromium, for the demo and a 1,000-photo
# party, beside a static page of the first frame as one JPEG (bench/web/site_bench.py), then
# the preview's server beside Python's http.server on the same site (bench/web/server_bench.py).
# Needs `make web` first; skipped without build/web.
#   bench/web/run.sh [BUILD_DIR]    (ROUNDS=3 by default; BUILD_DIR: the desktop build with
#                                    qv-report, qv-site and photo_bench, default build/check)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
site=${WEB_SITE:-$root/build/web}
if [ ! -e "$site/data.tvx" ] || ! ls "$site"/quorvia99.*.wasm.gz > /dev/null 2>&1; then
  echo "no web site in $site: run make web first (skipped)"
  exit 0
fi
QV_BUILD=${1:-$root/build/check} python3 "$root/bench/web/site_bench.py" "$site" "${ROUNDS:-3}"
exec python3 "$root/bench/web/server_bench.py" "$site" "${ROUNDS:-3}"
