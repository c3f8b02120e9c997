#include "conductors/precalculation.h"

#include "core/matrix3d.h"
#include "core/worker_pool.h"
#include "model/workspace.h"

#include <algorithm>

namespace orbweave {

namespace {

// Places elements of whole tiles [first_tile, end_tile) and packs them for the kernel in
// the same pass, while they are in cache.
void PlaceTiles(TConductor& c, std::size_t first_tile, std::size_t end_tile) {
    const TMatrix3D& m = c.Viewmatrix;
    const TMatrix3D& m2 = c.ViewMatrix2;
    const std::size_t end = std::min(c.elements.size(), end_tile * PackedElements::kTileSize);
    for (std::size_t e = first_tile * PackedElements::kTileSize; e < end; ++e) {
        TElement& el = c.elements[e];
        el.ppos = Transform(el.pos, m);
        el.pdir = Transform(el.dir, m2);
    }
    c.packed.PackTiles(c.elements.data(), first_tile, end_tile);
}

void Place(TConductor& c, bool parallel) {
    c.packed.BeginPacking(c.elements.size());
    const auto tiles = static_cast<std::int64_t>(c.packed.TileCount());
    if (parallel) {
        ParallelForBlocks(0, tiles - 1, 64, [&](std::int64_t b, std::int64_t e) {
            PlaceTiles(c, static_cast<std::size_t>(b), static_cast<std::size_t>(e));
        });
    } else {
        PlaceTiles(c, 0, static_cast<std::size_t>(tiles));
    }
}

} // namespace

void perform_precalculation(Workspace& ws, int index, bool parallel) {
    Place(ws.conductors.at(static_cast<std::size_t>(index)), parallel);
    // With "realtime inductance" on, the local inductances of the "ind(wire)" conductors
    // follow every placement: they are marked here and recomputed by the conductor
    // display, their one reader, before it next draws.
    ws.local_inductances_stale = true;
}

void RefreshConductor(TConductor& c) {
    if (!c.changed) {
        // Elements replaced without a mark (a loader filling the list) still get packed.
        if (c.packed.Count() != c.elements.size())
            PackElements(c.packed, c.elements.data(), c.elements.size());
        return;
    }
    Place(c, false);
    c.changed = false;
    c.changed_vis = true;
    c.modechanged = true;
}

void RefreshStaleConductors(Workspace& ws) {
    for (TConductor& c : ws.conductors) RefreshConductor(c);
}

} // namespace orbweave
