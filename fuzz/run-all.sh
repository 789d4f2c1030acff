#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time, starting from a
# scratch copy of its seed corpus (fuzz/corpus-run/, which git ignores), so
# that the seeds in fuzz/corpus/ stay as they are. Exits non-zero when any
# target crashes or breaks one of its checks.
#
#   fuzz/run-all.sh [build-folder]
#
# The build is CMakePresets.json's "fuzz", in build-fuzz/ or the folder
# given. FUZZ_SECONDS sets the time per target (default 30); FUZZ_CXX the
# compiler (default the preset's clang++).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-fuzz}")
seconds=${FUZZ_SECONDS:-30}
scratch=$root/fuzz/corpus-run

# Input lengths: the line reader's must pass its 64 KiB buffer, the
# loader's must reach the row limit of 3000 lines, and the encoding scan's
# must span many of the 8-byte words it skips ASCII by.
declare -A max_len=(
  [line_input_fuzz]=70000
  [splitter_loader_fuzz]=12000
  [assembler_fuzz]=512
  [encoding_fuzz]=1024
)
targets=(line_input_fuzz splitter_loader_fuzz assembler_fuzz encoding_fuzz)

cmake -S "$root" -B "$build" --preset fuzz \
  ${FUZZ_CXX:+"-DCMAKE_CXX_COMPILER=$FUZZ_CXX"}
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
  corpus=$scratch/$target
  artifacts=$scratch/artifacts/$target
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  log=$scratch/$target.log
  echo "+ $target for ${seconds}s (log: $log)"
  # libFuzzer reports every new input; keep that in the log and show its
  # end, the final statistics.
  if "$build/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    tail -n 12 "$log"
  else
    tail -n 80 "$log" >&2
    failed+=("$target")
    echo "$target failed; the input that broke it is in $artifacts:" >&2
    ls -l "$artifacts" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds}s without a failure"
