#!/usr/bin/env bash
# Instructions per point of the compressed engines, counted by callgrind (the
# development machines expose no hardware counters): one encode and one
# decode of compress_bench's generated survey per point type, or one decode
# of an existing file by kpz_decode_file on one thread; and the functions
# that take the most of them. Exact, and independent of the machine's load.
#   bench/compress/run_callgrind.sh [compress_bench binary] [points] [point types]
#   bench/compress/run_callgrind.sh build/release/bench/compress/compress_bench 500000 16
#   bench/compress/run_callgrind.sh --file build/release/bench/compress/kpz_decode_file survey.kpz
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The functions with the most instructions of their own, per point.
top_functions() {  # callgrind output, points
  callgrind_annotate "$1" > "$work/self"
  echo "  most instructions by themselves (per point, whole run):"
  awk -v n="$2" '$1 ~ /^[0-9,]+$/ && /tinrise::/ {
      count = $1; gsub(",", "", count); name = $0; sub(/^.*\?\?\?:/, "", name)
      gsub(/\(anonymous namespace\)::/, "", name); sub(/\(.*/, "", name)
      if (shown++ < 12) printf "  %8.1f  %s\n", count / n, name }' "$work/self"
}

if [ "${1:-}" = "--file" ]; then
  decoder=$2
  file=$3
  out=$work/callgrind.file
  valgrind --tool=callgrind --callgrind-out-file="$out" "$decoder" "$file" 1 1 > "$work/printed" 2>/dev/null
  points=$(sed -n 's/.*: \([0-9]*\) points in.*/\1/p' "$work/printed")
  total=$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
  echo "$file, $points points: decode $((total / points)) instructions per point (the whole run)"
  top_functions "$out" "$points"
  exit 0
fi

bench=${1:-build/release/bench/compress/compress_bench}
points=${2:-500000}
types=${3:-16}
for (( i = 0; i < ${#types}; i++ )); do
  type=${types:i:1}
  out=$work/callgrind.$type
  valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" "$points" "$work" "$type" profile >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$out" > "$work/inclusive"
  per_point() {  # inclusive instructions of the function named $1, per point
    awk -v name="$1" -v n="$points" 'index($0, name) { gsub(",", "", $1); printf "%.0f", $1 / n; exit }' "$work/inclusive"
  }
  echo "point type $type, $points points: encode $(per_point 'encode_survey(') and decode $(per_point 'decode_survey(') instructions per point"
  top_functions "$out" "$points"
done
