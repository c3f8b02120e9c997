// Entries of a receive coil's sensitivity list.
#pragma once

#include "core/vector3d.h"

#include <cstdint>

namespace orbweave {

// One entry: a particle's placed position with the coil's unit-current field there.
// The entries are also the voxels of system matrices.
struct TElement2 {
    TPoint3D pos;               // placed particle position (mm) when the list was built
    TPoint3D dir;               // unit vector of the coil's field per unit current at pos
    double l = 0;               // magnitude of that field (µT per A)
    std::int32_t _MNPIndex = 0; // ensemble index
    std::int32_t _MFAIndex = 0; // particle index within the ensemble
};

} // namespace orbweave
