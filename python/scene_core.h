// The scenes of the Python module in plain C++: one workspace per scene with a host that
// keeps what the engine says, the lock that lets one operation at a time work on it, and
// the engine operations whose results the module hands to NumPy. Nothing here knows
// Python, so the C++ timing program runs exactly the evaluation the module runs.
//
// Every operation takes the scene's workspace and reaches it only through the engine's
// own operations (AcceptConductorLine, Compute_MFA2, SliceToField, generate_data,
// Calc_SystemMatrix, …). Results come back as owning C++ containers that the module moves
// behind NumPy arrays without copying the values.
#pragma once

#include "app/host.h"
#include "core/arrays.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbweave::python {

// What the engine tells the user of one scene: messages, notices and message boxes, in
// order and as they were said. Progress notes, plots and repaints have no reader in a
// script and are dropped; questions are answered yes. Workers may speak at the same time.
class ScriptHost : public Host {
public:
    void AddMessage(const std::string& text) override;
    void ShowNotice(const std::string& text) override { AddMessage(text); }
    void ShowMessage(const std::string& text) override { AddMessage(text); }
    void ShowProgress(bool, const std::string&, const std::string&) override {}
    void AddPlot(const std::vector<double>&, const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }

    std::vector<std::string> Messages() const;
    std::size_t MessageCount() const;
    // The messages said since the first `from` ones, joined by line breaks.
    std::string MessagesSince(std::size_t from) const;
    void ClearMessages();

private:
    mutable std::mutex lock_;
    std::vector<std::string> messages_;
};

// One scene: its host, its workspace and the lock every operation on it holds.
struct SceneCore {
    SceneCore();
    SceneCore(const SceneCore&) = delete;
    SceneCore& operator=(const SceneCore&) = delete;

    ScriptHost host;
    Workspace ws{host};
    std::mutex lock;
};

// The folder the working folders are resolved from, as the programs resolve them from
// their own folder: the folder above the module's (build/<preset>/ for the module in
// build/<preset>/python/), so "cnl" and "3dv" names find the checkout's folders.
std::string ModuleProgramFolder();

// Placement values tx ty tz rx ry rz sx sy sz (mm, degrees, factors).
using Placement = std::array<double, 9>;

// Points read where they lie: `count` rows of x, y, z, rows `row` bytes apart and the
// coordinates of a row `column` bytes apart (any layout NumPy gives, also broadcast rows).
struct PointRows {
    const char* base = nullptr;
    std::ptrdiff_t row = 3 * sizeof(double), column = sizeof(double);
    std::size_t count = 0;

    double At(std::size_t i, int k) const {
        double v;
        std::memcpy(&v, base + static_cast<std::ptrdiff_t>(i) * row + k * column, sizeof v);
        return v;
    }
    TPoint3D operator[](std::size_t i) const { return {At(i, 0), At(i, 1), At(i, 2)}; }
};

// --- Conductors -------------------------------------------------------------------------

// The conductor index `c` checked against the list: InputError "no conductor [c]".
void CheckConductor(const Workspace& ws, int c);

// A new conductor from a generator line, as "accept" with nothing selected makes it.
// A line the generator refuses, or one that builds no elements, removes the conductor
// again and throws InputError with what the engine said about it (or the shape's usage
// line when it said nothing). Returns the index.
int AddConductorLine(SceneCore& scene, const std::string& line);

// Current waveform kinds as the module names them, index = CurrentKind.
inline constexpr std::array<const char*, 9> kWaveformNames = {
    "dc", "sine", "sine_sum", "sine_product", "formula", "sequence", "rect", "smooth_rect", "data"};

// The kind a waveform text takes when none is named: a text of one number is constant, of
// three numbers a sine; any text with a word that is no number is a formula ("sequence"
// when it holds ':'). Other counts of numbers fit several kinds: InputError.
int WaveformKindOf(const std::string& text);

// SetCurrentSettings with the kind by name or number; InputError with the kind's caption
// when the text does not fit it.
void SetConductorCurrent(Workspace& ws, int c, int kind, const std::string& text);
int WaveformKindByName(const std::string& name);

// SetPlacement of all nine values, then the "Combine" conductors that use `c` rebuilt.
void PlaceConductor(Workspace& ws, int c, const Placement& p);

// The placed elements: start points and segment vectors, count × 3 each, row-major.
struct PlacedElements {
    std::vector<double> start, direction;
};
PlacedElements ConductorElements(Workspace& ws, int c);

// Copper resistance in Ohm of the conductor's wire length (mm) for a wire of `diameter`
// mm made of `strands` strands, as the coil-electrics panel computes it for copper.
double CopperResistance(double wire_length_mm, double diameter_mm, double strands);

// --- Fields -----------------------------------------------------------------------------

// Sets every conductor's present current to its waveform's value at `sample` for as long
// as it lives, and puts the previous currents back afterwards.
class CurrentsAtSample {
public:
    CurrentsAtSample(Workspace& ws, std::optional<std::int64_t> sample);
    ~CurrentsAtSample();
    CurrentsAtSample(const CurrentsAtSample&) = delete;
    CurrentsAtSample& operator=(const CurrentsAtSample&) = delete;

private:
    Workspace& ws_;
    std::vector<double> previous_;
};

// The field at `points` (mm) as a sample set of the engine, computed by Compute_MFA2 over
// the worker pool with the currents at `sample` (the present currents when empty). Without
// gradients point i is entry i; with them entry 7i is point i and entries 7i+1 … 7i+6 its
// neighbours at -x, +x, -y, +y, -z, +z by 1 mm, as the field query takes them. The kept
// per-conductor fields are dropped afterwards: the set holds only what the caller reads.
// A set that would take more than half the machine's memory is refused before anything
// is allocated (InputError "refused: the field at <n> points, about … GB …").
std::unique_ptr<TMFA> FieldAtPoints(Workspace& ws, const PointRows& points,
                                    std::optional<std::int64_t> sample, bool gradients);

// From a set made with gradients: B (µT) and the gradients Gx Gy Gz (T/m) of every point,
// count × 3 each, by the field query's central differences.
void FieldWithGradients(const TMFA& set, std::size_t count, double* B, double* G);

// The field of a slice plane: a temporary slice placed by `placement` (its 10 × 10 mm
// plane scaled by sx, sy), `size` × `size` samples, or with `index` >= 0 the scene's own
// slice of that index as it is. component 0 |B|, 1 Bx, 2 By, 3 Bz (µT), currents at
// `sample`. Rows are the plane's local y, columns its local x.
TReal2DArray SliceField(Workspace& ws, int index, const std::optional<Placement>& placement,
                        int size, int component, std::optional<std::int64_t> sample);

// --- Ensembles ----------------------------------------------------------------------------

// A new ensemble from a distribution line (add_mnp), placed when `placement` is given. A
// line that makes no particles removes it again: InputError with what the engine said, or
// the usage lines.
int AddEnsembleLine(SceneCore& scene, const std::string& line,
                    const std::optional<Placement>& placement);

// The distribution line "Custom N x1 y1 z1 … xN yN zN" of the points.
std::string CustomDistributionLine(const PointRows& points);

// The ensemble index checked: InputError "no ensemble [e]".
void CheckEnsemble(const Workspace& ws, int e);

// The placed particle positions, count × 3, after an update when they are stale.
std::vector<double> EnsemblePositions(Workspace& ws, int e);

// The physical parameters the magnetization models read. Setting one checks it and
// resets the ensemble's model state (reset_mnpstate), as a loaded ensemble is reset.
enum class EnsembleParameter {
    kConcentration, // _c, mol/l
    kMsat,          // A/m
    kRadius,        // nm
    kTemperature,   // K
    kRelax,         // spread of the relaxation variable
    kRelax2,        // history length of the model state, whole
    kZetaInv,
    kBrown,
    kSpinT1,    // ms
    kSpinT2,    // ms
    kSpinGamma, // Hz/µT
};
double EnsembleParameterValue(const Workspace& ws, int e, EnsembleParameter p);
void SetEnsembleParameter(Workspace& ws, int e, EnsembleParameter p, double value);

// --- Data sets and system matrices --------------------------------------------------------

// One data-set run of receive coil `coil` (generate_data with the result kept, no file,
// no preview), with `samples` and `delay` in place of the scene's data size and delay for
// this run and the particles reset when `reset` (the scene's "reset MNPs" when empty).
// Scalar modes give `series` (and with `spectrum` the engine's transform of it); the
// vector modes 2 and 3 give `vectors`: entries × samples × components (3 for the
// B-field (x,y,z), 1 for its magnitude), one entry per particle of the used ensembles.
// The kept data sets are taken out of the scene's memory.
struct DataSetResult {
    TReal1DArray series;
    TComplex1DArray spectrum;
    bool vector_form = false;
    std::vector<double> vectors;
    std::size_t entries = 0, samples = 0, components = 0;
};
DataSetResult RunDataSet(Workspace& ws, int coil, std::optional<std::int64_t> samples,
                         std::optional<std::int64_t> delay, std::optional<bool> reset,
                         bool spectrum);

// The kinds of Calc_SystemMatrix by the names the command line takes ("Time data",
// "Fourier data", "SystemMatrix", any letter case); -1 for another name.
int SystemMatrixKindByName(const std::string& name);

// One system-matrix run kept in memory, as rows × voxels with column v voxel v's:
// "Time data" real, samples rows; "Fourier data" complex, the N bins; "SystemMatrix"
// complex, row k the matrix rows 2k (real part) and 2k + 1 (imaginary part) after the
// ordering. The system-function memory is emptied again ("clear mem").
struct SystemMatrixResult {
    bool complex = false;
    std::size_t rows = 0, cols = 0;
    std::vector<double> real;
    std::vector<Complex> values;
};
SystemMatrixResult RunSystemMatrix(Workspace& ws, int coil, int kind, const std::string& settings,
                                   std::optional<std::int64_t> samples,
                                   std::optional<std::int64_t> delay, int ordering);

// "conductor [c] NAME is not a used receive coil" unless it is one.
void CheckReceiveCoil(const Workspace& ws, int coil);

} // namespace orbweave::python
