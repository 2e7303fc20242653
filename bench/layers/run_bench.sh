#!/usr/bin/env bash
# Sizes and times of recording a run as a LAY file beside the input (-olay)
# against rewriting the input (-o .las and -o .kpz), on one generated survey
# in the page cache; one run of each, then the LAY file is checked by reading
# the input through it and comparing the records with the rewritten LAS.
#   bench/layers/run_bench.sh [work directory] [points] [run options ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/tinrise_layers_bench}
points=${2:-10000000}
shift $(( $# < 2 ? $# : 2 ))
run=("$@")
[ ${#run[@]} -gt 0 ] || run=(-classify_between 0.5 2 3 -classify_between 2 5 4 -drop_above 40)
mkdir -p "$work"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target tinrise tinrise_example >/dev/null
tinrise=$root/build/release/src/tool/tinrise
example=$root/build/release/src/tool/example/tinrise_example

input=$work/survey.las
[ -f "$input" ] || "$example" generate "$input" "$points" >/dev/null
[ -f "$work/ground.las" ] || cp "$input" "$work/ground.las"
cat "$input" > /dev/null
rm -f "$work/survey.lay" "$work/rewritten.las" "$work/rewritten.kpz" "$work/applied.las"

seconds() {  # wall seconds of a command
  /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -n 1
}
size() { stat -c %s "$1"; }

echo "load before: $(uptime)"
t_las=$(seconds "$tinrise" -i "$input" "${run[@]}" -o "$work/rewritten.las" -quiet)
t_kpz=$(seconds "$tinrise" -i "$input" "${run[@]}" -o "$work/rewritten.kpz" -quiet)
t_lay=$(seconds "$tinrise" -i "$input" "${run[@]}" -olay -quiet)
echo "load after:  $(uptime)"

"$tinrise" -i "$input" -ilay -ground_points "$work/ground.las" -do_not_store_in_user_data \
  -o "$work/applied.las" -quiet 2>/dev/null
python3 - "$work/applied.las" "$work/rewritten.las" <<'PY'
import struct, sys
def records(path):
    with open(path, 'rb') as f:
        head = f.read(375)
        offset = struct.unpack_from('<I', head, 96)[0]
        f.seek(offset)
        return f.read()
if records(sys.argv[1]) != records(sys.argv[2]):
    sys.exit("the input read through the LAY file differs from the rewritten LAS")
PY

echo "survey of $points points ($(size "$input") bytes), run: ${run[*]}"
printf '%-26s %14s %10s\n' output bytes seconds
printf '%-26s %14s %10s\n' "-o rewritten.las" "$(size "$work/rewritten.las")" "$t_las"
printf '%-26s %14s %10s\n' "-o rewritten.kpz" "$(size "$work/rewritten.kpz")" "$t_kpz"
printf '%-26s %14s %10s\n' "-olay (survey.lay)" "$(size "$work/survey.lay")" "$t_lay"
awk -v lay="$(size "$work/survey.lay")" -v las="$(size "$work/rewritten.las")" -v kpz="$(size "$work/rewritten.kpz")" \
    -v tl="$t_lay" -v tw="$t_las" \
    'BEGIN { printf "LAY is %.2f%% of the LAS and %.2f%% of the kpz; -olay takes %.2f of the LAS rewrite'"'"'s time\n", 100*lay/las, 100*lay/kpz, tl/tw }'
