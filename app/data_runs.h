// Data-set runs: the receive signal of one receive coil over a whole acquisition, with
// its previews (time trace and spectrum), its files, and the data sets it keeps in the
// script memory for scripts.
//
// A run reads the workspace's data size N, delay d, scaling, derivative passes, noise,
// engine switches and spectrum range from Settings and the window's switches from
// Workspace::data_run; it raises the run counter and writes the time label of
// Workspace::data_run_state. The window's previews and save dialog are reached through
// the callbacks of DataRunViews.
//
// Files written under an automatic name (ProjectFolder + coil name + a number) get their
// extension appended here, so a coil name that holds a period ("coil.a") is kept whole
// rather than cut at the period by the writers' extension rule.
#pragma once

#include "core/arrays.h"
#include "model/host.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace orbweave {

struct Workspace;

// The window's side of a run; every callback may be empty.
struct DataRunViews {
    // Shows the graph window with this series in place of the coil's previous one (x in
    // µs). Empty: the values go to Host::AddPlot under the series' title.
    std::function<void(const PlotSeries&)> show_time;
    // Shows the spectrum window (x in Hz). Empty: no spectrum is shown.
    std::function<void(const PlotSeries&)> show_spectrum;
    // The save dialog with `filter` ("mpi-files|*.mpi"); "" when cancelled. Empty: every
    // dialog counts as cancelled.
    std::function<std::string(const std::string& filter)> ask_file_name;
    // Asked once the signal is computed, before anything is written, sent or kept: true
    // ends the run there with InputError "generate_data stopped: nothing written or kept"
    // (the command-line program stops so when it is interrupted). Empty: the run goes on.
    std::function<bool()> stopped;
};

// A scalar run of the particle-by-particle engine whose entries are computed in parts, one
// per process of a cluster run (cli/ spreads runs so): this process computes the sum of the
// entries `range` gives (Calc_Dataset_R1D_Part), and `combine` turns it into the sum of
// every part on the process that goes on with the run (the data mode, passes, noise,
// previews, files and kept data), or returns false on the others, whose run then ends
// (their run counter is raised and their particles advanced all the same).
struct DataRunPart {
    // [first, last) of the `entries` of the coil's list.
    std::function<std::pair<std::int64_t, std::int64_t>(std::int64_t entries)> range;
    // This part's sum in (empty when the coil has no entries); true with the whole sum in
    // its place, false when this process does not go on.
    std::function<bool(TReal1DArray& sum)> combine;
};

inline constexpr std::array<const char*, 4> kSpectrumPartCaptions = {"abs", "real", "imag", "phi"};

// The file a scalar run of conductor `coil` writes its data set to: ProjectFolder + `name`
// made absolute (the writer then gives it the extension .mpi), or without a name
// ProjectFolder + the coil's name + the run counter as "00000" + ".mpi" (after a run: the
// file that run wrote).
std::string DataSetPath(const Workspace& ws, int coil, const std::string& name);

// Bytes the output of a run of conductor `coil` takes: for the vector modes (datamode 2,
// 3) entries × N × 24 with one entry per particle of every used ensemble; otherwise N
// doubles, plus N complex values when the spectrum preview is on.
std::uint64_t DataRunBytes(const Workspace& ws, int coil);

// What one data-set run does, by name at the call site:
//   generate_data(ws, views, {.coil = rx, .name = "a", .keep = true, .reset = true});
struct DataRunOptions {
    int coil = -1;          // the receive coil
    std::string name = {};  // names the files and the kept data sets (relative to ProjectFolder)
    bool doNotSave = false; // no file at all
    bool keep = false;      // the result into the script memory ("INTERN" without a name)
    bool showTime = false;  // the run time as a message and the time label
    bool reset = false;     // the particles reset before the run
    std::uint64_t memory_bytes = 0;    // the budget's memory (0: this machine's)
    const DataRunPart* part = nullptr; // one part of a run in parts (below)
};

// One run for conductor `run.coil`. Nothing happens for a conductor that is not a used
// receive coil. A run whose output (DataRunBytes) exceeds half of `memory_bytes` throws
// InputError before anything is changed. Otherwise: the auto-updating arrays and
// ensembles are refreshed when SceneChanged is set, the progress note "generate_data" is
// shown, the run counter raised, the particles reset when `reset`, and the vector or
// scalar run made; `name` names the files and the kept data sets, `doNotSave` suppresses
// every file, `keep` stores the result in the script memory. With `part` (a scalar run of
// the particle-by-particle engine: Settings::MT_useV2 and data mode 0 or 1; other runs
// throw InputError) the run is one part of a run in parts (above).
void generate_data(Workspace& ws, const DataRunViews& views, const DataRunOptions& run);

// The run for `run.coil` (none when -1) and, with "send MMF (Win only)", for every other
// conductor whose RXnumber is above 0 in list order, with both previews off and not in
// parts.
void GenerateDataSet(Workspace& ws, const DataRunViews& views, const DataRunOptions& run);

// "generate data set": GenerateDataSet for the selected conductor (-1 when none), no
// name, saving as the window's switches say, keep from "keep for script", reset from
// "reset MNPs", the time shown.
void GenerateDataSetCommand(Workspace& ws, const DataRunViews& views, int selected);

} // namespace orbweave
