/*
 * Turns the MNP tab's editor actions on one ensemble into checked changes of its fields. Each
 * entry point first looks the ensemble up with EnsembleAt, so an index outside the list fails
 * before anything else. Writers check every input, then store it and restart the model state with
 * reset_mnpstate. A refused settings line is undone by restoring the saved fields instead. Readers
 * copy the fields into view structs in the form's units. Relaxation checks run on a throwaway
 * probe ensemble, so ValidateRelaxationParameters sees the proposed core without the real ensemble
 * changing.
 */
#include "particles/ensemble_panel.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "model/ensemble.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"

#include <cmath>
#include <string>
#include <utility>

namespace orbweave {

namespace {

// NaN and both infinities are refused; the caption names the box in the message.
void NeedFinite(double value, const char* caption) {
    if (!std::isfinite(value)) throw InputError(std::string(caption) + ": not a finite number");
}

} // namespace

EnsembleRowView EnsembleRowOf(const Workspace& ws, int index) {
    const TEnsemble& e = EnsembleAt(ws, index);
    // The detail text follows autoupdate, the check box isUsed and the text colour isVisible.
    return {EnsembleRow(ws, index), e.autoupdate ? "auto" : "", e.isUsed,
            e.isVisible ? kEnsembleRowVisible : kEnsembleRowHidden};
}

EnsembleEditorState EnsembleEditorValues(const Workspace& ws, int index) {
    const TEnsemble& e = EnsembleAt(ws, index);
    const T3DData& d = e._3DData;
    // The nine placement values keep the order tx ty tz rx ry rz sx sy sz that
    // ApplyEnsemblePlacement takes back.
    return {e.settings,
            e.isUsed,
            e.isVisible,
            e.autoupdate,
            e.data_ordering,
            e._type,
            {d.tx, d.ty, d.tz, d.rx, d.ry, d.rz, d.sx, d.sy, d.sz},
            ParticleCountLabel(ws, index),
            e.ismoving,
            e.ismoving_cmd,
            e.ismoving_path,
            FloatToStr(e.ismoving_path_speed)};
}

void AcceptEnsembleLine(Workspace& ws, int index, const std::string& text) {
    TEnsemble& e = EnsembleAt(ws, index);
    // create_mnplist reads its numbers before it builds anything, so a refused word has
    // only touched these four fields by then; putting them back undoes the attempt
    // without copying the particles and their cached fields.
    std::string settings = e.settings;
    const std::int32_t path_index = e.ismoving_path_index;
    TReal1DArray weights = e.weightpattern;
    TReal1DArray random = e.randompattern;
    try {
        AcceptEnsembleSettings(ws, index, text);
    } catch (...) {
        TEnsemble& back = ws.ensembles[static_cast<std::size_t>(index)];
        back.settings = std::move(settings);
        back.ismoving_path_index = path_index;
        back.weightpattern = std::move(weights);
        back.randompattern = std::move(random);
        // Rethrows the same exception, a ConversionError included, once the four fields hold their
        // earlier values.
        throw;
    }
}

void ApplyEnsemblePlacement(Workspace& ws, int index, const std::array<double, 9>& v) {
    // The result is not needed: the call only rejects an index outside the list, before any value
    // is checked.
    EnsembleAt(ws, index);
    for (double x : v) NeedFinite(x, "placement");
    // With the defaults, which = -1 stores all nine values and update = true runs update_MNP.
    set_position_mnp(ws, index, PlacementFromList(v));
}

EnsembleParticleSettings ParticleSettingsOf(const Workspace& ws, int index) {
    const TEnsemble& e = EnsembleAt(ws, index);
    // The form shows Msat in kA/m and zetainv times 1000, so a stored _Msat of 480000 shows as 480
    // and a _zetainv of 0.3 as 300; the integer _relax2 is shown as a double.
    return {e._c,           e._Msat / 1000,    e._R,
            e._T,           e._relax,          static_cast<double>(e._relax2),
            e._ppi_align,   e._ppi_dipole,     {e.initMdir.X, e.initMdir.Y, e.initMdir.Z},
            e.initMdir_rnd, e._spinGamma,      e._spinT1,
            e._spinT2,      e._zetainv * 1000, e._brown};
}

namespace {

// The particles' check of a relaxation fp on a core of Msat (A/m), radius (nm) and T (K).
void ValidateRelaxationOfCore(const TRelaxationFP& fp, double msat, double radius, double t) {
    // Only size, Msat, T and the relaxation values are set on the default probe, so the check sees
    // the proposed core and the real ensemble stays untouched.
    TEnsemble probe;
    probe._R = radius;
    probe._Msat = msat;
    probe._T = t;
    probe.relaxfp = fp;
    ValidateRelaxationParameters(EnsembleRelaxation(probe));
}

} // namespace

void CheckCoreOfRelaxingEnsemble(const TEnsemble& e, double msat, double radius,
                                 double temperature) {
    // Model 0 means the relaxation is off, and then no core is refused.
    if (e.relaxfp.model != 0) ValidateRelaxationOfCore(e.relaxfp, msat, radius, temperature);
}

void AcceptRelaxationSettings(Workspace& ws, int index, const TRelaxationFP& fp) {
    TEnsemble& e = EnsembleAt(ws, index);
    // Every value is checked, also while the relaxation is off (as Néel, which reads all).
    TRelaxationFP neel = fp;
    neel.model = 2;
    ValidateRelaxationOfCore(neel, e._Msat, e._R, e._T);
    // The model is checked after the values, so a bad value is reported before a bad model; model
    // 0 is accepted and switches the relaxation off.
    if (fp.model < 0 || fp.model > 2)
        throw InputError("relaxation model " + IntToStr(fp.model) + " is outside 0 … 2");
    e.relaxfp = fp;
    // The state restarts so the particles pick up the new relaxation values.
    reset_mnpstate(ws, index);
}

void AcceptParticleSettings(Workspace& ws, int index, const EnsembleParticleSettings& s) {
    TEnsemble& e = EnsembleAt(ws, index);
    const std::pair<double, const char*> all[] = {{s.conc, "conc (mol/l)"},
                                                  {s.msat_kA, "Msat (kA/m)"},
                                                  {s.size_nm, "size [nm]"},
                                                  {s.temperature, "T [K]"},
                                                  {s.relax, "relax"},
                                                  {s.relax2c, "relax2c"},
                                                  {s.ppi_align, "PPI (align)"},
                                                  {s.ppi_dipole, "PPI (dipole)"},
                                                  {s.dir[0], "set dir x"},
                                                  {s.dir[1], "set dir y"},
                                                  {s.dir[2], "set dir z"},
                                                  {s.gamma, "g [Hz/µT]"},
                                                  {s.T1_ms, "T1 [ms]"},
                                                  {s.T2_ms, "T2 [ms]"},
                                                  {s.zetainv_milli, "zetainv/1000"},
                                                  {s.brown, "brown"}};
    // Every box is checked for a finite value first, in the form's order, so the message names the
    // first bad box.
    for (const auto& [value, caption] : all) NeedFinite(value, caption);
    if (s.conc < 0) throw InputError("conc (mol/l) must not be negative");
    if (s.msat_kA < 0) throw InputError("Msat (kA/m) must not be negative");
    // The Langevin argument divides by T and grows with the size cubed; the spin model
    // divides by T1 and T2.
    if (!(s.size_nm > 0)) throw InputError("size [nm] must be positive");
    if (!(s.temperature > 0)) throw InputError("T [K] must be positive");
    if (!(s.T1_ms > 0)) throw InputError("T1 [ms] must be positive");
    if (!(s.T2_ms > 0)) throw InputError("T2 [ms] must be positive");
    // The value is rounded before the range test, so 0.4 rounds to 0 and is refused.
    const std::int64_t relax2 = RoundHalfEven(s.relax2c);
    // Every particle holds relax2c sub-moments in four state rows.
    if (relax2 < 1 || relax2 > 1000000) throw InputError("relax2c must be 1 … 1000000");
    // Uses the new core in A/m with the ensemble's stored relaxation values, still before any
    // field is written.
    CheckCoreOfRelaxingEnsemble(e, s.msat_kA * 1000, s.size_nm, s.temperature);

    // Fields are written only after every check has passed, converted back to stored units: 480
    // kA/m becomes 480000 and a zetainv_milli of 300 becomes 0.3.
    e._c = s.conc;
    e._Msat = s.msat_kA * 1000;
    e._R = s.size_nm;
    e._T = s.temperature;
    e._relax = s.relax;
    e._relax2 = static_cast<std::int32_t>(relax2);
    e._ppi_align = s.ppi_align;
    e._ppi_dipole = s.ppi_dipole;
    e.initMdir = {s.dir[0], s.dir[1], s.dir[2]};
    e.initMdir_rnd = s.random;
    e._spinGamma = s.gamma;
    e._spinT1 = s.T1_ms;
    e._spinT2 = s.T2_ms;
    e._zetainv = s.zetainv_milli / 1000;
    e._brown = s.brown;
    // Restarts the model state so the particles start over with the new parameters.
    reset_mnpstate(ws, index);
}

} // namespace orbweave
