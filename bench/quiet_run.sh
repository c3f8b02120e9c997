#!/usr/bin/env bash
# Every speed figure of the signal chain, the field kernel, start-up and the Fokker–Planck
# relaxation in one run, for a quiet machine: nothing else should run meanwhile (each part
# prints the load average before it starts). Wall times are the figures; the benchmarks
# print processor time beside them.
#
#   bench/quiet_run.sh [BUILD_DIR] 2>&1 | tee quiet.log      (default build/release)
#
# Parts: field kernel and data set (particle by particle), models 6–9 on one and two
# workers, the block evaluation per core, system-matrix voxels of the example scanner, a
# 3-D system matrix (40 × 40 × 20 voxels) in one process and on two MPI ranks, the NumPy
# peer, start-up and loading, the window's first frame, and the Fokker–Planck relaxation
# (one particle, and the example scanner's "Fourier data" with Brownian rotation).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bench="$build/orbweave_bench"
cli="$build/orbweave-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mpirun=(mpirun --oversubscribe --allow-run-as-root --bind-to none)

part() { echo; echo "== $1 (load: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%H:%M:%S) UTC)"; }
# Wall and processor time and peak memory of one command.
timed() { /usr/bin/time -f "wall %e s, user %U s, system %S s, peak %M KiB" "$@"; }

echo "quiet run at $(git rev-parse --short HEAD), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"

part "field kernel and data set, particle by particle"
"$bench" --benchmark_filter='BM_HelixSlice_Kernel/(avx2|avx512)/|BM_ParticleByParticle/200000/' \
    --benchmark_repetitions=3

part "models 6 to 9: one and two workers"
"$bench" --benchmark_filter='BM_ParticleByParticle/20000/6/' --benchmark_repetitions=3

part "block evaluation, one core"
"$bench" --benchmark_filter='BM_SeriesLangevin3Conductors|BM_Langevin' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true

part "system-matrix voxels of the example scanner (577 voxels, 163200 samples, ARSM)"
sed 's/^datasize=16320\r/datasize=163200\r/' examples/ffp_scanner.orb5 > "$work/ffp10.orb5"
for i in 1 2 3; do
    timed "$cli" --quiet --workers 2 sm "$work/ffp10.orb5" --coil 4 \
        --settings "ARSM 10 10 1 1600*x+1700*y 0 9 0 9 0 0" --out "$work/arsm$i" > /dev/null
done

part "3-D system matrix, 40 × 40 × 20 voxels, 400 rows"
sed 's/^datasize=16320\r/datasize=163200\r/; s/^settings=Ellipsoid 15 15 9 1 1 1 7 5 4\r/settings=CUBOID 40 40 20 0,5 0,5 0,5\r/' \
    examples/ffp_scanner.orb5 > "$work/ffp3d.orb5"
settings3d="ARSM 20 10 1 1600*x+1700*y 0 19 0 9 0 0"
echo "one process, 2 workers:"
timed "$cli" --workers 2 sm "$work/ffp3d.orb5" --coil 4 --settings "$settings3d" --out "$work/m3a" |
    tr '\r' '\n' | grep -E '^(rows|columns|time)'
echo "2 MPI ranks, 1 worker each:"
timed "${mpirun[@]}" -np 2 "$cli" --workers 1 sm "$work/ffp3d.orb5" --coil 4 \
    --settings "$settings3d" --out "$work/m3b" | tr '\r' '\n' | grep -E '^(rows|columns|time|rank 0)'
if diff -r "$work/m3a" "$work/m3b" > /dev/null; then
    echo "both wrote the same files"
else
    echo "the two runs wrote different files" >&2
    exit 1
fi

part "NumPy peer in the same run"
PYTHONPATH="$build/python" /usr/bin/python3 bench/peers/numpy_signal_chain.py --samples 200000 --repeat 2

part "start-up and loading"
for i in 1 2 3 4 5; do timed "$cli" --version > /dev/null; done
"$bench" --benchmark_filter='BM_LoadProject|BM_DirectionTableBuild' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
bench/first_frame.sh -n 5 -p "$build/orbweave"

part "Fokker–Planck relaxation, one particle"
"$bench" --benchmark_filter='FokkerPlanck' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

part "Fokker–Planck relaxation: the example scanner's \"Fourier data\", Brownian, degree 20"
# The ensemble relaxes by Brownian rotation (hydrodynamic diameter = the core's, water,
# degree 20): its relaxFP_* lines after ismoving_path_index, and the version that has them.
awk '{ if (NR == 1) sub(/5\.24/, "5.25"); print }
     /^ismoving_path_index=/ { printf "relaxFP_model=1\r\nrelaxFP_hydro=0\r\nrelaxFP_viscosity=0,00089\r\nrelaxFP_K=0\r\nrelaxFP_axisx=0\r\nrelaxFP_axisy=0\r\nrelaxFP_axisz=1\r\nrelaxFP_axisrnd=False\r\nrelaxFP_damping=0,1\r\nrelaxFP_degree=20\r\n" }' \
    examples/ffp_scanner.orb5 > "$work/ffp_fp20.orb5"
timed "$cli" --workers 2 sm "$work/ffp_fp20.orb5" --coil 4 --kind "Fourier data" --out "$work/fp" |
    tr '\r' '\n' | grep -E '^(rows|columns|time)'

part "where the data set's time goes (perf profile of BM_ParticleByParticle/200000)"
if command -v perf > /dev/null; then
    perf record -q -o "$work/perf.data" "$bench" --benchmark_filter='BM_ParticleByParticle/200000/' \
        > /dev/null 2>&1
    perf report -i "$work/perf.data" --no-children --stdio 2> /dev/null | grep -E '^ +[0-9]' | head -12 || true
fi
