#!/usr/bin/env bash
# Signals at random moments into large runs that replace an old result:
#   tools/signal-storm.sh [RUNS] [BINARY]
# Each run gets one of the signals that end a run (those of this system
# among SIGTERM, SIGHUP, SIGXCPU, SIGABRT, SIGVTALRM, SIGPWR and SIGRTMIN)
# at a moment drawn within the length of one run, measured first.
# (SIGINT and SIGQUIT would not do: a background job of a script starts
# with them ignored, and the program keeps them so.) Afterwards the
# result's name must hold the old result or the complete new one, and
# nothing else of the run's may be left in the folder. Prints the counts,
# and exits 1 when a run lost or cut the result or left a file behind.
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
echo "an earlier result" >old
cp old b.KORVEN.csv
# The length of a run that replaces the old result, in microseconds.
start=${EPOCHREALTIME/./}
"$korven" <answers >/dev/null
length=$((${EPOCHREALTIME/./} - start))
mv b.KORVEN.csv expected
kept=0 replaced=0 damaged=0 leftover=0
signals=()
for signal in TERM HUP XCPU ABRT VTALRM PWR RTMIN; do
  if kill -l "$signal" >/dev/null 2>&1; then signals+=("$signal"); fi
done
# A pipe that gives nothing: a read of it with a timeout waits without
# starting a program, which would take longer than many of the delays.
mkfifo sleeper
exec {sleeper}<>sleeper
# A signal may reach a run before the shell's child has become the
# program, and that child would then run this shell's exit trap: there is
# none while the runs go.
trap - EXIT
for ((run = 0; run < runs; run++)); do
  cp old b.KORVEN.csv
  signal=${signals[RANDOM % ${#signals[@]}]}
  micros=$(((RANDOM * 32768 + RANDOM) % length))
  delay=$(printf '%d.%06d' $((micros / 1000000)) $((micros % 1000000)))
  "$korven" <answers >/dev/null 2>&1 &
  pid=$!
  read -r -t "$delay" -u "$sleeper" || true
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
  others=$(ls -A | grep -v -x -E 'a\.csv|b\.csv|answers|expected|old|sleeper|b\.KORVEN\.csv' || true)
  if [ -n "$others" ]; then
    leftover=$((leftover + 1))
    echo "run $run, SIG$signal after ${delay}s left: $others"
    rm -f -- $others
  fi
done
exec {sleeper}<&-
cd /
rm -rf "$work"
echo "$runs runs of about $length µs: old result kept $kept, replaced whole $replaced, damaged $damaged, files left $leftover"
[ "$damaged" -eq 0 ] && [ "$leftover" -eq 0 ]
