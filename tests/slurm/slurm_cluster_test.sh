#!/usr/bin/env bash
# Starts a one-node Slurm cluster in a private folder (munge on its own
# socket, the controller and the node daemon on free ports), runs the nine
# tiles of a generated survey and a damaged tenth tile through
# scripts/tinrise-slurm, and checks that every output of the nine equals the
# single-machine buffered run byte for byte and that the damaged tile is
# reported by name. The daemons are stopped by their process ids whatever
# happens. Exits 77 (skipped) where Slurm is not installed.
#
#   slurm_cluster_test.sh TINRISE TINRISE_EXAMPLE TINRISE_SLURM
set -uo pipefail
tinrise=$1 example=$2 submit=$3

# The script's own checks and its batch scripts need no cluster.
dry=$(mktemp -d /tmp/tinrise_slurm_dry_XXXXXX)
mkdir -p "$dry/a b"
printf '%s\n' "$dry/a b/tile 1.las" "" "$dry/a b/tile 2.las" > "$dry/tiles.txt"
"$submit" --tiles "$dry/tiles.txt" --buffer 25 --parallel 3 --mem 2G --tinrise "$tinrise" --work "$dry/w" --dry-run \
  -- -odir "$dry/out put" -store_as_extra_bytes > "$dry/scripts" 2>&1 || { cat "$dry/scripts"; echo "FAILED: dry run"; exit 1; }
for wanted in '#SBATCH --array=0-1%3' '#SBATCH --mem=2G' ' -buffered 25 -neighbors_lof '"$(printf '%q' "$dry/w/boxes.txt")"' -odir '"$(printf '%q' "$dry/out put")"' -store_as_extra_bytes' \
  '--dependency=afterany:<array job>'; do
  grep -qF -- "$wanted" "$dry/scripts" || { cat "$dry/scripts"; echo "FAILED: the dry run lacks: $wanted"; exit 1; }
done
[ ! -e "$dry/w" ] || { echo "FAILED: the dry run created its work folder"; exit 1; }
refusals=(
  "--buffer 0|ERROR: '--buffer' needs a positive number but got '0'"
  "--buffer 25 --parallel x|ERROR: '--parallel' needs a positive whole number but got 'x'"
  "--buffer 25 -- -o one.las|ERROR: '-o' cannot go to every task: each task reads its tile and writes beside it (or to -odir, -odix)"
)
for refusal in "${refusals[@]}"; do
  read -r -a arguments <<< "${refusal%%|*}"
  message=$("$submit" --tiles "$dry/tiles.txt" --tinrise "$tinrise" --dry-run "${arguments[@]}" 2>&1)
  status=$?
  if [ "$status" -ne 1 ] || [ "$message" != "${refusal#*|}" ]; then
    echo "FAILED: '${refusal%%|*}' gave status $status and '$message'"
    exit 1
  fi
done
rm -rf "$dry"

for program in slurmctld slurmd munged mungekey sbatch scontrol scancel sinfo; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: '$program' is not installed (scripts/setup.sh installs slurm-wlm and munge)"
    exit 77
  fi
done

dir=$(mktemp -d /tmp/tinrise_slurm_XXXXXX)
chmod 755 "$dir"
export SLURM_CONF=$dir/slurm.conf

stop_cluster() {
  scancel --full --user="$(id -un)" >/dev/null 2>&1 || true
  for pid_file in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  done
  # The daemons take a few seconds to go; the folder goes after them.
  for _ in $(seq 1 100); do
    alive=0
    for pid_file in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
      [ -s "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null && alive=1
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  rm -rf "$dir"
}
trap stop_cluster EXIT

fail() {
  echo "FAILED: $*"
  for log in "$dir"/*.log "$dir"/work/logs/*.log "$dir"/work/report.txt; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

# A port nobody listens on, starting from a place that depends on this
# process, so that two clusters of two test runs do not meet.
free_port() {
  local port=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  echo "$port"
}

# munge, on a private socket with a fresh key.
mkdir -p "$dir/munge" && chmod 700 "$dir/munge"
mungekey --create --keyfile="$dir/munge/munge.key" || fail "mungekey"
chmod 755 "$dir/munge"
munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" ||
  fail "munged did not start"

node=$(hostname -s)
user=$(id -un)
cpus=$(nproc)
memory=$(awk '/MemTotal/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)
base=$((20000 + $$ % 20000))
controller_port=$(free_port "$base")
node_port=$(free_port $((controller_port + 1)))
mkdir -p "$dir/state" "$dir/spool"
cat > "$SLURM_CONF" <<EOF
ClusterName=tinrise
SlurmctldHost=$node(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$controller_port
SlurmdPort=$node_port
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=tiles Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"
for _ in $(seq 1 100); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not become idle (state '$state')"

# Nine tiles of a generated survey, cut with the tool's own filter on a 3 x 3
# grid over the survey's box.
mkdir -p "$dir/tiles" "$dir/single" "$dir/out"
"$example" generate "$dir/survey.las" 300000 2>/dev/null || fail "generating the survey"
read -r max_x min_x max_y min_y < <(od -A n -t f8 -w32 -j 179 -N 32 "$dir/survey.las")
: > "$dir/tiles.txt"
for row in 0 1 2; do
  for column in 0 1 2; do
    tile="$dir/tiles/tile_${row}_${column}.las"
    x0=$(awk -v a="$min_x" -v b="$max_x" -v k="$column" 'BEGIN { printf "%.3f", a + (b - a) * k / 3 }')
    x1=$(awk -v a="$min_x" -v b="$max_x" -v k="$column" 'BEGIN { printf "%.3f", k == 2 ? b + 1 : a + (b - a) * (k + 1) / 3 }')
    y0=$(awk -v a="$min_y" -v b="$max_y" -v k="$row" 'BEGIN { printf "%.3f", a + (b - a) * k / 3 }')
    y1=$(awk -v a="$min_y" -v b="$max_y" -v k="$row" 'BEGIN { printf "%.3f", k == 2 ? b + 1 : a + (b - a) * (k + 1) / 3 }')
    "$tinrise" -i "$dir/survey.las" -keep_xy "$x0" "$y0" "$x1" "$y1" -o "$tile" -quiet || fail "cutting $tile"
    echo "$tile" >> "$dir/tiles.txt"
  done
done

# Every point in exactly one tile, and every tile with points of its own.
point_count() { od -A n -t u4 -j 107 -N 4 "$1" | tr -d ' '; }
total=0
for tile in "$dir"/tiles/*.las; do
  count=$(point_count "$tile")
  [ "$count" -gt 1000 ] || fail "'$tile' holds only $count points"
  total=$((total + count))
done
[ "$total" -eq "$(point_count "$dir/survey.las")" ] || fail "the tiles hold $total points"

# The single-machine run of the nine tiles.
"$tinrise" -i "$dir"/tiles/*.las -buffered 25 -odir "$dir/single" -quiet || fail "the single-machine run"

# A tenth tile, damaged: compressed, 10 km east of the others (so their
# buffers never read its points, only its header), with garbage in the middle
# of its points, which makes its own run fail.
damaged="$dir/tiles/far_damaged.kpz"
"$tinrise" -i "$dir/tiles/tile_1_1.las" -translate_x 10000 -o "$damaged" -quiet || fail "making the damaged tile"
# The garbage goes between the chunk table's pointer and the chunk table, so
# the header and the table still open and only the points cannot be decoded.
read -r points_start < <(od -A n -t u4 -j 96 -N 4 "$damaged")
read -r table_start < <(od -A n -t d8 -j "$points_start" -N 8 "$damaged")
[ "$table_start" -gt $((points_start + 4000)) ] || fail "the damaged tile has too few points ($points_start, $table_start)"
head -c 1000 /dev/urandom |
  dd of="$damaged" bs=1 seek=$(((points_start + table_start) / 2)) conv=notrunc 2>/dev/null
echo "$damaged" >> "$dir/tiles.txt"

cd "$dir" || fail "cd"
"$submit" --tiles "$dir/tiles.txt" --buffer 25 --parallel 2 --work "$dir/work" --tinrise "$tinrise" --wait \
  -- -odir "$dir/out" -quiet > "$dir/submit.out" 2> "$dir/submit.err"
status=$?
[ "$status" -ne 0 ] || fail "the submission reported success although a tile is damaged"

expected_report="FAILED: '$damaged' (task 9, status 1; see logs/tile_9.log)
1 of 10 tiles failed; resubmit them with --tiles $dir/work/failed_tiles.txt"
[ "$(cat "$dir/work/report.txt")" = "$expected_report" ] || fail "report: $(cat "$dir/work/report.txt")"
[ "$(cat "$dir/work/failed_tiles.txt")" = "$damaged" ] || fail "failed list: $(cat "$dir/work/failed_tiles.txt")"
grep -q "^FAILED: '$damaged'" "$dir/submit.err" || fail "the submission did not show the report"

compared=0
for expected in "$dir"/single/*.las; do
  name=$(basename "$expected")
  cmp -s "$expected" "$dir/out/$name" || fail "'$name' differs from the single-machine run"
  compared=$((compared + 1))
done
[ "$compared" -eq 9 ] || fail "compared $compared outputs instead of 9"
[ -z "$(ls "$dir/out" | grep far_damaged)" ] || fail "the damaged tile left an output"
grep -q "^ERROR: " "$dir/work/logs/tile_9.log" || fail "the damaged tile's log has no ERROR line"
echo "9 tiles equal the single-machine run; the damaged tile is reported by name"
