#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(readlink -f "$1")
source=$(readlink -f "${2:-$(dirname "$0")/../..}")
prefix=$(mktemp -d /tmp/qv-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quorvia99 bin/tvx bin/qv-report libexec/quorvia99/quorvia99 share/quorvia99/data.tvx \
         share/quorvia99/content/report/page01.txt share/man/man1/tvx.1; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/quorvia99" ] || fail "the launcher is not executable"
list=$("$prefix/bin/tvx" list "$prefix/share/quorvia99/data.tvx")
grep -q "sunrise.xm" <<<"$list" || fail "the installed archive holds no song"
for command in create add list delete extract cat test; do
  grep -q "^\.B $command\$" "$prefix/share/man/man1/tvx.1" || fail "the manual has no entry for $command"
done
# The launcher runs the installed program on the installed archive from any folder; with no
# display it asks on standard error, cannot open the window and still exits 0.
out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy "$prefix/bin/quorvia99" 2>&1) ||
  fail "the launcher ended with $?"
grep -q "fullscreen" <<<"$out" || fail "the program did not ask its question: $out"
grep -q "Trovex" <<<"$out" && fail "the program did not find the installed archive: $out"

# The installed qv-report needs neither the source tree nor the build folder. Nothing in it
# (its debugging notes aside) names either of them (a sanitizer's build names its source
# files for its reports: there the run below is the test)...
if [ "${3:-plain}" != sanitized ]; then
  objcopy --strip-debug "$prefix/bin/qv-report" "$prefix/stripped"
  for tree in "$source" "$build"; do
    grep -q -a -F "$tree" "$prefix/stripped" && fail "the installed qv-report names $tree"
  done
  rm "$prefix/stripped"
fi
# ...and it makes a report (its own page, the demo's pictures) with both out of sight:
# hidden behind empty folders where the system allows it (a user and mount namespace),
# else at least from another folder.
mkdir -p "$prefix/party/report"
printf 'Our own page\n\nWritten at the party.\n' >"$prefix/party/report/page01.txt"
run_report="cd / && '$prefix/bin/qv-report' '$prefix/party' --out '$prefix/out/data.tvx' --threads 2 --demo-pictures"
# With the web build's program installed, the web site of the report as well.
web=no
if [ -e "$prefix/share/quorvia99/web/quorvia99.wasm" ]; then
  web=yes
  run_report="$run_report --site '$prefix/out/site'"
fi
if unshare -rm true 2>/dev/null; then
  out=$(unshare -rm sh -c "mount -t tmpfs none '$build' && mount -t tmpfs none '$source' && $run_report" 2>&1) ||
    fail "the installed qv-report failed with the trees hidden: $out"
else
  echo "note: no user namespaces here; the trees stay visible"
  out=$(sh -c "$run_report" 2>&1) || fail "the installed qv-report failed: $out"
fi
grep -q "wrote .*data.tvx" <<<"$out" || fail "qv-report did not say it wrote the archive: $out"
"$prefix/bin/tvx" test "$prefix/out/data.tvx" >/dev/null || fail "the report's archive does not test clean"
"$prefix/bin/tvx" list "$prefix/out/data.tvx" | grep -q "page01.tga" || fail "the report's archive has no pages"
if [ "$web" = yes ]; then
  [ -e "$prefix/bin/qv-site" ] || fail "bin/qv-site was not installed"
  for f in index.html data.tvx; do [ -e "$prefix/out/site/$f" ] || fail "qv-report --site wrote no $f"; done
  ls "$prefix/out/site"/quorvia99.*.wasm.gz >/dev/null 2>&1 || fail "qv-report --site wrote no packed program"
  [ -n "$(ls "$prefix/out/site/data")" ] || fail "qv-report --site left data/ empty"
fi
echo "ok: installed in $prefix"
