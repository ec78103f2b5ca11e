#!/usr/bin/env bash
# The web build's start and keys in headless Chromium beside the browser's floor for the
# same files (bench/web/page_bench.py), then the preview's server beside Python's
# http.server on the same site (bench/web/server_bench.py). Needs `make web` first; skipped
# without build/web.
#   bench/web/run.sh [BUILD_DIR]    (ROUNDS=7 by default; BUILD_DIR is not used: the site is build/web)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
site=${WEB_SITE:-$root/build/web}
if [ ! -e "$site/quorvia99.wasm" ]; then
  echo "no web build in $site: run make web first (skipped)"
  exit 0
fi
python3 "$root/bench/web/page_bench.py" "$site" "${ROUNDS:-7}"
exec python3 "$root/bench/web/server_bench.py" "$site" "${ROUNDS:-7}"
