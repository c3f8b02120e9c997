// The Python module `orbweave`: scenes of the engine with NumPy arrays in and out.
//
// A Scene owns one workspace (python/scene_core.h); conductor and ensemble handles and
// every array that borrows engine memory keep what they refer to alive, so nothing a
// script holds dangles after its scene is gone. Each call converts its arguments while it
// holds the interpreter lock, then releases the lock and takes the scene's own lock for the
// engine work, and converts the results after giving the scene's lock back: scenes of
// different threads compute at the same time, calls on one scene wait for each other, and
// no thread ever waits for the interpreter while it holds a scene.
//
// Engine errors (OrbError and its kinds) arrive as orbweave.Error with the engine's text.
#include "app/mdf_reconstruction.h"
#include "app/run_project.h"
#include "core/version.h"
#include "python/scene_core.h"

#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "field/biot_savart.h"
#include "field/inductance.h"
#include "io/project_file.h"
#include "particles/ensemble_list.h"
#include "particles/ensemble_panel.h"
#include "particles/fokker_planck.h"
#include "signals/receive.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace orbweave::python {

namespace {

// TPoint3D must be exactly three doubles with no padding. ArrayOver reinterprets a vector of
// TPoint3D as n × 3 doubles (relaxation_response), and the field view steps through each record's
// X, Y and Z one double apart.
static_assert(sizeof(TPoint3D) == 3 * sizeof(double));
// The equal size lets a container of Complex back a complex128 array through ArrayOver's
// reinterpret_cast (the dataset spectrum and the complex system matrix).
static_assert(sizeof(Complex) == sizeof(std::complex<double>));

using CorePtr = std::shared_ptr<SceneCore>;

// Runs `work` on the scene with the interpreter lock released and the scene locked.
// `work` returns plain C++ values; arrays are made from them afterwards.
template <class Work> auto Run(SceneCore& scene, Work&& work) {
    // The interpreter lock is given up before the scene lock is taken. The guard, declared last,
    // is destroyed first, so the scene is unlocked before the thread waits for the interpreter
    // again. A thread waiting for a busy scene therefore holds no interpreter lock, and one
    // holding the scene never waits for the interpreter. An exception from `work` leaves through
    // the same two destructors in the same order. `work` must not touch Python objects unless it
    // takes the interpreter lock itself, as the follower of run does.
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> guard(scene.lock);
    // The result is returned by value, because the lambdas' deduced return types decay. A field
    // such as a conductor's name is therefore copied while the scene is still locked, and no
    // reference into the workspace leaves the call.
    return work(scene.ws);
}

// --- Arrays over engine memory -------------------------------------------------------------

// A capsule that deletes `owner` with the last array based on it.
template <class Owner> py::capsule OwnerCapsule(std::unique_ptr<Owner> owner) {
    // The capsule takes the pointer first, and the unique_ptr lets go only afterwards. If creating
    // the capsule throws, the unique_ptr still owns the object and deletes it; once the capsule
    // exists, its destructor is the only owner.
    py::capsule capsule(owner.get(), [](void* p) { delete static_cast<Owner*>(p); });
    owner.release();
    return capsule;
}

// An array over the values of `values` (moved, not copied), in the given shape.
template <class T, class Container>
py::array_t<T> ArrayOver(Container&& values, std::vector<py::ssize_t> shape) {
    // The container is moved onto the heap and the array points into its buffer. The heap object
    // never moves again, so the buffer stays in place until the capsule deletes it with the last
    // array or view. The caller's shape must cover exactly the container's values counted as T: a
    // vector of n TPoint3D read as double gives {n, 3}, and so does a flat vector of 3n doubles.
    auto owner = std::make_unique<std::decay_t<Container>>(std::forward<Container>(values));
    T* data = reinterpret_cast<T*>(owner->data());
    return py::array_t<T>(std::move(shape), data, OwnerCapsule(std::move(owner)));
}

// Points given as an (n, 3) array, or one point as a (3,) array, read where they lie
// (any strides; converted only when they are no float64 array).
struct PointsArgument {
    // The array is kept together with the rows because rows.base points into its buffer. The
    // points stay readable only while the PointsArgument lives, which in every caller spans the
    // engine call.
    py::array_t<double, py::array::forcecast> array;
    PointRows rows;
    bool single = false;
};

// Strides come from NumPy in bytes and are used unchanged, so views need no copy. Example: a
// C-ordered (5, 3) float64 array gives row 24 and column 8; the transpose of a C-ordered (3, 5)
// array gives row 8 and column 40. A (3,) array is one point with count 1 and only a column
// stride, while a (1, 3) array stays a set of one. A (0, 3) array passes with count 0. Any other
// shape, such as (n, 4) or (3, 1), is refused.
PointsArgument Points(const py::handle& points, const char* what) {
    PointsArgument p;
    p.array = py::array_t<double, py::array::forcecast>::ensure(points);
    // ensure gives an empty handle when the object cannot be converted to float64.
    if (!p.array) throw InputError(std::string(what) + " must be numbers of shape (n, 3)");
    p.rows.base = reinterpret_cast<const char*>(p.array.data());
    if (p.array.ndim() == 1 && p.array.shape(0) == 3) {
        p.single = true;
        p.rows.count = 1;
        p.rows.column = p.array.strides(0);
    } else if (p.array.ndim() == 2 && p.array.shape(1) == 3) {
        p.rows.count = static_cast<std::size_t>(p.array.shape(0));
        p.rows.row = p.array.strides(0);
        p.rows.column = p.array.strides(1);
    } else {
        throw InputError(std::string(what) + " must have the shape (n, 3) or (3,)");
    }
    return p;
}

// --- Handles ------------------------------------------------------------------------------

struct SceneHandle {
    // Each Scene makes its own SceneCore. Every conductor and ensemble handle made from it shares
    // this pointer, so the workspace lives until the scene and all of those handles are gone.
    CorePtr core = std::make_shared<SceneCore>();
};

// A conductor named by its place in the scene's list. The index is not checked when the handle is
// made; ConductorOf or CheckConductor check it at each use.
struct ConductorHandle {
    CorePtr core;
    int index;
};

struct EnsembleHandle {
    CorePtr core;
    int index;
};

// Two copies returned together as Conductor.elements; the arrays own their values.
struct ElementArrays {
    py::array_t<double> start, direction;
};

// The index of a conductor given as a handle of this scene or as an index.
int ConductorIndex(const CorePtr& core, const std::variant<ConductorHandle, int>& coil) {
    if (const int* index = std::get_if<int>(&coil)) return *index;
    const ConductorHandle& h = std::get<ConductorHandle>(coil);
    if (h.core != core) throw InputError("the conductor belongs to another scene");
    return h.index;
}

// A whole number is passed on as the kind; a name is looked up by WaveformKindByName.
int WaveformKind(const std::variant<int, std::string>& waveform) {
    if (const int* kind = std::get_if<int>(&waveform)) return *kind;
    return WaveformKindByName(std::get<std::string>(waveform));
}

// Current as a number (constant) or a waveform text, and the waveform's kind when named.
void ApplyCurrent(Workspace& ws, int c, const std::variant<double, std::string>& current,
                  const std::optional<std::variant<int, std::string>>& waveform) {
    std::string text;
    int kind;
    if (const double* amperes = std::get_if<double>(&current)) {
        text = FloatToStr(*amperes);
        kind = waveform ? WaveformKind(*waveform) : kCurrentDC;
    } else {
        text = std::get<std::string>(current);
        kind = waveform ? WaveformKind(*waveform) : WaveformKindOf(text);
    }
    SetConductorCurrent(ws, c, kind, text);
}

// Missing values are taken from the coil before any check, so every check sees the final values.
// Example: datacomp 32 with model=5 gives component 5 and interaction 3, and SetDataComponent
// receives (5, 3). A value out of range throws before the first setter runs, leaving the coil as
// it was. The receive switch is only touched when it differs; then the data mode is set, then the
// component with its interaction.
void ApplyReceive(Workspace& ws, int c, bool receive, std::optional<int> mode,
                  std::optional<int> model, std::optional<int> ppi) {
    CheckConductor(ws, c);
    const TConductor& cond = ws.conductors[static_cast<std::size_t>(c)];
    // Every value is checked before the first one changes.
    const int m = mode.value_or(cond.datamode);
    const int component = model.value_or(cond.datacomp % 10);
    const int interaction = ppi.value_or(cond.datacomp / 10);
    if (m < 0 || m > 3) throw InputError("data mode must be 0 … 3");
    if (component < 0 || component > 9) throw InputError("data component must be 0 … 9");
    if (interaction < 0 || interaction > 3) throw InputError("PPI mode must be 0 … 3");
    if (cond.isRX != receive) SetReceiveCoil(ws, c, receive);
    SetDataMode(ws, c, m);
    SetDataComponent(ws, c, component, interaction);
}

// The reference points into ws.conductors and is valid only while the scene stays locked. The
// callers inside Run therefore copy what they need before the lambda returns.
const TConductor& ConductorOf(const Workspace& ws, int c) {
    CheckConductor(ws, c);
    return ws.conductors[static_cast<std::size_t>(c)];
}

// Works as ConductorOf does, but for ensembles; the reference is valid only under the scene lock.
const TEnsemble& EnsembleOf(const Workspace& ws, int e) {
    CheckEnsemble(ws, e);
    return ws.ensembles[static_cast<std::size_t>(e)];
}

// abs, x, y and z give 0 to 3. A whole number is passed on to SliceField as it is, and any other
// name throws before the scene is locked.
int SliceComponent(const std::variant<int, std::string>& component) {
    if (const int* c = std::get_if<int>(&component)) return *c;
    const std::string& name = std::get<std::string>(component);
    const char* names[] = {"abs", "x", "y", "z"};
    for (int k = 0; k < 4; ++k)
        if (name == names[k]) return k;
    throw InputError("component \"" + name + "\" is not abs, x, y or z");
}

// --- The documentation ----------------------------------------------------------------------

constexpr const char* kModuleDoc =
    R"doc(Orbweave's engine for scripts: scenes of conductors and particle ensembles,
their fields, data sets and system matrices as NumPy arrays.

Lengths are millimetres, fields µT, gradients T/m, currents A, inductances µH.
Every position array has the shape (n, 3). Texts the engine reads (generator lines,
distribution lines, current waveforms, formulas) use its own language and the decimal
comma: "Solenoid 30 10 10 1 2", "10 25000 0", "0,5*sin(2*pi*x*25000/SR)".

    import orbweave
    scene = orbweave.Scene()
    coil = scene.add_conductor("Solenoid 64 20 10 0 2", current=2)
    B, G = scene.field([[0, 0, 0], [0, 0, 5]])

Errors of the engine raise orbweave.Error with the engine's message.)doc";

// The gradient formula and the wider row stride describe what field builds below:
// FieldWithGradients when gradients are asked for, otherwise an array over the records' dir
// values.
constexpr const char* kFieldDoc = R"doc(The field of the scene's conductors at points.

points: (n, 3) array of positions in mm (or one point as (3,)).
sample: the sample index whose waveform values the conductors carry (the waveform at
    sample s = s / SR seconds); None takes the present currents.
gradients: also return Gx, Gy, Gz in T/m, from central differences over ±1 mm as the
    field query takes them (Gx = (Bx(x - 1) - Bx(x + 1)) / 2000); this evaluates seven
    points per point.

Returns B, an (n, 3) array in µT, or (B, G) with gradients. Receive coils and conductors
not in use add nothing. The evaluation runs on the worker pool with the interpreter lock
released. Without gradients B is a view of the engine's sample records (row stride larger
than three values); np.ascontiguousarray(B) gives a compact copy.)doc";

// The size range and the plane layout are applied by SliceField; the slice method only passes
// size, placement and index on.
constexpr const char* kSliceDoc = R"doc(The field on a square plane as a 2-D array.

placement: nine values tx ty tz rx ry rz sx sy sz (mm, degrees, factors) placing the
    plane, a 10 × 10 mm square in its local x-y plane centred on its origin, scaled by
    sx and sy. Default: the plane z = 0 around the origin.
size: samples per side, 1 … 4096 (the array is size × size).
component: "abs" (|B|), "x", "y" or "z", or 0 … 3.
sample: the sample index of the currents (None: the present currents).
index: take the scene's own slice of this index (its placement and size) instead.

Row i runs along the plane's local y axis, column j along its local x axis; row 0 and
column 0 lie at the plane's -y and -x edges. Values in µT.)doc";

// The shapes follow the vector_form, entries, samples and components of DataSetResult, as dataset
// turns them into arrays.
constexpr const char* kDatasetDoc =
    R"doc(One data-set run of a receive coil: the signal the coil receives.

coil: a receive coil of this scene (handle or index) that is in use.
samples: samples of the run (default: the scene's data_size).
delay: samples run before the first stored one (default: the scene's data_delay).
reset: reset the particles' model state first (default: the scene's setting).
spectrum: also return the engine's transform of the series.

Scalar data modes (0 magnetization, 1 first derivative) give a 1-D array of `samples`
values (with spectrum: (series, transform), the transform complex of the same length).
The vector modes give one series per particle of the used ensembles: mode 2 an
(particles, samples, 3) array of the B-field components, mode 3 (particles, samples) of
its magnitude. The particle-by-particle engine gives an empty array when the coil sees
no particles.)doc";

// Names of kinds are matched by SystemMatrixKindByName; whole numbers are passed on as they are.
constexpr const char* kSystemMatrixDoc =
    R"doc(A system-matrix run of a receive coil, kept in memory, as rows × voxels.

coil: a receive coil of this scene (handle or index) that is in use; its voxels are the
    particles of the used ensembles, column v being voxel v.
kind: "Time data" (real, one row per sample), "Fourier data" (complex, the N bins of
    each voxel's transform) or "SystemMatrix" (complex: the settings line's matrix,
    row k holding its rows 2k and 2k + 1 as real and imaginary part); or 0, 1, 2.
settings: the settings line of "SystemMatrix", such as "FTSM 15 9 1 200".
samples, delay: samples per voxel and delay (default: the scene's data_size, data_delay).
ordering: ARSM only: 0 none, 1 descending, 2 ascending energy.)doc";

} // namespace

} // namespace orbweave::python

using namespace orbweave;
using namespace orbweave::python;

// register_exception translates OrbError, and any exception class derived from it, into
// orbweave.Error with what() as the message.
PYBIND11_MODULE(orbweave, m) {
    m.doc() = kModuleDoc;
    m.attr("__version__") = kVersionText;
    py::register_exception<OrbError>(m, "Error");
    m.attr("Error").attr("__doc__") =
        "An error of the engine; str() of it is the engine's message.";

    // --- Elements ----------------------------------------------------------------------------
    py::class_<ElementArrays>(m, "Elements",
                              "The placed elements of a conductor: start points and segment "
                              "vectors, (n, 3) arrays in mm.")
        .def_readonly("start", &ElementArrays::start, "Start point of every element, (n, 3), mm.")
        .def_readonly("direction", &ElementArrays::direction,
                      "Segment vector of every element (to the start of the next segment of "
                      "its strand), (n, 3), mm.");

    // --- Conductor ---------------------------------------------------------------------------
    py::class_<ConductorHandle>(m, "Conductor",
                                "A conductor of a scene. It keeps its scene alive; its index "
                                "is its place in the scene's list.")
        .def_property_readonly(
            "index", [](const ConductorHandle& h) { return h.index; },
            "The conductor's index in its scene.")
        .def_property_readonly(
            "name",
            [](const ConductorHandle& h) {
                // Each getter of this pattern copies one value out of the workspace under the
                // scene lock. ConductorOf throws when the index does not fit the list.
                return Run(*h.core, [&](Workspace& ws) { return ConductorOf(ws, h.index).name; });
            },
            "The conductor's name.")
        .def_property_readonly(
            "line",
            [](const ConductorHandle& h) {
                return Run(*h.core,
                           [&](Workspace& ws) { return ConductorOf(ws, h.index).elementsetting; });
            },
            "The generator line it was built from.")
        .def(
            "__len__",
            [](const ConductorHandle& h) {
                return Run(*h.core,
                           [&](Workspace& ws) { return ConductorOf(ws, h.index).elements.size(); });
            },
            "The number of elements.")
        .def("__repr__",
             [](const ConductorHandle& h) {
                 // The text is built inside Run, so the conductor's name and line are read while
                 // the scene is locked.
                 return Run(*h.core, [&](Workspace& ws) {
                     const TConductor& c = ConductorOf(ws, h.index);
                     return "<orbweave.Conductor [" + std::to_string(h.index) + "] " + c.name +
                            ": \"" + c.elementsetting + "\", " + std::to_string(c.elements.size()) +
                            " elements>";
                 });
             })
        .def_property_readonly(
            "elements",
            [](const ConductorHandle& h) {
                // ConductorElements returns flat vectors of doubles. They are moved into arrays
                // after the scene is unlocked, so the arrays are copies that later changes of the
                // conductor do not touch. The row count n comes from start and is used for
                // direction too. Example: 120 values in start give two (40, 3) arrays.
                PlacedElements e =
                    Run(*h.core, [&](Workspace& ws) { return ConductorElements(ws, h.index); });
                const auto n = static_cast<py::ssize_t>(e.start.size() / 3);
                return ElementArrays{ArrayOver<double>(std::move(e.start), {n, 3}),
                                     ArrayOver<double>(std::move(e.direction), {n, 3})};
            },
            "The placed elements (copies): .start and .direction, (n, 3) arrays in mm.")
        .def(
            "length",
            [](const ConductorHandle& h) {
                return Run(*h.core, [&](Workspace& ws) {
                    // CheckConductor runs first because ConductorLength receives the bare index.
                    // Mode 1 is the measure the docstring describes.
                    CheckConductor(ws, h.index);
                    return ConductorLength(ws, h.index, 1);
                });
            },
            "The wire length in mm as the coil-electrics panel takes it: every element the "
            "distance to the next element's start, a strand's last element its own length.")
        .def(
            "inductance",
            [](const ConductorHandle& h) {
                return Run(*h.core, [&](Workspace& ws) {
                    // Passing the same index twice gives the self-inductance. ws.mt_inductance is
                    // handed through as it stands.
                    return calc_inductance(ws, h.index, h.index, ws.mt_inductance);
                });
            },
            "The self-inductance in µH (Neumann sum over element pairs farther apart than "
            "the wire radius, the tube diameter / 2).")
        .def(
            "mutual_inductance",
            [](const ConductorHandle& h, const ConductorHandle& other) {
                // This is checked before any lock. Both handles must share one core, since only
                // h's scene is locked and other.index is then read in that workspace.
                if (other.core != h.core)
                    throw InputError("the conductor belongs to another scene");
                return Run(*h.core, [&](Workspace& ws) {
                    return calc_inductance(ws, h.index, other.index, ws.mt_inductance);
                });
            },
            py::arg("other"),
            "The mutual inductance in µH with another conductor of the same scene.")
        .def(
            "coupling",
            [](const ConductorHandle& h, const ConductorHandle& other) {
                if (other.core != h.core)
                    throw InputError("the conductor belongs to another scene");
                return Run(*h.core,
                           [&](Workspace& ws) { return calc_crosstalk(ws, h.index, other.index); });
            },
            py::arg("other"),
            "The coupling coefficient k = |M / sqrt(La Lb)| with another conductor, each "
            "self-inductance with the mutual inductances of the other used conductors.")
        .def(
            "resistance",
            [](const ConductorHandle& h, std::optional<double> diameter, double strands) {
                // The default diameter is the conductor's Mesh_diameter, read under the lock.
                // strands defaults to 1 and goes straight to CopperResistance.
                return Run(*h.core, [&](Workspace& ws) {
                    const TConductor& c = ConductorOf(ws, h.index);
                    return CopperResistance(ConductorLength(ws, h.index, 1),
                                            diameter.value_or(c.Mesh_diameter), strands);
                });
            },
            py::arg("diameter") = py::none(), py::arg("strands") = 1.0,
            "The copper resistance in Ohm of the wire length for a wire of `diameter` mm "
            "(default: the tube diameter) of `strands` strands.")
        .def_property_readonly(
            "current",
            [](const ConductorHandle& h) {
                return Run(*h.core,
                           [&](Workspace& ws) { return ConductorOf(ws, h.index).current; });
            },
            "The present current in A.")
        .def(
            "set_current",
            [](const ConductorHandle& h, const std::variant<double, std::string>& current,
               const std::optional<std::variant<int, std::string>>& waveform) {
                // The current is converted and applied under the scene lock, as ApplyCurrent
                // describes.
                Run(*h.core, [&](Workspace& ws) { ApplyCurrent(ws, h.index, current, waveform); });
            },
            py::arg("current"), py::arg("waveform") = py::none(),
            "Sets the current waveform: a number (constant, A, kept with 15 significant "
            "digits as a project file keeps it) or the waveform's text. "
            "waveform names the kind: 'dc', 'sine' (\"A f phi\"), 'sine_sum', "
            "'sine_product', 'formula', 'sequence', 'rect', 'smooth_rect', 'data' (or 0 … 8). "
            "Without it one number is constant, three numbers a sine, and a text with a word "
            "that is no number a formula of the sample index x and SR ('sequence' with ':').")
        .def_property_readonly(
            "placement",
            [](const ConductorHandle& h) {
                // The nine values are copied into a Placement in the order tx ty tz rx ry rz sx sy
                // sz.
                return Run(*h.core, [&](Workspace& ws) {
                    const T3DData& p = ConductorOf(ws, h.index)._3DData;
                    return Placement{p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz};
                });
            },
            "The nine placement values tx ty tz rx ry rz sx sy sz.")
        .def(
            "place",
            [](const ConductorHandle& h, const Placement& placement) {
                Run(*h.core, [&](Workspace& ws) { PlaceConductor(ws, h.index, placement); });
            },
            py::arg("placement"),
            "Places the conductor: tx ty tz rx ry rz sx sy sz (mm, degrees, factors).")
        .def_property(
            "used",
            [](const ConductorHandle& h) {
                return Run(*h.core, [&](Workspace& ws) { return ConductorOf(ws, h.index).isUsed; });
            },
            [](const ConductorHandle& h, bool used) {
                // SetConductorsUsed takes a list of indices. A one-element array gives it this
                // conductor alone, after CheckConductor has refused a bad index.
                Run(*h.core, [&](Workspace& ws) {
                    CheckConductor(ws, h.index);
                    const int one[] = {h.index};
                    SetConductorsUsed(ws, one, used);
                });
            },
            "Whether the conductor takes part (carries current, receives).")
        .def_property_readonly(
            "receive",
            [](const ConductorHandle& h) {
                return Run(*h.core, [&](Workspace& ws) { return ConductorOf(ws, h.index).isRX; });
            },
            "Whether the conductor is a receive coil.")
        .def_property_readonly(
            "data_mode",
            [](const ConductorHandle& h) {
                return Run(*h.core,
                           [&](Workspace& ws) { return int(ConductorOf(ws, h.index).datamode); });
            },
            "Receive coil: 0 magnetization, 1 first derivative, 2 B-field (x,y,z), 3 B-field "
            "(abs).")
        .def_property_readonly(
            "model",
            [](const ConductorHandle& h) {
                // datacomp holds model + 10 × interaction. Example: datacomp 23 reads as model 3
                // here and as ppi 2 below.
                return Run(*h.core, [&](Workspace& ws) {
                    return int(ConductorOf(ws, h.index).datacomp % 10);
                });
            },
            "Receive coil: the magnetization model 0 … 9 (2 Langevin, …).")
        .def_property_readonly(
            "ppi",
            [](const ConductorHandle& h) {
                return Run(*h.core, [&](Workspace& ws) {
                    return int(ConductorOf(ws, h.index).datacomp / 10);
                });
            },
            "Receive coil: particle-particle interaction 0 none, 1 aligning, 2 dipole, 3 both.")
        .def(
            "set_receive",
            [](const ConductorHandle& h, bool receive, std::optional<int> mode,
               std::optional<int> model, std::optional<int> ppi) {
                // Omitted keywords reach ApplyReceive as empty and keep the coil's present values.
                Run(*h.core,
                    [&](Workspace& ws) { ApplyReceive(ws, h.index, receive, mode, model, ppi); });
            },
            py::arg("receive") = true, py::kw_only(), py::arg("mode") = py::none(),
            py::arg("model") = py::none(), py::arg("ppi") = py::none(),
            "Makes the conductor a receive coil (or not) with its data mode (0 … 3), "
            "magnetization model (0 … 9) and particle interaction (0 … 3); values not given "
            "stay.");

    // --- Ensemble ----------------------------------------------------------------------------
    auto ensembles =
        py::class_<EnsembleHandle>(m, "Ensemble",
                                   "A particle ensemble of a scene. It keeps its scene alive.")
            .def_property_readonly(
                "index", [](const EnsembleHandle& h) { return h.index; },
                "The ensemble's index in its scene.")
            .def_property_readonly(
                "name",
                [](const EnsembleHandle& h) {
                    // As with the conductor getters, one value is copied out under the scene lock.
                    return Run(*h.core,
                               [&](Workspace& ws) { return EnsembleOf(ws, h.index).name; });
                },
                "The ensemble's name.")
            .def_property_readonly(
                "line",
                [](const EnsembleHandle& h) {
                    return Run(*h.core,
                               [&](Workspace& ws) { return EnsembleOf(ws, h.index).settings; });
                },
                "The distribution line it was made from.")
            .def(
                "__len__",
                [](const EnsembleHandle& h) {
                    return Run(*h.core,
                               [&](Workspace& ws) { return EnsembleOf(ws, h.index).mnps.size(); });
                },
                "The number of particles.")
            .def("__repr__",
                 [](const EnsembleHandle& h) {
                     return Run(*h.core, [&](Workspace& ws) {
                         const TEnsemble& e = EnsembleOf(ws, h.index);
                         return "<orbweave.Ensemble [" + std::to_string(h.index) + "] " + e.name +
                                ": " + std::to_string(e.mnps.size()) + " particles>";
                     });
                 })
            .def_property_readonly(
                "positions",
                [](const EnsembleHandle& h) {
                    // EnsemblePositions gives 3n doubles of placed positions. Moving them into the
                    // array makes a copy independent of the ensemble.
                    std::vector<double> p =
                        Run(*h.core, [&](Workspace& ws) { return EnsemblePositions(ws, h.index); });
                    const auto n = static_cast<py::ssize_t>(p.size() / 3);
                    return ArrayOver<double>(std::move(p), {n, 3});
                },
                "The placed particle positions (a copy), (n, 3) in mm.")
            .def(
                "place",
                [](const EnsembleHandle& h, const Placement& p) {
                    Run(*h.core, [&](Workspace& ws) {
                        // CheckEnsemble runs first because set_position_mnp receives the index
                        // directly. PlacementFromList turns the nine values into the engine's
                        // placement.
                        CheckEnsemble(ws, h.index);
                        set_position_mnp(ws, h.index, PlacementFromList(p));
                    });
                },
                py::arg("placement"),
                "Places the ensemble: tx ty tz rx ry rz sx sy sz (mm, degrees, factors).")
            .def_property(
                "used",
                [](const EnsembleHandle& h) {
                    return Run(*h.core,
                               [&](Workspace& ws) { return EnsembleOf(ws, h.index).isUsed; });
                },
                [](const EnsembleHandle& h, bool used) {
                    Run(*h.core, [&](Workspace& ws) {
                        // Works as Conductor.used does: a one-element index list, passed on after
                        // the index is checked.
                        CheckEnsemble(ws, h.index);
                        const int one[] = {h.index};
                        SetEnsemblesUsed(ws, one, used);
                    });
                },
                "Whether the ensemble takes part in data sets and system matrices.")
            .def(
                "set_relaxation",
                [](const EnsembleHandle& h, const std::string& model,
                   std::optional<double> hydroDiameterNm, double viscosity, double anisotropy,
                   const std::vector<double>& easyAxis, bool randomEasyAxis, double damping,
                   int degree) {
                    // Everything that can be checked here is checked before the scene is locked:
                    // the model name and the length of the easy axis. For "off", fp keeps the
                    // model of a freshly made TRelaxationFP. A missing hydro diameter is stored as
                    // 0, which the relaxation getter's docstring reads as the core's.
                    // AcceptRelaxationSettings receives the whole record in one call under the
                    // lock.
                    TRelaxationFP fp;
                    if (model != "off") {
                        const RelaxationModel m = RelaxationModelByName(model);
                        if (m == RelaxationModel::None)
                            throw InputError("model \"" + model +
                                             "\" is not \"brownian\", \"neel\" or \"off\"");
                        fp.model = static_cast<std::int32_t>(m);
                    }
                    if (easyAxis.size() != 3) throw InputError("easy_axis must be three numbers");
                    fp.hydro_nm = hydroDiameterNm.value_or(0);
                    fp.viscosity = viscosity;
                    fp.anisotropy = anisotropy;
                    fp.easy_axis = {easyAxis[0], easyAxis[1], easyAxis[2]};
                    fp.easy_axis_random = randomEasyAxis;
                    fp.damping = damping;
                    fp.degree = degree;
                    Run(*h.core, [&](Workspace& ws) { AcceptRelaxationSettings(ws, h.index, fp); });
                },
                py::arg("model"), py::kw_only(), py::arg("hydro_diameter_nm") = py::none(),
                py::arg("viscosity_Pa_s") = 8.9e-4, py::arg("anisotropy_J_per_m3") = 0.0,
                py::arg("easy_axis") = std::vector<double>{0, 0, 1},
                py::arg("random_easy_axis") = false, py::arg("damping") = 0.1,
                py::arg("degree") = 20,
                "Lets the ensemble relax by the Fokker–Planck equation (model \"brownian\" or "
                "\"neel\"; \"off\" for the receive coil's own model again): its response then "
                "replaces the model the receive coil selects, in data sets and system matrices. "
                "The core is the ensemble's own (diameter 2 × radius, msat, temperature); "
                "hydro_diameter_nm defaults to the core's, random_easy_axis draws an easy axis "
                "per particle from the run's seed. Checked as the particles would check it; a "
                "refused setting changes nothing. Resets the model state.")
            .def_property_readonly(
                "relaxation",
                [](const EnsembleHandle& h) {
                    // The record is copied under the lock, and the dict is built afterwards with
                    // the interpreter lock held. Model numbers 1 and 2 are named brownian and
                    // neel; 0 and any number outside 0 to 2 are shown as "off".
                    const TRelaxationFP fp = Run(
                        *h.core, [&](Workspace& ws) { return EnsembleOf(ws, h.index).relaxfp; });
                    static const char* const kNames[] = {"off", "brownian", "neel"};
                    py::dict d;
                    d["model"] = kNames[fp.model >= 0 && fp.model <= 2 ? fp.model : 0];
                    d["hydro_diameter_nm"] = fp.hydro_nm;
                    d["viscosity_Pa_s"] = fp.viscosity;
                    d["anisotropy_J_per_m3"] = fp.anisotropy;
                    d["easy_axis"] = py::make_tuple(fp.easy_axis.X, fp.easy_axis.Y, fp.easy_axis.Z);
                    d["random_easy_axis"] = fp.easy_axis_random;
                    d["damping"] = fp.damping;
                    d["degree"] = fp.degree;
                    return d;
                },
                "The relaxation setting as a dict (model \"off\", \"brownian\" or \"neel\", "
                "and the values of set_relaxation; hydro_diameter_nm 0 is the core's).");
    // One table serves both the Ensemble properties below and the keywords of Scene.add_ensemble.
    // A parameter added here therefore becomes a property and a keyword of the same name.
    struct ParameterDoc {
        const char* name;
        EnsembleParameter parameter;
        const char* doc;
    };
    // The table is static, so the add_ensemble lambda, which captures nothing, can still read it
    // after this function has returned.
    static const ParameterDoc kParameters[] = {
        {"concentration", EnsembleParameter::kConcentration,
         "Concentration c in mol/l. Setting it resets the model state."},
        {"msat", EnsembleParameter::kMsat,
         "Saturation magnetization in A/m (more than 0). Setting it resets the model state."},
        {"radius", EnsembleParameter::kRadius,
         "Particle radius in nm (more than 0). Setting it resets the model state."},
        {"temperature", EnsembleParameter::kTemperature,
         "Temperature in K (more than 0). Setting it resets the model state."},
        {"relax", EnsembleParameter::kRelax,
         "Spread of the relaxation variable (0 or more). Setting it resets the model state."},
        {"relax2", EnsembleParameter::kRelax2,
         "History length of the model state per particle (whole, 1 or more). Setting it "
         "resets the model state."},
        {"zeta_inv", EnsembleParameter::kZetaInv,
         "Inverse friction of the Langevin equations. Setting it resets the model state."},
        {"brown", EnsembleParameter::kBrown,
         "Brownian term of the Langevin equations. Setting it resets the model state."},
        {"spin_t1", EnsembleParameter::kSpinT1,
         "Spin ensembles: T1 in ms. Setting it resets the model state."},
        {"spin_t2", EnsembleParameter::kSpinT2,
         "Spin ensembles: T2 in ms. Setting it resets the model state."},
        {"spin_gamma", EnsembleParameter::kSpinGamma,
         "Spin ensembles: gamma in Hz/µT. Setting it resets the model state."},
    };
    // p is copied into each getter and setter lambda, so every property keeps its own parameter.
    // The doc pointer refers to the static table and stays valid.
    for (const ParameterDoc& d : kParameters) {
        const EnsembleParameter p = d.parameter;
        ensembles.def_property(
            d.name,
            [p](const EnsembleHandle& h) {
                return Run(*h.core,
                           [&](Workspace& ws) { return EnsembleParameterValue(ws, h.index, p); });
            },
            [p](const EnsembleHandle& h, double value) {
                // The value goes through SetEnsembleParameter under the scene lock; any checks and
                // the reset of the model state belong to it.
                Run(*h.core, [&](Workspace& ws) { SetEnsembleParameter(ws, h.index, p, value); });
            },
            d.doc);
    }

    // --- Scene -------------------------------------------------------------------------------
    py::class_<SceneHandle>(m, "Scene",
                            "One simulator workspace: conductors, ensembles, slices and the "
                            "settings. Two scenes share nothing.")
        .def(py::init<>(), "An empty scene with the settings of a new session.")
        .def_static(
            "load",
            [](const std::string& path) {
                // A fresh scene is filled by LoadProject. A false result is raised with the
                // kProjectTooNew text and the path, and the half-made scene is freed with its
                // handle as the error leaves.
                SceneHandle scene;
                const bool loaded =
                    Run(*scene.core, [&](Workspace& ws) { return LoadProject(ws, path); });
                if (!loaded) throw InputError(std::string(kProjectTooNew) + ": " + path);
                return scene;
            },
            py::arg("path"), "A scene loaded from a project file (.orb5).")
        .def(
            "save",
            [](const SceneHandle& s, const std::string& path) {
                // SaveProject's return value, the name written, is handed back to Python.
                return Run(*s.core, [&](Workspace& ws) { return SaveProject(ws, path); });
            },
            py::arg("path"),
            "Writes the scene as a project file (the extension becomes .orb5); returns the "
            "name written.")
        .def(
            "run",
            [](const SceneHandle& s, const std::string& out, const std::string& mdf, bool fourier) {
                // The options are filled under the scene lock, with the project name taken from
                // project_file.last_file. The follower's callbacks are called from inside Run,
                // where the interpreter lock is released, so each takes it again for the signal
                // check. safe_point turns a pending signal into error_already_set, which leaves
                // RunProject and Run as a Python exception (KeyboardInterrupt for Ctrl+C). stopped
                // only reports the signal, so the job can end on its own.
                return Run(*s.core, [&](Workspace& ws) {
                    RunProjectOptions o;
                    o.out = out;
                    o.mdf = mdf;
                    o.fourier = fourier;
                    o.project = ws.project_file.last_file;
                    // Ctrl+C reaches a long job between its steps and after each coil's
                    // signal: the job ends there with KeyboardInterrupt.
                    RunProjectFollower follow;
                    follow.safe_point = [] {
                        py::gil_scoped_acquire gil;
                        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                    };
                    follow.stopped = [] {
                        py::gil_scoped_acquire gil;
                        return PyErr_CheckSignals() != 0;
                    };
                    // Only the report lines leave the lock; the rest of the result is dropped.
                    return RunProject(ws, o, follow).report;
                });
            },
            py::arg("out"), py::kw_only(), py::arg("mdf") = "", py::arg("fourier") = false,
            "The main job, as `orbweave-cli run` does it, on the scene as it stands: writes the "
            "picture of every visible slice and, for every used receive coil, its data set, "
            "its spectrum (CSV and SVG) and its strongest lines into the folder `out`, with "
            "report.txt; with `mdf` a folder, also the coils' data sets as one MDF "
            "measurement (in Fourier form with `fourier`). Returns the report's lines.")
        .def_property_readonly(
            "conductors",
            [](const SceneHandle& s) {
                // Only the count is read under the lock. The handles are made afterwards, one per
                // index, each sharing the scene's core.
                const std::size_t n =
                    Run(*s.core, [&](Workspace& ws) { return ws.conductors.size(); });
                std::vector<ConductorHandle> list;
                for (std::size_t i = 0; i < n; ++i) list.push_back({s.core, static_cast<int>(i)});
                return list;
            },
            "The conductors, in list order.")
        .def_property_readonly(
            "ensembles",
            [](const SceneHandle& s) {
                const std::size_t n =
                    Run(*s.core, [&](Workspace& ws) { return ws.ensembles.size(); });
                std::vector<EnsembleHandle> list;
                for (std::size_t i = 0; i < n; ++i) list.push_back({s.core, static_cast<int>(i)});
                return list;
            },
            "The particle ensembles, in list order.")
        .def_property_readonly(
            "messages", [](const SceneHandle& s) { return s.core->host.Messages(); },
            "What the engine said (messages and notices), oldest first.")
        .def(
            "clear_messages", [](const SceneHandle& s) { s.core->host.ClearMessages(); },
            "Forgets the messages.")
        .def_property(
            "sampling_rate",
            [](const SceneHandle& s) {
                // Settings getters read one value under the lock. Each setter passes the value
                // unchanged to its engine setter.
                return Run(*s.core, [](Workspace& ws) { return ws.settings.SR; });
            },
            [](const SceneHandle& s, std::int64_t sr) {
                Run(*s.core, [&](Workspace& ws) { SetSR(ws, sr); });
            },
            "Samples per second (1 … 2147483647).")
        .def_property(
            "data_size",
            [](const SceneHandle& s) {
                return Run(*s.core, [](Workspace& ws) { return ws.settings.datasize; });
            },
            [](const SceneHandle& s, std::int64_t n) {
                Run(*s.core, [&](Workspace& ws) { SetDataSize(ws, n); });
            },
            "Samples of a data set (1 … 100000000).")
        .def_property(
            "data_delay",
            [](const SceneHandle& s) {
                return Run(*s.core, [](Workspace& ws) { return ws.settings.dataoffset; });
            },
            [](const SceneHandle& s, std::int64_t n) {
                Run(*s.core, [&](Workspace& ws) { SetDataDelay(ws, n); });
            },
            "Samples run before the first stored one (0 … 100000000).")
        .def_property(
            "derivative_passes",
            [](const SceneHandle& s) {
                return Run(*s.core, [](Workspace& ws) { return ws.settings.derivative_passes; });
            },
            [](const SceneHandle& s, std::int32_t passes) {
                Run(*s.core, [&](Workspace& ws) { SetDerivativePasses(ws, passes); });
            },
            "Derivative passes of scalar data sets and system-matrix series: 0 normal, "
            "1 deriv_1, 2 deriv_2.")
        .def_property(
            "min_distance",
            [](const SceneHandle& s) {
                return Run(*s.core, [](Workspace& ws) { return ws.settings.min_distance; });
            },
            [](const SceneHandle& s, double mm) {
                Run(*s.core, [&](Workspace& ws) { SetMinDistance(ws, mm); });
            },
            "Elements whose start lies this close to a field point (mm) add nothing.")
        .def(
            "add_conductor",
            [](const SceneHandle& s, const std::string& line,
               const std::optional<std::variant<double, std::string>>& current,
               const std::optional<std::variant<int, std::string>>& waveform,
               const std::optional<Placement>& placement, bool receive, std::optional<int> mode,
               std::optional<int> model, std::optional<int> ppi) {
                // AddConductorLine takes the SceneCore itself. On any exception after it,
                // DeleteConductor undoes it, so a failed call leaves the list as before. This
                // covers a waveform without a current, a bad current text, and a placement or
                // receive setting that throws. ApplyReceive is called only when some receive
                // option is given; receive=False alone leaves the new conductor as
                // AddConductorLine made it.
                const int index = Run(*s.core, [&](Workspace& ws) {
                    const int c = AddConductorLine(*s.core, line);
                    try {
                        if (current)
                            ApplyCurrent(ws, c, *current, waveform);
                        else if (waveform)
                            throw InputError("waveform= needs current=");
                        if (placement) PlaceConductor(ws, c, *placement);
                        if (receive || mode || model || ppi)
                            ApplyReceive(ws, c, receive, mode, model, ppi);
                    } catch (...) {
                        DeleteConductor(ws, c);
                        throw;
                    }
                    return c;
                });
                // The handle is made after the lock is given back.
                return ConductorHandle{s.core, index};
            },
            py::arg("line"), py::kw_only(), py::arg("current") = py::none(),
            py::arg("waveform") = py::none(), py::arg("placement") = py::none(),
            py::arg("receive") = false, py::arg("mode") = py::none(), py::arg("model") = py::none(),
            py::arg("ppi") = py::none(),
            "Builds a conductor from a generator line (\"Solenoid 30 10 10 1 2\") and returns "
            "its handle. current and waveform as in Conductor.set_current (default 1 A); "
            "placement tx ty tz rx ry rz sx sy sz; receive, mode, model, ppi as in "
            "Conductor.set_receive. When anything fails the conductor is not added.")
        .def(
            "add_ensemble",
            [](const SceneHandle& s, const std::optional<std::string>& line,
               const std::optional<py::object>& points, const std::optional<Placement>& placement,
               const py::kwargs& parameters) {
                // Exactly one source is allowed; giving both or neither throws. Points are read
                // with the interpreter lock held and turned into a Custom distribution line, so a
                // points array and a typed line reach the engine alike. Every keyword is matched
                // against kParameters and cast to a float before the scene is touched. An unknown
                // name raises TypeError in Python's own wording, and a value that is no number
                // fails its cast; in both cases nothing is added.
                if (line.has_value() == points.has_value())
                    throw InputError(
                        "add_ensemble takes a distribution line or points=, one of them");
                std::string text;
                if (points) {
                    const PointsArgument p = Points(*points, "points");
                    text = CustomDistributionLine(p.rows);
                } else {
                    text = *line;
                }
                std::vector<std::pair<EnsembleParameter, double>> values;
                for (const auto& [key, value] : parameters) {
                    const std::string name = py::str(key);
                    bool known = false;
                    for (const ParameterDoc& d : kParameters)
                        if (name == d.name) {
                            values.emplace_back(d.parameter, value.cast<double>());
                            known = true;
                        }
                    if (!known)
                        throw py::type_error("add_ensemble() got an unexpected keyword "
                                             "argument '" +
                                             name + "'");
                }
                // Parameters are applied in keyword order after the ensemble exists. If any is
                // refused, delete_mnp removes the ensemble again and the error leaves unchanged.
                const int index = Run(*s.core, [&](Workspace& ws) {
                    const int e = AddEnsembleLine(*s.core, text, placement);
                    try {
                        for (const auto& [p, v] : values) SetEnsembleParameter(ws, e, p, v);
                    } catch (...) {
                        delete_mnp(ws, e);
                        throw;
                    }
                    return e;
                });
                return EnsembleHandle{s.core, index};
            },
            py::arg("line") = py::none(), py::kw_only(), py::arg("points") = py::none(),
            py::arg("placement") = py::none(),
            "Makes a particle ensemble from a distribution line (\"Cuboid 3 3 3 1 1 1\") or "
            "from points=, an (n, 3) array of positions in mm (stored as a \"Custom\" line with "
            "15 significant digits). placement places it; the keywords concentration, msat, "
            "radius, temperature, relax, relax2, zeta_inv, brown, spin_t1, spin_t2, spin_gamma "
            "set the model's parameters (see Ensemble). When anything fails the ensemble is "
            "not added.")
        .def(
            "field",
            [](const SceneHandle& s, const py::object& points, std::optional<std::int64_t> sample,
               bool gradients) -> py::object {
                // rows.base points into p.array, which lives until the lambda ends, so the engine
                // reads the points where they lie. FieldAtPoints returns the record set. With
                // gradients its values are copied into two fresh arrays, and the set is freed when
                // the lambda returns. Without gradients the records themselves become B's memory.
                // sample defaults to 0; None is passed on as empty.
                const PointsArgument p = Points(points, "points");
                std::unique_ptr<TMFA> set = Run(*s.core, [&](Workspace& ws) {
                    return FieldAtPoints(ws, p.rows, sample, gradients);
                });
                const std::size_t count = p.rows.count;
                const auto n = static_cast<py::ssize_t>(count);
                const std::vector<py::ssize_t> shape =
                    p.single ? std::vector<py::ssize_t>{3} : std::vector<py::ssize_t>{n, 3};
                if (gradients) {
                    py::array_t<double> B(shape), G(shape);
                    FieldWithGradients(*set, count, B.mutable_data(), G.mutable_data());
                    return py::make_tuple(B, G);
                }
                // With no points there is no first record to take the address of, so an empty
                // array of shape (0, 3) is returned instead.
                if (count == 0) return py::array_t<double>(shape);
                // B borrows the sample records: x, y, z of each record's field in a row.
                double* first = &set->data[0].dir.X;
                // The row stride is one whole record and the column stride one double. Row i
                // starts at record i's dir.X, and the next two columns are its Y and Z. For one
                // point the row stride is dropped, and the (3,) view reads the single record.
                std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(sizeof(TMFAelement)),
                                                 static_cast<py::ssize_t>(sizeof(double))};
                if (p.single) strides.erase(strides.begin());
                // The capsule takes the set, so the records live as long as B and every view of
                // it.
                return py::array_t<double>(shape, strides, first, OwnerCapsule(std::move(set)));
            },
            py::arg("points"), py::kw_only(), py::arg("sample") = 0, py::arg("gradients") = true,
            kFieldDoc)
        .def(
            "slice",
            [](const SceneHandle& s, const std::optional<Placement>& placement, int size,
               const std::variant<int, std::string>& component, std::optional<std::int64_t> sample,
               std::optional<int> index) {
                // The component, and the rule that placement and index exclude each other, are
                // checked before the lock; a missing index is passed as -1. SliceField returns
                // rows × cols values, which are moved into the array.
                const int c = SliceComponent(component);
                if (index && placement)
                    throw InputError("slice takes a placement or the index of a slice, not both");
                TReal2DArray field = Run(*s.core, [&](Workspace& ws) {
                    return SliceField(ws, index.value_or(-1), placement, size, c, sample);
                });
                const auto rows = static_cast<py::ssize_t>(field.rows());
                const auto cols = static_cast<py::ssize_t>(field.cols());
                return ArrayOver<double>(std::move(field), {rows, cols});
            },
            py::arg("placement") = py::none(), py::kw_only(), py::arg("size") = 100,
            py::arg("component") = "abs", py::arg("sample") = 0, py::arg("index") = py::none(),
            kSliceDoc)
        .def(
            "dataset",
            [](const SceneHandle& s, const std::variant<ConductorHandle, int>& coil,
               std::optional<std::int64_t> samples, std::optional<std::int64_t> delay,
               std::optional<bool> reset, bool spectrum) -> py::object {
                // The coil is resolved before the lock. A vector-form result fills one array of
                // entries × samples, with a third axis of 3 when there are three components (mode
                // 2) and none for the magnitude (mode 3). A scalar result gives the series alone,
                // or with spectrum a tuple whose transform is a complex array of its own length.
                // Omitted samples, delay and reset reach RunDataSet as empty.
                const int c = ConductorIndex(s.core, coil);
                DataSetResult r = Run(*s.core, [&](Workspace& ws) {
                    return RunDataSet(ws, c, samples, delay, reset, spectrum);
                });
                if (r.vector_form) {
                    const auto e = static_cast<py::ssize_t>(r.entries);
                    const auto n = static_cast<py::ssize_t>(r.samples);
                    std::vector<py::ssize_t> shape{e, n};
                    if (r.components == 3) shape.push_back(3);
                    return ArrayOver<double>(std::move(r.vectors), shape);
                }
                const auto n = static_cast<py::ssize_t>(r.series.size());
                py::array_t<double> series = ArrayOver<double>(std::move(r.series), {n});
                if (!spectrum) return series;
                const auto k = static_cast<py::ssize_t>(r.spectrum.size());
                return py::make_tuple(series,
                                      ArrayOver<std::complex<double>>(std::move(r.spectrum), {k}));
            },
            py::arg("coil"), py::kw_only(), py::arg("samples") = py::none(),
            py::arg("delay") = py::none(), py::arg("reset") = py::none(),
            py::arg("spectrum") = false, kDatasetDoc)
        .def(
            "system_matrix",
            [](const SceneHandle& s, const std::variant<ConductorHandle, int>& coil,
               const std::variant<int, std::string>& kind, const std::string& settings,
               std::optional<std::int64_t> samples, std::optional<std::int64_t> delay,
               int ordering) -> py::object {
                // A whole-number kind is passed on as it is. A name must be known to
                // SystemMatrixKindByName, whose negative result means unknown. The result has
                // r.rows × r.cols entries taken from r.values when complex and from r.real
                // otherwise; only the chosen container is moved into the array.
                const int c = ConductorIndex(s.core, coil);
                int k;
                if (const int* number = std::get_if<int>(&kind)) {
                    k = *number;
                } else {
                    k = SystemMatrixKindByName(std::get<std::string>(kind));
                    if (k < 0)
                        throw InputError("kind \"" + std::get<std::string>(kind) +
                                         "\" is not \"Time data\", \"Fourier data\" or "
                                         "\"SystemMatrix\"");
                }
                SystemMatrixResult r = Run(*s.core, [&](Workspace& ws) {
                    return RunSystemMatrix(ws, c, k, settings, samples, delay, ordering);
                });
                const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(r.rows),
                                                     static_cast<py::ssize_t>(r.cols)};
                if (r.complex) return ArrayOver<std::complex<double>>(std::move(r.values), shape);
                return ArrayOver<double>(std::move(r.real), shape);
            },
            py::arg("coil"), py::kw_only(), py::arg("kind") = "SystemMatrix",
            py::arg("settings") = "", py::arg("samples") = py::none(),
            py::arg("delay") = py::none(), py::arg("ordering") = 0, kSystemMatrixDoc);

    // --- Functions ---------------------------------------------------------------------------
    m.def(
        "evaluate",
        [](const std::string& formula, const py::object& x, const py::object& y,
           const py::object& z, const py::object& sr) -> py::object {
            // The formula is checked once, before anything else. numpy.broadcast_arrays gives four
            // arrays of one shape, and forcing C order with a cast copies them into contiguous
            // buffers, so element i of each sits at the same broadcast position. Example: x = [0,
            // 1, 2] with y, z and sr given as numbers evaluates three points, with y, z and sr
            // repeated. sr is cast to int32 by NumPy, which truncates a fraction. The loop runs
            // with the interpreter lock held and uses no scene.
            if (!IsFormulaValid(formula)) throw MathError("formula not valid");
            // The arguments broadcast against each other as NumPy broadcasts them.
            const py::module_ np = py::module_::import("numpy");
            const py::tuple all = np.attr("broadcast_arrays")(
                np.attr("asarray")(x, "float64"), np.attr("asarray")(y, "float64"),
                np.attr("asarray")(z, "float64"), np.attr("asarray")(sr, "int32"));
            using Reals = py::array_t<double, py::array::c_style | py::array::forcecast>;
            using Wholes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
            const Reals xs(all[0]), ys(all[1]), zs(all[2]);
            const Wholes srs(all[3]);
            Reals out(std::vector<py::ssize_t>(xs.shape(), xs.shape() + xs.ndim()));
            const auto n = static_cast<std::size_t>(xs.size());
            double* values = out.mutable_data();
            for (std::size_t i = 0; i < n; ++i) {
                // The error indication is checked after every value, so the first failing point
                // ends the whole call and no partly filled array is returned.
                values[i] = EvaluateFormula(formula, xs.data()[i], ys.data()[i], zs.data()[i],
                                            srs.data()[i]);
                // Valid at the checking values, but an operation failed here and counted as
                // 0: the value is not a result.
                if (FormulaErrorIndication())
                    throw MathError(
                        "formula not valid at these values (a failed operation counted as 0)");
            }
            // When every argument is a scalar the broadcast is 0-d, and a Python float is returned
            // instead of a 0-d array.
            if (out.ndim() == 0) return py::float_(values[0]);
            return out;
        },
        py::arg("formula"), py::arg("x") = 0.0, py::arg("y") = 0.0, py::arg("z") = 0.0,
        py::arg("sr") = 1,
        "Evaluates a formula of the engine's language at x, y, z and the sampling rate sr "
        "(numbers or arrays, broadcast as NumPy does). Error \"formula not valid\" when the "
        "formula fails the validity check (at x = y = z = 0, sr = 1), and when an operation "
        "failed at the given values and counted as 0.");
    // --- Relaxation of one particle (Fokker–Planck) ------------------------------------------
    m.def(
        "relaxation_response",
        [](const py::object& B, double sr, const std::string& model, double coreDiameterNm,
           std::optional<double> hydroDiameterNm, double msat, double temperature, double viscosity,
           double anisotropy, const std::vector<double>& easyAxis, double damping,
           int degree) -> py::object {
            // The parameters are checked in full before the field is read, so a bad model or axis
            // fails without reading B. hydro_diameter_nm defaults to the core diameter here, while
            // Ensemble.set_relaxation stores 0 for it. Field values are converted from µT to T by
            // 1e-6: 50 µT becomes 5e-5 T. Only RelaxationResponse runs with the interpreter lock
            // released, and no scene lock is taken because no scene is used.
            RelaxationParameters p;
            p.model = RelaxationModelByName(model);
            if (p.model == RelaxationModel::None)
                throw InputError("model \"" + model + "\" is not \"brownian\" or \"neel\"");
            if (easyAxis.size() != 3) throw InputError("easy_axis must be three numbers");
            p.coreDiameterNm = coreDiameterNm;
            p.hydroDiameterNm = hydroDiameterNm.value_or(coreDiameterNm);
            p.msatKAPerM = msat;
            p.temperatureK = temperature;
            p.viscosityPaS = viscosity;
            p.anisotropyJPerM3 = anisotropy;
            p.easyAxis = {easyAxis[0], easyAxis[1], easyAxis[2]};
            p.damping = damping;
            p.degree = degree;
            ValidateRelaxationParameters(p);
            const PointsArgument field = Points(B, "B");
            std::vector<TPoint3D> tesla(field.rows.count);
            for (std::size_t i = 0; i < tesla.size(); ++i) {
                const TPoint3D b = field.rows[i];
                tesla[i] = {b.X * 1e-6, b.Y * 1e-6, b.Z * 1e-6};
            }
            std::vector<TPoint3D> moment;
            {
                py::gil_scoped_release released;
                moment = RelaxationResponse(tesla, sr, p);
            }
            const auto n = static_cast<py::ssize_t>(moment.size());
            // A (3,) input is one field sample and gets a (3,) moment; otherwise the result has
            // one row per moment.
            if (field.single) return ArrayOver<double>(std::move(moment), {3});
            return ArrayOver<double>(std::move(moment), {n, 3});
        },
        py::arg("B"), py::arg("SR"), py::arg("model"), py::kw_only(), py::arg("core_diameter_nm"),
        py::arg("hydro_diameter_nm") = py::none(), py::arg("msat_kA_per_m") = 480.0,
        py::arg("temperature_K") = 300.0, py::arg("viscosity_Pa_s") = 8.9e-4,
        py::arg("anisotropy_J_per_m3") = 0.0, py::arg("easy_axis") = std::vector<double>{0, 0, 1},
        py::arg("damping") = 0.1, py::arg("degree") = 20,
        "The mean moment of one particle as a fraction of saturation, an (n, 3) array, for "
        "the field series B, (n, 3) in µT, sampled at SR Hz, by the Fokker–Planck equation "
        "of Brownian (model \"brownian\": rotation of the particle in the fluid, "
        "τ_B = 3ηV_h/(k_B T)) or Néel (\"neel\": rotation of the moment in the core with "
        "damping α, precession and a uniaxial anisotropy K along easy_axis) relaxation, "
        "expanded in spherical harmonics up to `degree`. Row 0 is the equilibrium of the "
        "first sample's field; the field varies linearly between samples. "
        "hydro_diameter_nm defaults to the core diameter.");
    m.def(
        "field_kernel", [] { return std::string(FieldKernelName()); },
        "The Biot–Savart kernel this process uses: \"avx512\", \"avx2\" or \"portable\" (the "
        "environment variable ORBWEAVE_KERNEL forces one).");

    // --- Reconstruction from MDF files -------------------------------------------------------
    m.def(
        "reconstruct",
        [](const std::string& sm_path, const std::string& measurement_path, double min_frequency,
           const std::vector<std::int64_t>& channels, double snr, std::int64_t sweeps, double lam,
           const std::string& weighting, bool nonnegative, bool real, bool each_frame,
           std::optional<std::uint64_t> seed) {
            // Channels are counted from 1 in Python and from 0 in the options: [1, 3] becomes [0,
            // 2], and an entry below 1 throws before anything is read. A seed switches on random
            // row order with that seed; without one the order is fixed and the seed stays at 1.
            // Weighting accepts exactly "none" and "energy". All checks come before the
            // interpreter lock is released, and the file reading and solving then run without it.
            MdfRecoOptions o;
            o.min_frequency = min_frequency;
            for (std::int64_t c : channels) {
                if (c < 1) throw InputError("channels are counted from 1");
                o.channels.push_back(c - 1);
            }
            o.snr_threshold = snr;
            o.solver.iterations = sweeps;
            o.solver.lambda = lam;
            if (weighting == "energy") {
                o.solver.weighting = KaczmarzOptions::Weighting::Energy;
            } else if (weighting != "none") {
                throw InputError("weighting is \"none\" or \"energy\", not \"" + weighting + "\"");
            }
            o.solver.nonnegative = nonnegative;
            o.solver.random_order = seed.has_value();
            o.solver.seed = seed.value_or(1);
            o.real = real;
            o.each_frame = each_frame;
            MdfRecoResult r;
            {
                const py::gil_scoped_release release;
                r = ReconstructMdf(sm_path, measurement_path, o);
            }
            // The images are laid end to end in one vector and shaped as (images, size[2],
            // size[1], size[0]). size[0] varies fastest, so each image reads as nz × ny × nx with
            // x last. Example: size (10, 8, 4) with two images gives shape (2, 4, 8, 10).
            const auto images = static_cast<py::ssize_t>(r.images.size());
            std::vector<double> values;
            for (const TReal1DArray& image : r.images)
                values.insert(values.end(), image.begin(), image.end());
            return ArrayOver<double>(std::move(values),
                                     {images, static_cast<py::ssize_t>(r.size[2]),
                                      static_cast<py::ssize_t>(r.size[1]),
                                      static_cast<py::ssize_t>(r.size[0])});
        },
        py::arg("sm_path"), py::arg("measurement_path"), py::kw_only(),
        py::arg("min_frequency") = 0.0, py::arg("channels") = std::vector<std::int64_t>{},
        py::arg("snr") = 0.0, py::arg("sweeps") = 10, py::arg("lam") = 0.0,
        py::arg("weighting") = "none", py::arg("nonnegative") = false, py::arg("real") = true,
        py::arg("each_frame") = false, py::arg("seed") = py::none(),
        "Reconstructs an image from an MDF system matrix and an MDF measurement as "
        "`orbweave-cli reco` does (regularised Kaczmarz): returns the images as an array of "
        "shape (images, nz, ny, nx) on the matrix's grid (/calibration/size), one image of the "
        "averaged frames or, with each_frame, one per foreground frame in acquisition order. "
        "min_frequency in Hz; channels counted from 1 (empty: all); snr the SNR threshold "
        "(0: none); lam the Tikhonov parameter relative to the trace per voxel; weighting "
        "\"none\" or \"energy\"; seed: a random row order drawn from it.");
}
