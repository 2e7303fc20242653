#!/usr/bin/env bash
# Builds and runs the whole test suite twice: with the Release flags users get,
# and with AddressSanitizer + UndefinedBehaviorSanitizer; then runs the tests
# of the threaded paths with ThreadSanitizer (build/tsan; any report fails the
# stage, TINRISE_TSAN_ALL=1 adds the slow thread-count equality tests); then
# builds the fuzz targets of tests/fuzz with clang-14 (libFuzzer, ASan,
# UBSan), replays each target's whole committed corpus and fuzzes each for a
# few seconds (TINRISE_FUZZ_SECONDS, default 5; scripts/fuzz.sh runs one for
# longer). A passing test executable or fuzz target is one line; a failing
# build, test or target shows its full output (for a target, with the
# reproducer's path), and so does a build with compiler warnings. All
# configurations always run; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0

# Runs the tests selected by the ctest arguments; one line on success, the
# whole ctest output on failure.
run_tests() {
  local config=$1 name=$2
  shift 2
  if ctest --test-dir "build/$config" --output-on-failure --no-tests=ignore -j "$jobs" "$@" >"$logs/test" 2>&1; then
    local count seconds
    count=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$logs/test")
    seconds=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec.*/\1/p' "$logs/test")
    [ -n "$count" ] && printf '%-9s %-28s %4d tests passed  %7s s\n' "$config" "$name" "$count" "$seconds"
    # A skipped test says why in its own output; show that line.
    if grep -q '(Skipped)' "$logs/test"; then
      ctest --test-dir "build/$config" -V "$@" 2>&1 | grep -E '^[0-9]+: SKIPPED' | sed "s/^[0-9]*: /$config   /"
    fi
  else
    cat "$logs/test"
    printf '%-9s %-28s FAILED\n' "$config" "$name"
    failed=1
  fi
}

# Configures and builds build/CONFIG: the cmake arguments before "--", the
# build's after it. One line when it built (with the compiler's output when it
# warned), the failing step's output otherwise; false when it did not build.
configure_and_build() {
  local config=$1 configure=() warnings
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  if ! cmake -S . -B "build/$config" -G Ninja "${configure[@]}" >"$logs/configure" 2>&1; then
    cat "$logs/configure"
    printf '%-9s configure FAILED\n' "$config"
    failed=1
    return 1
  fi
  if ! cmake --build "build/$config" -j "$jobs" "$@" >"$logs/build" 2>&1; then
    cat "$logs/build"
    printf '%-9s build FAILED\n' "$config"
    failed=1
    return 1
  fi
  warnings=$(grep -c 'warning:' "$logs/build")
  if [ "$warnings" -gt 0 ]; then
    cat "$logs/build"
    printf '%-9s built, with %d compiler warnings (above)\n' "$config" "$warnings"
  else
    printf '%-9s built\n' "$config"
  fi
}

for config in release sanitize; do
  if [ "$config" = sanitize ]; then
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINRISE_SANITIZE=ON)
  else
    extra=(-DCMAKE_BUILD_TYPE=Release)
  fi
  configure_and_build "$config" "${extra[@]}" || continue
  # One label per test executable (tests/CMakeLists.txt); tests without a
  # label, should any be added another way, run together at the end.
  for label in $(ctest --test-dir "build/$config" --print-labels | sed -n 's/^  //p'); do
    run_tests "$config" "$label" -L "^${label}\$"
  done
  run_tests "$config" "(unlabelled)" -LE .
done

# ThreadSanitizer: the library, the tool and the test executables that hold
# the threaded paths, in a build of their own, and only the tests of those
# paths: the height pass on several threads, the ground pass's inserting
# thread (ground of the input or of a ground file), the chunk decoding and
# encoding pools (directly and through the tool, whose default is one thread
# per CPU), standard input kept for the passes. The fan-out to child processes
# (-cores) runs no threads of its own and gives each child one thread, so its
# tests stay out. ThreadSanitizer slows the TIN's walks some twenty times:
# the two equality tests that run every option on 1 to 4 threads take half an
# hour here, so they run only with TINRISE_TSAN_ALL=1 (the smaller equality
# tests of the Threads suite cover the same threads on 1, 2, 3 and 4).
#
# A report must fail the stage whichever process makes it, also a tool run by
# an end-to-end test whose checks would not notice a changed exit status:
# halt_on_error stops that process with status 66, and log_path sends every
# report, of the test executable or of a tool it started, to a file of its
# own (tsan.PID) in $logs/tsan; any such file fails the stage and is shown.
tsan_targets=(tinrise compress_tests las_io_tests tool_tests)
tsan_tests='Thread|Pool|GroundFile|^KpzEndToEnd\.|^HeightRules\.PointsOnGroundVertices|^TransformOverflow\.(RealSurvey|OnlyThePoints)|^CombinedInput\.StandardInput'
if [ "${TINRISE_TSAN_ALL:-0}" = 1 ]; then
  tsan_slow='^$'
else
  tsan_slow='^Threads\.(EveryThreadCountWritesWhatTheSingleThreadedPassWrites|RecordsPassedOnAsStoredAreThoseThePointsGive)$'
fi
mkdir -p "$logs/tsan"
if configure_and_build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINRISE_TSAN=ON -- --target "${tsan_targets[@]}"; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66:log_path=$logs/tsan/tsan"
  run_tests tsan "threaded paths" -R "$tsan_tests" -E "$tsan_slow"
  unset TSAN_OPTIONS
  reports=("$logs"/tsan/tsan.*)
  if [ -e "${reports[0]}" ]; then
    # The first report whole, then one line per kind and place of them all.
    cat "${reports[0]}"
    cat "${reports[@]}" | grep '^SUMMARY: ThreadSanitizer' | sort | uniq -c
    printf '%-9s %-28s FAILED: ThreadSanitizer reports of %d processes (above)\n' tsan "threaded paths" "${#reports[@]}"
    failed=1
  fi
fi

# Fuzz targets: a build of their own (clang-14; the library instrumented for
# coverage), then per target the committed corpus replayed one file at a time
# and a few seconds of fuzzing from it. Findings (and the fuzzing's new
# inputs) stay in build/fuzz; the corpus is never written.
fuzz_run() {
  local target=$1 binary="build/fuzz/tests/fuzz/fuzz_$1" corpus="tests/fuzz/corpus/$1"
  local findings=build/fuzz/findings scratch
  local seconds=${TINRISE_FUZZ_SECONDS:-5}
  mkdir -p "$findings"
  scratch=$(mktemp -d "$logs/fuzz_$target.XXXX")
  local inputs=("$corpus"/*)
  local options=(-close_fd_mask=3 -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$findings/$target-")
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$binary" "${options[@]}" "${inputs[@]}" >"$logs/fuzz" 2>&1; then
    cat "$logs/fuzz"
    sed -n 's/^Running: \(.*\)$/reproducer (corpus file): \1/p' "$logs/fuzz" | tail -1
    printf '%-9s %-28s FAILED replaying the corpus\n' fuzz "$target"
    failed=1
    return
  fi
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$binary" "${options[@]}" -seed=1 -max_total_time="$seconds" \
       -print_final_stats=1 "$scratch" "$corpus" >"$logs/fuzz" 2>&1; then
    cat "$logs/fuzz"
    sed -n 's/.*Test unit written to \(.*\)$/reproducer: \1/p' "$logs/fuzz"
    printf '%-9s %-28s FAILED fuzzing (reproducer above; scripts/fuzz.sh %s SECONDS fuzzes longer)\n' fuzz "$target" "$target"
    failed=1
    return
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz")
  printf '%-9s %-28s %4d inputs replayed, %7s runs in %s s\n' fuzz "$target" "${#inputs[@]}" "$runs" "$seconds"
}

if configure_and_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DTINRISE_FUZZ=ON; then
  for target in $(sed -n 's/^set(TINRISE_FUZZ_TARGETS \([a-z ]*\) CACHE.*/\1/p' tests/fuzz/CMakeLists.txt); do
    fuzz_run "$target"
  done
fi

if [ "$failed" -ne 0 ]; then
  echo "FAILED (see the output above)"
  exit 1
fi
echo "all tests passed (release, sanitize, tsan and fuzz)"
