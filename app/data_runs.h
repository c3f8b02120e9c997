// Data-set runs: the receive signal of one receive coil over a whole acquisition, with
// its previews (time trace and spectrum), its files, and the data sets it keeps in the
// script memory for scripts.
//
// A run reads the workspace's data size N, delay d, scaling, derivative passes and noise;
// the switches of the "data generation/receive coil" group are passed in a
// DataRunSettings, the run counter and time label live in a DataRunState, and the
// window's previews and save dialog are reached through the callbacks of DataRunViews.
//
// Files written under an automatic name (ProjectFolder + coil name + a number) get their
// extension appended here, so a coil name that holds a period ("coil.a") is kept whole
// rather than cut at the period by the writers' extension rule.
#pragma once

#include "app/host.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace orbweave {

struct Workspace;

// The switches of the "data generation/receive coil" group.
struct DataRunSettings {
    bool particle_engine = true;   // "var 2 (NO moving)": Calc_Dataset_R1D
    bool parallel_samples = false; // "mt (variante 1)": Calc_Dataset on the worker pool
    bool preview_time = false;     // "preview (time)"
    bool preview_spectrum = false; // "preview (spectrum)"
    int spectrum_part = 0;         // 0 "abs", 1 "real", 2 "imag", 3 "phi"
    std::int32_t spectrum_range = 10000; // highest bin shown
    bool save = false;             // "save data"
    bool ask_file_name = false;    // "ask for filename"
    bool keep = false;             // "keep for script"
    bool reset = true;             // "reset MNPs"
    bool send_mmf = false;         // "send MMF (Win only)"
};

// What the runs of a workspace change besides the workspace.
struct DataRunState {
    std::int32_t run_counter = 0; // counts every run; numbers the automatic file names
    std::string time_label;       // "time: <ms> ms" / "1dv time: <ms> ms"
};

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
};

inline constexpr std::array<const char*, 4> kSpectrumPartCaptions = {"abs", "real", "imag",
                                                                     "phi"};

// Bytes the output of a run of conductor `coil` takes: for the vector modes (datamode 2,
// 3) entries × N × 24 with one entry per particle of every used ensemble; otherwise N
// doubles, plus N complex values when the spectrum preview is on.
std::uint64_t DataRunBytes(const Workspace& ws, const DataRunSettings& settings, int coil);


// One run for conductor `coil`. Nothing happens for a conductor that is not a used
// receive coil. A run whose output (DataRunBytes) exceeds half of `memory_bytes`
// (default: the machine's memory) throws InputError before anything is changed.
// Otherwise: the auto-updating arrays and ensembles are refreshed when SceneChanged is
// set, the progress note "generate_data" is shown, the run counter raised, the particles
// reset when `reset`, and the vector or scalar run made; `name` (relative to
// ProjectFolder) names the files and the kept data sets, `doNotSave` suppresses every
// file, `keep` stores the result in the script memory ("INTERN" when `name` is empty).
void generate_data(Workspace& ws, const DataRunSettings& settings, DataRunState& state,
                   const DataRunViews& views, int coil, const std::string& name, bool doNotSave,
                   bool keep, bool showTime, bool reset, std::uint64_t memory_bytes = 0);

// The run for `coil` (none when -1) and, with "send MMF (Win only)", for every other
// conductor whose RXnumber is above 0 in list order, with both previews off.
void GenerateDataSet(Workspace& ws, const DataRunSettings& settings, DataRunState& state,
                     const DataRunViews& views, int coil, const std::string& name, bool doNotSave,
                     bool keep, bool showTime, bool reset);

// "generate data set": GenerateDataSet for the selected conductor (-1 when none), no
// name, saving as the settings say, keep and reset from the settings, the time shown.
void GenerateDataSetCommand(Workspace& ws, const DataRunSettings& settings, DataRunState& state,
                            const DataRunViews& views, int selected);

} // namespace orbweave
