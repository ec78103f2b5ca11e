#!/usr/bin/env bash
# Runs a command in a fresh Xvfb server and returns the command's own exit status.
# Usage: tests/with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
# (xvfb-run was seen to fail a passing test while removing its authority directory; this
# server takes no authority file and picks a free display number itself.)
set -uo pipefail
screen=$1; shift
fifo=$(mktemp -u /tmp/qv-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
read -r -t 20 number < "$fifo"
rm -f "$fifo"
if [ -z "${number:-}" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
export DISPLAY=":$number"
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
