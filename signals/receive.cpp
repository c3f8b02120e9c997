/*
 * Computes each receive coil's live sample value per tick, collects the live-preview points, and
 * applies the receive-coil settings of the conductor tab. calc_rx_live first lets build_sensmap
 * refresh the coil's sensitivity list. It then walks the used ensembles in the same order that
 * list was built, so the running index k pairs each particle with its own sensitivity entry.
 * UpdateReceiveCoils runs calc_rx_live for every conductor and turns the results into noisy
 * preview points. The setters check a list choice with CheckChoice and write one conductor field.
 * SetReceiveCoil also marks the coil for a sensitivity rebuild.
 */
#include "signals/receive.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/random.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "particles/magnetization.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <string>

namespace orbweave {

namespace {

// Accepts 0 up to count - 1 only. For example, count 3 allows 0, 1 and 2, and the message reads "0
// … 2".
void CheckChoice(int value, std::size_t count, const char* what) {
    if (value < 0 || static_cast<std::size_t>(value) >= count)
        throw InputError(std::string(what) + " must be 0 … " + std::to_string(count - 1));
}

} // namespace

void calc_rx_live(Workspace& ws, int coil) {
    if (!IsUsedReceiveCoil(ws, coil)) return;
    // build_sensmap only rebuilds when modechanged is set, so a coil whose mark is clear keeps its
    // existing list.
    build_sensmap(ws, coil);
    TConductor& rx = ws.conductors[static_cast<std::size_t>(coil)];
    const double sr = static_cast<double>(ws.settings.SR);
    // The check runs before any particle is visited, so the throw leaves lastM, indvalue and
    // RXvalue untouched.
    if (rx.datamode == 1 && sr == 0) throw MathError("Floating point division by zero");
    // Modes 2 and 3 only add up field lengths and never call ParticleSample, so no particle state
    // moves in these modes.
    const bool field_only = rx.datamode == 2 || rx.datamode == 3;
    const ReceiveView view{rx.datacomp, rx.use_sensmap};
    const std::vector<TElement2>& sens = rx.sensmap;

    double sum = 0;
    std::size_t k = 0;
    for (std::size_t e = 0; e < ws.ensembles.size(); ++e) {
        TEnsemble& ens = ws.ensembles[e];
        if (!ens.isUsed) continue;
        const std::size_t count = ens.mnps.size();
        // A particle past the end of MFA.data is treated as having zero field: it is skipped in
        // field-only mode and gets a zero B below.
        const std::size_t with_field = std::min(count, ens.MFA.data.size());
        if (field_only) {
            for (std::size_t i = 0; i < with_field; ++i) sum += Length(ens.MFA.data[i].dir);
            k += count;
            continue;
        }
        // A negative _relax2 gives a history of 0 entries.
        const auto history = static_cast<std::size_t>(std::max<std::int32_t>(ens._relax2, 0));
        // lastM only grows here. Rows for particles beyond count are kept as they are.
        if (ens.lastM.size() < count) ens.lastM.resize(count);
        for (std::size_t i = 0; i < count; ++i, ++k) {
            if (ens.lastM[i].size() != history) ens.lastM[i].resize(history);
            TPoint3D B = i < with_field ? ens.MFA.data[i].dir : TPoint3D{};
            // Entries past the end of sens give zero direction and zero length instead of reading
            // out of range.
            const TPoint3D sdir = k < sens.size() ? sens[k].dir : TPoint3D{};
            const double slen = k < sens.size() ? sens[k].l : 0;
            sum += ParticleSample(ws, static_cast<std::int32_t>(e), static_cast<std::int32_t>(i),
                                  view, sdir, slen, B);
        }
    }
    // The previous sum is kept for datamode 1. For example, sums of 2.0 then 2.5 at SR 1000 give
    // RXvalue (2.5 - 2.0) × 1000 = 500.
    rx.indvalue_last = rx.indvalue;
    rx.indvalue = sum;
    rx.RXvalue = rx.datamode == 1 ? (rx.indvalue - rx.indvalue_last) * sr : rx.indvalue;
}

double PreviewNoise(const Workspace& ws) {
    return ws.settings.noisetype == 1 ? ws.settings.noisevalue * RandomUniform() : 0.0;
}

void UpdateReceiveCoils(Workspace& ws, std::vector<ReceivePreviewPoint>* preview) {
    if (preview) preview->clear();
    // Sample time in µs. For example, SampleCounter 250 at SR 1 000 000 gives x = 250.
    const double x = static_cast<double>(ws.SampleCounter) / ws.settings.SR * 1000000;
    for (std::size_t c = 0; c < ws.conductors.size(); ++c) {
        // Runs for every conductor. Conductors that are not used receive coils return at once.
        calc_rx_live(ws, static_cast<int>(c));
        const TConductor& cond = ws.conductors[c];
        if (!cond.isRX || !cond.datapreview) continue;
        // The noise is drawn even when preview is null, so the random stream advances the same way
        // whether or not points are collected.
        const double noise = PreviewNoise(ws);
        if (preview) preview->push_back({static_cast<int>(c), x, cond.RXvalue + noise});
    }
}

void SetReceiveCoil(Workspace& ws, int coil, bool on) {
    TConductor& c = ConductorAt(ws, coil);
    c.isRX = on;
    // modechanged makes the next calc_rx_live rebuild the sensitivity list of this coil.
    c.modechanged = true;
    c.RXnumber = 0;
    c.graph = on;
}

bool SetRXNumber(Workspace& ws, int coil, int number) {
    CheckChoice(number, kRXNumberCaptions.size(), "receive number");
    TConductor& c = ConductorAt(ws, coil);
    if (!c.isRX) return false;
    c.RXnumber = number;
    // The number is cleared on every other conductor. For numbers 1 and 2, only this coil carries
    // the number after the call; for 0 the loop writes 0 over 0.
    for (std::size_t i = 0; i < ws.conductors.size(); ++i)
        if (static_cast<int>(i) != coil && ws.conductors[i].RXnumber == number)
            ws.conductors[i].RXnumber = 0;
    return true;
}

void SetLivePreview(Workspace& ws, int coil, bool on) {
    ConductorAt(ws, coil).datapreview = on;
}

void SetDataMode(Workspace& ws, int coil, int mode) {
    CheckChoice(mode, kDataModeCaptions.size(), "data mode");
    ConductorAt(ws, coil).datamode = static_cast<std::uint8_t>(mode);
}

void SetDataComponent(Workspace& ws, int coil, int component, int ppi) {
    CheckChoice(component, kDataComponentCaptions.size(), "data component");
    CheckChoice(ppi, kPPICaptions.size(), "PPI mode");
    // The PPI choice goes in the tens digit. For example, component 7 with ppi 2 stores 27.
    ConductorAt(ws, coil).datacomp = static_cast<std::uint8_t>(10 * ppi + component);
}

void SetSensMapMode(Workspace& ws, int coil, int mode) {
    CheckChoice(mode, kSensMapCaptions.size(), "sensmap mode");
    ConductorAt(ws, coil).use_sensmap = static_cast<std::uint8_t>(mode);
}

} // namespace orbweave
