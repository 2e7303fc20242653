#!/usr/bin/env bash
# Opens and time of the neighbour lists of a survey cut into many tiny tiles
# (only their headers matter): a grid of N tiles (default 10000) of 100 m,
# four points each. Compares, for one task of a Slurm run (the tile in the
# middle, -buffered 25):
#   - a task reading the whole tile list as its neighbours, with the binary
#     TINRISE_OLD (a build from before the box index) and with this one;
#   - the box index: its preparation (every header read once, by one process,
#     and by the script's parts on several processes) and a task reading it.
# Opens are counted with strace (openat of the tiles, the list and the index).
#   bench/tiles/box_index_bench.sh [work directory] [tiles]
#   TINRISE_OLD=/path/to/old/tinrise bench/tiles/box_index_bench.sh ...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/tinrise_box_bench}
count=${2:-10000}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target tinrise >/dev/null
tinrise=$root/build/release/src/tool/tinrise
old=${TINRISE_OLD:-}
command -v strace >/dev/null || { command -v apt-get >/dev/null && apt-get install -y strace >/dev/null; }
mkdir -p "$work/tiles" "$work/out"

side=$(python3 -c "import math; print(math.isqrt($count - 1) + 1)")
if [ ! -f "$work/tiles.txt" ] || [ "$(wc -l < "$work/tiles.txt")" -ne "$count" ]; then
  rm -f "$work"/tiles/*.las
  python3 - "$work" "$count" "$side" <<'EOF'
import struct, sys
work, count, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
names = []
for k in range(count):
    x0, y0 = (k % side) * 100.0, (k // side) * 100.0
    points = [(x0 + 10, y0 + 10, 2), (x0 + 90, y0 + 10, 2), (x0 + 50, y0 + 90, 2), (x0 + 50, y0 + 40, 1)]
    header = bytearray(227)
    header[0:4] = b"LASF"
    header[24:26] = bytes([1, 2])
    header[26:58] = b"box index bench".ljust(32, b"\0")
    struct.pack_into("<HIIBHI", header, 94, 227, 227, 0, 0, 20, len(points))
    struct.pack_into("<5I", header, 111, len(points), 0, 0, 0, 0)
    struct.pack_into("<3d3d", header, 131, 0.01, 0.01, 0.01, 0.0, 0.0, 0.0)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    struct.pack_into("<6d", header, 179, max(xs), min(xs), max(ys), min(ys), 1.0, 0.0)
    records = b"".join(struct.pack("<3iHBBbBH", round(x * 100), round(y * 100), 100 if c == 2 else 500, 0, 0x11, c, 0, 0, 0)
                       for x, y, c in points)
    name = f"{work}/tiles/tile_{k:05d}.las"
    with open(name, "wb") as f:
        f.write(header + records)
    names.append(name)
with open(f"{work}/tiles.txt", "w") as f:
    f.write("\n".join(names) + "\n")
EOF
fi
middle=$(( (side / 2) * side + side / 2 ))
[ "$middle" -lt "$count" ] || middle=$((count / 2))
tile=$(sed -n "$((middle + 1))p" "$work/tiles.txt")

opens() {  # the program's openat calls of files under the work folder
  strace -f -e trace=openat -o "$work/trace" "$@" >/dev/null 2>&1 || true
  grep -c "\"$work/" "$work/trace" || true
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

task=(-i "$tile" -buffered 25 -o "$work/out/task.las" -quiet)
echo "$count tiles of 100 m, task of tile $middle (-buffered 25); load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$old" ]; then
  echo "  whole list, before the box index: $(opens "$old" "${task[@]}" -neighbors_lof "$work/tiles.txt") opens," \
       "$(seconds "$old" "${task[@]}" -neighbors_lof "$work/tiles.txt") s a task"
fi
echo "  whole list, now:                  $(opens "$tinrise" "${task[@]}" -neighbors_lof "$work/tiles.txt") opens," \
     "$(seconds "$tinrise" "${task[@]}" -neighbors_lof "$work/tiles.txt") s a task"
echo "  box index, one process:           $(opens "$tinrise" -lof "$work/tiles.txt" -tile_boxes "$work/boxes.txt") opens," \
     "$(seconds "$tinrise" -lof "$work/tiles.txt" -tile_boxes "$work/boxes.txt") s to prepare (once for all tasks)"
echo "  box index, a task:                $(opens "$tinrise" "${task[@]}" -neighbors_lof "$work/boxes.txt") opens," \
     "$(seconds "$tinrise" "${task[@]}" -neighbors_lof "$work/boxes.txt") s a task"
"$tinrise" -i "$tile" -buffered 25 -o "$work/out/whole.las" -quiet -neighbors_lof "$work/tiles.txt"
"$tinrise" -i "$tile" -buffered 25 -o "$work/out/index.las" -quiet -neighbors_lof "$work/boxes.txt"
if cmp -s "$work/out/whole.las" "$work/out/index.las"; then
  echo "  the task's output is the same with the index and with the whole list"
else
  echo "  the task's output DIFFERS between the index and the whole list"
fi
echo "  over all $count tasks: whole list $((count * count)) header opens or more; box index $count + a few per task"
