#!/usr/bin/env bash
# The same ARSM system matrix in one process and spread over MPI ranks on this machine:
#   1 process × 2 workers (no launcher), 1 rank × 2 workers, 2 ranks × 1 worker.
# The scanner of examples/ffp_scanner.orb5 (577 voxels, 5 conductors) with 163200 samples
# per voxel (ten repeats of its Lissajous pattern); ARSM of the mixing products
# 1600·x + 1700·y, x, y = 0 … 9 (200 rows). Prints the wall time of each run (launch,
# start-up and project load included), the command's own time and rank 0's split, and
# checks that the files are the same.
#
#   bench/mpi_sm_scaling.sh [BUILD_DIR] [REPEATS]      (default build/release, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
repeats=${2:-3}
cli="$build/orbweave-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed 's/^datasize=16320\r/datasize=163200\r/' examples/ffp_scanner.orb5 > "$work/ffp10.orb5"
settings="ARSM 10 10 1 1600*x+1700*y 0 9 0 9 0 0"
mpirun=(mpirun --oversubscribe --allow-run-as-root --bind-to none)

run() { # NAME, then the command
    local name=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$@" sm "$work/ffp10.orb5" --coil 4 --settings "$settings" --out "$work/$name" > "$work/$name.txt"
    end=$(date +%s.%N)
    printf '%-22s wall %6.2f s | %s | %s\n' "$name" "$(echo "$end - $start" | bc)" \
        "$(grep '^time:' "$work/$name.txt")" \
        "$(grep '^rank 0 (seconds)' "$work/$name.txt" || echo 'no ranks')"
}

for i in $(seq "$repeats"); do
    echo "round $i (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    run alone_2_workers "$cli" --quiet --workers 2
    run 1_rank_2_workers "${mpirun[@]}" -np 1 "$cli" --quiet --workers 2
    run 2_ranks_1_worker "${mpirun[@]}" -np 2 "$cli" --quiet --workers 1
    for other in 1_rank_2_workers 2_ranks_1_worker; do
        diff -r "$work/alone_2_workers" "$work/$other" > /dev/null ||
            { echo "the files of $other differ"; exit 1; }
    done
done
grep '^split' "$work/alone_2_workers.txt"
