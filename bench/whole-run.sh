#!/usr/bin/env bash
# Measures whole runs of one or more korven binaries, side by side, and puts
# the figures next to the least a run must do with the same files:
#   - the data: 10, 1000 and 2999 lines of 6 ASCII fields for four key
#     patterns (distinct with half shared, all equal, none shared, and
#     crafted to collide: distinct with half shared as the first, but keys
#     made so that their FNV-1a hashes share the low 13 bits, which would
#     put them all into one run of the key index's slots if it took those
#     bits unmixed); and the
#     school data in the form of examples/名簿.csv and examples/点数.csv, a
#     roster (number, kanji name, kana reading, class) and a score sheet
#     (number and three scores; a tenth of the numbers not on the roster),
#     each 2999 lines with the Japanese heading line, in UTF-8 and in
#     Shift_JIS (code page 932), and their ASCII twins: every byte from
#     0x80 up replaced by "x", so the same bytes, fields and keys;
#   - wall time per run, fork and exec included: the median and the mean of
#     single runs, the commands taking turns run by run in a new random
#     order each time, over all rounds and round by round, so that the
#     spread shows. On the largest ASCII run against the floor
#     (korven_floor: A and B read whole and held, as many bytes as the
#     result written into a new file, put on the disk with fsync and
#     renamed onto the result's name, the folder put on the disk; bound
#     1.35), against cat of the two files and against cat of them into a
#     file that each run replaces; the same on a tmpfs, where writing costs
#     little, when there is one (/dev/shm, or one mounted for the run); the
#     school data against its twins (bound 1.08); with more than one
#     binary, each against the first one as well;
#   - instructions executed by the whole process (callgrind's total Ir):
#     the largest run of each key pattern, crafted colliding keys against
#     distinct ones (bound 1.5), the school data over its twins, and the
#     growth with the rows, as instructions per row from 10 to 1000 and
#     from 1000 to 2999 rows and the second over the first (1 when the
#     growth is linear);
#   - peak memory (maximum resident set size, /usr/bin/time -v; bound
#     2 MB, 1953 KiB) on the largest ASCII run and on the school data.
# At the end each bound with its measured value, held or not.
# The work folder is made in $TMPDIR (default /tmp), so the file system
# there is the one written to. Every binary must first write the expected
# result files, all the same, or nothing is measured. The script prints
# figures and their bounds only; it exits non-zero only when something
# could not be run: a binary missing or failing, results that differ,
# valgrind, GNU time, awk or iconv missing.
#
# Usage: bench/whole-run.sh [--build] [--runs N] [--rounds R] [--keep]
#                           [--reference PROGRAM] [LABEL=]BINARY...
#   BINARY    a program to measure; default build/korven in the repository.
#             LABEL names its column (default: the name of its folder).
#   --build   configure and build the first BINARY's folder first (Release),
#             and the floor in build-bench (cmake --preset bench)
#   --reference PROGRAM  the floor program; default
#             build-bench/bench/korven_floor
#   --runs N  timed runs of each command per round (default 100)
#   --rounds R  rounds of timed runs (default 5)
#   --keep    keep the work folder (data files, callgrind output) and print
#             its name, for callgrind_annotate
set -euo pipefail

readonly ROWS=2999
readonly SIZES=(10 1000 2999)
readonly PATTERNS=(distinct-half-shared all-equal none-shared colliding)
# The school data: Japanese (jp) and its ASCII twin (tw), in UTF-8 and in
# Shift_JIS; names of equal length, so that the result headers are too.
readonly SCHOOL=(school-jp-utf8 school-tw-utf8 school-jp-sjis school-tw-sjis)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=false
keep=false
runs=100
rounds=5
reference=$root/build-bench/bench/korven_floor
labels=()
binaries=()

absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

add_binary() {
  local argument=$1 label path
  if [[ $argument == *=* ]]; then
    label=${argument%%=*}
    path=${argument#*=}
  else
    path=$argument
    label=$(basename "$(dirname "$argument")")
  fi
  labels+=("$label")
  binaries+=("$(absolute "$path")")
}

while (($# > 0)); do
  case $1 in
    --build) build=true ;;
    --keep) keep=true ;;
    --reference)
      reference=$(absolute "${2:?--reference needs a program}")
      shift
      ;;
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
  (cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target korven_floor -j 6 >/dev/null)
fi
for binary in "${binaries[@]}" "$reference"; do
  if [[ ! -x $binary ]]; then
    echo "no program at $binary (build it, or pass --build or its path)" >&2
    exit 1
  fi
done
for tool in awk iconv; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

export LC_ALL=C
status=0
not_run() {
  echo "  NOT RUN: $*"
  status=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/korven-whole-run-XXXXXX")
# A tmpfs for the runs where writing costs little: a folder in /dev/shm
# when that is one, otherwise one mounted for the run where that is
# allowed; none otherwise.
tmpfs=
mounted=false
if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]] &&
  tmpfs=$(mktemp -d /dev/shm/korven-whole-run-XXXXXX 2>/dev/null); then
  :
elif mkdir "$work/tmpfs" && mount -t tmpfs -o size=16m tmpfs "$work/tmpfs" \
  2>/dev/null; then
  tmpfs=$work/tmpfs
  mounted=true
else
  tmpfs=
fi
# shellcheck disable=SC2317 # run by the trap
clean_up() {
  if [[ -n $tmpfs ]]; then
    if $mounted; then umount "$tmpfs"; else rm -rf "$tmpfs"; fi
  fi
  if $keep; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap clean_up EXIT
cd "$work"

# make_colliding_keys COUNT: writes COUNT keys of 6 bytes (three of A-Z
# and 0-9 counted up from "A00", two more, and a last one chosen to fit)
# whose 32-bit FNV-1a hashes all end in 13 zero bits, to colliding.keys.
# Only those low bits are worked out: they follow from the low bits of each
# step (16777619 is 403 modulo 8192), so the last byte can be solved for.
make_colliding_keys() {
  awk -v count="$1" '
    function step(h, byte) {
      return ((h - h % 256 + xor8[h % 256, byte]) * 403) % 8192
    }
    BEGIN {
      for (a = 0; a < 256; a++)
        for (b = 0; b < 256; b++) {
          x = 0; bit = 1; p = a; q = b
          for (k = 0; k < 8; k++) {
            if (p % 2 != q % 2) x += bit
            p = int(p / 2); q = int(q / 2); bit *= 2
          }
          xor8[a, b] = x
        }
      n = 0
      for (c = 48; c <= 57; c++) alphabet[n++] = c
      for (c = 65; c <= 90; c++) alphabet[n++] = c
      for (i = 0; i < n; i++) inAlphabet[alphabet[i]] = 1
      # The state before the last byte is 0 too: 0 times 403 is 0.
      made = 0
      for (number = 10 * n * n; made < count; number++) {
        first = alphabet[int(number / (n * n))]
        second = alphabet[int(number / n) % n]
        third = alphabet[number % n]
        h = step(step(step(2166136261 % 8192, first), second), third)
        found = 0
        for (i = 0; i < n && !found; i++) {
          h1 = step(h, alphabet[i])
          for (j = 0; j < n && !found; j++) {
            h2 = step(h1, alphabet[j])
            if (h2 >= 256 || !(h2 in inAlphabet)) continue
            printf "%c%c%c%c%c%c\n", first, second, third, alphabet[i],
                   alphabet[j], h2
            found = 1
            made++
          }
        }
      }
    }' >colliding.keys
}

# make_data PATTERN ROWS: writes PATTERN-ROWS-a.csv and PATTERN-ROWS-b.csv,
# the same records as the benchmarks' (bench/bench_data.cc; the colliding
# keys are the whole-run's own), and the answers that name them.
make_data() {
  local pattern=$1 rows=$2 stem="$1-$2"
  awk -v rows="$rows" -v pattern="$pattern" 'BEGIN {
    for (i = 1; i <= rows; i++) {
      key = sprintf("K%05d", i)
      if (pattern == "all-equal") key = "K00000"
      if (pattern == "colliding") getline key <"colliding.keys"
      printf "%s,SATO TARO %05d,CLASS%02d,%d,2020-06-15,A\n",
             key, i, i % 40, i * 7 % 101
    }
  }' >"$stem-a.csv"
  awk -v rows="$rows" -v pattern="$pattern" 'BEGIN {
    if (pattern == "colliding")
      for (i = 1; i <= 2 * rows; i++) getline colliding[i] <"colliding.keys"
    for (i = 1; i <= rows; i++) {
      key = sprintf("L%05d", i)
      if (pattern == "all-equal") key = "K00000"
      if (pattern == "distinct-half-shared" && i % 2 == 0)
        key = sprintf("K%05d", i)
      if (pattern == "colliding")
        key = colliding[i % 2 == 0 ? i : rows + i]
      printf "%s,ANSWER%05d,%d,B%02d,OK,2020-06-16\n",
             key, i, i * 13 % 97, i % 12
    }
  }' >"$stem-b.csv"
  printf '%s\n%s\n\n' "$stem-a.csv" "$stem-b.csv" >"$stem.answers"
}

# make_school_utf8: the school data in UTF-8, after a heading line each:
# students numbered by grade, class and seat (three grades of 25 classes of
# 40), names and readings made of 20 family and 20 given names; the score
# sheet holds nine in ten of them, in roster order, and for every tenth row
# a number that no student has.
make_school_utf8() {
  awk -v rows="$ROWS" 'BEGIN {
    split("佐藤 鈴木 高橋 田中 伊藤 渡辺 山本 中村 小林 加藤 吉田 山田 " \
          "佐々木 山口 松本 井上 木村 林 清水 斎藤", family, " ")
    split("さとう すずき たかはし たなか いとう わたなべ やまもと なかむら " \
          "こばやし かとう よしだ やまだ ささき やまぐち まつもと いのうえ " \
          "きむら はやし しみず さいとう", familyKana, " ")
    split("花子 大輔 美咲 翔太 陽菜 蓮 結衣 悠真 さくら 健太 愛 拓海 葵 " \
          "直樹 彩 大和 理子 陸 芽衣 湊", given, " ")
    split("はなこ だいすけ みさき しょうた ひな れん ゆい ゆうま さくら " \
          "けんた あい たくみ あおい なおき あや やまと りこ りく めい みなと",
          givenKana, " ")
    print "番号,氏名,ふりがな,組"
    for (i = 1; i < rows; i++) {
      grade = int((i - 1) / 1000) + 1
      class = int((i - 1) % 1000 / 40) + 1
      f = i * 7 % 20 + 1
      g = i * 13 % 20 + 1
      printf "%d%02d%02d,%s　%s,%s　%s,%d年%d組\n", grade, class,
             (i - 1) % 40 + 1, family[f], given[g], familyKana[f],
             givenKana[g], grade, class
    }
  }' >school-jp-utf8-a.csv
  awk -v rows="$ROWS" 'BEGIN {
    print "番号,国語,数学,英語"
    for (i = 1; i < rows; i++) {
      grade = i % 10 == 0 ? 4 : int((i - 1) / 1000) + 1
      printf "%d%02d%02d,%d,%d,%d\n", grade, int((i - 1) % 1000 / 40) + 1,
             (i - 1) % 40 + 1, i * 7 % 101, i * 13 % 101, i * 17 % 101
    }
  }' >school-jp-utf8-b.csv
}

# make_school: the four school data sets and their answers.
make_school() {
  make_school_utf8
  local side encoding
  for side in a b; do
    iconv -f UTF-8 -t CP932 school-jp-utf8-$side.csv >school-jp-sjis-$side.csv
    for encoding in utf8 sjis; do
      tr '\200-\377' x <school-jp-$encoding-$side.csv \
        >school-tw-$encoding-$side.csv
    done
  done
  local stem
  for stem in "${SCHOOL[@]}"; do
    printf '%s\n%s\n\n' "$stem-a.csv" "$stem-b.csv" >"$stem.answers"
  done
}

# expected_lines STEM: the lines of the result file.
expected_lines() {
  local unmatched rows=${1##*-}
  case $1 in
    distinct-half-shared-* | colliding-*) unmatched=$((rows - rows / 2)) ;;
    all-equal-*) unmatched=0 ;;
    none-shared-*) unmatched=$rows ;;
    school-*)
      rows=$ROWS
      unmatched=$(((ROWS - 1) / 10))
      ;;
  esac
  if ((unmatched > 0)); then
    echo $((8 + 2 + rows + 3 + 2 + unmatched))
  else
    echo $((8 + 2 + rows))
  fi
}

stems=()
make_colliding_keys $((2 * ROWS))
for pattern in "${PATTERNS[@]}"; do
  for rows in "${SIZES[@]}"; do
    make_data "$pattern" "$rows"
    stems+=("$pattern-$rows")
  done
done
make_school
stems+=("${SCHOOL[@]}")
largest=distinct-half-shared-$ROWS

# One run of each binary on each data set, checked, before anything is
# measured; all binaries must write the same result file.
for stem in "${stems[@]}"; do
  for i in "${!binaries[@]}"; do
    if ! "${binaries[$i]}" <"$stem.answers" >/dev/null; then
      echo "${labels[$i]} failed on $stem" >&2
      exit 1
    fi
    lines=$(wc -l <"$stem-b.KORVEN.csv")
    if ((lines != $(expected_lines "$stem"))); then
      echo "${labels[$i]} wrote $lines result lines for $stem," \
        "not $(expected_lines "$stem")" >&2
      exit 1
    fi
    cp "$stem-b.KORVEN.csv" "$stem.result.$i"
    if ! cmp -s "$stem.result.0" "$stem.result.$i"; then
      echo "${labels[$i]} and ${labels[0]} differ on $stem" >&2
      exit 1
    fi
  done
done
# The floor writes as many bytes as the largest run's result, the data
# over and over.
result_bytes=$(wc -c <"$largest.result.0")
data_bytes=$(cat "$largest-a.csv" "$largest-b.csv" | wc -c)
if ! "$reference" "$largest-a.csv" "$largest-b.csv" copy.csv "$result_bytes" ||
  (($(wc -c <copy.csv) != result_bytes)) ||
  ! cat "$largest-a.csv" "$largest-b.csv" |
  cmp -s -n $((data_bytes < result_bytes ? data_bytes : result_bytes)) - \
    copy.csv; then
  echo "the floor $reference did not write the data" >&2
  exit 1
fi
if [[ -n $tmpfs ]]; then
  cp "$largest-a.csv" "$largest-b.csv" "$largest.answers" "$tmpfs/"
fi

bytes_of() { wc -c <"$1"; }
echo "data: $ROWS x $ROWS lines of 6 fields," \
  "$(($(bytes_of "$largest-a.csv") + $(bytes_of "$largest-b.csv"))) bytes;" \
  "result: $(bytes_of "$largest.result.0") bytes," \
  "$(wc -l <"$largest.result.0") lines"
for stem in "${SCHOOL[@]}"; do
  echo "$stem: $(bytes_of "$stem-a.csv") + $(bytes_of "$stem-b.csv") bytes;" \
    "result: $(bytes_of "$stem.result.0") bytes," \
    "$(wc -l <"$stem.result.0") lines"
done
for i in "${!binaries[@]}"; do echo "  ${labels[$i]}: ${binaries[$i]}"; done
echo "  floor: $reference"
echo "  tmpfs: ${tmpfs:-none}"
echo

ratio() {  # A B [DIGITS]: A / B with DIGITS decimals (2 unless given)
  awk -v a="$1" -v b="$2" -v digits="${3:-2}" \
    'BEGIN { printf "%." digits "f", a / b }'
}

# --- Time -----------------------------------------------------------------

# run_command COMMAND: one run of a command. COMMAND is "cat" (to
# /dev/null), "cat>file" (into a file that each run replaces), "reference"
# (the floor), or "INDEX:STEM" for binary INDEX on data STEM; "tmpfs:"
# before "cat>file", "reference" or "INDEX" runs it on the tmpfs, on the
# largest run.
run_command() {
  local command=$1 folder=$work
  if [[ $command == tmpfs:* ]]; then
    folder=$tmpfs
    command=${command#tmpfs:}
    [[ $command == *:* || $command == cat* || $command == reference ]] ||
      command=$command:$largest
  fi
  cd "$folder"
  case $command in
    cat) cat "$largest-a.csv" "$largest-b.csv" >/dev/null ;;
    'cat>file') cat "$largest-a.csv" "$largest-b.csv" >copy.csv ;;
    reference)
      "$reference" "$largest-a.csv" "$largest-b.csv" copy.csv "$result_bytes"
      ;;
    *) "${binaries[${command%%:*}]}" <"${command#*:}.answers" >/dev/null ;;
  esac
}

# median TIMES...: the median of whole numbers.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { printf "%d", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

commands=(cat 'cat>file' reference)
[[ -z $tmpfs ]] || commands+=('tmpfs:cat>file' tmpfs:reference)
for i in "${!binaries[@]}"; do
  commands+=("$i:$largest")
  for stem in "${SCHOOL[@]}"; do commands+=("$i:$stem"); done
  [[ -z $tmpfs ]] || commands+=("tmpfs:$i")
done

# The ratios shown, as "COMMAND/BASE": each binary's largest run against
# the floor, cat and cat into a file (also on the tmpfs), the Japanese
# data against its twin, and against the first binary.
ratios=()
for i in "${!binaries[@]}"; do
  ratios+=("$i:$largest/reference" "$i:$largest/cat" "$i:$largest/cat>file")
  if [[ -n $tmpfs ]]; then
    ratios+=("tmpfs:$i/tmpfs:reference" "tmpfs:$i/tmpfs:cat>file")
  fi
  ratios+=("$i:school-jp-utf8/$i:school-tw-utf8"
    "$i:school-jp-sjis/$i:school-tw-sjis")
  ((i == 0)) || ratios+=("$i:$largest/0:$largest")
done

declare -A all_us round_ratios
RANDOM=1  # the same orders every time
for command in "${commands[@]}"; do
  for ((i = 0; i < 10; i++)); do run_command "$command"; done
done
for ((round = 1; round <= rounds; round++)); do
  declare -A round_us=() round_median=()
  # The commands take turns run by run, so that a slow moment of the
  # machine weighs on every command alike, in a new order each time, so
  # that none always follows the same one (writing a file leaves work to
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
  for pair in "${ratios[@]}"; do
    round_ratios[$pair]+=" $(ratio "${round_median[${pair%/*}]}" \
      "${round_median[${pair##*/}]}" 3)"
  done
done
cd "$work"

spread() {  # RATIOS: the lowest and the highest of them
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s to %s", v[1], v[NR] }'
}

# name COMMAND: the command as the tables show it.
name() {
  local command=$1 place=""
  if [[ $command == tmpfs:* ]]; then
    place=" (tmpfs)"
    command=${command#tmpfs:}
    [[ $command == *:* || $command == cat* || $command == reference ]] ||
      command=$command:$largest
  fi
  if [[ $command == *:* ]]; then
    local stem=${command#*:}
    [[ $stem == "$largest" ]] && stem=largest
    command="${labels[${command%%:*}]} $stem"
  fi
  [[ $command != reference ]] || command=floor
  echo "$command$place"
}

declare -A median_us
echo "Time per run ($rounds rounds of $runs runs each, fork and exec" \
  "included): the median of the single runs and their mean"
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086 # one word per run
  median_us[$command]=$(median ${all_us[$command]})
  mean=$(tr ' ' '\n' <<<"${all_us[$command]}" | sed '/^$/d' |
    awk '{ sum += $1 } END { printf "%d", sum / NR }')
  printf '  %-36s %6d us %6d us\n' "$(name "$command")" \
    "${median_us[$command]}" "$mean"
done
echo
echo "Time ratios, of the medians over all rounds and (in brackets) round by" \
  "round; korven against the floor: bound 1.35; the school data against" \
  "its twin: bound 1.08"
for pair in "${ratios[@]}"; do
  printf '  %-60s %6s (rounds: %s)\n' \
    "$(name "${pair%/*}") / $(name "${pair##*/}")" \
    "$(ratio "${median_us[${pair%/*}]}" "${median_us[${pair##*/}]}" 3)" \
    "$(spread "${round_ratios[$pair]}")"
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

millions() { awk -v n="$1" 'BEGIN { printf "%.3f M", n / 1e6 }'; }

declare -A ir
if command -v valgrind >/dev/null; then
  for i in "${!binaries[@]}"; do
    for stem in "${stems[@]}"; do
      ir[$i,$stem]=$(instructions "$i" "$stem")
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
      printf ' %21s' "$(millions "${ir[$i,$pattern-$ROWS]}")"
    done
    echo
    if ((i > 0)); then
      printf '  %-12s' ""
      for pattern in "${PATTERNS[@]}"; do
        printf ' %21s' "$(awk -v a="${ir[$i,$pattern-$ROWS]}" \
          -v b="${ir[0,$pattern-$ROWS]}" \
          'BEGIN { printf "%+.1f %% (%+d)", (a - b) * 100 / b, a - b }')"
      done
      echo
    fi
  done
  echo
  echo "Crafted colliding keys against distinct ones (total Ir; bound 1.5)"
  for i in "${!binaries[@]}"; do
    colliding=${ir[$i,colliding-$ROWS]}
    distinct=${ir[$i,distinct-half-shared-$ROWS]}
    printf '  %-12s %13s against %13s   %s\n' "${labels[$i]}" \
      "$(millions "$colliding")" "$(millions "$distinct")" \
      "$(ratio "$colliding" "$distinct" 3)"
  done
  echo
  echo "School data against its ASCII twin (total Ir)"
  for i in "${!binaries[@]}"; do
    for encoding in utf8 sjis; do
      jp=${ir[$i,school-jp-$encoding]}
      tw=${ir[$i,school-tw-$encoding]}
      printf '  %-12s %-5s %13s against %13s   %s\n' "${labels[$i]}" \
        "$encoding" "$(millions "$jp")" "$(millions "$tw")" \
        "$(ratio "$jp" "$tw" 3)"
    done
  done
  echo
  echo "Growth with the rows (total Ir at ${SIZES[*]} rows; Ir per row" \
    "from ${SIZES[0]} to ${SIZES[1]} and from ${SIZES[1]} to ${SIZES[2]}," \
    "and the second over the first: flat is 1)"
  for i in "${!binaries[@]}"; do
    for pattern in "${PATTERNS[@]}"; do
      small=${ir[$i,$pattern-${SIZES[0]}]}
      middle=${ir[$i,$pattern-${SIZES[1]}]}
      large=${ir[$i,$pattern-${SIZES[2]}]}
      early=$(awk -v a="$small" -v b="$middle" \
        -v n=$((SIZES[1] - SIZES[0])) 'BEGIN { printf "%.0f", (b - a) / n }')
      late=$(awk -v a="$middle" -v b="$large" \
        -v n=$((SIZES[2] - SIZES[1])) 'BEGIN { printf "%.0f", (b - a) / n }')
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

declare -A peak
echo "Peak memory (maximum resident set size; bound 2 MB, 1953 KiB)"
if [[ -x /usr/bin/time ]]; then
  printf '  %-36s %6d KiB\n' cat \
    "$(peak_kb cat "$largest-a.csv" "$largest-b.csv")"
  printf '  %-36s %6d KiB\n' floor \
    "$(peak_kb "$reference" "$largest-a.csv" "$largest-b.csv" copy.csv \
      "$result_bytes")"
  for i in "${!binaries[@]}"; do
    for stem in "$largest" "${SCHOOL[@]}"; do
      peak[$i,$stem]=$(peak_kb "${binaries[$i]}" <"$stem.answers")
      printf '  %-36s %6d KiB\n' "$(name "$i:$stem")" "${peak[$i,$stem]}"
    done
  done
else
  not_run "/usr/bin/time (GNU time) is not installed"
fi
echo

# --- Bounds ---------------------------------------------------------------

# bound WHAT VALUE MOST [DETAIL]: one bound, its value, and whether it held.
bound() {
  local verdict
  verdict=$(awk -v v="$2" -v most="$3" \
    'BEGIN { print (v <= most ? "held" : "NOT HELD") }')
  printf '  %-52s %9s  (at most %s) %s%s\n' "$1" "$2" "$3" "$verdict" \
    "${4:+; $4}"
}

echo "Bounds"
for i in "${!binaries[@]}"; do
  for encoding in utf8 sjis; do
    pair="$i:school-jp-$encoding/$i:school-tw-$encoding"
    bound "${labels[$i]}: school data $encoding / twin, wall time" \
      "$(ratio "${median_us[${pair%/*}]}" "${median_us[${pair##*/}]}" 3)" \
      1.08 "rounds $(spread "${round_ratios[$pair]}")"
  done
  pair="$i:$largest/reference"
  bound "${labels[$i]}: largest run / floor, wall time" \
    "$(ratio "${median_us[${pair%/*}]}" "${median_us[${pair##*/}]}" 3)" \
    1.35 "rounds $(spread "${round_ratios[$pair]}")"
  if [[ -n ${ir[$i,colliding-$ROWS]:-} ]]; then
    bound "${labels[$i]}: colliding keys / distinct keys, Ir" \
      "$(ratio "${ir[$i,colliding-$ROWS]}" \
        "${ir[$i,distinct-half-shared-$ROWS]}" 3)" 1.5
  fi
  if [[ -n ${peak[$i,$largest]:-} ]]; then
    most=0
    for stem in "$largest" "${SCHOOL[@]}"; do
      ((peak[$i,$stem] <= most)) || most=${peak[$i,$stem]}
    done
    bound "${labels[$i]}: peak memory, KiB (largest of its runs)" "$most" \
      1953
  fi
done

exit $status
