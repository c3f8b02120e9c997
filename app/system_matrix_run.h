// System-matrix runs end to end: the kinds "Time data" (every voxel's series), "Fourier
// data" (every voxel's spectrum) and "SystemMatrix" (one column per voxel by the settings
// line's type), kept in the script memory or written as files, and the main window's
// "calc SF/SM" and "clear mem" commands.
//
// Files (without keep) go into ProjectFolder + subdirectory ("\" and "/" both separate
// folders there): per voxel "data00000.mpi"/".dbl" or "cdata00000.cmpi"/".dbl" with the
// voxel position as info line; for a matrix base = folder + type word + file infos, and
// base.sm, base.txt, base.3dt, for ARSM base.int and with ordering base_order.int
// (io/sm_files.h), and base_rows.png: the first four rows of the matrix side by side,
// each colour-mapped over the voxel grid with axes in mm and a colour bar.
//
// A run refuses before any work (InputError, nothing computed, kept or written): a
// settings line that PrepareSMRun refuses (unknown type, missing or bad words, bins
// outside the spectrum, no rows), a coil without voxels, a kind other than 0, 1, 2, and a
// run whose memory (SMRunBytes) exceeds half the machine's memory: "the run would keep n
// vectors of N values" (kept data), "the run would need W series of N samples at once"
// (data sets written), "the system matrix would have R rows x n columns". A TWI sample
// range cut to the series is said in a message. A cancelled run
// (Workspace::system_matrix.cancel) ends with InputError "calc system matrix cancelled:
// nothing kept or written"; per-voxel files it had written are removed again, and an MDF
// file is never made.
#pragma once

#include "systemmatrix/sm_engine.h"
#include "systemmatrix/sm_settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;
class MdfSystemMatrixWriter;

// The parameters of one run, by name at the call site:
//   Calc_SystemMatrix(ws, {.coil = rx, .N = 1000, .kind = kSMSystemMatrix, .settings = line});
struct SMRunParams {
    int coil = -1;
    std::int64_t N = 0, d = 0;  // samples per voxel, delay
    int kind = kSMSystemMatrix; // SMKind
    std::string settings = {};  // the settings line (kind 2)
    std::string subdirectory = {}, file_infos = {}, mnp_note = {}, add_note = {};
    bool keep = false;              // keep in the script memory instead of writing files
    bool performSVD = false;        // singular values (kept as "EIGENVALUES", and returned)
    int ordering = 0;               // ARSM: 0 none, 1 descending, 2 ascending
    std::uint64_t memory_bytes = 0; // the machine's memory for the budget (0: this machine)
    // "Fourier data": the run written as one MDF system-matrix file of this path instead of
    // the per-voxel files (io/mdf_scene.h), the voxels' spectra streamed into it as they are
    // computed, with a background frame of the same run without particles.
    std::string mdf = {};
};

// What a run did.
struct SMRunResult {
    bool ran = false; // false: the coil is not a used receive coil
    std::int64_t voxels = 0;
    std::int64_t rows = 0;          // corrlength (kind 2), values per voxel (kinds 0, 1)
    std::vector<std::string> files; // for kinds 0/1 the first and last data set written
    TReal1DArray singular_values;   // with performSVD, largest first
    SMTimes times;                  // kind 2: worker seconds in signal, transform, column
    bool mdf_grid = false;          // with mdf: the voxels form a regular grid (calibration/size)
};

// The memory a run of `voxels` voxels needs, in bytes, from the buffers it allocates: the
// current table; per worker that runs at once (ConcurrentWorkers) the voxel's series, its
// spectrum when the kind or type has one, the type's column buffers and, when data sets
// are written, the copy each is written from; what the kind keeps (every voxel's vector;
// the matrix, its reordered copy for ARSM with ordering, the kept pairs, the SVD's
// matrices); the prepared run's peak list, trajectory and mask; with mdf the empty bore's
// series and the writer's lines. `run` is read for "SystemMatrix" only.
double SMRunBytes(const Workspace& ws, const SMRunParams& p, const TSMRun& run,
                  std::int64_t voxels);

// One run (see above). ws.system_matrix.info and .voxel_positions describe the last
// matrix afterwards.
SMRunResult Calc_SystemMatrix(Workspace& ws, const SMRunParams& p);

// --- A run in steps ---------------------------------------------------------------------
//
// Calc_SystemMatrix is: BeginSystemMatrixRun; the voxels computed with the engine
// operations of systemmatrix/sm_engine.h on plan.voxel_run; then for "SystemMatrix"
// FinishSystemMatrix with every column in voxel order, for the other kinds an
// SMVoxelOutput that takes every voxel's series or spectrum and is committed. A caller may
// compute the voxels in ranges instead, also in other processes (cli/ spreads a run over
// the processes of a cluster run): the columns, series and spectra of a range are bit for
// bit those of the whole run, so the files are the same.

// What the steps of one run share.
struct SMRunPlan {
    SMRunParams p;
    TSMRun run;              // "SystemMatrix": the settings line, prepared
    SMVoxelRun voxel_run;    // the coil, the sizes, the voxel count and the current table
    std::string path;        // the output folder, ending in "/" (files only)
    TReal1DArray background; // with mdf: the series of the empty bore (the background frame)
};

// Every refusal of Calc_SystemMatrix (InputError, before anything is computed, kept or
// written; also "… is not a used receive coil") and the preparation: the sensitivity list,
// the current table, ws.system_matrix.voxel_positions and, for "SystemMatrix",
// ws.system_matrix.info; with mdf the empty bore's series. The output folder is made when
// files are written and `writes` (a process that only computes voxels for another passes
// false and leaves no trace in the file system).
SMRunPlan BeginSystemMatrixRun(Workspace& ws, const SMRunParams& p, bool writes);

// "SystemMatrix": the matrix of every voxel's column (corrlength rows × voxels, in voxel
// order) kept or written as Calc_SystemMatrix does: with keep KeepSystemMatrix, otherwise
// for ARSM with ordering the pair energies, base_order.int and the reordered matrix, then
// base.int (ARSM), base.sm, base.txt, base.3dt, base_rows.png; with performSVD the
// singular values.
// Sets result.rows, .voxels, .files, .singular_values (not .times).
void FinishSystemMatrix(Workspace& ws, SMRunPlan& plan, TReal2DArray matrix, SMRunResult& result);

// "Time data" and "Fourier data" written as files (not kept): the per-voxel data sets, or
// with mdf the one MDF file (made with its background frame when the output is made).
// Destroyed without Commit it removes every data set it wrote, and the MDF file never
// appears.
class SMVoxelOutput {
public:
    SMVoxelOutput(Workspace& ws, const SMRunPlan& plan);
    ~SMVoxelOutput();
    SMVoxelOutput(const SMVoxelOutput&) = delete;
    SMVoxelOutput& operator=(const SMVoxelOutput&) = delete;

    // Voxel v's series (Time data) or spectrum (Fourier data; the series is not used then).
    // May be called from several threads at once, once per voxel, in any order.
    void Put(std::int64_t v, const TReal1DArray& series, const TComplex1DArray& spectrum);
    // Every voxel was put: the output is final. Sets result.rows, .files (for the per-voxel
    // files the first and the last) and .mdf_grid.
    void Commit(SMRunResult& result);

private:
    std::string Name(std::int64_t v) const;

    const SMRunPlan& plan_;
    bool spectrum_ = false;
    std::int32_t SR_ = 0;
    const TPoint1DArray& positions_;
    std::unique_ptr<MdfSystemMatrixWriter> mdf_;
    std::vector<char> written_;
    bool committed_ = false;
};

// "calc SF/SM" with the list index `kind` and the conductor selected in the conductor list
// (-1: none): kinds 0 and 1 ask "Confirmation" (Host::Confirm) and end on no; kind 2 takes
// the dialog's result `dialog` (stored as the workspace's dialog state) and ends when its
// settings line is empty. Then the progress note "calc system matrix" / "this can take a
// while...", the run with the workspace's data size, delay and "keep for script", no SVD
// and the dialog's ordering, and the message "calc system matrix: <ms> ms".
void CalcSFSMCommand(Workspace& ws, int kind, int selected, const SMDialogState& dialog);

// "clear mem": empties the system-function memory, disables itself, unchecks "keep for
// script" and sets the label to "size=0x0" (the script memory's sizes and lists stay).
void ClearSystemFunctionMemory(Workspace& ws);

} // namespace orbweave
