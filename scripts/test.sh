#!/usr/bin/env bash
# Builds and runs the whole test suite twice: with the Release flags users get,
# and with AddressSanitizer + UndefinedBehaviorSanitizer. A passing test
# executable is one line; a failing build or test shows its full output, and
# so does a build with compiler warnings. Both configurations always run; the
# exit status is 1 when anything failed.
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

for config in release sanitize; do
  if [ "$config" = sanitize ]; then
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINRISE_SANITIZE=ON)
  else
    extra=(-DCMAKE_BUILD_TYPE=Release)
  fi
  if ! cmake -S . -B "build/$config" -G Ninja "${extra[@]}" >"$logs/configure" 2>&1; then
    cat "$logs/configure"
    printf '%-9s configure FAILED\n' "$config"
    failed=1
    continue
  fi
  if ! cmake --build "build/$config" -j "$jobs" >"$logs/build" 2>&1; then
    cat "$logs/build"
    printf '%-9s build FAILED\n' "$config"
    failed=1
    continue
  fi
  warnings=$(grep -c 'warning:' "$logs/build")
  if [ "$warnings" -gt 0 ]; then
    cat "$logs/build"
    printf '%-9s built, with %d compiler warnings (above)\n' "$config" "$warnings"
  else
    printf '%-9s built\n' "$config"
  fi
  # One label per test executable (tests/CMakeLists.txt); tests without a
  # label, should any be added another way, run together at the end.
  for label in $(ctest --test-dir "build/$config" --print-labels | sed -n 's/^  //p'); do
    run_tests "$config" "$label" -L "^${label}\$"
  done
  run_tests "$config" "(unlabelled)" -LE .
done

if [ "$failed" -ne 0 ]; then
  echo "FAILED (see the output above)"
  exit 1
fi
echo "all tests passed (release and sanitize)"
