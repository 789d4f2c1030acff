#!/usr/bin/env bash
# Signals at random moments into large runs that replace an old result:
#   tools/signal-storm.sh [RUNS] [BINARY]
# Each run gets SIGTERM, SIGHUP, SIGQUIT or SIGABRT at a random moment
# within the length of one untroubled run, measured here first (the
# slowest of five), so that the signals land while the run works: inside
# its system calls and between them, as the signal at each call of
# tests/e2e/fault_injection_posix_test.cc cannot. Afterwards the result's
# name must hold the old result or the complete new one, and nothing else
# of the run's may be left in the folder. Prints the counts, and exits 1
# when a run lost or cut the result or left a file behind.
set -euo pipefail
runs=${1:-400}
korven=$(realpath "${2:-build/korven}")
work=$(mktemp -d "${TMPDIR:-/tmp}/korven-storm-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# 2999 rows each, Japanese names and readings, half of B's keys in A.
awk 'BEGIN { for (i = 0; i < 2999; i++)
  printf "S%04d,青木　花子,あおき　はなこ,%d年%d組\n", i, i % 3 + 1, i % 9 + 1 }' >a.csv
awk 'BEGIN { for (i = 0; i < 2999; i++)
  printf "S%04d,%d,%d,%d\n", 2 * i, i % 100, i % 90, i % 80 }' >b.csv
printf 'a.csv\nb.csv\n\n' >answers
"$korven" <answers >/dev/null
mv b.KORVEN.csv expected
echo "an earlier result" >old
# The length of one run that replaces the old result, in microseconds,
# started as the storm starts each run.
length=0
for _ in 1 2 3 4 5; do
  cp old b.KORVEN.csv
  start=$(date +%s%N)
  "$korven" <answers >/dev/null 2>&1 &
  wait $!
  took=$((($(date +%s%N) - start) / 1000))
  [ "$took" -gt "$length" ] && length=$took
done
echo "one run takes at most ${length} µs here; the signals come within that"
# The wait is bash's own read with a timeout, on a pipe that never brings
# a line: no process to start, which would take longer than a run.
mkfifo never
exec 9<>never
kept=0 replaced=0 damaged=0 leftover=0
signals=(TERM HUP QUIT ABRT)
for ((run = 0; run < runs; run++)); do
  cp old b.KORVEN.csv
  signal=${signals[RANDOM % ${#signals[@]}]}
  delay=$(printf '%d.%06d' $((draw = (RANDOM * 32768 + RANDOM) % length, draw / 1000000)) $((draw % 1000000)))
  "$korven" <answers >/dev/null 2>&1 &
  pid=$!
  read -r -t "$delay" -u 9 _ || true
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if cmp -s b.KORVEN.csv old; then
    kept=$((kept + 1))
  elif cmp -s b.KORVEN.csv expected; then
    replaced=$((replaced + 1))
  else
    damaged=$((damaged + 1))
    echo "run $run, SIG$signal after ${delay}s: the result is damaged or gone"
  fi
  others=$(ls -A | grep -v -x -E 'a\.csv|b\.csv|answers|expected|old|never|b\.KORVEN\.csv' || true)
  if [ -n "$others" ]; then
    leftover=$((leftover + 1))
    echo "run $run, SIG$signal after ${delay}s left: $others"
    rm -f -- $others
  fi
done
echo "$runs runs: old result kept $kept, replaced whole $replaced, damaged $damaged, files left $leftover"
[ "$damaged" -eq 0 ] && [ "$leftover" -eq 0 ]
