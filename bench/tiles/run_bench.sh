#!/usr/bin/env bash
# Tile edges: a generated survey split into a 3 x 3 grid of tiles (with the
# tool's own -keep_xy), then heights of every tile computed on its own with
# -buffered 25, with -buffered 25 -cores 2, and without buffering, each
# compared point by point with the heights of the whole survey computed at
# once, and beside them the whole survey with only the origin of its TIN
# moved. Also prints the peak memory and wall time of the 9-tile runs with and
# without buffering (/usr/bin/time -v).
#   bench/tiles/run_bench.sh [work directory] [points]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/tinrise_tiles_bench}
points=${2:-2100000}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target tinrise tinrise_example tile_compare >/dev/null
tinrise=$root/build/release/src/tool/tinrise
example=$root/build/release/src/tool/example/tinrise_example
compare=$root/build/release/bench/tiles/tile_compare
rm -rf "$work" && mkdir -p "$work/tiles" "$work/buffered" "$work/cores" "$work/plain"
"$example" generate "$work/survey.las" "$points" >/dev/null

# The example survey covers about 496 m x 583 m from (512000, 4002996.93).
xs=(512000 512166 512332 513000)
ys=(4002990 4003187 4003384 4004000)
for i in 0 1 2; do
  for j in 0 1 2; do
    "$tinrise" -i "$work/survey.las" -keep_xy "${xs[$i]}" "${ys[$j]}" "${xs[$((i + 1))]}" "${ys[$((j + 1))]}" \
      -o "$work/tiles/tile_$i$j.las" -quiet
  done
done
"$tinrise" -i "$work/survey.las" -store_precise_as_extra_bytes -o "$work/whole.las" -quiet

peak() {  # label, then the command: prints wall seconds and peak resident memory
  local label=$1
  shift
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null
  printf '%-22s %6s s  %8s kB peak\n' "$label" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): 0:\(.*\)/\1/p' "$work/time.txt")" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}
tiles=("$work"/tiles/tile_*.las)
peak "9 tiles, unbuffered" "$tinrise" -i "${tiles[@]}" -store_precise_as_extra_bytes -odir "$work/plain" -quiet
peak "9 tiles, -buffered 25" "$tinrise" -i "${tiles[@]}" -buffered 25 -store_precise_as_extra_bytes \
  -odir "$work/buffered" -quiet
peak "  with -cores 2" "$tinrise" -i "${tiles[@]}" -buffered 25 -store_precise_as_extra_bytes \
  -odir "$work/cores" -cores 2 -quiet
peak "whole survey" "$tinrise" -i "$work/survey.las" -store_precise_as_extra_bytes -o "$work/whole2.las" -quiet
echo "(with -cores 2 the figure is the largest of the processes; each child holds one tile)"

# The yardstick: the whole survey again, with one far point merged in that
# moves the origin of the TIN's 32-bit vertices (the minimum of the box) by
# 60 m and 47 m, as a tile's enlarged box moves it. Heights that change here
# change through rounding alone: near-cocircular ground points triangulated
# the other way, and hull edges met from elsewhere at the survey's border.
echo "511940.00 4002950.00 200.00 1" | "$tinrise" -stdin -itxt -iparse xyzc -o "$work/far_point.las" -quiet
"$tinrise" -i "$work/survey.las" "$work/far_point.las" -merged -store_precise_as_extra_bytes \
  -o "$work/origin_moved.las" -quiet 2>/dev/null
for run in buffered cores plain origin_moved; do
  printf '%-12s ' "$run"
  if [ "$run" = origin_moved ]; then
    "$compare" "$work/whole.las" 25 "$work/origin_moved.las" || true
  else
    "$compare" "$work/whole.las" 25 "$work/$run"/tile_*.las || true
  fi
done
