/*
 * Implements the coil-electrics actions on a CoilElectricsPanel. "length" sums ConductorLength and
 * element counts over the selection, and "resistance" takes Ohm/m either from the copper formula
 * or from the panel's box. "inductance" reruns "length", takes self, total and cross-talk values
 * from calc_inductance and calc_crosstalk, then derives the circuit figures from the boxes. Every
 * derived value passes FloatChecked or FloatDivide before it is shown.
 */
#include "field/electrics.h"

#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "field/inductance.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbweave {

namespace {

// The resistance box text for a non-copper type with no usable value; it is also compared against
// to tell a typed value from this marker.
constexpr const char* kMissing = "missing";
constexpr const char* kNothingSelected = "no conductor selected";
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kInvTwoPi = 0.15915494309189535; // 1 / 2π

std::string F3(double v) {
    return FormatFloat("0.000", v);
}

void CheckIndices(const Workspace& ws, std::span<const int> selected) {
    // Called only for its throw: ConductorAt rejects an index outside the list before an action
    // writes to the panel.
    for (int i : selected) ConductorAt(ws, i);
}

// "# strands" as used: rounded, at least 1.
double Strands(const CoilElectricsPanel& panel) {
    // Values below 0.5 round to 0 and are raised to 1, so 0.3 strands counts as one.
    return static_cast<double>(std::max<std::int64_t>(1, RoundHalfEven(panel.strands)));
}

} // namespace

double CopperOhmPerMetre(double d, double N) {
    // Each strand has a cross-section of π(d/2)² mm². d = 1 and N = 1 give 0.005411 / 0.25 =
    // 0.0216 Ohm/m, and two strands halve it.
    return FloatDivide(FloatDivide(kCopperResistance, (d / 2) * (d / 2)), N);
}

void SelectWireType(CoilElectricsPanel& panel, int type) {
    if (type < 0 || static_cast<std::size_t>(type) >= kWireTypes.size())
        throw InputError("no wire type [" + IntToStr(type) + "]");
    const WireType& w = kWireTypes[static_cast<std::size_t>(type)];
    panel.type = type;
    panel.diameter = w.diameter;
    panel.resistance = w.resistance;
    panel.strands = 1;
}

std::vector<std::string> ElectricsLength(const Workspace& ws, CoilElectricsPanel& panel,
                                         std::span<const int> selected) {
    CheckIndices(ws, selected);
    double length = 0;
    std::size_t count = 0;
    for (int i : selected) {
        length += ConductorLength(ws, i, 1);
        count += ws.conductors[static_cast<std::size_t>(i)].elements.size();
    }
    // An infinite length would go into the box as text that no later step can read.
    FloatChecked(length);
    // "0.######" keeps up to six decimals, so later actions read the length back almost unrounded.
    panel.wire_length = FormatFloat("0.######", length);
    panel.result = "# elements: " + FormatFloat("0.######", static_cast<double>(count));
    return {panel.wire_length, panel.result};
}

std::vector<std::string> ElectricsResistance(CoilElectricsPanel& panel) {
    if (panel.wire_length.empty() || panel.diameter.empty()) return {};
    const double length = StrToFloat(panel.wire_length);
    const double d = StrToFloat(panel.diameter);
    // Copper always recomputes the box from diameter and strands, overwriting a typed value. For
    // example, 2000 mm at 0.0216 Ohm/m gives 0.043 Ohm.
    if (panel.type == 0) {
        const double per_metre = FloatChecked(CopperOhmPerMetre(d, Strands(panel)));
        const double R = FloatChecked(length / 1000 * per_metre);
        panel.resistance = F3(per_metre);
        panel.result = F3(R) + " Ohm";
        return {panel.resistance, panel.result};
    }
    // Other types use the box text; "missing" counts as empty.
    if (!panel.resistance.empty() && panel.resistance != kMissing) {
        const double R = FloatChecked(length / 1000 * StrToFloat(panel.resistance));
        panel.result = "R=" + F3(R) + " Ohm";
        return {panel.result};
    }
    panel.resistance = kMissing;
    return {panel.resistance};
}

std::vector<std::string> ElectricsInductance(Workspace& ws, CoilElectricsPanel& panel,
                                             std::span<const int> selected) {
    // Running "length" first checks every index and refreshes the wire length box that len is read
    // from below.
    ElectricsLength(ws, panel, selected);
    panel.output.clear();
    if (selected.empty()) throw InputError(kNothingSelected);
    auto add = [&](std::string line) { panel.output.push_back(std::move(line)); };
    // The "mt inductance" setting becomes the parallel flag of every calc_inductance call.
    const bool mt = ws.mt_inductance;
    const int c = selected[0];
    const std::string cs = IntToStr(c);

    const double L = FloatChecked(calc_inductance(ws, c, c, mt));
    add("self [" + cs + "]: " + F3(L) + " µH");
    double L_all = L;
    // Adds the mutual inductance to each other conductor in use.
    if (panel.all) {
        for (std::size_t i = 0; i < ws.conductors.size(); ++i)
            if (static_cast<int>(i) != c && ws.conductors[i].isUsed)
                L_all += calc_inductance(ws, c, static_cast<int>(i), mt);
        add("all [" + cs + "]: " + F3(FloatChecked(L_all)) + " µH");
    }
    if (selected.size() == 2) {
        const int c2 = selected[1];
        add("X-talk [" + cs + " & " + IntToStr(c2) + "] k: " + F3(calc_crosstalk(ws, c, c2)));
    }

    const double f = StrToFloat(panel.frequency);
    const double I = StrToFloat(panel.current);
    const double U = StrToFloat(panel.voltage);
    const double N = Strands(panel);
    const double d = StrToFloat(panel.diameter);
    const double len = StrToFloat(panel.wire_length);
    const double C = StrToFloat(panel.capacity);
    const double D = StrToFloat(panel.duty_cycle);
    const double two_pi = 2 * kPi;

    // L is in µH, hence the division by 1e6. For example, 1 Hz and 100 µH give 2π·1e-4 ≈ 0.001
    // Ohm.
    add("X_L[self]=" + F3(FloatChecked(f * two_pi * L / 1e6)) + " Ohm");
    if (panel.all) add("X_L[all]=" + F3(FloatChecked(f * two_pi * L_all / 1e6)) + " Ohm");
    const double A = FloatChecked(N * kPi * ((d / 2) * (d / 2)));
    add("A_co=" + F3(A) + " mm²");
    // mm² times mm gives mm³, and dividing by 1000 gives cm³.
    const double V = FloatChecked(A * len / 1000);
    add("V_co=" + F3(V) + " cm³");
    const double m = FloatChecked(8.96 * V);
    add("m_co=" + F3(m) + " g");
    const double R = FloatChecked(CopperOhmPerMetre(d, N) * len / 1000);
    add("R=" + F3(R) + " Ohm");
    // Dividing by √2 twice halves R·I², the mean power of a sine current of amplitude I.
    const double P = FloatChecked(R * (I * I) / kSqrt2 / kSqrt2);
    add("P_eff=" + FormatFloat("0.0", P) + " W");
    // Only the duty-cycle share of P counts, and D is a percentage.
    const double dT = FloatChecked(FloatDivide(FloatDivide(P * D / 100, m), 0.383));
    add("dT=" + F3(dT) + " K");
    // f_res = 1/(2π√(LC)) with L converted from µH and C from nF. For example, 100 µH and 100 nF
    // give √1e-11 ≈ 3.16e-6 s and about 50 329 Hz.
    const double f_res = FloatChecked(FloatDivide(kInvTwoPi, FloatSqrt((L * 1e-6) * (C * 1e-9))));
    add("f[res] = " + F3(f_res) + " Hz");
    // Q = ω_res·L / R, and the next line's df = f_res / Q is the resonance width.
    const double Q = FloatChecked(FloatDivide(f_res * two_pi * L * 1e-6, R));
    add("Q = " + F3(Q));
    add("df = " + F3(FloatChecked(FloatDivide(f_res, Q))) + " Hz");
    add("I_max_Res = " + F3(FloatChecked(FloatDivide(U, R))) + " A");

    if (panel.transfer_function) {
        const std::int64_t n = ws.settings.datasize;
        // The resistance is the copper R above, whatever the wire type. Bin 0 and the last bin are
        // clamped away inside calc_transfer.
        const TComplex1DArray H = calc_transfer(L * 1e-6, C * 1e-9, R, 0, n, ws.settings.SR, n);
        std::vector<double> magnitude(H.size()), phase(H.size());
        for (std::size_t i = 0; i < H.size(); ++i) {
            magnitude[i] = std::sqrt(H[i].x * H[i].x + H[i].y * H[i].y);
            phase[i] = std::atan2(H[i].y, H[i].x);
        }
        ws.host.AddPlot(magnitude, "transfer-abs");
        ws.host.AddPlot(phase, "transfer-phase");
    }
    return panel.output;
}

std::vector<std::string> ElectricsVisualization(Workspace& ws, CoilElectricsPanel& panel,
                                                std::span<const int> selected) {
    CheckIndices(ws, selected);
    if (selected.empty()) throw InputError(kNothingSelected);
    const int c = selected[0];
    // Stores local_inductance on every element of c and fills inductance_minmax, which the label
    // then shows.
    calc_fullinductance(ws, c, ws.mt_inductance);
    const auto& mm = ws.conductors[static_cast<std::size_t>(c)].inductance_minmax;
    panel.result = F3(mm[0]) + " " + F3(mm[1]);
    return {panel.result};
}

} // namespace orbweave
