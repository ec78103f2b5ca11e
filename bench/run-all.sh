#!/usr/bin/env bash
# Runs every room's benchmark script (bench/<room>/run.sh BUILD_DIR) and prints its report.
set -uo pipefail
build=$(realpath "${1:-build/check}")
here=$(dirname "$(realpath "$0")")
status=0
for script in "$here"/*/run.sh; do
  echo "==== $(basename "$(dirname "$script")")"
  bash "$script" "$build" || status=1
done
exit $status
