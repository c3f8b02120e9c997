// System-matrix runs end to end: the kinds "Time data" (every voxel's series), "Fourier
// data" (every voxel's spectrum) and "SystemMatrix" (one column per voxel by the settings
// line's type), kept in the script memory or written as files, and the main window's
// "calc SF/SM" and "clear mem" commands.
//
// Files (without keep) go into ProjectFolder + subdirectory ("\" and "/" both separate
// folders there): per voxel "data00000.mpi"/".dbl" or "cdata00000.cmpi"/".dbl" with the
// voxel position as info line; for a matrix base = folder + type word + file infos, and
// base.sm, base.txt, base.3dt, for ARSM base.int and with ordering base_order.int
// (io/sm_files.h).
//
// A run refuses before any work (InputError, nothing computed, kept or written): a
// settings line that PrepareSMRun refuses (unknown type, missing or bad words, bins
// outside the spectrum, no rows), a coil without voxels, a kind other than 0, 1, 2, and a
// run whose memory (matrix, its reordered copy, kept vectors, SVD, current table and the
// workers' series and spectra) exceeds half the machine's memory. A cancelled run
// (Workspace::system_matrix.cancel) ends with InputError "calc system matrix cancelled:
// nothing kept or written"; per-voxel files it had written are removed again, and an MDF
// file is never made.
#pragma once

#include "systemmatrix/sm_engine.h"
#include "systemmatrix/sm_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// The parameters of one run.
struct SMRunParams {
    int coil = -1;
    std::int64_t N = 0, d = 0;    // samples per voxel, delay
    int kind = kSMSystemMatrix;   // SMKind
    std::string settings;         // the settings line (kind 2)
    std::string subdirectory, file_infos, mnp_note, add_note;
    bool keep = false;            // keep in the script memory instead of writing files
    bool performSVD = false;      // singular values (kept as "EIGENVALUES", and returned)
    int ordering = 0;             // ARSM: 0 none, 1 descending, 2 ascending
    std::uint64_t memory_bytes = 0; // the machine's memory for the budget (0: this machine)
    // "Fourier data": the run written as one MDF system-matrix file of this path instead of
    // the per-voxel files (io/mdf_scene.h), the voxels' spectra streamed into it as they are
    // computed, with a background frame of the same run without particles.
    std::string mdf;
};

// What a run did.
struct SMRunResult {
    bool ran = false;            // false: the coil is not a used receive coil
    std::int64_t voxels = 0;
    std::int64_t rows = 0;       // corrlength (kind 2), values per voxel (kinds 0, 1)
    std::vector<std::string> files; // for kinds 0/1 the first and last data set written
    TReal1DArray singular_values;   // with performSVD, largest first
    SMTimes times;               // kind 2: worker seconds in signal, transform, column
    bool mdf_grid = false;       // with mdf: the voxels form a regular grid (calibration/size)
};

// One run (see above). ws.system_matrix.info and .voxel_positions describe the last
// matrix afterwards.
SMRunResult Calc_SystemMatrix(Workspace& ws, const SMRunParams& p);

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
