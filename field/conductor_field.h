// The field of the conductors: Biot–Savart sums over placed elements, per conductor and
// per unit current, combined with the present currents; and the interactive field query.
// Positions in mm, fields in µT, gradients in T/m.
#pragma once

#include "core/arrays.h"
#include "core/vector3d.h"

#include <span>
#include <string>

namespace orbweave {

struct Workspace;

// The field of conductor c at p: for 1 A with unitCurrent, else for its present current.
// Refreshes the conductor's placed elements first when they are stale. isUsed and isRX
// are not consulted.
TPoint3D ConductorField(Workspace& ws, int c, const TPoint3D& p, bool unitCurrent);

// The unit-current field list at p: one entry per conductor in list order, the field for
// 1 A of every conductor in use, (0, 0, 0) for the others. With `parallel` one conductor
// per work item (each refreshing its own conductor when stale); same values.
TPoint1DArray Magnetic_Field_From_Conductorlist2(Workspace& ws, const TPoint3D& p, bool parallel);
// The same into a caller's row of ws.conductors.size() entries (no allocation).
void Magnetic_Field_From_Conductorlist2(Workspace& ws, const TPoint3D& p, bool parallel,
                                        std::span<TPoint3D> out);

// The applied field from a unit-current list: the sum over the conductors in use and not
// receiving of current × entry, in list order. Receive coils never contribute.
TPoint3D TotalField(const Workspace& ws, std::span<const TPoint3D> unit_fields);

struct FieldQueryResult {
    TPoint3D B;                    // µT at the point
    double Gx = 0, Gy = 0, Gz = 0; // T/m
    std::string lines[4];          // "B: …", "Bx: … | Gx: …", "By: …", "Bz: …"
};

// The field at P with its three gradients from central differences over ±1 mm (minus
// side first, so a component growing with its coordinate gives a negative value). Moves
// the workspace's field marker to P along B and shows it.
FieldQueryResult FieldQuery(Workspace& ws, const TPoint3D& P);

} // namespace orbweave
