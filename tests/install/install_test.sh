#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/qv-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quorvia99 bin/tvx libexec/quorvia99/quorvia99 share/quorvia99/data.tvx share/man/man1/tvx.1; do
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
echo "ok: installed in $prefix"
