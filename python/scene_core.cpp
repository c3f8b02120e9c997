/*
 * Wraps a Workspace and its ScriptHost so that script calls can build and query a scene:
 * conductors, currents, field samples and slices, particle ensembles, data runs and system
 * matrices. Most calls check the index they are given, then call the engine, and turn engine
 * refusals into InputError. The host's message count serves as a mark: engine messages written
 * after it are added to the error text. A call that fails after adding a conductor, slice or
 * ensemble removes it again. Settings changed only for one run are put back when the call returns
 * or throws.
 */
#include "python/scene_core.h"

#include "app/data_runs.h"
#include "app/system_matrix_run.h"
#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "core/worker_pool.h"
#include "field/electrics.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "scripting/startup.h"
#include "signals/sensitivity_list.h"
#include "visual/slice.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

namespace orbweave::python {

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Runs `body`, and when it throws, puts `undo` first (the object made for it goes again).
template <class Body, class Undo> auto UndoOnError(Body&& body, Undo&& undo) {
    try {
        return body();
    } catch (...) {
        // The undo runs before the rethrow, so the caller gets the original exception with the
        // scene already restored; if undo itself throws, that exception propagates instead.
        undo();
        throw;
    }
}

} // namespace

// --- Host -------------------------------------------------------------------------------

void ScriptHost::AddMessage(const std::string& text) {
    // Empty texts are dropped, so MessagesSince never joins blank entries.
    if (text.empty()) return;
    // The mutex guards messages_ against adds and reads that may come from different threads.
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(text);
}

std::vector<std::string> ScriptHost::Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy taken under the lock, so the caller keeps a snapshot that later adds do not
    // change.
    return messages_;
}

std::size_t ScriptHost::MessageCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The count serves as a mark: passed to MessagesSince later, it selects only the messages
    // added since then.
    return messages_.size();
}

std::string ScriptHost::MessagesSince(std::size_t from) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    // A start at or past the end gives an empty string; with messages a, b, c and from = 1 the
    // result is "b\nc".
    for (std::size_t i = from; i < messages_.size(); ++i) {
        if (!text.empty()) text += '\n';
        text += messages_[i];
    }
    return text;
}

void ScriptHost::ClearMessages() {
    std::lock_guard<std::mutex> guard(lock_);
    // Marks taken before a clear point past the new end, so they pick up none of the first
    // messages added afterwards.
    messages_.clear();
}

// --- Scenes -----------------------------------------------------------------------------

std::string ModuleProgramFolder() {
    // dladdr finds the shared object that holds this function; when it cannot, the folder comes
    // from ProgramFolder instead.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleProgramFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return ProgramFolder();
    const std::filesystem::path module =
        std::filesystem::absolute(std::filesystem::path(info.dli_fname));
    std::string folder = module.parent_path().parent_path().lexically_normal().string();
    // The result always ends in a slash, and the root folder does not get a second one.
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

SceneCore::SceneCore() {
    // The process-wide part of the start-up (worker pool and its limit, random seed) runs
    // once: setting the pool's limit replaces the pool, which must not happen while
    // another scene computes on it. Every scene then gets the start-up's per-workspace
    // part: the angular step, the folders and the threading report.
    static std::once_flag once;
    // These statics keep the one-time start-up's results so that every later scene can copy them.
    static std::vector<std::string> report;
    static std::string program_folder;
    std::call_once(once, [] {
        program_folder = ModuleProgramFolder();
        // The start-up needs a workspace, so it runs on a throwaway host and workspace; only the
        // threading report is kept from it.
        RecordingHost first_host;
        Workspace first(first_host);
        StartUp(first, program_folder);
        report = first.threading_report;
    });
    // From here the per-workspace part runs on this scene's own ws, each time a scene is made.
    SetSR(ws, ws.settings.SR);
    ws.folders = ResolveFolders(program_folder);
    ws.threading_report = report;
}

// --- Conductors -------------------------------------------------------------------------

void CheckConductor(const Workspace& ws, int c) {
    // c is checked for a negative value before the cast, so it can never wrap to a huge index.
    if (c < 0 || static_cast<std::size_t>(c) >= ws.conductors.size())
        throw InputError("no conductor [" + std::to_string(c) + "]");
}

int AddConductorLine(SceneCore& scene, const std::string& line) {
    Workspace& ws = scene.ws;
    const std::vector<std::string> words = SplitText(line, " ", kTrimBoth, true, false);
    // The engine builds its default shape from an empty line; from a script that is a
    // forgotten argument.
    if (words.empty())
        throw InputError("the generator line is empty; it names a shape and its numbers, "
                         "such as \"Solenoid 64 20 10 0 2\"");
    // An empty usage means the first word is no generator shape, so this error is raised before
    // the engine sees the line.
    const std::string usage = GeneratorUsage(words[0]);
    if (usage.empty())
        throw InputError("the generator line " + Quoted(line) + ": '" + words[0] +
                         "' is not a shape of the generator");
    // Marks the message count, so the error text holds only what the engine says about this line.
    const std::size_t said = scene.host.MessageCount();
    const AcceptedLine accepted = AcceptConductorLine(ws, {}, line);
    std::string problem;
    // A refused line gives an empty usage; a conductor that the engine accepts but that has no
    // elements is also a failure.
    if (accepted.usage.empty())
        problem = " was refused";
    else if (ws.conductors[static_cast<std::size_t>(accepted.index)].elements.empty())
        problem = " built no elements";
    if (problem.empty()) return accepted.index;
    DeleteConductor(ws, accepted.index);
    // For example: the generator line "Solenoid 1" built no elements: <engine text>; the shape
    // takes: <usage>.
    const std::string engine = scene.host.MessagesSince(said);
    throw InputError("the generator line " + Quoted(line) + problem +
                     (engine.empty() ? "" : ": " + engine) + "; the shape takes: " + usage);
}

int WaveformKindByName(const std::string& name) {
    // Names match regardless of ASCII case, and the kind is the name's position in kWaveformNames.
    for (std::size_t k = 0; k < kWaveformNames.size(); ++k)
        if (AsciiUpper(name) == AsciiUpper(kWaveformNames[k])) return static_cast<int>(k);
    std::string names;
    // The error lists every name, separated by ", ".
    for (const char* n : kWaveformNames) names += std::string(names.empty() ? "" : ", ") + n;
    throw InputError("unknown waveform " + Quoted(name) + " (one of " + names + ")");
}

int WaveformKindOf(const std::string& text) {
    const std::vector<std::string> words = SplitText(text, " ", kTrimBoth, true, false);
    // Empty text starts as not numeric, so an empty current counts as a formula.
    bool numbers = !words.empty();
    for (const std::string& w : words) {
        double v;
        if (!TryStrToFloat(w, v)) numbers = false;
    }
    // "5" gives DC, "1 50 0" gives sine, and "2 3" throws because two numbers fit several
    // waveforms. Text with any non-number word is a sequence when it has a colon, otherwise a
    // formula.
    if (!numbers) return text.find(':') != std::string::npos ? kCurrentSequence : kCurrentFormula;
    if (words.size() == 1) return kCurrentDC;
    if (words.size() == 3) return kCurrentSine;
    throw InputError("the current " + Quoted(text) + " has " + std::to_string(words.size()) +
                     " numbers, which fit several waveforms: name one with waveform=");
}

void SetConductorCurrent(Workspace& ws, int c, int kind, const std::string& text) {
    CheckConductor(ws, c);
    if (kind < 0 || kind >= kCurrentKindCount)
        throw InputError("unknown current kind [" + std::to_string(kind) + "]");
    // SetCurrentSettings returns false when the text does not fit the chosen kind.
    if (!SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], kind, text))
        throw InputError("the current " + Quoted(text) + " does not fit the waveform " +
                         std::string(CurrentKindCaptions()[static_cast<std::size_t>(kind)]));
}

void PlaceConductor(Workspace& ws, int c, const Placement& p) {
    CheckConductor(ws, c);
    SetPlacement(ws, c, PlacementFromList(p));
    // RebuildDependents runs after the placement is set, so whatever it rebuilds sees the new
    // placement.
    RebuildDependents(ws, c);
}

PlacedElements ConductorElements(Workspace& ws, int c) {
    CheckConductor(ws, c);
    // Stale conductors are refreshed first, so the copied elements match the current placements
    // and settings.
    RefreshStaleConductors(ws);
    const TElement_Type& elements = ws.conductors[static_cast<std::size_t>(c)].elements;
    PlacedElements out;
    // The output is flat, three doubles per element; copy_n reads X, Y and Z as three consecutive
    // doubles starting at X.
    out.start.resize(3 * elements.size());
    out.direction.resize(3 * elements.size());
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const TElement& el = elements[e];
        std::copy_n(&el.ppos.X, 3, out.start.data() + 3 * e);
        std::copy_n(&el.pdir.X, 3, out.direction.data() + 3 * e);
    }
    return out;
}

double CopperResistance(double wire_length_mm, double diameter_mm, double strands) {
    // !(d > 0) also catches NaN, and isfinite catches infinity.
    if (!(diameter_mm > 0) || !std::isfinite(diameter_mm))
        throw InputError("the wire diameter must be more than 0 mm");
    // The panel rounds "# strands" and takes at least one.
    const double n = std::max(1.0, std::nearbyint(strands));
    const double per_metre = kCopperResistance / ((diameter_mm / 2) * (diameter_mm / 2)) / n;
    // The length goes from mm to metres: 1000 mm with per_metre R gives R ohms, and two strands
    // halve it.
    return wire_length_mm / 1000 * per_metre;
}

// --- Fields -----------------------------------------------------------------------------

CurrentsAtSample::CurrentsAtSample(Workspace& ws, std::optional<std::int64_t> sample) : ws_(ws) {
    // With no sample nothing is saved, so the destructor restores nothing and the currents stay as
    // they are.
    if (!sample) return;
    previous_.reserve(ws.conductors.size());
    // Every current is saved before any is changed, so the catch block and the destructor can
    // restore all of them.
    for (const TConductor& c : ws.conductors) previous_.push_back(c.current);
    try {
        for (TConductor& c : ws.conductors) c.current = CurrentValue(ws, c, *sample, 0);
    } catch (...) {
        // If CurrentValue throws partway, the currents already overwritten are put back here; the
        // destructor will not run, because the constructor did not finish.
        for (std::size_t i = 0; i < previous_.size(); ++i) ws.conductors[i].current = previous_[i];
        throw;
    }
}

CurrentsAtSample::~CurrentsAtSample() {
    // The bound on ws_.conductors.size() keeps the restore inside the list if it has shrunk since.
    for (std::size_t i = 0; i < previous_.size() && i < ws_.conductors.size(); ++i)
        ws_.conductors[i].current = previous_[i];
}

namespace {

// The field query's neighbours of a point, in its order.
constexpr TPoint3D kNeighbours[7] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                     {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

} // namespace

std::unique_ptr<TMFA> FieldAtPoints(Workspace& ws, const PointRows& points,
                                    std::optional<std::int64_t> sample, bool gradients) {
    const std::size_t count = points.count;
    // With gradients each point gets seven records: itself and its six neighbours at ±1 on each
    // axis.
    const std::size_t per_point = gradients ? 7 : 1;
    // The sample records and, while they are computed, one unit field per conductor.
    const double samples = static_cast<double>(count) * static_cast<double>(per_point);
    // Estimate: for example, 1000 points with gradients give 7000 samples, each costing one record
    // plus one TPoint3D per conductor.
    CheckMemoryBudget(
        samples *
            static_cast<double>(sizeof(TMFAelement) + ws.conductors.size() * sizeof(TPoint3D)),
        "the field at " + std::to_string(count) + " points" + (gradients ? " with gradients" : ""));
    auto set = std::make_unique<TMFA>();
    set->data.resize(count * per_point);
    TMFAElement_Type& data = set->data;
    // Index i writes only records i*per_point through i*per_point+per_point-1, so no two blocks
    // write the same record.
    ParallelForBlocks(
        0, static_cast<std::int64_t>(count) - 1, 4096, [&](std::int64_t begin, std::int64_t end) {
            for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
                const TPoint3D p = points[i];
                for (std::size_t k = 0; k < per_point; ++k)
                    data[i * per_point + k].pos = p + kNeighbours[k];
            }
        });
    set->changed = true;
    {
        // The currents at the sample apply only inside this block and are restored as soon as
        // Compute_MFA2 returns or throws.
        const CurrentsAtSample currents(ws, sample);
        Compute_MFA2(ws, *set, true);
    }
    set->changed = false;
    set->cond_inf = {};
    set->cond_count = 0;
    return set;
}

// Expects a set built with gradients, so seven records per point, and B and G with room for
// 3*count values each.
void FieldWithGradients(const TMFA& set, std::size_t count, double* B, double* G) {
    for (std::size_t i = 0; i < count; ++i) {
        const TMFAelement* p = set.data.data() + 7 * i;
        B[3 * i] = p[0].dir.X;
        B[3 * i + 1] = p[0].dir.Y;
        B[3 * i + 2] = p[0].dir.Z;
        // Each G term is the field at the -1 neighbour minus the field at the +1 neighbour,
        // divided by 2000: X values 5 and 3 give 0.001.
        G[3 * i] = (p[1].dir.X - p[2].dir.X) / 2000;
        G[3 * i + 1] = (p[3].dir.Y - p[4].dir.Y) / 2000;
        G[3 * i + 2] = (p[5].dir.Z - p[6].dir.Z) / 2000;
    }
}

TReal2DArray SliceField(Workspace& ws, int index, const std::optional<Placement>& placement,
                        int size, int component, std::optional<std::int64_t> sample) {
    // The currents stay at the sample for the rest of the call, including the temporary slice
    // below.
    const CurrentsAtSample currents(ws, sample);
    // An existing slice is used as it stands; placement and size are ignored in that case.
    if (index >= 0) {
        if (static_cast<std::size_t>(index) >= ws.slices.size())
            throw InputError("no slice [" + std::to_string(index) + "]");
        return SliceToField(ws, index, component).data;
    }
    // A slice of its own for this one field, removed again so that the scene's lists stay
    // as they were.
    const int made = AddSlice(ws);
    return UndoOnError(
        [&] {
            if (placement) {
                const Placement& p = *placement;
                SetSlicePlacement(ws, made, PlacementFromList(p));
            }
            SetSliceSize(ws, made, size, size);
            // The field is moved out before DeleteSlice, so the result does not rest on the slice.
            TReal2DArray field = std::move(SliceToField(ws, made, component).data);
            DeleteSlice(ws, made);
            return field;
        },
        [&] { DeleteSlice(ws, made); });
}

// --- Ensembles ----------------------------------------------------------------------------

void CheckEnsemble(const Workspace& ws, int e) {
    if (e < 0 || static_cast<std::size_t>(e) >= ws.ensembles.size())
        throw InputError("no ensemble [" + std::to_string(e) + "]");
}

int AddEnsembleLine(SceneCore& scene, const std::string& line,
                    const std::optional<Placement>& placement) {
    Workspace& ws = scene.ws;
    // A blank line is refused before the engine sees it.
    if (TrimBlanks(line).empty())
        throw InputError("the distribution line is empty; it names a distribution and its "
                         "numbers, such as \"Cuboid 2 2 2 1 1 1\"");
    const std::size_t said = scene.host.MessageCount();
    // e is the size before the add, the index the new ensemble is expected to take.
    const int e = static_cast<int>(ws.ensembles.size());
    UndoOnError([&] { add_mnp(ws, line, true); }, [&] { delete_mnp(ws, e); });
    // A line that adds an ensemble with no particles counts as a failure, so it is removed before
    // the error is raised.
    if (ws.ensembles[static_cast<std::size_t>(e)].mnps.empty()) {
        delete_mnp(ws, e);
        const std::string engine = scene.host.MessagesSince(said);
        std::string usage;
        // Each usage goes on its own indented line after "it takes one of:".
        for (std::string_view u : kMNPUsage) (usage += "\n  ") += u;
        throw InputError("the distribution line " + Quoted(line) + " makes no particles" +
                         (engine.empty() ? "" : ": " + engine) + "; it takes one of:" + usage);
    }
    if (placement) {
        const Placement& p = *placement;
        // If the placement fails, the new ensemble is deleted, so a failed call leaves the
        // ensemble count as it was.
        UndoOnError([&] { set_position_mnp(ws, e, PlacementFromList(p)); },
                    [&] { delete_mnp(ws, e); });
    }
    return e;
}

std::string CustomDistributionLine(const PointRows& points) {
    // Two points give "Custom 2 x0 y0 z0 x1 y1 z1".
    std::string line = "Custom " + std::to_string(points.count);
    for (std::size_t i = 0; i < points.count; ++i)
        for (int k = 0; k < 3; ++k) {
            const double v = points.At(i, k);
            // A non-finite coordinate stops the build and names the point's index.
            if (!std::isfinite(v))
                throw InputError("particle position " + std::to_string(i) + " is not finite");
            (line += ' ') += FloatToStr(v);
        }
    return line;
}

std::vector<double> EnsemblePositions(Workspace& ws, int e) {
    CheckEnsemble(ws, e);
    // A changed ensemble is updated first, so the positions are current.
    if (ws.ensembles[static_cast<std::size_t>(e)].changed) update_MNP(ws, e);
    const TParticle_Type& particles = ws.ensembles[static_cast<std::size_t>(e)].mnps;
    std::vector<double> out(3 * particles.size());
    for (std::size_t i = 0; i < particles.size(); ++i)
        std::copy_n(&particles[i].ppos.X, 3, out.data() + 3 * i);
    return out;
}

namespace {

// The record field of a real parameter (relax2 is a whole number of its own).
double TEnsemble::*ParameterField(EnsembleParameter p) {
    switch (p) {
    case EnsembleParameter::kConcentration:
        return &TEnsemble::_c;
    case EnsembleParameter::kMsat:
        return &TEnsemble::_Msat;
    case EnsembleParameter::kRadius:
        return &TEnsemble::_R;
    case EnsembleParameter::kTemperature:
        return &TEnsemble::_T;
    case EnsembleParameter::kRelax:
        return &TEnsemble::_relax;
    case EnsembleParameter::kZetaInv:
        return &TEnsemble::_zetainv;
    case EnsembleParameter::kBrown:
        return &TEnsemble::_brown;
    case EnsembleParameter::kSpinT1:
        return &TEnsemble::_spinT1;
    case EnsembleParameter::kSpinT2:
        return &TEnsemble::_spinT2;
    case EnsembleParameter::kSpinGamma:
        return &TEnsemble::_spinGamma;
    case EnsembleParameter::kRelax2:
        break;
    }
    return nullptr;
}

} // namespace

double EnsembleParameterValue(const Workspace& ws, int e, EnsembleParameter p) {
    CheckEnsemble(ws, e);
    const TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(e)];
    if (p == EnsembleParameter::kRelax2) return ens._relax2;
    return ens.*ParameterField(p);
}

void SetEnsembleParameter(Workspace& ws, int e, EnsembleParameter p, double value) {
    CheckEnsemble(ws, e);
    TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(e)];
    // Finiteness is checked before the per-parameter rules, so NaN never reaches the comparisons
    // below.
    if (!std::isfinite(value)) throw InputError("an ensemble parameter must be finite");
    // The Langevin argument divides by the temperature and grows with R³·Msat; these three
    // must be positive for the models to give numbers.
    const bool positive = p == EnsembleParameter::kMsat || p == EnsembleParameter::kRadius ||
                          p == EnsembleParameter::kTemperature;
    if (positive && !(value > 0))
        throw InputError("Msat, the radius and the temperature must be more than 0");
    if (p == EnsembleParameter::kRelax && value < 0)
        throw InputError("relax (the spread of the relaxation) must be 0 or more");
    if (p == EnsembleParameter::kRelax2) {
        // The value must be whole and fit an int32: 2.5, 0 and 3e9 are refused.
        if (value != std::nearbyint(value) || value < 1 || value > 2147483647)
            throw InputError("relax2 must be a whole number of 1 or more");
        // The model state holds relax2 entries per particle; refused before it is made,
        // as a project load refuses it.
        const double values = static_cast<double>(ens.mnps.size()) * value;
        CheckMemoryBudget(values * (2 * sizeof(TPoint3D) + 2 * sizeof(double)),
                          "the model state would have " + FloatToStr(values) + " entries");
        ens._relax2 = static_cast<std::int32_t>(value);
    } else {
        ens.*ParameterField(p) = value;
    }
    // Every change resets the ensemble's model state, so the state matches the new parameters.
    reset_mnpstate(ws, e);
}

// --- Data sets and system matrices --------------------------------------------------------

void CheckReceiveCoil(const Workspace& ws, int coil) {
    CheckConductor(ws, coil);
    // Only coils that IsUsedReceiveCoil accepts can run data sets or system matrices.
    if (!IsUsedReceiveCoil(ws, coil))
        throw InputError("conductor [" + std::to_string(coil) + "] " +
                         ws.conductors[static_cast<std::size_t>(coil)].name +
                         " is not a used receive coil");
}

namespace {

// Puts a setting back as it was when the run ends, however it ends.
template <class T> class Restore {
public:
    explicit Restore(T& value) : value_(value), saved_(value) {}
    // The saved value is moved back in the destructor, so the setting returns however the scope
    // ends.
    ~Restore() { value_ = std::move(saved_); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& value_;
    T saved_;
};

// Takes the kept data set `name` out of the scene's memory; false when there is none.
bool TakeKept(Workspace& ws, const std::string& name, TSData& out) {
    TSData_Type& data = ws.memory.data;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i].name != name) continue;
        // Only the first data set with the name is moved out and erased.
        out = std::move(data[i]);
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

std::string Numbered(std::size_t n) {
    // Gives the entry part of the kept names, as in "00000" for entry 0.
    return FormatFloat("00000", static_cast<double>(n));
}

} // namespace

DataSetResult RunDataSet(Workspace& ws, int coil, std::optional<std::int64_t> samples,
                         std::optional<std::int64_t> delay, std::optional<bool> reset,
                         bool spectrum) {
    CheckReceiveCoil(ws, coil);
    // These three are restored in reverse order when the function returns or throws, undoing
    // SetDataSize, SetDataDelay and the switch reset.
    const Restore<std::int32_t> keep_size(ws.settings.datasize);
    const Restore<std::int32_t> keep_delay(ws.settings.dataoffset);
    const Restore<DataRunSettings> keep_switches(ws.data_run);
    if (samples) SetDataSize(ws, *samples);
    if (delay) SetDataDelay(ws, *delay);
    // All switches go back to their defaults, and only the spectrum preview follows the argument.
    ws.data_run = DataRunSettings{};
    ws.data_run.preview_spectrum = spectrum;

    // keep=true leaves the results in ws.memory.data, where the code below takes them out. reset
    // defaults to the scene's resetMNP setting.
    generate_data(ws, DataRunViews{},
                  {.coil = coil,
                   .doNotSave = true,
                   .keep = true,
                   .reset = reset.value_or(ws.settings.resetMNP)});

    DataSetResult r;
    // datasize is read now, while the run's own size is still set; the Restore puts the old size
    // back only on return.
    r.samples = static_cast<std::size_t>(ws.settings.datasize);
    const int mode = ws.conductors[static_cast<std::size_t>(coil)].datamode;
    if (mode != 2 && mode != 3) {
        TSData kept;
        // For modes other than 2 and 3 the single series is kept as "INTERN"; if it is missing,
        // samples ends up 0.
        if (TakeKept(ws, "INTERN", kept)) {
            r.series = std::move(kept.data);
            if (spectrum) r.spectrum = std::move(kept.cdata);
        }
        r.samples = r.series.size();
        return r;
    }

    // The vector run keeps one data set per entry and component ("00000_X", … or
    // "00000_ABS"); they are gathered into one block in entry order.
    r.vector_form = true;
    const std::vector<std::string> suffixes =
        mode == 2 ? std::vector<std::string>{"_X", "_Y", "_Z"} : std::vector<std::string>{"_ABS"};
    r.components = suffixes.size();
    std::unordered_map<std::string, std::size_t> where;
    for (std::size_t i = 0; i < ws.memory.data.size(); ++i)
        where.emplace(ws.memory.data[i].name, i);
    while (where.count(Numbered(r.entries) + suffixes[0]) > 0) ++r.entries;
    // Value (entry p, sample n, component k) sits at (p*samples + n)*components + k; with 100
    // samples and 3 components, entry 1, sample 2, Y is at 307.
    r.vectors.assign(r.entries * r.samples * r.components, 0.0);
    std::vector<std::size_t> taken;
    for (std::size_t p = 0; p < r.entries; ++p)
        for (std::size_t k = 0; k < r.components; ++k) {
            const auto found = where.find(Numbered(p) + suffixes[k]);
            if (found == where.end()) continue;
            const TReal1DArray& v = ws.memory.data[found->second].data;
            double* row = r.vectors.data() + p * r.samples * r.components;
            // Shorter series leave zeros at the end; longer ones are cut at samples.
            for (std::size_t n = 0; n < std::min(v.size(), r.samples); ++n)
                row[n * r.components + k] = v[n];
            taken.push_back(found->second);
        }
    std::sort(taken.begin(), taken.end());
    // Erasing from the highest index down keeps the lower indices in taken valid.
    for (auto i = taken.rbegin(); i != taken.rend(); ++i)
        ws.memory.data.erase(ws.memory.data.begin() + static_cast<std::ptrdiff_t>(*i));
    return r;
}

int SystemMatrixKindByName(const std::string& name) {
    const std::string n = AsciiUpper(name);
    if (n == "TIME DATA") return kSMTimeData;
    if (n == "FOURIER DATA") return kSMFourierData;
    if (n == "SYSTEMMATRIX") return kSMSystemMatrix;
    // Any other name gives -1.
    return -1;
}

SystemMatrixResult RunSystemMatrix(Workspace& ws, int coil, int kind, const std::string& settings,
                                   std::optional<std::int64_t> samples,
                                   std::optional<std::int64_t> delay, int ordering) {
    CheckReceiveCoil(ws, coil);
    if (ordering < 0 || ordering > 2)
        throw InputError("ordering must be 0 (none), 1 (descending) or 2 (ascending)");
    SMRunParams p;
    p.coil = coil;
    // Unlike RunDataSet, missing values are only read from the settings; the settings themselves
    // stay unchanged.
    p.N = samples.value_or(ws.settings.datasize);
    p.d = delay.value_or(ws.settings.dataoffset);
    if (p.d < 0) throw InputError("the delay must be 0 or more samples");
    p.kind = kind;
    p.settings = settings;
    p.keep = true;
    p.ordering = ordering;
    // The kept vectors are the run's result; whatever happens they do not stay in the
    // system-function memory.
    const ScopeExit clear([&ws] { ClearSystemFunctionMemory(ws); });
    Calc_SystemMatrix(ws, p);

    std::vector<TComplex1DArray>& sf = ws.memory.sf_data;
    SystemMatrixResult r;
    // Time data gives real values, the other kinds complex ones.
    r.complex = kind != kSMTimeData;
    r.cols = sf.size();
    // The row count comes from the first vector alone, and there is one column per kept vector.
    r.rows = sf.empty() ? 0 : sf[0].size();
    if (r.complex)
        r.values.resize(r.rows * r.cols);
    else
        r.real.resize(r.rows * r.cols);
    for (std::size_t v = 0; v < r.cols; ++v) {
        const TComplex1DArray& column = sf[v];
        // A shorter vector leaves its remaining cells at their default value.
        const std::size_t n = std::min(column.size(), r.rows);
        for (std::size_t k = 0; k < n; ++k) {
            if (r.complex)
                r.values[k * r.cols + v] = column[k];
            else
                r.real[k * r.cols + v] = column[k].x;
        }
        TComplex1DArray().swap(sf[v]); // copied: its memory goes at once
    }
    return r;
}

} // namespace orbweave::python
