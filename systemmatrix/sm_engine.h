// The voxel engine of system-matrix runs: every entry of a receive coil's sensitivity list
// is one voxel; its series is the signal that particle alone gives over N samples (the
// particle-by-particle series of signals/, with the coil's data mode and component, delay
// d, scaling 1 and the workspace's derivative passes), reduced to a column by the run's
// type, to a spectrum ("Fourier data") or kept as it is ("Time data").
//
// Voxels run on the worker pool in chunks; between chunks the progress note
// "calc system matrix" / "progress: P %" is shown and the cancel flag
// (Workspace::system_matrix.cancel) is read, and a set flag is also seen by every voxel
// task, which then does nothing. A cancelled loop throws InputError
// "calc system matrix cancelled" after the running voxels have finished.
//
// Every voxel writes only its own column (or its own output through the sink), reading
// the shared current table, so the matrix does not depend on the worker count. Each
// worker holds one series and one spectrum (reused voxel after voxel) besides the matrix.
#pragma once

#include "core/arrays.h"
#include "systemmatrix/sm_settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace orbweave {

struct Workspace;

// What the voxel tasks of a run share: the coil, the sizes and the current table.
struct SMVoxelRun {
    int coil = -1;
    std::int64_t N = 0, d = 0;
    std::int64_t voxels = 0;           // entries of the sensitivity list
    TReal2DArray currents;             // [conductor][sample] for samples 0 … N+d-1
    std::vector<std::int32_t> driving; // the conductors that drive the particles
    // The models that draw random directions (6 to 9): voxel v walks the direction table
    // from its own place, v equal shares (of the table over the voxels) after the shared
    // counter's position when the run was prepared, so a voxel's draws depend neither on
    // the worker count nor on which other voxels run.
    bool draws = false;
    std::int64_t direction_base = 0;
};

// Seconds the workers spent, summed over workers (so up to workers × wall time).
struct SMTimes {
    double signal = 0, transform = 0, column = 0;
};

// What a run holds, in bytes, counted from the buffers it allocates (the memory check of a
// run adds them up, app/system_matrix_run.h):
// the current table (one row per conductor, N + d samples);
double SMCurrentTableBytes(const Workspace& ws, std::int64_t N, std::int64_t d);
// one worker's voxel: the series (N doubles), with `spectrum` its spectrum (N complex
// values in the worker's buffer, reused voxel after voxel) and, for "SystemMatrix" (`run`
// given), the buffers of the type's column builder (SMColumnBytes);
double SMVoxelBytes(std::int64_t N, bool spectrum, const TSMRun* run);
// what a prepared "SystemMatrix" run keeps for all voxels: the ARSM peak list, the TWI
// trajectory and mask.
double SMPreparedRunBytes(const TSMRun& run);

// Builds the coil's sensitivity list (build_sensmap) and fills the current table. The
// coil must be a used receive coil.
SMVoxelRun PrepareVoxelRun(Workspace& ws, int coil, std::int64_t N, std::int64_t d);

// The series of voxel v (N values) into `out`.
void VoxelSeries(Workspace& ws, const SMVoxelRun& vr, std::int64_t v, TReal1DArray& out);

// The voxels' placed positions, in voxel order.
TPoint1DArray VoxelPositions(const Workspace& ws, int coil);

// "Time data" / "Fourier data": sink(v, series, spectrum) for every voxel, on the workers
// (the spectrum is empty for Time data). The sink must write only what voxel v owns.
using SMVoxelSink = std::function<void(std::int64_t v, const TReal1DArray& series,
                                       const TComplex1DArray& spectrum)>;
void RunDataVoxels(Workspace& ws, const SMVoxelRun& vr, bool spectrum, const SMVoxelSink& sink);
// The same for the voxels first … last-1 only (0 <= first <= last <= vr.voxels); the
// progress note counts within the range. A voxel's series does not depend on which other
// voxels run, so the ranges of a partition give exactly the voxels of the whole run.
void RunDataVoxelRange(Workspace& ws, const SMVoxelRun& vr, bool spectrum, std::int64_t first,
                       std::int64_t last, const SMVoxelSink& sink);

// "SystemMatrix": the matrix of run.rows rows × voxels, column v = voxel v's column, cut to
// the column length (corrlength; every column has that length). `times` (optional) gets
// the time split.
TReal2DArray RunSystemMatrixVoxels(Workspace& ws, const SMVoxelRun& vr, const TSMRun& run,
                                   SMTimes* times = nullptr);
// The columns of the voxels first … last-1 only: corrlength rows × (last - first) columns,
// column j = voxel first + j, each bit for bit the column of the whole run.
TReal2DArray RunSystemMatrixVoxelRange(Workspace& ws, const SMVoxelRun& vr, const TSMRun& run,
                                       std::int64_t first, std::int64_t last,
                                       SMTimes* times = nullptr);

// The keep steps: energies; for ARSM with ordering 1 (descending) or 2 (ascending) the row
// pairs (and run._peaklist) reordered; the system-function memory (ws.memory.sf_data: one
// vector of rows/2 complex values per voxel); "ENERGYLIST", "SFSIZEX", "SFSIZEY",
// "PEAKLIST" (ARSM) and, with performSVD, "EIGENVALUES" in the script memory; the
// "clear mem" label and switch.
void KeepSystemMatrix(Workspace& ws, TReal2DArray& matrix, TSMRun& run, int ordering,
                      bool performSVD);

// The singular values of a rows × columns matrix, largest first (ALGLIB's SVD with U and
// Vᵀ in full, as the kept results always were).
TReal1DArray SingularValues(const TReal2DArray& matrix);

} // namespace orbweave
