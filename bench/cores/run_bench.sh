#!/usr/bin/env bash
# Times the fan-out: the same files processed by one process and by child
# processes with -cores (2 by default, the cores of these machines). Files are
# generated example surveys in the page cache; best of three interleaved runs;
# prints both wall times and the speed-up.
#   bench/cores/run_bench.sh [work directory] [files] [points per file] [cores]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/tinrise_cores_bench}
files=${2:-8}
points=${3:-1000000}
cores=${4:-2}
mkdir -p "$work/in" "$work/one" "$work/many"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target tinrise tinrise_example >/dev/null
tinrise=$root/build/release/src/tool/tinrise
example=$root/build/release/src/tool/example/tinrise_example

inputs=()
for k in $(seq 1 "$files"); do
  input=$work/in/tile_$k.las
  [ -f "$input" ] || "$example" generate "$input" "$points" >/dev/null
  inputs+=("$input")
done
cat "${inputs[@]}" > /dev/null

seconds() {  # wall seconds of a command
  /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -n 1
}

best_one=999999; best_many=999999
for run in 1 2 3; do
  t=$(seconds "$tinrise" -i "${inputs[@]}" -odir "$work/one" -quiet)
  awk -v a="$t" -v b="$best_one" 'BEGIN{exit !(a<b)}' && best_one=$t
  t=$(seconds "$tinrise" -i "${inputs[@]}" -odir "$work/many" -quiet -cores "$cores")
  awk -v a="$t" -v b="$best_many" 'BEGIN{exit !(a<b)}' && best_many=$t
done
for k in $(seq 1 "$files"); do
  cmp -s "$work/one/tile_$k.las" "$work/many/tile_$k.las" || { echo "outputs of tile_$k differ" >&2; exit 1; }
done
echo "$files files of $points points: one process ${best_one} s, -cores $cores ${best_many} s," \
     "speed-up $(awk -v a="$best_one" -v b="$best_many" 'BEGIN{printf "%.2f", a/b}')x"
