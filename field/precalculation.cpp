/*
 * Maps each conductor element's position and direction through the conductor's two view matrices,
 * then repacks the element list into the conductor's packed form. perform_precalculation does this
 * for one indexed conductor, optionally in parallel blocks. RefreshConductor places and packs only
 * a conductor marked changed, then clears that mark and raises the visual and mode marks; an
 * unmarked conductor is repacked only when its packed count no longer matches its element count.
 */
#include "field/precalculation.h"

#include "app/workspace.h"
#include "core/matrix3d.h"
#include "field/worker_pool.h"

namespace orbweave {

namespace {

// Writes ppos from pos through Viewmatrix and pdir from dir through ViewMatrix2 for the half-open
// range [begin, end); calls on disjoint ranges write disjoint elements and only read the shared
// matrices.
void PlaceElements(TConductor& c, std::int64_t begin, std::int64_t end) {
    const TMatrix3D& m = c.Viewmatrix;
    const TMatrix3D& m2 = c.ViewMatrix2;
    for (std::int64_t e = begin; e < end; ++e) {
        TElement& el = c.elements[static_cast<std::size_t>(e)];
        el.ppos = Transform(el.pos, m);
        el.pdir = Transform(el.dir, m2);
    }
}

} // namespace

void perform_precalculation(Workspace& ws, int index, bool parallel) {
    // at() throws std::out_of_range for an index outside the list, and a negative index becomes a
    // huge value after the cast, so it is rejected the same way.
    TConductor& c = ws.conductors.at(static_cast<std::size_t>(index));
    const auto n = static_cast<std::int64_t>(c.elements.size());
    if (parallel) {
        ParallelForBlocks(0, n - 1, 4096,
                          [&](std::int64_t b, std::int64_t e) { PlaceElements(c, b, e); });
    } else {
        PlaceElements(c, 0, n);
    }
    PackElements(c.packed, c.elements.data(), c.elements.size());
    // Recomputing local inductances after every placement ("realtime inductance") joins
    // here once coil electrics exist.
}

void RefreshConductor(TConductor& c) {
    if (!c.changed) {
        // Elements replaced without a mark (a loader filling the list) still get packed.
        if (c.packed.Count() != c.elements.size())
            PackElements(c.packed, c.elements.data(), c.elements.size());
        return;
    }
    PlaceElements(c, 0, static_cast<std::int64_t>(c.elements.size()));
    // Packing comes after placement so it sees the updated elements.
    PackElements(c.packed, c.elements.data(), c.elements.size());
    // The mark is cleared only once placement and packing are done, and the visual and mode marks
    // are raised so code reading them sees that the conductor moved.
    c.changed = false;
    c.changed_vis = true;
    c.modechanged = true;
}

void RefreshStaleConductors(Workspace& ws) {
    for (TConductor& c : ws.conductors) RefreshConductor(c);
}

} // namespace orbweave
