#!/usr/bin/env bash
# Measures whole runs of one or more korven binaries, side by side, and puts
# the figures next to the plain reading of the same files by cat:
#   - wall time per run on the largest run (2999 x 2999 lines of 6 fields,
#     keys distinct, half of A's keys also in B), fork and exec included:
#     the median and the mean of single runs, the commands taking turns run
#     by run in a new random order each time; against cat of the two data
#     files and, for what the writing of the result file costs, against cat
#     of them into a file that each run replaces, as korven replaces its
#     result file; with more than one binary, each against the first one as
#     well; over all runs and round by round, so that the spread shows;
#   - instructions executed by the whole process (callgrind's total Ir) on
#     the largest run of each key pattern, with more than one binary also
#     against the first one;
#   - how the instructions grow with the rows: runs of 300, 1000 and 2999
#     rows for three key patterns (distinct with half shared, all equal,
#     none shared), as instructions per row from 300 to 1000 and from 1000
#     to 2999 rows and the second over the first (1 when the growth is
#     linear);
#   - peak memory (maximum resident set size, /usr/bin/time -v).
# The work folder is made in $TMPDIR (default /tmp), so the file system
# there is the one written to. Every binary must first write the expected
# result files, all the same, or nothing is measured. The script prints
# figures only; it exits non-zero only when something could not be run: a
# binary missing or failing, results that differ, valgrind or GNU time
# missing.
#
# Usage: bench/whole-run.sh [--build] [--runs N] [--rounds R] [--keep]
#                           [LABEL=]BINARY...
#   BINARY    a program to measure; default build/korven in the repository.
#             LABEL names its column (default: the name of its folder).
#   --build   configure and build the first BINARY's folder first (Release)
#   --runs N  timed runs of each command per round (default 100)
#   --rounds R  rounds of timed runs (default 5)
#   --keep    keep the work folder (data files, callgrind output) and print
#             its name, for callgrind_annotate
set -euo pipefail

readonly ROWS=2999
readonly SIZES=(300 1000 2999)
readonly PATTERNS=(distinct-half-shared all-equal none-shared)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=false
keep=false
runs=100
rounds=5
labels=()
binaries=()

add_binary() {
  local argument=$1 label path
  if [[ $argument == *=* ]]; then
    label=${argument%%=*}
    path=${argument#*=}
  else
    path=$argument
    label=$(basename "$(dirname "$argument")")
  fi
  case $path in
    /*) ;;
    *) path="$PWD/$path" ;;
  esac
  labels+=("$label")
  binaries+=("$path")
}

while (($# > 0)); do
  case $1 in
    --build) build=true ;;
    --keep) keep=true ;;
    --runs)
      runs=${2:?--runs needs a number}
      shift
      ;;
    --rounds)
      rounds=${2:?--rounds needs a number}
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
    *) add_binary "$1" ;;
  esac
  shift
done
((${#binaries[@]} > 0)) || add_binary "korven=$root/build/korven"
for count in "$runs" "$rounds"; do
  if ! [[ $count =~ ^[1-9][0-9]*$ ]]; then
    echo "--runs and --rounds need a positive number, not '$count'" >&2
    exit 2
  fi
done

if $build; then
  folder=$(dirname "${binaries[0]}")
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$folder" --target korven -j 6 >/dev/null
fi
for binary in "${binaries[@]}"; do
  if [[ ! -x $binary ]]; then
    echo "no program at $binary (build it, or pass --build or its path)" >&2
    exit 1
  fi
done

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

# make_data PATTERN ROWS: writes PATTERN-ROWS-a.csv and PATTERN-ROWS-b.csv,
# the same records as the benchmarks' (bench/bench_data.cc), and the answers
# that name them.
make_data() {
  local pattern=$1 rows=$2 stem="$1-$2"
  awk -v rows="$rows" -v pattern="$pattern" 'BEGIN {
    for (i = 1; i <= rows; i++) {
      key = sprintf("K%05d", i)
      if (pattern == "all-equal") key = "K00000"
      printf "%s,SATO TARO %05d,CLASS%02d,%d,2020-06-15,A\n",
             key, i, i % 40, i * 7 % 101
    }
  }' >"$stem-a.csv"
  awk -v rows="$rows" -v pattern="$pattern" 'BEGIN {
    for (i = 1; i <= rows; i++) {
      key = sprintf("L%05d", i)
      if (pattern == "all-equal") key = "K00000"
      if (pattern == "distinct-half-shared" && i % 2 == 0)
        key = sprintf("K%05d", i)
      printf "%s,ANSWER%05d,%d,B%02d,OK,2020-06-16\n",
             key, i, i * 13 % 97, i % 12
    }
  }' >"$stem-b.csv"
  printf '%s\n%s\n\n' "$stem-a.csv" "$stem-b.csv" >"$stem.answers"
}

# expected_lines PATTERN ROWS: the lines of the result file.
expected_lines() {
  local unmatched
  case $1 in
    distinct-half-shared) unmatched=$(($2 - $2 / 2)) ;;
    all-equal) unmatched=0 ;;
    none-shared) unmatched=$2 ;;
  esac
  if ((unmatched > 0)); then
    echo $((8 + 2 + $2 + 3 + 2 + unmatched))
  else
    echo $((8 + 2 + $2))
  fi
}

for pattern in "${PATTERNS[@]}"; do
  for rows in "${SIZES[@]}"; do make_data "$pattern" "$rows"; done
done
largest=distinct-half-shared-$ROWS

# One run of each binary on each data set, checked, before anything is
# measured; all binaries must write the same result file.
for pattern in "${PATTERNS[@]}"; do
  for rows in "${SIZES[@]}"; do
    stem=$pattern-$rows
    for i in "${!binaries[@]}"; do
      if ! "${binaries[$i]}" <"$stem.answers" >/dev/null; then
        echo "${labels[$i]} failed on $stem" >&2
        exit 1
      fi
      lines=$(wc -l <"$stem-b.KORVEN.csv")
      if ((lines != $(expected_lines "$pattern" "$rows"))); then
        echo "${labels[$i]} wrote $lines result lines for $stem," \
          "not $(expected_lines "$pattern" "$rows")" >&2
        exit 1
      fi
      cp "$stem-b.KORVEN.csv" "$stem.result.$i"
      if ! cmp -s "$stem.result.0" "$stem.result.$i"; then
        echo "${labels[$i]} and ${labels[0]} differ on $stem" >&2
        exit 1
      fi
    done
  done
done

echo "data: $ROWS x $ROWS lines of 6 fields," \
  "$(($(wc -c <"$largest-a.csv") + $(wc -c <"$largest-b.csv"))) bytes;" \
  "result: $(wc -c <"$largest.result.0") bytes, $(wc -l <"$largest.result.0") lines"
for i in "${!binaries[@]}"; do echo "  ${labels[$i]}: ${binaries[$i]}"; done
echo

ratio() {  # A B [DIGITS]: A / B with DIGITS decimals (2 unless given)
  awk -v a="$1" -v b="$2" -v digits="${3:-2}" \
    'BEGIN { printf "%." digits "f", a / b }'
}

# --- Time -----------------------------------------------------------------

# run_command INDEX: one run of binary INDEX, or of cat when INDEX is "cat"
# (to /dev/null) or "cat>file" (into a file of the result's size).
run_command() {
  if [[ $1 == cat ]]; then
    cat "$largest-a.csv" "$largest-b.csv" >/dev/null
  elif [[ $1 == 'cat>file' ]]; then
    cat "$largest-a.csv" "$largest-b.csv" >copy.csv
  else
    "${binaries[$1]}" <"$largest.answers" >/dev/null
  fi
}

# median TIMES...: the median of whole numbers.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { printf "%d", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

commands=(cat 'cat>file' "${!binaries[@]}")
declare -A all_us round_ratios file_ratios first_ratios
RANDOM=1  # the same orders every time
for command in "${commands[@]}"; do
  for ((i = 0; i < 10; i++)); do run_command "$command"; done
done
for ((round = 1; round <= rounds; round++)); do
  declare -A round_us=() round_median=()
  # The commands take turns run by run, so that a slow moment of the
  # machine weighs on every command alike, in a new order each time, so
  # that none always follows the same one (cat into a file leaves work to
  # the system that slows whatever comes next).
  for ((run = 0; run < runs; run++)); do
    order=("${commands[@]}")
    for ((last = ${#order[@]} - 1; last > 0; last--)); do
      pick=$((RANDOM % (last + 1)))
      command=${order[last]}
      order[last]=${order[pick]}
      order[pick]=$command
    done
    for command in "${order[@]}"; do
      # Microseconds, read without starting a process.
      start=${EPOCHREALTIME/./}
      run_command "$command"
      end=${EPOCHREALTIME/./}
      round_us[$command]+=" $((end - start))"
    done
  done
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086 # one word per run
    round_median[$command]=$(median ${round_us[$command]})
    all_us[$command]+=${round_us[$command]}
  done
  for i in "${!binaries[@]}"; do
    round_ratios[$i]+=" $(ratio "${round_median[$i]}" "${round_median[cat]}")"
    file_ratios[$i]+=" $(ratio "${round_median[$i]}" "${round_median['cat>file']}")"
    first_ratios[$i]+=" $(ratio "${round_median[$i]}" "${round_median[0]}" 3)"
  done
done

spread() {  # RATIOS: the lowest and the highest of them
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s to %s", v[1], v[NR] }'
}

declare -A median_us mean_us
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086 # one word per run
  median_us[$command]=$(median ${all_us[$command]})
  mean_us[$command]=$(tr ' ' '\n' <<<"${all_us[$command]}" | sed '/^$/d' |
    awk '{ sum += $1 } END { printf "%d", sum / NR }')
done

echo "Time per run, largest run ($rounds rounds of $runs runs each, fork and" \
  "exec included): the median of the single runs and their mean; the ratios" \
  "are of the medians, over all rounds and (in brackets) round by round"
printf '  %-12s %8s %8s\n' "" median mean
for command in cat 'cat>file'; do
  printf '  %-12s %5d us %5d us\n' "$command" "${median_us[$command]}" \
    "${mean_us[$command]}"
done
for i in "${!binaries[@]}"; do
  printf '  %-12s %5d us %5d us   %s x cat (rounds: %s)\n' "${labels[$i]}" \
    "${median_us[$i]}" "${mean_us[$i]}" \
    "$(ratio "${median_us[$i]}" "${median_us[cat]}")" \
    "$(spread "${round_ratios[$i]}")"
  printf '  %-12s %17s   %s x cat>file (rounds: %s)\n' "" "" \
    "$(ratio "${median_us[$i]}" "${median_us['cat>file']}")" \
    "$(spread "${file_ratios[$i]}")"
  if ((i > 0)); then
    printf '  %-12s %17s   %s x %s (rounds: %s)\n' "" "" \
      "$(ratio "${median_us[$i]}" "${median_us[0]}" 3)" "${labels[0]}" \
      "$(spread "${first_ratios[$i]}")"
  fi
done
echo

# --- Instructions ---------------------------------------------------------

# instructions INDEX STEM: the total Ir of one run of binary INDEX on STEM.
instructions() {
  local out="$2.$1.callgrind"
  valgrind --tool=callgrind --callgrind-out-file="$out" "${binaries[$1]}" \
    <"$2.answers" 2>"$out.log" >/dev/null
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

declare -A ir
if command -v valgrind >/dev/null; then
  for i in "${!binaries[@]}"; do
    for pattern in "${PATTERNS[@]}"; do
      for rows in "${SIZES[@]}"; do
        ir[$i,$pattern,$rows]=$(instructions "$i" "$pattern-$rows")
      done
    done
  done
  echo "Instructions of the whole process, largest run of each key pattern" \
    "(callgrind, total Ir)"
  printf '  %-12s' ""
  for pattern in "${PATTERNS[@]}"; do printf ' %21s' "$pattern"; done
  echo
  for i in "${!binaries[@]}"; do
    printf '  %-12s' "${labels[$i]}"
    for pattern in "${PATTERNS[@]}"; do
      printf ' %21d' "${ir[$i,$pattern,$ROWS]}"
    done
    echo
    if ((i > 0)); then
      printf '  %-12s' ""
      for pattern in "${PATTERNS[@]}"; do
        printf ' %21s' "$(awk -v a="${ir[$i,$pattern,$ROWS]}" \
          -v b="${ir[0,$pattern,$ROWS]}" \
          'BEGIN { printf "%+.1f %% (%+d)", (a - b) * 100 / b, a - b }')"
      done
      echo
    fi
  done
  echo
  echo "Growth with the rows (total Ir at 300, 1000, 2999 rows; Ir per row" \
    "from 300 to 1000 and from 1000 to 2999, and the second over the first)"
  for i in "${!binaries[@]}"; do
    for pattern in "${PATTERNS[@]}"; do
      small=${ir[$i,$pattern,300]}
      middle=${ir[$i,$pattern,1000]}
      large=${ir[$i,$pattern,2999]}
      early=$(awk -v a="$small" -v b="$middle" 'BEGIN { printf "%.0f", (b - a) / 700 }')
      late=$(awk -v a="$middle" -v b="$large" 'BEGIN { printf "%.0f", (b - a) / 1999 }')
      printf '  %-12s %-21s %9d %9d %9d   %5d %5d /row   %s\n' \
        "${labels[$i]}" "$pattern" "$small" "$middle" "$large" "$early" \
        "$late" "$(ratio "$late" "$early")"
    done
  done
else
  not_run "valgrind is not installed"
fi
echo

# --- Memory ---------------------------------------------------------------

peak_kb() {  # COMMAND...: the maximum resident set size of one run, in KiB
  /usr/bin/time -v -o peak.txt "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' peak.txt
}

echo "Peak memory, largest run (maximum resident set size)"
if [[ -x /usr/bin/time ]]; then
  printf '  %-12s %6d KiB\n' cat "$(peak_kb cat "$largest-a.csv" "$largest-b.csv")"
  for i in "${!binaries[@]}"; do
    printf '  %-12s %6d KiB\n' "${labels[$i]}" \
      "$(peak_kb "${binaries[$i]}" <"$largest.answers")"
  done
else
  not_run "/usr/bin/time (GNU time) is not installed"
fi

exit $status
