#!/usr/bin/env bash
# The whole run (ground read, triangulation, heights) of a generated survey
# with the progress line drawn on a terminal (a pseudo-terminal made by
# `script`) and with it off, interleaved, best of three each: the line must
# cost nothing measurable.
#
#   bench/progress/run_bench.sh [work folder] [points]    (default 10000000)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-/tmp/tinrise_progress_bench}
points=${2:-10000000}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tinrise tinrise_example >/dev/null
bin=$PWD/build/release/src/tool
mkdir -p "$dir"
survey="$dir/survey_$points.las"
[ -f "$survey" ] || "$bin/example/tinrise_example" generate "$survey" "$points" 2>/dev/null

seconds() { date +%s.%N; }
best_on="" best_off=""
for round in 1 2 3; do
  start=$(seconds)
  script -qec "$bin/tinrise -i $survey -o $dir/on.las" /dev/null >/dev/null
  on=$(awk -v a="$(seconds)" -v b="$start" 'BEGIN { print a - b }')
  start=$(seconds)
  "$bin/tinrise" -i "$survey" -o "$dir/off.las" -no_progress 2>/dev/null
  off=$(awk -v a="$(seconds)" -v b="$start" 'BEGIN { print a - b }')
  echo "round $round: progress on a terminal $on s, off $off s"
  best_on=$(awk -v a="$on" -v b="${best_on:-1e9}" 'BEGIN { print (a < b) ? a : b }')
  best_off=$(awk -v a="$off" -v b="${best_off:-1e9}" 'BEGIN { print (a < b) ? a : b }')
done
cmp -s "$dir/on.las" "$dir/off.las" || { echo "the outputs differ"; exit 1; }
printf '%s points, best of 3: progress on a terminal %.2f s, off %.2f s (load %s)\n' "$points" "$best_on" "$best_off" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
