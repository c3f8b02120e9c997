/*
 * Runs the voxels of system-matrix runs and keeps their result. PrepareVoxelRun builds the receive
 * coil's sensitivity list and one current table that all voxel tasks read. VoxelSeries computes a
 * single voxel's series from that table. The range runners hand each series, with its spectrum if
 * asked, either to a sink or to the run's column builder, which fills one matrix column per voxel.
 * ForEachVoxel feeds the worker pool in chunks, with a progress note and a cancel check between
 * chunks. KeepSystemMatrix then reorders ARSM row pairs if asked, copies the matrix into the
 * system-function memory and writes its derived values to the script memory.
 */
#include "systemmatrix/sm_engine.h"

#include "core/errors.h"
#include "core/fft.h"
#include "core/number_format.h"
#include "core/random.h"
#include "core/worker_pool.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "particles/magnetization.h"
#include "signals/datasets.h"
#include "signals/sensitivity_list.h"
#include "systemmatrix/sm_columns.h"

#include <linalg.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orbweave {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Adds seconds into an atomic total (per voxel, so the contention is negligible).
void AddSeconds(std::atomic<double>& total, double s) {
    // On failure compare_exchange_weak reloads `old` with the current total, so the loop adds onto
    // a fresh value until no other worker has written in between; a spurious failure only costs
    // one more round.
    double old = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(old, old + s, std::memory_order_relaxed)) {
    }
}

// Runs task(v) for every voxel from `begin` to `end` - 1 on the worker pool, in chunks:
// between chunks the progress note (the share of the range done) and the cancel flag.
// Throws when cancelled (after the running chunk has ended).
template <class Task>
void ForEachVoxel(Workspace& ws, std::int64_t begin, std::int64_t end, Task&& task) {
    std::atomic<bool>& cancel = ws.system_matrix.cancel;
    const std::int64_t voxels = end - begin;
    // A chunk has at least 4 voxels per logical processor so every worker gets work, and at least
    // 1% of the range, which caps the notes at about 100. Example: 100000 voxels on 8 processors
    // give max(32, 1000) = 1000 per chunk; 50 voxels give chunks of 32 and 18.
    const std::int64_t chunk = std::max<std::int64_t>(4 * LogicalProcessorCount(), voxels / 100);
    for (std::int64_t first = begin; first < end; first += chunk) {
        if (cancel.load()) break;
        // The note shows the share finished before this chunk starts, so it never reaches 100 %.
        ws.host.ShowProgress(true, "calc system matrix",
                             "progress: " +
                                 FormatFloat("0.00", static_cast<double>(first - begin) /
                                                         static_cast<double>(voxels) * 100) +
                                 " %");
        // The chunk's final voxel, inclusive: the tail chunk is clipped to end - 1.
        const std::int64_t last = std::min(end, first + chunk) - 1;
        ParallelFor(first, last, [&](std::int64_t v) {
            // Tasks already handed to the pool check the flag again, so a cancel also stops the
            // rest of the running chunk, not just the chunks after it.
            if (!cancel.load(std::memory_order_relaxed)) task(v);
        });
    }
    // Thrown only after ParallelFor has returned, so no worker is still writing into the caller's
    // buffers.
    if (cancel.load()) throw InputError("calc system matrix cancelled: nothing kept or written");
}

void CheckVoxelRange(const SMVoxelRun& vr, std::int64_t first, std::int64_t last) {
    // first == last is accepted as an empty range. The message prints last - 1 because `last` is
    // exclusive.
    if (first < 0 || first > last || last > vr.voxels)
        throw OrbError("internal error: voxels " + IntToStr(first) + " … " + IntToStr(last - 1) +
                       " of a run of " + IntToStr(vr.voxels));
}

} // namespace

double SMCurrentTableBytes(const Workspace& ws, std::int64_t N, std::int64_t d) {
    // At least one row, so the estimate matches the table PrepareVoxelRun allocates even when
    // there are no conductors. Example: 3 conductors, N = 1024 and d = 16 give 3 × 1040 × 8 =
    // 24960 bytes.
    const double rows = static_cast<double>(std::max<std::size_t>(ws.conductors.size(), 1));
    const double samples =
        static_cast<double>(std::max<std::int64_t>(N + std::max<std::int64_t>(d, 0), 1));
    return rows * samples * sizeof(double);
}

double SMVoxelBytes(std::int64_t N, bool spectrum, const TSMRun* run) {
    const double n = static_cast<double>(std::max<std::int64_t>(N, 0));
    // The series of N doubles, which every worker holds whether or not it transforms it.
    double bytes = n * sizeof(double);
    // The spectrum goes into the worker's own buffer, reused voxel after voxel.
    if (spectrum) bytes += n * sizeof(Complex);
    if (run) bytes += SMColumnBytes(*run);
    return bytes;
}

double SMPreparedRunBytes(const TSMRun& run) {
    // One int32 per ARSM peak. Only TWI types (type from kTWI1 on) add their trajectory and mask.
    double bytes = static_cast<double>(run._peaklist.size()) * sizeof(std::int32_t);
    if (run.type >= kTWI1) bytes += TWIRunBytes(run.twi);
    return bytes;
}

SMVoxelRun PrepareVoxelRun(Workspace& ws, int coil, std::int64_t N, std::int64_t d) {
    // Must come first: the voxel count below is the size of the list this call builds.
    build_sensmap(ws, coil);
    SMVoxelRun vr;
    vr.coil = coil;
    vr.N = std::max<std::int64_t>(N, 0);
    vr.d = std::max<std::int64_t>(d, 0);
    vr.voxels =
        static_cast<std::int64_t>(ws.conductors[static_cast<std::size_t>(coil)].sensmap.size());
    vr.driving = DrivingConductors(ws);
    // Row and sample counts are kept at 1 or more, as SMCurrentTableBytes counts them. The table
    // spans samples 0 … N+d-1, so the series with delay d reads it without going past its end.
    vr.currents = TReal2DArray(std::max<std::size_t>(ws.conductors.size(), 1),
                               static_cast<std::size_t>(std::max<std::int64_t>(vr.N + vr.d, 1)));
    FillCurrentTable(ws, vr.currents, vr.driving, 0, vr.N + vr.d, vr.d);
    // The last decimal digit of the coil's datacomp selects the particle model; models from
    // kModelLangevinEqStar up draw random directions. Only they need the shared counter's
    // position, taken once here so every voxel starts from the same base.
    vr.draws = ws.conductors[static_cast<std::size_t>(coil)].datacomp % 10 >= kModelLangevinEqStar;
    if (vr.draws) vr.direction_base = DirectionDrawPosition();
    return vr;
}

void VoxelSeries(Workspace& ws, const SMVoxelRun& vr, std::int64_t v, TReal1DArray& out) {
    const TConductor& rx = ws.conductors[static_cast<std::size_t>(vr.coil)];
    const TElement2& s = rx.sensmap[static_cast<std::size_t>(v)];
    // The request is for the voxel's particle alone: its ensemble and particle index, its
    // direction and length from the sensitivity entry, scale 1, N samples after delay d, with the
    // cancel flag as the stop signal.
    SeriesRequest req;
    req.ensemble = s._MNPIndex;
    req.particle = s._MFAIndex;
    req.rx = {rx.datacomp, rx.use_sensmap};
    req.datamode = rx.datamode;
    req.sdir = s.dir;
    req.slen = s.l;
    req.scale = 1;
    req.size = vr.N;
    req.delay = vr.d;
    req.passes = ws.settings.derivative_passes;
    req.stop = &ws.system_matrix.cancel;
    req.block = true;
    DirectionStream directions;
    // The stream depends only on the base, v and the voxel count, so a voxel gets the same draws
    // whatever worker runs it and whatever other voxels run. `directions` lives until
    // ParticleSeries returns, which the pointer in req needs.
    if (vr.draws) {
        directions = DirectionStreamOf(vr.direction_base, v, vr.voxels);
        req.directions = &directions;
    }
    ParticleSeries(ws, req, vr.currents, vr.driving, out);
}

TPoint1DArray VoxelPositions(const Workspace& ws, int coil) {
    // One position per sensitivity entry in list order, so index v matches voxel v.
    TPoint1DArray pos;
    for (const TElement2& e : ws.conductors[static_cast<std::size_t>(coil)].sensmap)
        pos.push_back(e.pos);
    return pos;
}

void RunDataVoxels(Workspace& ws, const SMVoxelRun& vr, bool spectrum, const SMVoxelSink& sink) {
    RunDataVoxelRange(ws, vr, spectrum, 0, vr.voxels, sink);
}

void RunDataVoxelRange(Workspace& ws, const SMVoxelRun& vr, bool spectrum, std::int64_t first,
                       std::int64_t last, const SMVoxelSink& sink) {
    CheckVoxelRange(vr, first, last);
    ForEachVoxel(ws, first, last, [&](std::int64_t v) {
        // thread_local keeps each worker's buffers across voxels and across calls, so once grown
        // they are not reallocated. The sink therefore sees buffers that are overwritten by the
        // next voxel and must copy what it keeps.
        thread_local TReal1DArray series;
        thread_local TComplex1DArray S;
        VoxelSeries(ws, vr, v, series);
        if (spectrum) {
            FFTR1DInto(series, S);
        } else {
            // Time data passes an empty spectrum. A stale one from an earlier spectral call on the
            // same thread must not leak through.
            S.clear();
        }
        sink(v, series, S);
    });
}

TReal2DArray RunSystemMatrixVoxels(Workspace& ws, const SMVoxelRun& vr, const TSMRun& run,
                                   SMTimes* times) {
    return RunSystemMatrixVoxelRange(ws, vr, run, 0, vr.voxels, times);
}

TReal2DArray RunSystemMatrixVoxelRange(Workspace& ws, const SMVoxelRun& vr, const TSMRun& run,
                                       std::int64_t first, std::int64_t last, SMTimes* times) {
    CheckVoxelRange(vr, first, last);
    const auto n = static_cast<std::size_t>(last - first);
    // Allocated with run.rows rows, which can exceed column_length (TWSM in modes other than
    // right). The extra rows stay 0 and are cut after the loop.
    TReal2DArray matrix(static_cast<std::size_t>(run.rows), n);
    std::atomic<double> t_signal{0}, t_transform{0}, t_column{0};
    // The spectrum only as far as the type's column reads it, into each worker's own
    // buffer (bins above it keep whatever an earlier voxel left there).
    const std::int64_t top = SMHighestBin(run);
    ForEachVoxel(ws, first, last, [&](std::int64_t v) {
        thread_local TReal1DArray series, column;
        thread_local TComplex1DArray S;
        const Clock::time_point t0 = Clock::now();
        VoxelSeries(ws, vr, v, series);
        const Clock::time_point t1 = Clock::now();
        // Spectral types transform the series; ASM2 and TWI build their columns from the series
        // itself and get an empty spectrum.
        if (!run._iSM) {
            FFTR1DInto(series, S, static_cast<std::size_t>(std::max<std::int64_t>(top, 0)));
        } else {
            S.clear();
        }
        const Clock::time_point t2 = Clock::now();
        BuildSMColumn(series, S, run, column);
        // Every type's column length is fixed by its settings; a column that is not would
        // be a fault of its builder.
        if (static_cast<std::int64_t>(column.size()) != run.column_length ||
            column.size() > matrix.rows())
            throw OrbError("internal error: " + run.Buffer[0] + " column of " +
                           IntToStr(std::int64_t(column.size())) + " values, expected " +
                           IntToStr(run.column_length));
        const auto vv = static_cast<std::size_t>(v - first);
        // Column vv belongs to this voxel only, so workers write disjoint cells without locking
        // and the result does not depend on the worker count.
        for (std::size_t i = 0; i < column.size(); ++i) matrix[i][vv] = column[i];
        // t3 also covers copying the column into the matrix. The sums run over all workers, so
        // they can exceed the wall time.
        const Clock::time_point t3 = Clock::now();
        AddSeconds(t_signal, Seconds(t0, t1));
        AddSeconds(t_transform, Seconds(t1, t2));
        AddSeconds(t_column, Seconds(t2, t3));
    });
    // Keeps the first column_length rows, dropping the zero rows that only the allocation had.
    matrix.resize(static_cast<std::size_t>(run.column_length), n);
    if (times) *times = {t_signal.load(), t_transform.load(), t_column.load()};
    return matrix;
}

TReal1DArray SingularValues(const TReal2DArray& matrix) {
    const auto m = static_cast<alglib::ae_int_t>(matrix.rows());
    const auto n = static_cast<alglib::ae_int_t>(matrix.cols());
    // An empty matrix returns no values without calling ALGLIB.
    if (m == 0 || n == 0) return {};
    alglib::real_2d_array a;
    a.setcontent(m, n, matrix.data());
    alglib::real_1d_array w;
    alglib::real_2d_array u, vt;
    // The arguments 2, 2, 2 ask ALGLIB for U and Vᵀ in full and let it use extra memory. w holds
    // min(m, n) singular values in descending order, which are returned.
    if (!alglib::rmatrixsvd(a, m, n, 2, 2, 2, w, u, vt))
        throw MathError("the singular value decomposition did not converge");
    return TReal1DArray(w.getcontent(), w.getcontent() + w.length());
}

void KeepSystemMatrix(Workspace& ws, TReal2DArray& matrix, TSMRun& run, int ordering,
                      bool performSVD) {
    const std::size_t n = matrix.cols();
    // Energies are taken before reordering; OrderSMPairs permutes E together with the rows, so
    // ENERGYLIST follows the final row order. With an odd row count the last row is in no pair and
    // is not kept in sf_data.
    std::vector<Complex> E = SMPairEnergies(matrix);
    const std::size_t pairs = E.size();
    // Ordering 1 sorts descending, 2 ascending; any other value, or a type other than ARSM, keeps
    // the rows as built.
    if (run.type == kARSM && (ordering == 1 || ordering == 2)) {
        TInteger1DArray order;
        OrderSMPairs(E, run._peaklist, order, ordering == 1);
        matrix = ReorderSMPairs(matrix, order);
    }
    std::vector<TComplex1DArray>& sf = ws.memory.sf_data;
    // One vector per voxel, holding `pairs` complex values. Value k of voxel v is (row 2k, row
    // 2k+1) at column v. Example: 6 rows × 3 voxels give 3 vectors of 3 values.
    sf.assign(n, TComplex1DArray(pairs));
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::span<const double> re = matrix[2 * k], im = matrix[2 * k + 1];
        for (std::size_t v = 0; v < n; ++v) sf[v][k] = {re[v], im[v]};
    }
    ws.system_matrix.clear_mem_enabled = true;

    auto set_data = [&](const char* name, TReal1DArray values) {
        const int i = FindData(ws, name, true);
        // A name that FindData gives no index for is skipped without error.
        if (i < 0) return;
        TSData& d = ws.memory.data[static_cast<std::size_t>(i)];
        d.name = name;
        d.data = std::move(values);
    };
    auto set_param = [&](const char* name, double value) {
        const int i = FindParam(ws, name, true);
        if (i >= 0) ws.memory.params[static_cast<std::size_t>(i)].value = value;
    };
    TReal1DArray energies;
    energies.reserve(2 * pairs);
    for (const Complex& e : E) {
        // The square roots turn the sums of squares into each row's Euclidean norm over the
        // voxels, real row then imaginary row, so ENERGYLIST holds 2 · pairs values.
        energies.push_back(std::sqrt(e.x));
        energies.push_back(std::sqrt(e.y));
    }
    set_data("ENERGYLIST", std::move(energies));
    set_param("SFSIZEX", static_cast<double>(n));
    set_param("SFSIZEY", static_cast<double>(pairs));
    ws.system_matrix.clear_mem_label =
        "size=" + IntToStr(std::int64_t(n)) + "x" + IntToStr(std::int64_t(pairs));
    if (run.type == kARSM)
        set_data("PEAKLIST", TReal1DArray(run._peaklist.begin(), run._peaklist.end()));
    // Taken from the reordered matrix; reordering rows does not change singular values.
    if (performSVD) set_data("EIGENVALUES", SingularValues(matrix));
}

} // namespace orbweave
