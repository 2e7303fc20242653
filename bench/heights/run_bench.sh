#!/usr/bin/env bash
# Times tinrise against the reference of ../shared/bench on generated surveys
# (LAS 1.2 type 1, about a third ground) of 1 and 10 million points, or the
# sizes given: both read the file, triangulate its ground points, compute
# every height and write LAS with the height in the user data. tinrise also reads the same survey as
# .kpz (writing LAS, and writing .kpz), as LAS 1.4 type 6 records
# (las14_survey) uncompressed and as layered .kpz, and runs the survey over
# itself as the ground (every point on a ground vertex) on one thread and on
# two. The reference runs in its best configuration here (--anchor, locating
# on two threads). Runs interleaved, median of five (RUNS), files in the page
# cache; prints wall time, CPU time (user + system), peak memory, the ratios,
# and the load average before each size (other work on the machine skews
# every figure).
#   bench/heights/run_bench.sh [work directory] [sizes...]
#   TINRISE_ARGS="-threads 1" bench/heights/run_bench.sh ...   (extra tinrise options)
#   TINRISE_BIN=/path/to/tinrise bench/heights/run_bench.sh ...  (that binary, nothing built)
#   RUNS=3 bench/heights/run_bench.sh ...                          (median of three)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
shared=${SHARED:-$root/../shared}
work=${1:-/tmp/tinrise_bench}
shift || true
sizes=${*:-1000000 10000000}
extra=${TINRISE_ARGS:-}
runs=${RUNS:-5}
mkdir -p "$work"
if [ ! -x "$work/ref/hag_cgal" ]; then
  command -v apt-get >/dev/null && { dpkg -s libcgal-dev python3-numpy >/dev/null 2>&1 || apt-get install -y libcgal-dev python3-numpy >/dev/null; }
  "$shared/bench/reference/build.sh" "$work/ref" >/dev/null
fi
tinrise=${TINRISE_BIN:-}
if [ -z "$tinrise" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target tinrise >/dev/null
  tinrise=$root/build/release/src/tool/tinrise
fi
las14=$root/build/release/bench/heights/las14_survey
if [ ! -x "$las14" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target las14_survey >/dev/null
fi

measure() {  # prints "wall_seconds cpu_seconds peak_kib"
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}
median() { sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }

for n in $sizes; do
  input=$work/survey_$n.las
  [ -f "$input" ] || "$work/ref/gen_las" "$input" "$n" 1 >/dev/null
  [ -f "$work/survey_$n.kpz" ] || "$tinrise" -i "$input" -o "$work/survey_$n.kpz" -quiet
  [ -f "$work/survey14_$n.las" ] || "$las14" "$input" "$work/survey14_$n.las"
  [ -f "$work/survey14_$n.kpz" ] || "$tinrise" -i "$work/survey14_$n.las" -o "$work/survey14_$n.kpz" -quiet
  cat "$input" "$work/survey_$n.kpz" "$work/survey14_$n.las" "$work/survey14_$n.kpz" > /dev/null
  ground=$("$tinrise" -i "$input" -o "$work/warm.las" -v 2>&1 | sed -n 's/.*counted \([0-9]*\) ground points.*/\1/p')
  echo "$n points: load average $(cut -d' ' -f1-3 /proc/loadavg) before"
  : > "$work/t.las"; : > "$work/t.kpz"; : > "$work/r"; : > "$work/t14.las"; : > "$work/t14.kpz"; : > "$work/t.kk"
  : > "$work/v1"; : > "$work/v2"
  for run in $(seq "$runs"); do
    # shellcheck disable=SC2086
    measure "$tinrise" -i "$input" -o "$work/tinrise_out.las" -quiet $extra >> "$work/t.las"
    measure "$work/ref/hag_cgal" "$input" "$work/ref_o" --anchor --threads 2 --write "$work/ref_out.las" >> "$work/r"
    # shellcheck disable=SC2086
    measure "$tinrise" -i "$work/survey_$n.kpz" -o "$work/tinrise_out.las" -quiet $extra >> "$work/t.kpz"
    # shellcheck disable=SC2086
    measure "$tinrise" -i "$work/survey_$n.kpz" -o "$work/tinrise_out.kpz" -quiet $extra >> "$work/t.kk"
    # shellcheck disable=SC2086
    measure "$tinrise" -i "$work/survey14_$n.las" -o "$work/tinrise_out.las" -quiet $extra >> "$work/t14.las"
    # shellcheck disable=SC2086
    measure "$tinrise" -i "$work/survey14_$n.kpz" -o "$work/tinrise_out.las" -quiet $extra >> "$work/t14.kpz"
    for t in 1 2; do
      measure "$tinrise" -i "$input" -ground_points "$input" -all_ground_points -o "$work/tinrise_out.las" -quiet \
        -threads "$t" >> "$work/v$t"
    done
  done
  for f in t.las t.kpz t.kk r t14.las t14.kpz v1 v2; do
    read -r "w_${f//./_}" < <(cut -d' ' -f1 "$work/$f" | median)
    read -r "c_${f//./_}" < <(cut -d' ' -f2 "$work/$f" | median)
    read -r "m_${f//./_}" < <(cut -d' ' -f3 "$work/$f" | sort -g | tail -n 1)
  done
  awk -v n="$n" -v g="$ground" -v tw="$w_t_las" -v tc="$c_t_las" -v tm="$m_t_las" -v kw="$w_t_kpz" -v kc="$c_t_kpz" \
      -v km="$m_t_kpz" -v kkw="$w_t_kk" -v kkc="$c_t_kk" -v kkm="$m_t_kk" -v v1="$w_v1" -v v2="$w_v2" \
      -v lw="$w_t14_las" -v lc="$c_t14_las" -v lkw="$w_t14_kpz" -v lkc="$c_t14_kpz" -v rw="$w_r" -v rc="$c_r" -v rm="$m_r" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN{
    printf "  tinrise LAS: %.2f s wall, %.2f s CPU, %.0f MiB (%.1f bytes per ground point); ratio to reference %.2f (goal 0.5 at most)\n",
      tw, tc, tm/1024, tm*1024/g, tw/rw
    printf "  tinrise KPZ to LAS: %.2f s wall, %.2f s CPU, %.0f MiB; %.2f of tinrise on LAS (goal 1.4 at most)\n",
      kw, kc, km/1024, kw/tw
    printf "  tinrise KPZ to KPZ: %.2f s wall, %.2f s CPU, %.0f MiB; %.2f of tinrise on LAS (goal 1.8), %.2f of the reference (goal 1.0)\n",
      kkw, kkc, kkm/1024, kkw/tw, kkw/rw
    printf "  every point on a ground vertex: %.2f s on one thread, %.2f s on two\n", v1, v2
    printf "  tinrise LAS 1.4 type 6: %.2f s wall, %.2f s CPU; as layered KPZ: %.2f s wall, %.2f s CPU, %.2f of it\n",
      lw, lc, lkw, lkc, lkw/lw
    printf "  memory goal: 80 bytes per ground point + 64 MiB = %.0f MiB\n", (80 * g) / 1048576 + 64
    printf "  reference --anchor --threads 2: %.2f s wall, %.2f s CPU, %.0f MiB\n", rw, rc, rm/1024
    printf "  (%d ground points; load average %s after)\n", g, load }'
done
