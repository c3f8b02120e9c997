/*
 * Evaluates the conductors' magnetic fields at points. ConductorField refreshes one conductor and
 * returns its field for 1 A or scaled by its current. The list functions fill one unit-current
 * entry per conductor, serially or one conductor per parallel work item, and TotalField weighs
 * such a list with the present currents. FieldQuery samples seven nearby points through
 * Compute_MFA2 for B and its gradients, and moves the field marker.
 */
#include "field/conductor_field.h"

#include "conductors/precalculation.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"
#include "field/mfa.h"
#include "model/workspace.h"

namespace orbweave {

TPoint3D ConductorField(Workspace& ws, int c, const TPoint3D& p, bool unitCurrent) {
    TConductor& cond = ws.conductors.at(static_cast<std::size_t>(c));
    // Must run before the sum, because UnitFieldAtPoint reads cond.packed from the conductor just
    // refreshed.
    RefreshConductor(cond);
    const TPoint3D b = UnitFieldAtPoint(cond.packed, p, ws.settings.min_distance);
    // Scaling the 1 A field is enough because the field is linear in the current: 2 A doubles
    // every component.
    return unitCurrent ? b : b * cond.current;
}

void Magnetic_Field_From_Conductorlist2(Workspace& ws, const TPoint3D& p, bool parallel,
                                        std::span<TPoint3D> out) {
    const auto n = static_cast<std::int64_t>(ws.conductors.size());
    // Each call writes only out[c], so parallel work items never share an entry. out must hold
    // ws.conductors.size() entries.
    auto one = [&](std::int64_t c) {
        out[static_cast<std::size_t>(c)] = ws.conductors[static_cast<std::size_t>(c)].isUsed
                                               ? ConductorField(ws, static_cast<int>(c), p, true)
                                               : TPoint3D{};
    };
    if (parallel)
        ParallelFor(0, n - 1, one);
    else
        for (std::int64_t c = 0; c < n; ++c) one(c);
}

TPoint1DArray Magnetic_Field_From_Conductorlist2(Workspace& ws, const TPoint3D& p, bool parallel) {
    TPoint1DArray out(ws.conductors.size());
    Magnetic_Field_From_Conductorlist2(ws, p, parallel, out);
    return out;
}

TPoint3D TotalField(const Workspace& ws, std::span<const TPoint3D> unit_fields) {
    TPoint3D sum;
    // Only the shorter of the two lengths is summed, so conductors beyond the end of the list
    // contribute nothing.
    const std::size_t n = std::min(unit_fields.size(), ws.conductors.size());
    for (std::size_t c = 0; c < n; ++c) {
        const TConductor& cond = ws.conductors[c];
        if (cond.isUsed && !cond.isRX) sum += unit_fields[c] * cond.current;
    }
    return sum;
}

FieldQueryResult FieldQuery(Workspace& ws, const TPoint3D& P) {
    // A temporary sample set of the point and its six neighbours at ±1 mm, taken point
    // by point with the conductors in parallel.
    TMFA probe;
    const TPoint3D offsets[7] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                 {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    probe.data.resize(7);
    for (int i = 0; i < 7; ++i) {
        probe.data[static_cast<std::size_t>(i)].pos = P + offsets[i];
        probe.data[static_cast<std::size_t>(i)].indices = {i, 0, 0};
    }
    probe.changed = true;
    Compute_MFA2(ws, probe, false);

    FieldQueryResult r;
    r.B = probe.data[0].dir;
    // Differences are µT over 2 mm, and 1 µT/mm is 1e-3 T/m, hence the division by 2000. A 4 µT
    // drop from x−1 to x+1 gives Gx = 0.002.
    r.Gx = (probe.data[1].dir.X - probe.data[2].dir.X) / 2000;
    r.Gy = (probe.data[3].dir.Y - probe.data[4].dir.Y) / 2000;
    r.Gz = (probe.data[5].dir.Z - probe.data[6].dir.Z) / 2000;
    auto f = [](double v) { return FormatFloat("0.000", v); };
    r.lines[0] = "B: " + f(Length(r.B)) + " µT";
    r.lines[1] = "Bx: " + f(r.B.X) + " | Gx: " + f(r.Gx) + " T/m";
    r.lines[2] = "By: " + f(r.B.Y) + " | Gy: " + f(r.Gy) + " T/m";
    r.lines[3] = "Bz: " + f(r.B.Z) + " | Gz: " + f(r.Gz) + " T/m";
    ws.field_marker.pos = P;
    ws.field_marker.dir = r.B;
    ws.field_marker.visible = true;
    return r;
}

} // namespace orbweave
