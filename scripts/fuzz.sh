#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz for a while:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is one of: las kpz lay text vendor index projection tool (or "list").
# Builds the fuzz targets with clang-14 in build/fuzz, then runs one fuzzing
# process over the committed corpus tests/fuzz/corpus/TARGET (read only) and
# build/fuzz/work/TARGET, where the inputs it finds go. A finding (crash,
# sanitizer report, leak, timeout) is written to build/fuzz/findings/ and the
# script prints its path and fails. The final line gives executions per
# second and the edges covered. Set FUZZ_JOBS to build with more jobs.
set -uo pipefail
cd "$(dirname "$0")/.."
targets="las kpz lay text vendor index projection tool"
if [ $# -lt 1 ] || [ "$1" = list ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]; targets: $targets"
  exit $([ $# -ge 1 ] && echo 0 || echo 1)
fi
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
case " $targets " in *" $target "*) ;; *) echo "ERROR: unknown fuzz target '$target' (targets: $targets)"; exit 1;; esac

build=build/fuzz
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
     -DTINRISE_FUZZ=ON >/dev/null || ! cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "fuzz_$target" >/dev/null; then
  echo "ERROR: building fuzz_$target failed (run: cmake --build $build --target fuzz_$target)"
  exit 1
fi
work="$build/work/$target"
findings="$build/findings"
mkdir -p "$work" "$findings"
log="$findings/$target.log"
# One process, no -jobs: the machine's other core stays free.
UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz/fuzz_$target" "$work" "tests/fuzz/corpus/$target" -max_total_time="$seconds" \
  -close_fd_mask=3 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/$target-" "$@" 2>"$log"
status=$?
grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
if [ $status -ne 0 ]; then
  grep -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" | head -5
  sed -n 's/.*Test unit written to \(.*\)$/reproducer: \1/p' "$log"
  echo "FAILED: the whole output is in $log"
  exit 1
fi
