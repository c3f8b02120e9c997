// The workspace: the whole state of one simulator session.
//
// It owns the five scene lists, the global settings every computation reads, the flags
// and counters of the running session and the working folders. Engine operations take
// it as their first argument. Two workspaces never share state, so each test builds its
// own; only the worker pool, the random generator and the random direction table are
// process-wide.
#pragma once

#include "model/conductor.h"
#include "model/ensemble.h"
#include "model/host.h"
#include "model/mfa.h"
#include "model/mmf_pipelines.h"
#include "model/script_memory.h"
#include "model/script_state.h"
#include "model/slice.h"
#include "model/sm_settings.h"
#include "model/stl_model.h"
#include "model/text_label.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbweave {

inline constexpr double kPi = 3.141592653589793;

// Global settings, saved in the project file under these names.
struct Settings {
    // Global sampling rate in samples per second; one simulated sample lasts 1/SR s.
    // Always within 1 … 2147483647; set it with SetSR so the angular step follows.
    std::int32_t SR = 1000000;
    // Always 2π/SR.
    double angular_step = 2 * kPi / 1000000;
    double min_distance = 0.001;    // mm, minimum element distance of the field sum
    double condpathdist = 0.1;      // mm, gap that separates the strands of a conductor
    std::int32_t datasize = 200000; // samples of a data set, 1 … 100000000
    std::int32_t dataoffset = 1;    // data-set delay in samples
    double datascale = 1;
    std::int32_t noisetype = 0; // 0 "no noise", 1 "white noise"
    double noisevalue = 1.0;
    // The noise level as typed ("1e6"), which the project file stores; empty when the level
    // was set as a number.
    std::string noisevalue_text;
    std::int32_t derivative_passes = 0; // data sets: 0 "normal", 1 "deriv_1", 2 "deriv_2"
    std::int32_t FFTpreviewsize = 10000;
    double PPIdistance = 10; // mm, particle-interaction distance
    bool MT_datacalc = false;
    bool MT_useV2 = true;
    bool resetMNP = true;
    bool fullscreen = false;
    bool cinemode = false;
    bool show_grid = false;
    bool show_indcube = true;
    bool show_direction = false;
    bool show_Origin = true;
    double OriginPosX = 120, OriginPosY = 120, OriginPosZ = 150, OriginScale = 1;
    std::uint32_t OriginColor = 0xFFFFFFFF;
    std::uint32_t BackgroundColor = 0xFF000000;
};

// Working folders; every path is absolute and ends with a separator.
struct Folders {
    std::string program; // the folder of the program file
    std::string cnl;     // conductor lists
    std::string project; // ProjectFolder: where output files go
    std::string volume;  // point lists and volumes ("3dv")
    std::string script;  // scripts
    std::string images;  // textures and pictures
    std::string icons;   // icons
};

// The marker of the interactive field query: at the queried point, along the field.
struct FieldMarker {
    bool visible = false;
    TPoint3D pos;
    TPoint3D dir;
};

// The camera rig of the 3D view: the pivot it orbits, yaw about the pivot's y axis and
// tilt about the inner frame's x axis (degrees), and the distance along the inner z axis.
struct CameraRig {
    TPoint3D pivot;
    double yaw = 0;
    double tilt = 0;
    double distance = -100;
};

// The simulation tick's settings, counters and the labels it writes.
struct TickState {
    std::int32_t SamplesPerTick = 1; // 1 … 1000000
    std::int32_t interval_ms = 50;   // timer period, 1 … 1000
    bool running = false;            // the timer fires ("preview")
    bool DoRender = true;            // "do render": slices, images, repaint
    bool SaveSliceImages = false;
    std::int32_t SliceImageEvery = 1, SliceImageCounter = 0;
    // "show bmp-data": the field-preview graph of a slice shows pixel words, not values.
    bool show_bmp_data = false;
    bool SaveScreenshots = false;
    std::int32_t ScreenshotEvery = 1, ScreenshotCounter = 0;
    // What the window shows: the selected slice (or -1) while the slice tab is shown.
    int shown_slice = -1;
    std::string camera_label1, camera_label2, slice_range_label, tick_label, time_label;
};

// The switches of the "data generation/receive coil" group that only the window keeps
// (the engine switches, "reset MNPs" and the spectrum range are Settings::MT_useV2,
// MT_datacalc, resetMNP and FFTpreviewsize, which the project file stores).
struct DataRunSettings {
    bool preview_time = false;     // "preview (time)"
    bool preview_spectrum = false; // "preview (spectrum)"
    int spectrum_part = 0;         // 0 "abs", 1 "real", 2 "imag", 3 "phi"
    bool save = false;             // "save data"
    bool ask_file_name = false;    // "ask for filename"
    bool keep = false;             // "keep for script"
    bool send_mmf = false;         // "send MMF (Win only)"
};

// What the data-set runs of a workspace change besides the scene.
struct DataRunState {
    std::int32_t run_counter = 0; // counts every run; numbers the automatic file names
    std::string time_label;       // "time: <ms> ms" / "1dv time: <ms> ms"
    // Set (from any thread, or a signal handler) to stop a running data set within a
    // stretch of samples, with nothing written or kept; each run clears it when it ends,
    // so that one set before a run starts stops it too.
    std::atomic<bool> cancel{false};
};

// The project file's side of the session: the file last loaded and the switches of its
// scripting section (the script files are those of the slots, ScriptState::editors).
struct ProjectRecord {
    std::string last_file;       // proposed by "Save"
    bool save_scripting = false; // "save scripting": store the script names
    bool autostart = false;      // "autostart script"
};

// --- System matrices -------------------------------------------------------------------
// What system-matrix runs leave behind and what the "SM Settings" dialog keeps
// (systemmatrix/, app/system_matrix_run.h). The system-function memory itself is the
// script memory's sf_data.
struct SystemMatrixState {
    TSMSettings info;                         // the SM info of the last matrix (its .txt file)
    TPoint1DArray voxel_positions;            // the voxels of the last run, in voxel order (.3dt)
    SMDialogState dialog;                     // the values of the dialog's last accept
    std::string clear_mem_label = "size=0x0"; // the label under "clear mem"
    bool clear_mem_enabled = false;           // "clear mem" can be pressed
    // Set (from any thread, or a signal handler) to stop a running run between voxels;
    // each run clears it when it ends, so that one set before a run starts stops it too.
    std::atomic<bool> cancel{false};
};
// --- end of system matrices ------------------------------------------------------------

struct Workspace;

// The files that settings lines name ("cnl NAME" shapes, "3dv NAME" distributions) are
// read through these readers. The folders that parse settings lines sit below io/ and
// never include it; the workspace gets io/'s readers when it is made, and a test may put
// its own in their place.
struct SettingsFileReaders {
    // The conductor-list file a "cnl" line names, or "" when it is found nowhere.
    std::function<std::string(const Workspace&, const std::string& name)> find_conductor_list;
    // Appends the elements of a conductor-list file; throws as the file format says.
    std::function<void(const std::string& path, TElement_Type& elements)> read_conductor_list;
    // The points of a .3dv point list.
    std::function<TPoint1DArray(const std::string& path)> read_points_3dv;
    // The voxels of a NIfTI/Analyze volume and its voxel sizes (pixdim[0 … 7]); throws
    // as the volume reader says.
    std::function<TData7D(const std::string& path, std::array<double, 8>& pixdim)> read_volume;
};

struct Workspace {
    // A workspace reading the files that settings lines name with io/'s readers. Defined
    // in io/workspace_files.cpp, where those readers are: the records here know nothing
    // of file formats.
    explicit Workspace(Host& h);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Host& host;

    // Scene lists: dense, zero-based, addressed by index; deleting an entry moves every
    // later entry down by one.
    std::vector<TConductor> conductors;
    std::vector<TSlice> slices;
    std::vector<TMFA> mfas;
    std::vector<TEnsemble> ensembles;
    std::vector<TSTLlist> stls;
    // Text labels of the 3D view (never saved).
    T3DText_Type labels;

    Settings settings;
    Folders folders;
    SettingsFileReaders files;
    ScriptMemory memory;

    // Session flags and counters (not saved).
    std::int64_t SampleCounter = 0; // global sample index advanced by the tick
    // Set by every change mark of the conductors, cleared at the start of every tick; a
    // data-set run that finds it set refreshes the auto-updating arrays and ensembles first.
    bool SceneChanged = false;
    bool precalculation = true;       // "pre-calculation ON" (stored; unit fields are always kept)
    bool realtime_inductance = false; // "realtime inductance"
    // A placement changed since the local inductances were last computed.
    bool local_inductances_stale = false;
    bool mt_inductance = true;      // "mt inductance"
    bool highprec_langevin = false; // "Langevin (high prec)"
    // Normal-precision Langevin arguments below this give 0 ("Global_LANGEVINEPS").
    double langevin_eps = 1e-9;
    // Iso-surfaces get one smoothing pass over their shared vertices ("Global_mcubesmooth").
    bool mcube_smooth = false;
    // The event log receives lines (LogEvent) only while this is on ("Global_evo").
    bool event_logging = false;
    std::int32_t MNP_split = 1; // "MNP_split"
    bool ScriptRunning = false; // a script is executing
    ScriptState scripting;      // script slots, run flags and the run's hooks

    FieldMarker field_marker;
    CameraRig camera;
    TickState tick;
    DataRunSettings data_run;
    DataRunState data_run_state;
    ProjectRecord project_file;
    SystemMatrixState system_matrix; // system-matrix runs and their dialog
    MMFPipelines mmf;                // the shared-memory blocks data sets are sent through
    // Conductors whose generator line is being applied right now (guards "Combine"
    // lines that refer to each other).
    std::vector<int> rebuilding;

    // Start-up results.
    std::vector<std::string> threading_report;
    std::int32_t set_workers_value = 0; // the "set workers" editor's value
    bool command_line_opened = false;
};

// Setters with their rules. Values outside the accepted range throw InputError and
// leave the setting as it was.
void SetSR(Workspace& ws, std::int64_t sr);            // 1 … 2147483647; sets the angular step
void SetDataSize(Workspace& ws, std::int64_t samples); // 1 … 100000000
void SetCondPathDist(Workspace& ws, double mm);        // marks every conductor display stale
// "min distance [mm]": 0 or more. Kept unit fields are not marked; the new distance takes
// effect at their next rebuild.
void SetMinDistance(Workspace& ws, double mm);
void SetNoiseType(Workspace& ws, std::int32_t type); // 0 or 1
void SetNoiseLevel(Workspace& ws, double level);     // any finite number
// The level as typed: a number in the program's format, kept with its text.
void SetNoiseLevelText(Workspace& ws, const std::string& typed);
void SetDataDelay(Workspace& ws, std::int64_t samples);       // 0 … 100000000
void SetDataScale(Workspace& ws, double scale);               // any finite number
void SetDerivativePasses(Workspace& ws, std::int32_t passes); // 0, 1 or 2
void SetFFTPreviewSize(Workspace& ws, std::int64_t bins);     // 0 … 100000000
void SetMNPSplit(Workspace& ws, std::int32_t split);          // 1 or more

// Asks the host to draw the scene again, unless the tick (which repaints by itself) or
// a script is running.
void RepaintIfIdle(Workspace& ws);

// Writes "[<hh:mm:ss.zzz>] <text>" to the host's event log while event logging is on.
void LogEvent(Workspace& ws, const std::string& text);

} // namespace orbweave
