/*
 * Script commands that edit the scene: conductors, particle ensembles, field-arrow arrays, slices
 * and the camera, plus one command that starts a data run. Each handler reads its arguments from
 * the ScriptRun, with argument k at run.tok[k] and argument 1 usually an index checked by
 * IndexArg. Most checks come before the workspace is touched, so a rejected argument throws
 * InputError and leaves earlier state as it was. Results go back to the script as named parameters
 * through SetParamValue, or as real data sets in ws.memory.data through SetDataReal. The
 * file-local helpers at the top hold the range, finiteness and placement rules that the handlers
 * share.
 */
#include "scripting/commands_scene.h"

#include "app/data_runs.h"
#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "field/electrics.h"
#include "field/inductance.h"
#include "field/mfa.h"
#include "io/data_files.h"
#include "io/file_sandbox.h"
#include "io/slice_file.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/ensemble_panel.h"
#include "particles/magnetization.h"
#include "particles/motion.h"
#include "scripting/script_commands.h"
#include "signals/receive.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orbweave::script_cmd {

namespace {

// Reads integer argument k, or the fallback when it is missing, and accepts lo ≤ v ≤ hi with both
// ends included. The fallback is checked too. For example, RangeArg(run, 3, 0, 0, 2, "RX number")
// given 5 throws "RX number 5 is outside 0 … 2". The 64-bit type lets ranges such as 0 …
// 4294967295 be checked without overflow.
std::int64_t RangeArg(ScriptRun& run, std::size_t k, std::int64_t fallback, std::int64_t lo,
                      std::int64_t hi, const char* what) {
    const std::int64_t v = IntArg(run, k, fallback);
    if (v < lo || v > hi)
        throw InputError(std::string(what) + " " + IntToStr(v) + " is outside " + IntToStr(lo) +
                         " … " + IntToStr(hi));
    return v;
}

// The placement arguments from argument 2 on: tx ty tz, then the optional rx ry rz and
// sx sy (sz too with `scale_z`); values not given stay as `now` holds them.
std::array<double, 9> PlacementArgs(ScriptRun& run, const T3DData& now, bool scale_z) {
    // Argument 1 is the object index and tx ty tz are required, so four arguments are needed.
    NeedArgs(run, 4);
    // The array order is tx ty tz rx ry rz sx sy sz, which is the order PlacementFromList
    // receives. Without scale_z, sz is always copied from now and argument 10 is never read.
    return {NumberArg(run, 2),
            NumberArg(run, 3),
            NumberArg(run, 4),
            NumberArg(run, 5, now.rx),
            NumberArg(run, 6, now.ry),
            NumberArg(run, 7, now.rz),
            NumberArg(run, 8, now.sx),
            NumberArg(run, 9, now.sy),
            scale_z ? NumberArg(run, 10, now.sz) : now.sz};
}

// A real argument that must be a finite number above `above` (or at least it with
// `or_equal`); "<what> must be …" otherwise.
double BoundedArg(ScriptRun& run, std::size_t k, double above, bool or_equal, const char* what) {
    const double v = NumberArg(run, k);
    // A NaN or infinity fails isfinite before the bound is checked. With above = 0, a strict bound
    // rejects 0 and −1 and accepts 0.001, while or_equal also accepts 0.
    if (!std::isfinite(v) || (or_equal ? v < above : v <= above))
        throw InputError(std::string(what) + " must be " + (or_equal ? "at least " : "above ") +
                         FloatToStr(above));
    return v;
}

double FiniteArg(ScriptRun& run, std::size_t k, double fallback, const char* what) {
    // The fallback goes through the same check, so a non-finite stored value given as the fallback
    // is rejected as well.
    const double v = NumberArg(run, k, fallback);
    if (!std::isfinite(v)) throw InputError(std::string(what) + " must be a finite number");
    return v;
}

// Replaces the real part of the data set named by argument k (made when missing).
void SetDataReal(ScriptRun& run, std::size_t k, TReal1DArray values) {
    // Only the .data member of the set is replaced, and the set's other fields stay as they were.
    const int d = DataArg(run, k, true);
    run.ws.memory.data[static_cast<std::size_t>(d)].data = std::move(values);
}

} // namespace

// --- Conductors --------------------------------------------------------------------------

void clear_conductor(ScriptRun& run) {
    DeleteAllConductors(run.ws);
}

void add_conductor(ScriptRun& run) {
    // Without arguments, a fixed default generator line is used, so a bare add_conductor still
    // makes a conductor.
    const std::string line =
        HasArg(run, 1) ? RestOfLine(run, 1) : std::string("solenoid 64 10 1 0 0");
    // The count before the call is the only way this command can tell whether AddConductor
    // appended anything; if it did not, i cannot be used.
    const std::size_t before = run.ws.conductors.size();
    const int i = AddConductor(run.ws, line);
    if (run.ws.conductors.size() == before)
        throw InputError("add_conductor: no conductor made of [" + line + "]");
    // A line the generator refused (or whose file it found nowhere) fails the command; the
    // empty conductor it left goes again.
    if (run.ws.conductors[static_cast<std::size_t>(i)].elements.empty()) {
        DeleteConductor(run.ws, i);
        throw InputError("add_conductor: no conductor made of [" + line + "]");
    }
    // The new index is published as "lastconductor", so later script lines can address the
    // conductor they just added.
    SetParamValue(run.ws, "lastconductor", i);
}

void Set_currentvar_Conductor(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    // The kind must be one of the kCurrentKindCount kinds. The waveform text is everything from
    // argument 3 onward.
    const std::int64_t kind = RangeArg(run, 2, 0, 0, kCurrentKindCount - 1, "current kind");
    const std::string text = RestOfLine(run, 3);
    // SetCurrentSettings reports whether the text parsed as a waveform of that kind, and a false
    // result fails the command.
    if (!SetCurrentSettings(run.ws, ConductorAt(run.ws, i), static_cast<std::int32_t>(kind), text))
        throw InputError("Set_currentvar_Conductor: [" + text + "] is no waveform of kind " +
                         IntToStr(kind));
}

void set_current_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    const double amps = NumberArg(run, 2);
    // The number is turned back into text because the DC kind takes its setting as waveform text,
    // the same as Set_currentvar_Conductor.
    SetCurrentSettings(run.ws, ConductorAt(run.ws, i), kCurrentDC, FloatToStr(amps));
}

void Set_RX_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    const bool on = IntArg(run, 2) != 0;
    const std::int64_t number = RangeArg(run, 3, 0, 0, 2, "RX number");
    const std::int64_t mode = RangeArg(run, 4, 1, 0, 3, "data mode");
    // Component 0 … 39 packs two values: the ones digit is the data component and the tens digit
    // is the second SetDataComponent argument.
    const std::int64_t comp = RangeArg(run, 5, 0, 0, 39, "data component");
    if (comp % 10 > 9) throw InputError("data component " + IntToStr(comp) + " has no model");
    const std::int64_t sensmap = RangeArg(run, 6, 1, 0, 2, "sensmap mode");
    // The receive flag is set first. Switching it off returns before the number, mode, component
    // and sensmap are applied, although they were already range-checked.
    SetReceiveCoil(ws, i, on);
    if (!on) return;
    SetRXNumber(ws, i, static_cast<int>(number));
    SetDataMode(ws, i, static_cast<int>(mode));
    // For example, comp = 23 calls SetDataComponent(ws, i, 3, 2).
    SetDataComponent(ws, i, static_cast<int>(comp % 10), static_cast<int>(comp / 10));
    SetSensMapMode(ws, i, static_cast<int>(sensmap));
}

void Get_Motion_Conductor(ScriptRun& run) {
    NeedArgs(run, 4);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    const T3DData& p = run.ws.conductors[static_cast<std::size_t>(i)]._3DData;
    // The values are listed in the same order as the name tokens that receive them.
    const double values[9] = {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz};
    // Every name is checked before any parameter is set.
    std::vector<std::string> names;
    // Tokens 2 to 10 are result names, at most nine to match values. Fewer names fill only the
    // first values, so "Get_Motion_Conductor 0 a b c" sets a = tx, b = ty and c = tz.
    for (std::size_t k = 2; k < run.tok.size() && k < 11; ++k) names.push_back(run.tok[k]);
    for (std::size_t k = 0; k < names.size(); ++k) SetParamValue(run.ws, names[k], values[k]);
}

void change_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    const std::string line = RestOfLine(run, 2);
    // AcceptConductorLine works on a list of selected conductors, so the single index is wrapped
    // in a one-element array.
    const int selected[] = {i};
    // An empty usage in the result means the line was not accepted.
    if (AcceptConductorLine(run.ws, selected, line).usage.empty())
        throw InputError("change_conductor: no conductor made of [" + line + "]");
}

void name_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    // The new name is the rest of the line from argument 2.
    RenameConductor(run.ws, i, RestOfLine(run, 2));
}

void del_conductor(ScriptRun& run) {
    DeleteConductor(run.ws, IndexArg(run, 1, run.ws.conductors.size(), "conductor"));
}

void set_position_conductor(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    // The conductor's current placement supplies every value that is not given, including the z
    // scale.
    const auto v = PlacementArgs(run, ws.conductors[static_cast<std::size_t>(i)]._3DData, true);
    SetPlacement(ws, i, PlacementFromList(v));
}

void set_axisrotation_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    // The convention is limited to 0 … 3 before it is narrowed to a byte.
    const std::int64_t convention = RangeArg(run, 2, 0, 0, 3, "rotation convention");
    ConductorAt(ws, i).rotconv = static_cast<std::uint8_t>(convention);
    // The placement values stay; the matrices are recomposed under the new convention.
    SetPlacement(ws, i, {}, kPlaceNone);
}

void Set_visible_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    // The list setters take an array of indexes, so one conductor is passed as a one-element
    // array. The same pattern is used in the handlers below.
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    SetConductorsVisible(run.ws, i, IntArg(run, 2) != 0);
}

void activate_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    SetConductorsUsed(run.ws, i, IntArg(run, 2) != 0);
}

void Set_addmeshtype_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    SetConductorsAddMesh(run.ws, i,
                         static_cast<int>(RangeArg(run, 2, 0, 0, 3, "additional display")));
}

void Set_opacity_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    const double opacity = NumberArg(run, 2);
    // Written as a negated range test, so a NaN opacity is rejected too.
    if (!(opacity >= 0 && opacity <= 1))
        throw InputError("Set_opacity_conductor: the opacity is 0 … 1");
    // The tab's slider counts whole percent.
    SetConductorsOpacity(run.ws, i, static_cast<int>(RoundHalfEven(opacity * 100)));
}

void Set_color_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    // Any 32-bit unsigned value is a valid colour. The use flag (argument 3) defaults to 1.
    const std::int64_t colour = RangeArg(run, 2, 0, 0, 4294967295LL, "colour");
    const bool use = RangeArg(run, 3, 1, 0, 1, "use colour") == 1;
    // The colour is stored even when the use flag is 0, so it is available once the flag is
    // switched on later.
    SetConductorsColor(run.ws, i, static_cast<std::uint32_t>(colour));
    SetConductorsUseColor(run.ws, i, use);
}

void Set_rendering_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.conductors.size(), "conductor")};
    const bool tube = RangeArg(run, 2, 0, 0, 1, "tube") == 1;
    const TConductor& c = run.ws.conductors[static_cast<std::size_t>(i[0])];
    // The diameter and resolution default to the conductor's current mesh values. The resolution,
    // including that default, must lie in 3 … 360.
    const double diameter = NumberArg(run, 3, c.Mesh_diameter);
    const std::int64_t resolution = RangeArg(run, 4, c.Mesh_resolution, 3, 360, "resolution");
    // The diameter is checked after the resolution has been read. The negated test also rejects
    // NaN.
    if (!(diameter > 0))
        throw InputError("Set_rendering_conductor: the diameter must be above 0 mm");
    SetConductorsDiameter(run.ws, i, diameter);
    SetConductorsResolution(run.ws, i, static_cast<int>(resolution));
    SetConductors3DModel(run.ws, i, tube);
}

void Calc_length_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    // The length mode (argument 3) defaults to 1 and is read after the result name, which is
    // argument 2.
    const std::int64_t mode = RangeArg(run, 3, 1, 0, 1, "length mode");
    SetParamValue(run.ws, run.tok[2], ConductorLength(run.ws, i, static_cast<int>(mode)));
}

void Calc_resistance_conductor(ScriptRun& run) {
    NeedArgs(run, 3);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    // The wire diameter must be strictly positive, and strands lie in 1 … 1000000000.
    const double d = BoundedArg(run, 2, 0, false, "the wire diameter [mm]");
    const std::int64_t strands = RangeArg(run, 4, 1, 1, 1000000000, "strands");
    // Copper, over the path length in metres (as the coil-electrics panel measures it).
    const double R =
        CopperOhmPerMetre(d, static_cast<double>(strands)) * ConductorLength(ws, i, 1) / 1000;
    SetParamValue(ws, run.tok[3], R);
}

void CALC_INDUCTANCEGRADIENT_CONDUCTOR(ScriptRun& run) {
    NeedArgs(run, 1);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    // The pairing check runs before the calculation, so an unpaired min name fails before anything
    // is computed.
    if (HasArg(run, 3)) NeedArgs(run, 4); // min and max come as a pair
    // A conductor with an element of zero length keeps its values (MathError).
    calc_fullinductance(ws, i, ws.mt_inductance);
    TConductor& c = ConductorAt(ws, i);
    c.changed_vis = true; // the "ind(wire)" colours follow the new shares
    if (HasArg(run, 2)) {
        // The shares data set holds one value per element, in element order, and is created when
        // missing.
        TReal1DArray shares(c.elements.size());
        for (std::size_t e = 0; e < shares.size(); ++e) shares[e] = c.elements[e].local_inductance;
        SetDataReal(run, 2, std::move(shares));
    }
    if (HasArg(run, 3)) {
        // inductance_minmax[0] goes to the name in argument 3 and inductance_minmax[1] to argument
        // 4.
        SetParamValue(ws, run.tok[3], c.inductance_minmax[0]);
        SetParamValue(ws, run.tok[4], c.inductance_minmax[1]);
    }
}

void Calc_inductance_conductor(ScriptRun& run) {
    NeedArgs(run, 3);
    const int a = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    const int b = IndexArg(run, 2, run.ws.conductors.size(), "conductor");
    // The two indexes may be equal; Calc_selfinductance_conductor relies on that for the self
    // term.
    SetParamValue(run.ws, run.tok[3], calc_inductance(run.ws, a, b, run.ws.mt_inductance));
}

void Calc_selfinductance_conductor(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.conductors.size(), "conductor");
    const bool all = RangeArg(run, 3, 0, 0, 1, "all") == 1;
    // The self term is calc_inductance of the conductor with itself.
    double L = calc_inductance(ws, i, i, ws.mt_inductance);
    // "all": the mutual inductances to every other used conductor added.
    for (std::size_t j = 0; all && j < ws.conductors.size(); ++j)
        if (static_cast<int>(j) != i && ws.conductors[j].isUsed)
            L += calc_inductance(ws, i, static_cast<int>(j), ws.mt_inductance);
    SetParamValue(ws, run.tok[2], L);
}

void Calc_crosstalk_conductor(ScriptRun& run) {
    NeedArgs(run, 3);
    const int a = IndexArg(run, 1, run.ws.conductors.size(), "conductor");
    const int b = IndexArg(run, 2, run.ws.conductors.size(), "conductor");
    SetParamValue(run.ws, run.tok[3], calc_crosstalk(run.ws, a, b));
}

// --- Particle ensembles ----------------------------------------------------------------------

void clear_MNPList(ScriptRun& run) {
    // The qualification picks the workspace-level function of the same name instead of this
    // command.
    orbweave::clear_MNPList(run.ws);
}

void add_mnp(ScriptRun& run) {
    const std::string line =
        HasArg(run, 1) ? RestOfLine(run, 1) : std::string("CUBOID 1 1 1 1 1 1");
    // The returned index is published as "lastmnp". The default line is used when no argument is
    // given.
    const int i = orbweave::add_mnp(run.ws, line, true);
    SetParamValue(run.ws, "lastmnp", i);
}

void Update_MNP(ScriptRun& run) {
    update_MNP(run.ws, IndexArg(run, 1, run.ws.ensembles.size(), "ensemble"));
}

void change_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    AcceptEnsembleSettings(run.ws, IndexArg(run, 1, run.ws.ensembles.size(), "ensemble"),
                           RestOfLine(run, 2));
}

void set_position_mnp(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    // The ensemble's current placement supplies the values that are not given.
    const auto v = PlacementArgs(run, ws.ensembles[static_cast<std::size_t>(i)]._3DData, true);
    orbweave::set_position_mnp(ws, i, PlacementFromList(v));
}

void activate_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i[] = {IndexArg(run, 1, run.ws.ensembles.size(), "ensemble")};
    const bool used = IntArg(run, 2) != 0;
    // Visibility defaults to 1, so "activate_mnp 0 0" deactivates the ensemble but still makes it
    // visible unless argument 3 is 0.
    const bool visible = IntArg(run, 3, 1) != 0;
    SetEnsemblesUsed(run.ws, i, used);
    SetEnsemblesVisible(run.ws, i, visible);
}

void set_autoupdate_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    SetEnsembleAutoupdate(run.ws, IndexArg(run, 1, run.ws.ensembles.size(), "ensemble"),
                          IntArg(run, 2) != 0);
}

void Get_entrypos_mnp(ScriptRun& run) {
    NeedArgs(run, 5);
    const int e = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    const TEnsemble& ens = run.ws.ensembles[static_cast<std::size_t>(e)];
    // The particle index is checked against this ensemble's own particle count.
    const int p = IndexArg(run, 2, ens.mnps.size(), "particle");
    // The placed position (mm in scene coordinates).
    const TPoint3D pos = ens.mnps[static_cast<std::size_t>(p)].ppos;
    SetParamValue(run.ws, run.tok[3], pos.X);
    SetParamValue(run.ws, run.tok[4], pos.Y);
    SetParamValue(run.ws, run.tok[5], pos.Z);
}

void Get_arraysize_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    const int e = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    SetParamValue(run.ws, run.tok[2],
                  static_cast<double>(run.ws.ensembles[static_cast<std::size_t>(e)].mnps.size()));
}

void set_particlesettings_mnp(ScriptRun& run) {
    NeedArgs(run, 5);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    const double c = NumberArg(run, 2), msat = NumberArg(run, 3), size = NumberArg(run, 4),
                 T = NumberArg(run, 5);
    const std::int64_t type =
        RangeArg(run, 6, ws.ensembles[static_cast<std::size_t>(i)]._type, 0, 1, "ensemble type");
    // The negated tests also reject NaN. c and Msat may be 0; size and T may not.
    if (!(size > 0) || !(T > 0) || !(c >= 0) || !(msat >= 0))
        throw InputError("set_particlesettings_mnp: c and Msat must not be negative, size and T "
                         "must be positive");
    TEnsemble& e = EnsembleAt(ws, i);
    // The check sees the new Msat, already scaled by 1000, before any field is written. For
    // example, msat = 80 is checked and stored as 80000.
    CheckCoreOfRelaxingEnsemble(e, msat * 1000, size, T);
    e._c = c;
    e._Msat = msat * 1000;
    e._R = size;
    e._T = T;
    e._type = static_cast<std::uint8_t>(type);
    // The ensemble state is reset after its parameters change, as in the other setters that change
    // particle physics.
    reset_mnpstate(ws, i);
}

void set_RELAX_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    const double relax = FiniteArg(run, 2, 0, "relax");
    // relax2 defaults to the ensemble's current value and must lie in 1 … 1000000.
    const std::int64_t relax2 =
        RangeArg(run, 3, ws.ensembles[static_cast<std::size_t>(i)]._relax2, 1, 1000000, "relax2c");
    TEnsemble& e = EnsembleAt(ws, i);
    e._relax = relax;
    e._relax2 = static_cast<std::int32_t>(relax2);
    reset_mnpstate(ws, i);
}

void set_PPI_mnp(ScriptRun& run) {
    NeedArgs(run, 3);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    const double align = FiniteArg(run, 2, 0, "ppi_align"),
                 dipole = FiniteArg(run, 3, 0, "ppi_dipole");
    // The interaction distance may be 0. It is only checked when given; otherwise the current
    // value is kept.
    const double distance = HasArg(run, 4)
                                ? BoundedArg(run, 4, 0, true, "the interaction distance [mm]")
                                : ws.settings.PPIdistance;
    TEnsemble& e = EnsembleAt(ws, i);
    e._ppi_align = align;
    e._ppi_dipole = dipole;
    // PPIdistance is a workspace setting, so it applies beyond this ensemble. No state reset
    // follows here.
    ws.settings.PPIdistance = distance;
}

void set_zeta_brown_mnp(ScriptRun& run) {
    NeedArgs(run, 3);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    const double zetainv = FiniteArg(run, 2, 0, "zetainv"), brown = FiniteArg(run, 3, 0, "brown");
    TEnsemble& e = EnsembleAt(ws, i);
    e._zetainv = zetainv;
    e._brown = brown;
    reset_mnpstate(ws, i);
}

void set_spinsettings_mnp(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    // The spin model divides by T1 and T2.
    const double T1 = BoundedArg(run, 2, 0, false, "T1 [ms]"),
                 T2 = BoundedArg(run, 3, 0, false, "T2 [ms]");
    // Gamma may be 0 or negative; only finiteness is required.
    const double gamma = FiniteArg(run, 4, 0, "gamma");
    TEnsemble& e = EnsembleAt(ws, i);
    e._spinT1 = T1;
    e._spinT2 = T2;
    e._spinGamma = gamma;
    reset_mnpstate(ws, i);
}

void set_relaxation_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    // A copy of the current relaxation settings is edited, so every value not given keeps its
    // present setting. AcceptRelaxationSettings then receives the whole copy.
    TRelaxationFP fp = ws.ensembles[static_cast<std::size_t>(i)].relaxfp;
    fp.model = static_cast<std::int32_t>(RangeArg(run, 2, 0, 0, 2, "relaxation model"));
    fp.hydro_nm = FiniteArg(run, 3, fp.hydro_nm, "hydrodynamic diameter [nm]");
    fp.viscosity = FiniteArg(run, 4, fp.viscosity, "viscosity [Pa·s]");
    fp.degree = static_cast<std::int32_t>(RangeArg(run, 5, fp.degree, 1, 200, "expansion degree"));
    AcceptRelaxationSettings(ws, i, fp);
}

void set_neel_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    TRelaxationFP fp = ws.ensembles[static_cast<std::size_t>(i)].relaxfp;
    fp.anisotropy = FiniteArg(run, 2, fp.anisotropy, "anisotropy constant [J/m³]");
    // Each axis component defaults separately, so "set_neel_mnp 0 5000 0 0 1" changes only the
    // anisotropy and x, y and z.
    fp.easy_axis = {FiniteArg(run, 3, fp.easy_axis.X, "easy axis x"),
                    FiniteArg(run, 4, fp.easy_axis.Y, "easy axis y"),
                    FiniteArg(run, 5, fp.easy_axis.Z, "easy axis z")};
    // The stored flag becomes the 0/1 default, and the range check turns it back into a bool.
    fp.easy_axis_random = RangeArg(run, 6, fp.easy_axis_random ? 1 : 0, 0, 1, "random axis") == 1;
    fp.damping = FiniteArg(run, 7, fp.damping, "damping");
    AcceptRelaxationSettings(ws, i, fp);
}

void Set_mnppattern(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    // The data set is looked up with creation off, unlike the data sets these commands write.
    const TReal1DArray& values =
        ws.memory.data[static_cast<std::size_t>(DataArg(run, 2, false))].data;
    TEnsemble& e = EnsembleAt(ws, i);
    // There is one weight per particle, defaulting to 1. Extra values are ignored and missing ones
    // stay 1. With 5 particles and data {0.2, 0.4}, the weights are {0.2, 0.4, 1, 1, 1}.
    TReal1DArray weights(e.mnps.size(), 1.0);
    for (std::size_t p = 0; p < weights.size() && p < values.size(); ++p) weights[p] = values[p];
    e.weightpattern = std::move(weights);
}

void Set_mnpdir(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.ensembles.size(), "ensemble");
    const TPoint3D dir{FiniteArg(run, 2, 0, "x"), FiniteArg(run, 3, 0, "y"),
                       FiniteArg(run, 4, 0, "z")};
    // Random initial directions default to off.
    const bool random = RangeArg(run, 5, 0, 0, 1, "random") == 1;
    TEnsemble& e = EnsembleAt(ws, i);
    e.initMdir = dir;
    e.initMdir_rnd = random;
    reset_mnpstate(ws, i);
}

void set_moving_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    SetEnsembleMoving(run.ws, i, RangeArg(run, 2, 0, 0, 1, "moving") == 1);
}

void set_movingspeed_mnp(ScriptRun& run) {
    // All nine increments, arguments 2 to 10, are required.
    NeedArgs(run, 10);
    const int i = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    // The step text of the motion panel, made of the evaluated arguments.
    std::string text;
    // The text is the nine values, each checked as finite, formatted and separated by single
    // spaces. An integer reset value is appended only when argument 11 is given.
    for (std::size_t k = 2; k <= 10; ++k) {
        if (k > 2) text += ' ';
        text += FloatToStr(FiniteArg(run, k, 0, "increment"));
    }
    if (HasArg(run, 11)) {
        text += ' ';
        // The reset value lies in −1 … INT32_MAX.
        text += IntToStr(RangeArg(run, 11, -1, -1, INT32_MAX, "reset"));
    }
    set_moving_speed(run.ws, i, text);
}

void set_pathmoving_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    SetPathMoving(run.ws, i, RangeArg(run, 2, 0, 0, 1, "path moving") == 1);
}

void set_pathmovingspeed_mnp(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.ensembles.size(), "ensemble");
    // The path speed is handed over as text, like the step text of set_movingspeed_mnp.
    SetPathSpeed(run.ws, i, FloatToStr(FiniteArg(run, 2, 0, "path speed")));
}

// --- Field-arrow arrays ----------------------------------------------------------------------

void clear_MFAList(ScriptRun& run) {
    DeleteAllMFAs(run.ws);
}

void Add_MFA(ScriptRun& run) {
    const std::string line =
        HasArg(run, 1) ? RestOfLine(run, 1) : std::string("Cuboid 11 1 11 1 1 1");
    const int i = AddMFA(run.ws, line);
    // The new index is published as "lastmfa". The default line is used when no argument is given.
    SetParamValue(run.ws, "lastmfa", i);
}

void Update_MFA(ScriptRun& run) {
    update_MFA(run.ws, IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array"));
}

void del_MFA(ScriptRun& run) {
    DeleteMFA(run.ws, IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array"));
}

void change_mfa(ScriptRun& run) {
    NeedArgs(run, 2);
    ChangeMFASettings(run.ws, IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array"),
                      RestOfLine(run, 2));
}

void Set_visible_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    TMFA& set = MFAAt(run.ws, IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array"));
    set.isVisible = IntArg(run, 2) != 0;
}

void Set_pos_MFA(ScriptRun& run) {
    NeedArgs(run, 5);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    TMFA& set = MFAAt(run.ws, i);
    // The element index is checked against this array's own data.
    const int k = IndexArg(run, 2, set.data.size(), "element");
    const TPoint3D p{NumberArg(run, 3), NumberArg(run, 4), NumberArg(run, 5)};
    set.data[static_cast<std::size_t>(k)].pos = p;
    // The array is flagged as changed after the position is written.
    set.changed = true;
}

void Set_color_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    const std::int64_t colour = RangeArg(run, 2, 0, 0, 4294967295LL, "colour");
    MFAAt(run.ws, i).color = static_cast<std::uint32_t>(colour);
}

void VisMode_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    // The display mode lies in 0 … 7. The threshold defaults to the array's current value.
    const std::int64_t mode = RangeArg(run, 2, 0, 0, 7, "display mode");
    const double threshold =
        FiniteArg(run, 3, run.ws.mfas[static_cast<std::size_t>(i)].vis_threshold, "threshold");
    TMFA& set = MFAAt(run.ws, i);
    set.vis_mode = static_cast<std::int32_t>(mode);
    set.vis_threshold = threshold;
}

void RenderMode_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    // The defaults are read from this reference before MFAAt is called.
    const TMFA& now = run.ws.mfas[static_cast<std::size_t>(i)];
    const std::int64_t kind = RangeArg(run, 2, 0, 0, 3, "display kind");
    // Scale and diameter are checked to be above 0 only when given; otherwise the stored values
    // are kept.
    const double scale =
        HasArg(run, 3) ? BoundedArg(run, 3, 0, false, "the scale [mm/µT]") : now.scale;
    const double diameter =
        HasArg(run, 4) ? BoundedArg(run, 4, 0, false, "the diameter [mm]") : now.Mesh_diameter;
    TMFA& set = MFAAt(run.ws, i);
    // The display kind 0 … 3 is stored in use3Dmodel.
    set.use3Dmodel = static_cast<std::uint8_t>(kind);
    set.scale = scale;
    set.Mesh_diameter = diameter;
}

void Set_dir_MFA(ScriptRun& run) {
    NeedArgs(run, 5);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    TMFA& set = MFAAt(run.ws, i);
    const int k = IndexArg(run, 2, set.data.size(), "element");
    const TPoint3D v{FiniteArg(run, 3, 0, "x"), FiniteArg(run, 4, 0, "y"),
                     FiniteArg(run, 5, 0, "z")};
    set.data[static_cast<std::size_t>(k)].dir = v;
    set.changed3D = true; // cones and arrows are rebuilt with the new vector
}

void Get_holddata_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    // Arguments 3 to 5 name the x, y and z data sets; all three are needed once the first is
    // given.
    if (HasArg(run, 3)) NeedArgs(run, 5); // the three position data sets come together
    // The count and positions come from _data, not from the data that Set_pos_MFA and Set_dir_MFA
    // edit.
    const TMFAElement_Type& kept = run.ws.mfas[static_cast<std::size_t>(i)]._data;
    SetParamValue(run.ws, run.tok[2], static_cast<double>(kept.size()));
    if (!HasArg(run, 3)) return;
    // One value per kept element goes into each of the three sets, in the same order.
    TReal1DArray x(kept.size()), y(kept.size()), z(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        x[k] = kept[k].pos.X;
        y[k] = kept[k].pos.Y;
        z[k] = kept[k].pos.Z;
    }
    SetDataReal(run, 3, std::move(x));
    SetDataReal(run, 4, std::move(y));
    SetDataReal(run, 5, std::move(z));
}

void Leastsquare_dir_MFA(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = IndexArg(run, 1, run.ws.mfas.size(), "field-arrow array");
    const MFALinearField fit = FitMFALinearField(run.ws, i);
    const TMatrix& M = fit.M;
    // Twelve values: the matrix row by row (m11 … m33), then the offset x, y, z.
    SetDataReal(
        run, 2,
        {M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33, fit.o.X, fit.o.Y, fit.o.Z});
}

// --- Slices --------------------------------------------------------------------------------

void Clear_slicelist(ScriptRun& run) {
    DeleteAllSlices(run.ws);
}

void Del_slice(ScriptRun& run) {
    DeleteSlice(run.ws, IndexArg(run, 1, run.ws.slices.size(), "slice"));
}

void Add_slice(ScriptRun& run) {
    // The size is checked by the setter before anything is made; a refused size leaves no
    // slice behind.
    const bool sized = HasArg(run, 1);
    // Without arguments the slice is 100 × 100. With argument 1, argument 2 is read as well.
    const double sx = sized ? NumberArg(run, 1) : 100, sy = sized ? NumberArg(run, 2) : 100;
    // Both sides must lie in 1 … 4096 with both ends included; 0.5 or 5000 fails, and a NaN fails
    // because of the negated test.
    if (sized && !(sx >= 1 && sx <= 4096 && sy >= 1 && sy <= 4096))
        throw InputError("Add_slice: the size is 1 … 4096 samples per side");
    // The slice is added only after the size passed, and the new index is published as
    // "lastslice".
    const int i = AddSlice(run.ws);
    if (sized) SetSliceSize(run.ws, i, sx, sy);
    SetParamValue(run.ws, "lastslice", i);
}

void Update_slice(ScriptRun& run) {
    // Updating a slice means recomputing its image.
    Get_Image_Slice(run.ws, IndexArg(run, 1, run.ws.slices.size(), "slice"));
}

void Set_position_slice(ScriptRun& run) {
    NeedArgs(run, 4);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.slices.size(), "slice");
    // A slice is a plane: its z scale is not an argument.
    const auto v = PlacementArgs(run, ws.slices[static_cast<std::size_t>(i)]._3DData, false);
    SetSlicePlacement(ws, i, PlacementFromList(v));
}

void Set_range_slice(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.slices.size(), "slice");
    const TSlice& s = ws.slices[static_cast<std::size_t>(i)];
    // Automatic range defaults to on. min and max default to the slice's current range.
    const bool automatic = RangeArg(run, 2, 1, 0, 1, "auto range") == 1;
    if (HasArg(run, 3)) NeedArgs(run, 4); // min and max come as a pair
    const double lo = FiniteArg(run, 3, s.range_min, "min"),
                 hi = FiniteArg(run, 4, s.range_max, "max");
    // The order check applies only with a manual range, and equal bounds are allowed.
    if (!automatic && lo > hi) throw InputError("Set_range_slice: min is above max");
    // All other settings are copied from the slice, so only the range fields change.
    AcceptSliceSettings(ws, i,
                        {.range_auto = automatic,
                         .plottype = s.plottype,
                         .collectiontype = s.collectiontype,
                         .rendertype = s.rendertype,
                         .rendertype_value = static_cast<double>(s.rendertype_value),
                         .range_min = lo,
                         .range_max = hi});
}

void Save_image_slice(ScriptRun& run) {
    NeedArgs(run, 1);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.slices.size(), "slice");
    // File type 0 writes the picture and 1 writes the field data (.2df). Computing the picture
    // first is needed only for type 0.
    const bool field = RangeArg(run, 3, 0, 0, 1, "file type") == 1;
    // A slice that was never computed has no picture yet: it is computed first.
    if (!field && ws.slices[static_cast<std::size_t>(i)].Texture.pixels.empty())
        Get_Image_Slice(ws, i);
    if (!HasArg(run, 2) || TextArg(run, 2) == "*") {
        // The slice's own file name in the project folder (the name comes from the slice).
        ScriptFilePath(ws, SliceImageFileName(ws, i, field ? ".2df" : ".PNG"),
                       ScriptFileAccess::Write);
        SaveSliceNow(ws, i, field ? SliceSaveKind::Field2D : SliceSaveKind::Png);
        return;
    }
    const std::string file = FileArg(run, 2);
    // The extension is upper-cased only for comparison, so "out.Png" matches ".PNG" while the file
    // keeps its own spelling.
    const std::string ext = AsciiUpper(std::filesystem::path(file).extension().string());
    if (field) {
        // A name that already ends in .2df, in any case, is kept; any other extension is replaced,
        // so "a.txt" becomes "a.2df".
        WriteField(ext == ".2DF" ? file : ReplaceFileExtension(file, ".2df"),
                   SliceToField(ws, i, 0));
        return;
    }
    // The stored texture is written as it is; this branch does not recompute it.
    const ArgbBitmap& picture = ws.slices[static_cast<std::size_t>(i)].Texture;
    // A name ending in .png keeps its letter case; any other gets the extension .png.
    if (ext == ".PNG")
        SaveBitmapToFile(picture, file);
    else
        SaveBitmapToFile(picture.pixels, picture.width, picture.height, file, ".png");
}

void Reset_slice(ScriptRun& run) {
    ResetSlice(run.ws, IndexArg(run, 1, run.ws.slices.size(), "slice"));
}

void Viewmode_slice(ScriptRun& run) {
    NeedArgs(run, 2);
    Workspace& ws = run.ws;
    const int i = IndexArg(run, 1, ws.slices.size(), "slice");
    const TSlice& s = ws.slices[static_cast<std::size_t>(i)];
    // The plot type is required. The collection type (0 … 5) and render type (0 … 1) default to
    // the slice's values, and the render value may be any 32-bit integer.
    const std::int64_t plot = RangeArg(run, 2, 0, 0, 6, "plottype");
    const std::int64_t collection = RangeArg(run, 3, s.collectiontype, 0, 5, "collectiontype");
    if (HasArg(run, 4)) NeedArgs(run, 5); // rendertype and its value come as a pair
    const std::int64_t render = RangeArg(run, 4, s.rendertype, 0, 1, "rendertype");
    const std::int64_t period =
        RangeArg(run, 5, s.rendertype_value, INT32_MIN, INT32_MAX, "rendervalue");
    // The range fields are copied from the slice, so this command changes only how the slice is
    // displayed.
    AcceptSliceSettings(ws, i,
                        {.range_auto = s.range_auto,
                         .plottype = static_cast<int>(plot),
                         .collectiontype = static_cast<int>(collection),
                         .rendertype = static_cast<int>(render),
                         .rendertype_value = static_cast<double>(period),
                         .range_min = s.range_min,
                         .range_max = s.range_max});
}

// --- Camera ---------------------------------------------------------------------------------

void Set_Position_Camera(ScriptRun& run) {
    NeedArgs(run, 3);
    CameraRig& c = run.ws.camera;
    // Values not given stay as they are; all are read before the camera moves.
    const TPoint3D pivot{NumberArg(run, 1), NumberArg(run, 2), NumberArg(run, 3)};
    const double yaw = NumberArg(run, 4, c.yaw), tilt = NumberArg(run, 5, c.tilt);
    const double distance = NumberArg(run, 6, c.distance);
    c.pivot = pivot;
    c.yaw = yaw;
    c.tilt = tilt;
    c.distance = distance;
    // The host is asked to repaint so the new view is shown.
    run.ws.host.Repaint();
}

void Camera_Position(ScriptRun& run) {
    NeedArgs(run, 3);
    const CameraRig& c = run.ws.camera;
    // Tokens 1 to 6 name results for pivot x, y, z, yaw, tilt and distance, in that order. At
    // least three names are needed, so "Camera_Position a b c" returns only the pivot.
    const double values[6] = {c.pivot.X, c.pivot.Y, c.pivot.Z, c.yaw, c.tilt, c.distance};
    for (std::size_t k = 1; k < run.tok.size() && k <= 6; ++k)
        SetParamValue(run.ws, run.tok[k], values[k - 1]);
}

// --- Runs ------------------------------------------------------------------------------------

void Generate_dataset(ScriptRun& run) {
    NeedArgs(run, 1);
    Workspace& ws = run.ws;
    const int coil = IndexArg(run, 1, ws.conductors.size(), "conductor");
    const std::string name = HasArg(run, 2) ? TextArg(run, 2) : std::string();
    // The three flags default to 0: save the file, do not keep the data set and do not reset.
    const bool doNotSave = IntArg(run, 3, 0) != 0;
    const bool keep = IntArg(run, 4, 0) != 0;
    const bool reset = IntArg(run, 5, 0) != 0;
    // Only a conductor marked as a receive coil (for example by Set_RX_conductor with the flag on)
    // can produce a data set.
    if (!ws.conductors[static_cast<std::size_t>(coil)].isRX)
        throw InputError("Generate_dataset: conductor " + IntToStr(coil) + " is no receive coil");
    // Data-set names are upper-cased as every name of the script memory.
    const std::string set_name = keep ? AsciiUpper(name) : name;
    // The file the run writes: the name given, or with "save data" the coil's name
    // numbered, in the project folder (a name or a coil name may hold folders).
    if (!doNotSave && (!set_name.empty() || ws.data_run.save))
        ScriptFilePath(ws, DataSetPath(ws, coil, set_name), ScriptFileAccess::Write);
    // The run gets default views and the name, coil and flags gathered above.
    generate_data(
        ws, DataRunViews{},
        {.coil = coil, .name = set_name, .doNotSave = doNotSave, .keep = keep, .reset = reset});
}

} // namespace orbweave::script_cmd
