#include "field/mfa.h"

#include "conductors/precalculation.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "model/workspace.h"

#include <algorithm>
#include <array>

namespace orbweave {

namespace {

// Points per work item of the parallel form: a multiple of the kernel's lane block,
// small enough for the positions and results to stay on the stack.
constexpr std::size_t kPointBlock = 48;

// dir := Σ current(c) · cond_inf[c] over the contributing conductors, in list order.
void Recombine(TMFA& set, std::size_t i, std::span<const int> contributing,
               std::span<const double> currents) {
    const TPoint3D* row = set.cond_inf.data() + i * set.cond_count;
    TPoint3D sum;
    for (int c : contributing) sum += row[c] * currents[static_cast<std::size_t>(c)];
    TMFAelement& e = set.data[i];
    e.lastdir = e.dir;
    e.dir = sum;
}

} // namespace

void Compute_MFA2(Workspace& ws, TMFA& set, bool parallel) {
    const std::size_t n = set.data.size();
    const std::size_t k = ws.conductors.size();
    // Kept fields of another shape (conductors added or deleted since) are never read:
    // they are rebuilt as if the set had been marked.
    const bool rebuild = set.changed || set.cond_count != k || set.cond_inf.size() != n * k;
    if (rebuild) {
        set.cond_count = k;
        set.cond_inf.resize(n * k);
    }

    std::vector<int> contributing;
    std::vector<double> currents(k);
    for (std::size_t c = 0; c < k; ++c) {
        const TConductor& cond = ws.conductors[c];
        currents[c] = cond.current;
        if (cond.isUsed && !cond.isRX) contributing.push_back(static_cast<int>(c));
    }

    if (parallel) {
        if (rebuild) RefreshStaleConductors(ws);
        const double min_distance = ws.settings.min_distance;
        const auto blocks = static_cast<std::int64_t>((n + kPointBlock - 1) / kPointBlock);
        ParallelFor(0, blocks - 1, [&](std::int64_t b) {
            const std::size_t first = static_cast<std::size_t>(b) * kPointBlock;
            const std::size_t count = std::min(kPointBlock, n - first);
            if (rebuild) {
                std::array<TPoint3D, kPointBlock> points, fields;
                for (std::size_t j = 0; j < count; ++j) points[j] = set.data[first + j].pos;
                for (std::size_t c = 0; c < k; ++c) {
                    const TConductor& cond = ws.conductors[c];
                    if (cond.isUsed)
                        UnitFieldAtPoints(cond.packed, points.data(), count, min_distance,
                                          fields.data());
                    else
                        std::fill_n(fields.begin(), count, TPoint3D{});
                    for (std::size_t j = 0; j < count; ++j)
                        set.cond_inf[(first + j) * k + c] = fields[j];
                }
            }
            for (std::size_t j = 0; j < count; ++j)
                Recombine(set, first + j, contributing, currents);
        });
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (rebuild)
                Magnetic_Field_From_Conductorlist2(
                    ws, set.data[i].pos, true, std::span<TPoint3D>(set.cond_inf.data() + i * k, k));
            Recombine(set, i, contributing, currents);
        }
    }
}

} // namespace orbweave
