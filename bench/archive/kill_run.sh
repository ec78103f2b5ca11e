#!/usr/bin/env bash
# The long run of the change-safety harness, with real signals on a real disk:
#  1. `tvx delete` of the 2nd of 8 entries and `tvx add` of a large file, each killed with
#     SIGKILL at a random moment of its run, KILLS times; after every kill the archive must
#     be the old one or the new one byte for byte (an addition may leave unfinished bytes
#     after the old archive), pass `tvx test`, and take the change again to give exactly the
#     new archive.
#  2. ROUNDS rounds of two `tvx add` of different files and a `tvx delete` at once on one
#     archive: every change must be there at the end.
# Prints the counts: kills that landed while the command ran, kills after it had finished,
# and any failure (the script then exits 1).
# usage: bench/archive/kill_run.sh BUILD_DIR [KILLS] [ROUNDS] [WORK_DIR]
set -euo pipefail
build=$(realpath "${1:-build/check}")
kills=${2:-200}
rounds=${3:-100}
tvx="$build/tools/tvx/tvx"
[[ -x $tvx ]] || { echo "missing $tvx" >&2; exit 1; }
work=$(mktemp -d "${4:-/var/tmp}/qv-kill-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Eight entries, the second large, so that a removal rewrites most of the archive.
for i in 0 1 2 3 4 5 6 7; do
  if [[ $i == 1 ]]; then head -c $((48 << 20)) /dev/urandom > "entry$i"; else head -c $((300000 * (i + 1))) /dev/urandom > "entry$i"; fi
done
"$tvx" --quiet add --method stored original.tvx entry0 entry1 entry2 entry3 entry4 entry5 entry6 entry7
head -c $((40 << 20)) /dev/urandom > added.bin
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run_kills NAME COMMAND...: the change killed at random moments; $old and $new are the images.
run_kills() {
  local name=$1; shift
  cp original.tvx a.tvx
  local start end
  start=$(date +%s%N); "$@"; end=$(date +%s%N)
  cp a.tvx "new-$name.tvx"
  local span=$(((end - start) / 1000))  # microseconds
  local landed=0 late=0 old=0 new=0
  while ((landed < kills)); do
    cp original.tvx a.tvx
    sync a.tvx
    "$@" & local pid=$!
    # A moment anywhere in the run, a little past its usual end included.
    local delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (span * 11 / 10 + 1)))
    sleep "$(printf '0.%06d' "$delay")" 2>/dev/null || sleep "$((delay / 1000000)).$(printf '%06d' $((delay % 1000000)))"
    kill -KILL "$pid" 2>/dev/null || true
    local status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    if ((status == 137)); then landed=$((landed + 1)); else late=$((late + 1)); fi
    if cmp -s a.tvx "new-$name.tvx"; then
      new=$((new + 1))
    elif cmp -s -n "$(stat -c %s original.tvx)" a.tvx original.tvx &&
      [[ $("$tvx" list a.tvx | tail -1) == $("$tvx" list original.tvx | tail -1) ]]; then
      old=$((old + 1))
      "$@" || fail "$name: the change after a kill failed"
      cmp -s a.tvx "new-$name.tvx" || fail "$name: the change after a kill did not give the new archive"
    else
      fail "$name: neither the old nor the new archive after a kill (status $status)"
      cp a.tvx "broken-$name-$landed.tvx"
    fi
    "$tvx" test a.tvx > /dev/null || fail "$name: tvx test fails after a kill"
    rm -f a.tvx.new-*
  done
  echo "$name: $landed kills while running ($late after it had finished): old $old, new $new, neither 0"
}

run_kills delete "$tvx" --quiet delete a.tvx entry1
run_kills add "$tvx" --quiet add --method stored a.tvx added.bin

# Two writers and a removal at once.
head -c 1000000 /dev/urandom > one.bin
head -c 1000000 /dev/urandom > two.bin
lost=0
for ((round = 0; round < rounds; round++)); do
  cp original.tvx b.tvx
  "$tvx" --quiet add b.tvx one.bin & a=$!
  "$tvx" --quiet add --method block b.tvx two.bin & b=$!
  "$tvx" --quiet delete b.tvx entry3 & c=$!
  ok=1
  wait $a || ok=0
  wait $b || ok=0
  wait $c || ok=0
  listing=$("$tvx" list b.tvx)
  for name in one.bin two.bin; do grep -q "^$name " <<< "$listing" || ok=0; done
  grep -q "^entry3 " <<< "$listing" && ok=0
  [[ $(tail -1 <<< "$listing") == "9 entries"* ]] || ok=0
  "$tvx" test b.tvx > /dev/null || ok=0
  cmp -s <("$tvx" cat b.tvx one.bin) one.bin || ok=0
  cmp -s <("$tvx" cat b.tvx two.bin) two.bin || ok=0
  if ((ok == 0)); then lost=$((lost + 1)); fail "two writers: round $round lost a change"; fi
done
echo "two writers and a removal: $rounds rounds, $lost with a change lost or failed"
((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
