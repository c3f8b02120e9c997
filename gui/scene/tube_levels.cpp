#include "gui/scene/tube_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbweave::gui {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where one element's triangles start: its start cap, wall and end cap (kNone when absent).
struct ElementBlock {
    std::size_t start_cap = kNone;
    std::size_t wall = 0;
    std::size_t end_cap = kNone;
};

bool IsCap(const TSTLData& mesh, std::size_t t) {
    const TPoint3D& a = mesh.Normals[3 * t];
    return a == mesh.Normals[3 * t + 1] && a == mesh.Normals[3 * t + 2];
}

// Splits the triangles [first, end) into element blocks; false when they do not follow
// the layout.
bool ParseTube(const TSTLData& mesh, std::size_t res, std::vector<ElementBlock>& blocks,
               std::size_t first = 0, std::size_t end = kNone) {
    const std::size_t count = std::min<std::size_t>(end, mesh.count);
    if (mesh.Normals.size() < 3 * count || count == 0 || first >= count) return false;
    const auto all_caps = [&](std::size_t t) {
        if (t + res > count) return false;
        for (std::size_t k = t; k < t + res; ++k)
            if (!IsCap(mesh, k)) return false;
        return true;
    };
    std::size_t t = first;
    while (t < count) {
        ElementBlock b;
        if (IsCap(mesh, t)) {
            if (!all_caps(t)) return false;
            b.start_cap = t;
            t += res;
        }
        if (t + 2 * res > count) return false;
        for (std::size_t k = t; k < t + 2 * res; ++k)
            if (IsCap(mesh, k)) return false;
        b.wall = t;
        t += 2 * res;
        // After a wall, a cap can only be this element's end cap (an element that does
        // not end a strand is followed by one that does not start one).
        if (t < count && IsCap(mesh, t)) {
            if (!all_caps(t)) return false;
            b.end_cap = t;
            t += res;
        }
        blocks.push_back(b);
    }
    return true;
}

// Appends the triangles of one level.
// Whether the ring between element b and b + 1 may be skipped: no cap there and a small
// turn.
bool Joinable(const std::vector<ElementBlock>& blocks, const std::vector<TPoint3D>& directions,
              std::size_t b) {
    if (b + 1 >= blocks.size() || directions.size() != blocks.size()) return false;
    if (blocks[b].end_cap != kNone || blocks[b + 1].start_cap != kNone) return false;
    const TPoint3D& u = directions[b];
    const TPoint3D& v = directions[b + 1];
    const double lengths = Length(u) * Length(v);
    return lengths > 0 &&
           DotProduct(u, v) >= std::cos(kMaxJoinTurn * 3.141592653589793 / 180) * lengths;
}

// Elements b … b + n - 1 joined into one wall: the largest distance of a skipped ring's
// centre (the running sum of the directions) from the chord.
double JoinError(const std::vector<TPoint3D>& directions, std::size_t b, std::size_t n) {
    TPoint3D chord;
    for (std::size_t i = b; i < b + n; ++i) chord += directions[i];
    const double length = Length(chord);
    double error = 0;
    TPoint3D p;
    for (std::size_t i = b; i + 1 < b + n; ++i) {
        p += directions[i];
        const double d = length > 0 ? Length(CrossProduct(p, chord)) / length : Length(p);
        error = std::max(error, d);
    }
    return error;
}

// Appends the triangles of one level; returns its join error.
double EmitLevel(const std::vector<ElementBlock>& blocks, const std::vector<TPoint3D>& directions,
                 std::size_t res, std::size_t k, std::size_t path_step,
                 std::vector<std::uint32_t>& indices) {
    // Corner c of triangle t of the full list (read through the vector each time, as it
    // grows while we append).
    const auto I = [&indices](std::size_t t, std::size_t c) { return indices[3 * t + c]; };
    const auto tri = [&indices](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    };
    double error = 0;
    for (std::size_t b = 0; b < blocks.size();) {
        std::size_t n = 1;
        while (n < path_step && Joinable(blocks, directions, b + n - 1)) ++n;
        if (n > 1) error = std::max(error, JoinError(directions, b, n));
        const ElementBlock& first = blocks[b];
        const ElementBlock& last = blocks[b + n - 1];
        if (first.start_cap != kNone) {
            // (centre, ring[j + 1], ring[j]) → (centre, ring[j + k], ring[j])
            const std::size_t t0 = first.start_cap;
            for (std::size_t j = 0; j < res; j += k)
                tri(I(t0 + j, 0), I(t0 + j + k - 1, 1), I(t0 + j, 2));
        }
        for (std::size_t j = 0; j < res; j += k) {
            const std::size_t jk = j + k - 1; // the pair whose far side is ring vertex j + k
            // Wall pair j: (ring_j, ring_j1, next_j1) and (ring_j, next_j1, next_j).
            const std::uint32_t ring_j = I(first.wall + 2 * j, 0);
            const std::uint32_t ring_k = I(first.wall + 2 * jk, 1);
            const std::uint32_t next_j = I(last.wall + 2 * j + 1, 2);
            const std::uint32_t next_k = I(last.wall + 2 * jk + 1, 1);
            tri(ring_j, ring_k, next_k);
            tri(ring_j, next_k, next_j);
        }
        if (last.end_cap != kNone) {
            // (centre, next[j], next[j + 1]) → (centre, next[j], next[j + k])
            const std::size_t t0 = last.end_cap;
            for (std::size_t j = 0; j < res; j += k)
                tri(I(t0 + j, 0), I(t0 + j, 1), I(t0 + j + k - 1, 2));
        }
        b += n;
    }
    return error;
}

} // namespace

std::vector<TubePiece> SplitTube(const TSTLData& mesh, int ring_resolution,
                                 std::size_t elements_per_piece) {
    const std::size_t res = static_cast<std::size_t>(std::max(ring_resolution, 3));
    std::vector<ElementBlock> blocks;
    std::vector<TubePiece> pieces;
    if (!ParseTube(mesh, res, blocks)) {
        pieces.push_back({0, mesh.count, 0, 0});
        return pieces;
    }
    const std::size_t step = std::max<std::size_t>(elements_per_piece, 1);
    for (std::size_t b = 0; b < blocks.size(); b += step) {
        const std::size_t n = std::min(step, blocks.size() - b);
        const std::size_t first =
            blocks[b].start_cap != kNone ? blocks[b].start_cap : blocks[b].wall;
        const std::size_t end =
            b + n < blocks.size()
                ? (blocks[b + n].start_cap != kNone ? blocks[b + n].start_cap : blocks[b + n].wall)
                : mesh.count;
        pieces.push_back({first, end, b, n});
    }
    return pieces;
}

std::vector<TubeLevel> BuildTubeLevels(const TSTLData& mesh, int ring_resolution,
                                       const std::vector<TPoint3D>& directions,
                                       std::vector<std::uint32_t>& indices) {
    return BuildTubeLevels(mesh, ring_resolution, directions, indices,
                           TubePiece{0, mesh.count, 0, directions.size()});
}

std::vector<TubeLevel> BuildTubeLevels(const TSTLData& mesh, int ring_resolution,
                                       const std::vector<TPoint3D>& directions,
                                       std::vector<std::uint32_t>& indices,
                                       const TubePiece& piece) {
    const std::size_t res = static_cast<std::size_t>(std::max(ring_resolution, 3));
    std::vector<TubeLevel> levels;
    const std::size_t end = std::min<std::size_t>(piece.end_triangle, mesh.count);
    if (indices.size() < 3 * static_cast<std::size_t>(mesh.count) || piece.first_triangle >= end) {
        levels.push_back({static_cast<int>(res), 1, 0, 0, indices.size()});
        return levels;
    }
    levels.push_back(
        {static_cast<int>(res), 1, 0, 3 * piece.first_triangle, 3 * (end - piece.first_triangle)});
    std::vector<ElementBlock> blocks;
    if (!ParseTube(mesh, res, blocks, piece.first_triangle, end)) return levels;
    // The piece's own element directions, when the tube has one per element.
    std::vector<TPoint3D> piece_directions;
    if (piece.first_element + blocks.size() <= directions.size() &&
        (piece.element_count == blocks.size()))
        piece_directions.assign(
            directions.begin() + static_cast<std::ptrdiff_t>(piece.first_element),
            directions.begin() + static_cast<std::ptrdiff_t>(piece.first_element + blocks.size()));
    for (std::size_t k = 1; k == 1 || res / k >= 4; ++k) {
        if (res % k != 0) continue;
        for (const std::size_t step : {1, 2, 4, 8, 16}) {
            if (k == 1 && step == 1) continue; // that is level 0
            const std::size_t first = indices.size();
            const double error = EmitLevel(blocks, piece_directions, res, k, step, indices);
            levels.push_back({static_cast<int>(res / k), static_cast<int>(step), error, first,
                              indices.size() - first});
        }
    }
    return levels;
}

std::size_t ChooseTubeLevel(const std::vector<TubeLevel>& levels, double tube_px,
                            double pixels_per_mm, double max_side_px, double max_join_px) {
    if (levels.size() <= 1 || !(max_side_px > 0)) return 0;
    const double wanted = 3.141592653589793 * std::max(tube_px, 0.0) / max_side_px;
    // The fewest sides that are still enough; all sides when none is.
    int sides = levels[0].sides;
    for (const TubeLevel& l : levels)
        if (l.sides >= wanted && l.sides < sides) sides = l.sides;
    std::size_t best = 0;
    int best_step = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const TubeLevel& l = levels[i];
        if (l.sides != sides || l.path_step <= best_step) continue;
        if (l.path_step > 1 && l.join_error * pixels_per_mm > max_join_px) continue;
        best = i;
        best_step = l.path_step;
    }
    return best;
}

} // namespace orbweave::gui
