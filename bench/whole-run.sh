#!/usr/bin/env bash
# Measures whole runs of korven on the largest data sets it accepts (2999
# lines of 6 fields each, keys distinct, half of A's keys also in B) and puts
# the figures next to the plain reading of the same files by cat and the
# joining of them by join:
#   - wall time per run, korven against cat and against join;
#   - instructions executed (callgrind's total Ir), korven and join;
#   - korven's peak memory (maximum resident set size).
# Each figure is checked against its target and marked PASS or FAIL. The
# script is meant for people: it exits 0 whatever the figures, and non-zero
# only when something could not be run.
#
# Usage: bench/whole-run.sh [--build] [--runs N] [--keep] [BINARY]
#   BINARY    the program to measure; default build/korven in the repository
#   --build   configure and build BINARY's folder first (Release)
#   --runs N  timed runs of each command (default 200)
#   --keep    keep the work folder (data files, callgrind output) and print
#             its name, for callgrind_annotate
set -euo pipefail

readonly ROWS=2999
readonly TIME_RATIO_TARGET=1.5       # korven / cat
readonly INSTRUCTION_TARGET=4000000  # total Ir of a korven run
readonly MEMORY_TARGET_KB=5120       # peak resident set, below 5 MiB

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=false
keep=false
runs=200
binary="$root/build/korven"

while (($# > 0)); do
  case $1 in
    --build) build=true ;;
    --keep) keep=true ;;
    --runs)
      runs=${2:?--runs needs a number}
      shift
      ;;
    -h | --help)
      sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    -*)
      echo "unknown option: $1" >&2
      exit 2
      ;;
    *) binary=$1 ;;
  esac
  shift
done
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "--runs needs a positive number, not '$runs'" >&2
  exit 2
fi
case $binary in
  /*) ;;
  *) binary="$PWD/$binary" ;;
esac

if $build; then
  folder=$(dirname "$binary")
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$folder" --target korven -j >/dev/null
fi
if [[ ! -x $binary ]]; then
  echo "no program at $binary (build it, or pass --build or its path)" >&2
  exit 1
fi

# Sorting and joining compare bytes, as korven does.
export LC_ALL=C
status=0
not_run() {
  echo "  NOT RUN: $*"
  status=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/korven-whole-run-XXXXXX")
if $keep; then
  trap 'echo "work folder kept: $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# The same records as the benchmarks' distinct-half-shared pattern: A's keys
# K00001 to K02999; B's even rows share A's key, its odd rows have L keys.
awk -v rows=$ROWS 'BEGIN {
  for (i = 1; i <= rows; i++)
    printf "K%05d,SATO TARO %05d,CLASS%02d,%d,2020-06-15,A\n",
           i, i, i % 40, i * 7 % 101
}' >a.csv
awk -v rows=$ROWS 'BEGIN {
  for (i = 1; i <= rows; i++)
    printf "%s%05d,ANSWER%05d,%d,B%02d,OK,2020-06-16\n",
           (i % 2 == 0 ? "K" : "L"), i, i, i * 13 % 97, i % 12
}' >b.csv
sort -t, -k1,1 a.csv >a.sorted
sort -t, -k1,1 b.csv >b.sorted
printf 'a.csv\nb.csv\n\n' >answers

# The three are called by name, as "run_$name".
# shellcheck disable=SC2317
{
  run_korven() { "$binary" <answers >/dev/null; }
  run_cat() { cat a.csv b.csv >/dev/null; }
  run_join() { join -t, -a1 -a2 a.sorted b.sorted >/dev/null; }
}

# One run of each, checked, before anything is measured.
unmatched=$((ROWS - ROWS / 2))
expected_lines=$((8 + 2 + ROWS + 3 + 2 + unmatched))
run_korven || {
  echo "korven failed on the test data (exit status $?)" >&2
  exit 1
}
lines=$(wc -l <b.KORVEN.csv)
if ((lines != expected_lines)); then
  echo "korven wrote $lines result lines, not $expected_lines" >&2
  exit 1
fi
joined=$(join -t, -a1 -a2 a.sorted b.sorted | wc -l)
if ((joined != ROWS + unmatched)); then
  echo "join wrote $joined lines, not $((ROWS + unmatched))" >&2
  exit 1
fi

echo "korven whole run: $binary"
echo "data: $ROWS x $ROWS lines of 6 fields, $(($(wc -c <a.csv) + $(wc -c <b.csv))) bytes;" \
  "result: $(wc -c <b.KORVEN.csv) bytes, $lines lines"
echo

# pass_fail VALUE LIMIT: PASS when VALUE <= LIMIT.
pass_fail() {
  awk -v value="$1" -v limit="$2" \
    'BEGIN { print (value <= limit ? "PASS" : "FAIL") }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
microseconds() { awk -v ns="$1" 'BEGIN { printf "%.0f", ns / 1000 }'; }

# --- Time -----------------------------------------------------------------

declare -A mean_ns
time_with_loop() {
  # Batches of the three commands take turns, so that a slow moment of the
  # machine weighs on all of them alike.
  local -A total=([korven]=0 [cat]=0 [join]=0)
  local batch=20 done_runs=0 name start i
  for name in korven cat join; do
    for ((i = 0; i < 10; i++)); do "run_$name"; done
  done
  while ((done_runs < runs)); do
    ((batch = runs - done_runs < 20 ? runs - done_runs : 20))
    for name in korven cat join; do
      start=$(date +%s%N)
      for ((i = 0; i < batch; i++)); do "run_$name"; done
      ((total[$name] += $(date +%s%N) - start))
    done
    ((done_runs += batch))
  done
  for name in korven cat join; do
    mean_ns[$name]=$((total[$name] / runs))
  done
  timing_method="bash loop, $runs runs each, including the fork and exec"
}

time_with_hyperfine() {
  hyperfine --warmup 10 --runs "$runs" --export-csv times.csv --style none \
    "'$binary' <answers >/dev/null" \
    "cat a.csv b.csv >/dev/null" \
    "join -t, -a1 -a2 a.sorted b.sorted >/dev/null" >/dev/null
  # Columns: command,mean,stddev,median,user,system,min,max (seconds). The
  # command itself holds a comma ("join -t,"), so the mean is counted from
  # the end.
  local means
  mapfile -t means < <(awk -F, 'NR > 1 { printf "%.0f\n", $(NF - 6) * 1e9 }' times.csv)
  mean_ns[korven]=${means[0]}
  mean_ns[cat]=${means[1]}
  mean_ns[join]=${means[2]}
  timing_method="hyperfine, $runs runs each, shell start-up subtracted"
}

echo "Time per run"
if command -v hyperfine >/dev/null; then
  time_with_hyperfine
else
  time_with_loop
fi
echo "  ($timing_method)"
printf '  korven %8s us\n  cat    %8s us\n  join   %8s us\n' \
  "$(microseconds "${mean_ns[korven]}")" "$(microseconds "${mean_ns[cat]}")" \
  "$(microseconds "${mean_ns[join]}")"
to_cat=$(ratio "${mean_ns[korven]}" "${mean_ns[cat]}")
to_join=$(ratio "${mean_ns[korven]}" "${mean_ns[join]}")
echo "  korven/cat  $to_cat   (target <= $TIME_RATIO_TARGET)" \
  "$(pass_fail "$to_cat" "$TIME_RATIO_TARGET")"
echo "  korven/join $to_join"
echo

# --- Instructions -----------------------------------------------------------

# instructions OUT COMMAND...: the total Ir of one run under callgrind.
instructions() {
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
    2>"$out.log" >/dev/null
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

echo "Instructions (callgrind, total Ir)"
if command -v valgrind >/dev/null; then
  korven_ir=$(instructions korven.callgrind "$binary" <answers)
  join_ir=$(instructions join.callgrind join -t, -a1 -a2 a.sorted b.sorted)
  if [[ -n $korven_ir && -n $join_ir ]]; then
    printf '  korven %10d   (target <= %d) %s\n' "$korven_ir" \
      "$INSTRUCTION_TARGET" "$(pass_fail "$korven_ir" "$INSTRUCTION_TARGET")"
    printf '  join   %10d\n' "$join_ir"
  else
    not_run "callgrind gave no total (see $work/*.callgrind.log)"
  fi
else
  not_run "valgrind is not installed"
fi
echo

# --- Memory -----------------------------------------------------------------

# peak_kb COMMAND...: the maximum resident set size of one run, in KiB.
peak_kb() {
  /usr/bin/time -v -o peak.txt "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' peak.txt
}

echo "Peak memory (maximum resident set size)"
if [[ -x /usr/bin/time ]]; then
  korven_kb=$(peak_kb "$binary" <answers)
  cat_kb=$(peak_kb cat a.csv b.csv)
  join_kb=$(peak_kb join -t, -a1 -a2 a.sorted b.sorted)
  printf '  korven %6d KiB   (target < %d KiB) %s\n' "$korven_kb" \
    "$MEMORY_TARGET_KB" "$(pass_fail "$korven_kb" $((MEMORY_TARGET_KB - 1)))"
  printf '  cat    %6d KiB\n  join   %6d KiB\n' "$cat_kb" "$join_kb"
else
  not_run "/usr/bin/time (GNU time) is not installed"
fi

exit $status
