#include "signals/sensitivity_list.h"

#include "conductors/precalculation.h"
#include "core/list_lookup.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orbweave {

namespace {

// Points per work item: a multiple of the field kernel's lane block, small enough for the
// gathered positions and fields to stay on the stack.
constexpr std::size_t kPointBlock = 48;
// Below this many entries the list is computed on the calling thread.
constexpr std::size_t kParallelFrom = 4 * kPointBlock;

} // namespace

bool IsUsedReceiveCoil(const Workspace& ws, int coil) {
    const TConductor* c = FindConductor(ws, coil);
    return c && c->isUsed && c->isRX;
}

void build_sensmap(Workspace& ws, int coil) {
    TConductor* found = FindConductor(ws, coil);
    if (!found || !found->modechanged) return;
    TConductor& c = *found;

    std::vector<TElement2>& list = c.sensmap;
    list.clear();
    c.sensitivity = 0;
    std::size_t count = 0;
    for (const TEnsemble& e : ws.ensembles)
        if (e.isUsed) count += e.mnps.size();
    list.reserve(count);
    for (std::size_t e = 0; e < ws.ensembles.size(); ++e) {
        const TEnsemble& ens = ws.ensembles[e];
        if (!ens.isUsed) continue;
        for (std::size_t i = 0; i < ens.mnps.size(); ++i) {
            TElement2 entry;
            entry.pos = ens.mnps[i].ppos;
            entry._MNPIndex = static_cast<std::int32_t>(e);
            entry._MFAIndex = static_cast<std::int32_t>(i);
            list.push_back(entry);
        }
    }

    // The coil's placed elements are brought up to date here, on this thread, so that
    // the workers below only read them. (A refresh sets modechanged once more; it is
    // cleared at the end.)
    RefreshConductor(c);
    const double min_distance = ws.settings.min_distance;
    const PackedElements& packed = c.packed;
    const std::size_t n = list.size();
    auto block = [&](std::int64_t b) {
        const std::size_t first = static_cast<std::size_t>(b) * kPointBlock;
        const std::size_t m = std::min(kPointBlock, n - first);
        std::array<TPoint3D, kPointBlock> points, fields;
        for (std::size_t j = 0; j < m; ++j) points[j] = list[first + j].pos;
        UnitFieldAtPoints(packed, points.data(), m, min_distance, fields.data());
        for (std::size_t j = 0; j < m; ++j) {
            TElement2& entry = list[first + j];
            const double l = Length(fields[j]);
            entry.l = l;
            entry.dir = l > 0 ? fields[j] / l : TPoint3D{};
        }
    };
    const auto blocks = static_cast<std::int64_t>((n + kPointBlock - 1) / kPointBlock);
    if (n >= kParallelFrom)
        ParallelFor(0, blocks - 1, block);
    else
        for (std::int64_t b = 0; b < blocks; ++b) block(b);

    double sum = 0;
    for (const TElement2& entry : list) sum += entry.l;
    c.sensitivity = sum;
    c.modechanged = false;
}

} // namespace orbweave
