/*
 * Turns a field-arrow array's computed samples into what the scene shows. Render_MFA chooses by
 * the array's model. Plain lines are drawn from the elements on every call, while field lines,
 * cones and arrows are rebuilt only when `changed3D` is set, which is then cleared.
 * BuildMFADisplayList reduces the elements to the display list `_data` by mode, threshold,
 * gradient grouping, hold or rotation rules; that list then feeds either the iso-surface or
 * BuildMesh's cone and arrow triangles. Lines reach the scene through LineBatcher in capped
 * batches, and field lines first step tracers through the field with Compute_MFA2.
 */
#include "visual/mfa_display.h"

#include "core/list_lookup.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "visual/display_revision.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace orbweave {

namespace {

// Division that leaves the value as it is for a divisor of exactly 0, as the vector
// division does.
double Div(double a, double b) {
    return b == 0 ? a : a / b;
}

// Gradient views 1 to 4 read the elements in groups of seven: a node followed by three pairs of
// points, (1, 2), (3, 4) and (5, 6), one pair per axis.
bool IsGradient(std::uint8_t gradientview) {
    return gradientview >= 1 && gradientview <= 4;
}

// Selects which derivatives a gradient view uses: 1, 2 and 3 pick x, y or z, 4 picks all three,
// and any other value gives every axis zero weight.
TPoint3D Weights(std::uint8_t gradientview) {
    switch (gradientview) {
    case 1:
        return {1, 0, 0};
    case 2:
        return {0, 1, 0};
    case 3:
        return {0, 0, 1};
    case 4:
        return {1, 1, 1};
    default:
        return {0, 0, 0};
    }
}

// The spacing of the gradient points: coordinate differences of elements 1 and 2 (x),
// 3 and 4 (y), 5 and 6 (z), i.e. -2/3 of the grid spacing.
TPoint3D GradientSpacing(std::span<const TMFAelement> e) {
    // Needs one whole group, so fewer than seven elements give a zero spacing. Only the first
    // group is measured, and its spacing is used for every group.
    if (e.size() < 7) return {};
    return {e[1].pos.X - e[2].pos.X, e[3].pos.Y - e[4].pos.Y, e[5].pos.Z - e[6].pos.Z};
}

// The weighted sum of the three derivative vectors of group k (3D display).
TPoint3D GradientVector(std::span<const TMFAelement> e, std::size_t k, const TPoint3D& w,
                        const TPoint3D& delta) {
    const std::size_t b = 7 * k;
    TPoint3D g;
    // Each weighted axis adds the difference of its pair's full field vectors over that axis's
    // spacing, i.e. how B changes along the axis.
    if (w.X != 0) g += w.X * ((e[b + 1].dir - e[b + 2].dir) / delta.X);
    if (w.Y != 0) g += w.Y * ((e[b + 3].dir - e[b + 4].dir) / delta.Y);
    if (w.Z != 0) g += w.Z * ((e[b + 5].dir - e[b + 6].dir) / delta.Z);
    return g;
}

// The weighted diagonal derivatives of group k, halved (1D lines).
TPoint3D GradientDiagonal(std::span<const TMFAelement> e, std::size_t k, const TPoint3D& w,
                          const TPoint3D& delta) {
    const std::size_t b = 7 * k;
    TPoint3D g;
    // Only the matching component is used (Bx along x, By along y, Bz along z), halved; Div leaves
    // the halved difference as it is for a spacing of 0, and axes of zero weight stay 0.
    if (w.X != 0) g.X = w.X * Div((e[b + 1].dir.X - e[b + 2].dir.X) / 2, delta.X);
    if (w.Y != 0) g.Y = w.Y * Div((e[b + 3].dir.Y - e[b + 4].dir.Y) / 2, delta.Y);
    if (w.Z != 0) g.Z = w.Z * Div((e[b + 5].dir.Z - e[b + 6].dir.Z) / 2, delta.Z);
    return g;
}

// Collects lines and hands them to the scene in batches of at most kMaxLinesPerBatch.
class LineBatcher {
public:
    LineBatcher(MFAScene& scene, std::size_t lines, std::uint32_t colour, double opacity)
        : scene_(scene), capacity_(std::min(2 * lines, kMaxLineVertices)) {
        batch_.colour = colour;
        batch_.opacity = opacity;
        batch_.vertices.reserve(capacity_);
        batch_.indices.reserve(capacity_);
    }
    void Add(const TPoint3D& from, const TPoint3D& to) {
        // Indices are 16-bit and local to the batch; each new batch starts again from 0.
        const auto at = static_cast<std::uint16_t>(batch_.vertices.size());
        batch_.vertices.push_back(from);
        batch_.vertices.push_back(to);
        batch_.indices.push_back(at);
        batch_.indices.push_back(static_cast<std::uint16_t>(at + 1));
        // A full batch is handed over at once, so no batch exceeds kMaxLineVertices vertices.
        if (batch_.vertices.size() == kMaxLineVertices) Flush();
    }
    void Flush() {
        // An empty batch is not handed over, so the final Flush after an automatic one adds
        // nothing.
        if (batch_.vertices.empty()) return;
        MFALineBatch next;
        next.colour = batch_.colour;
        next.opacity = batch_.opacity;
        next.vertices.reserve(capacity_);
        next.indices.reserve(capacity_);
        // The full batch moves into the scene, and a fresh one with the same colour, opacity and
        // reservation takes its place.
        scene_.batches.push_back(std::move(batch_));
        batch_ = std::move(next);
    }

private:
    MFAScene& scene_;
    std::size_t capacity_;
    MFALineBatch batch_;
};

// A display-list entry for element `src` showing vector v: the unit vector in dir and its
// length in l; a zero vector stays zero with l = 0.
TMFAelement Entry(const TMFAelement& src, const TPoint3D& v) {
    TMFAelement e;
    e.pos = src.pos;
    e.indices = src.indices;
    e.l = Length(v);
    // v = (3, 0, 4) gives l = 5 and dir = (0.6, 0, 0.8); t and lastdir stay at their defaults.
    e.dir = e.l > 0 ? v / e.l : v;
    return e;
}

// Positions of the kept entries of a hold mode. Two positions count as the same when every
// coordinate differs by at most 1e-40. Coordinates of magnitude 1e-20 and more are that
// close only when they are equal (their spacing is far wider), so they are hashed by
// value; smaller ones all share one hash value and are compared one by one.
class KeptPositions {
public:
    explicit KeptPositions(std::span<const TMFAelement> kept) {
        // Each key maps to the entry's index in `kept`, so Contains can read the stored position
        // back.
        for (std::size_t i = 0; i < kept.size(); ++i) map_.emplace(Hash(kept[i].pos), i);
    }
    bool Contains(std::span<const TMFAelement> kept, const TPoint3D& p) const {
        const auto [first, last] = map_.equal_range(Hash(p));
        for (auto it = first; it != last; ++it) {
            const TPoint3D& q = kept[it->second].pos;
            if (std::fabs(q.X - p.X) <= kTolerance && std::fabs(q.Y - p.Y) <= kTolerance &&
                std::fabs(q.Z - p.Z) <= kTolerance)
                return true;
        }
        return false;
    }
    void Add(const TPoint3D& p, std::size_t i) { map_.emplace(Hash(p), i); }

private:
    static constexpr double kTolerance = 1e-40;
    static std::uint64_t Key(double v) {
        // Every coordinate below 1e-20 in magnitude, -0 and +0 included, maps to 0, so all
        // positions near zero meet in one bucket and the 1e-40 comparison decides.
        return std::fabs(v) < 1e-20 ? 0 : std::bit_cast<std::uint64_t>(v);
    }
    static std::uint64_t Hash(const TPoint3D& p) {
        std::uint64_t h = Key(p.X);
        // Combines the three coordinate keys by multiply-and-xor, then folds the high bits down.
        h = h * 0x9E3779B97F4A7C15ULL ^ Key(p.Y);
        h = h * 0x9E3779B97F4A7C15ULL ^ Key(p.Z);
        return h ^ (h >> 29);
    }
    std::unordered_multimap<std::uint64_t, std::size_t> map_;
};

// Rotation mode: running mean of each element's previous field, one accumulator of
// magnitude changes for the whole array, and a logarithmic measure per element; elements
// whose measure stays below the threshold are shown.
void BuildRotationList(TMFA& m) {
    const std::size_t n = m.data.size();
    // A new array or a changed element count restarts the statistics: the frame count `_dummy` and
    // the accumulator `_W` go to 0, and each running mean starts from the element's previous
    // field.
    if (m._data2.size() != n) {
        m._dummy = 0;
        m._W = 0;
        m._data2.resize(n);
        for (std::size_t i = 0; i < n; ++i) m._data2[i] = m.data[i].lastdir;
    }
    // Frames are counted including this one. On the first frame the mean is exactly lastdir, since
    // the seed has weight 0; on the second it is the average of the kept mean and the new lastdir.
    ++m._dummy;
    const auto frames = static_cast<double>(m._dummy);
    m._data.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const TMFAelement& e = m.data[i];
        m._data2[i] = (m._data2[i] * (frames - 1) + e.lastdir) / frames;
        // _W is shared by all elements and keeps growing over elements and frames until the next
        // restart, so later elements in a frame see more of this frame's change.
        m._W += std::fabs(Length(e.lastdir) - Length(e.dir));
        double measure = Length(m._data2[i]) + m._W;
        // The log is taken only of positive values: a measure of 0 stays 0, and measures below 1
        // become negative.
        if (measure > 0) measure = std::log(measure);
        if (m.vis_threshold > measure) {
            TMFAelement entry = Entry(e, e.dir);
            // The entry's length is the measure, while its direction is the unit vector of the
            // field.
            entry.l = measure;
            m._data.push_back(entry);
        }
    }
}

// The twelve directions of a ring around unit axis u: b0 turned about u by k·30°.
std::array<TPoint3D, 12> RingDirections(const TPoint3D& u) {
    TPoint3D a{0, 0, 1};
    // The helper axis must not be parallel to u, or the cross product would vanish; z is tried
    // first, then x, then y.
    if (std::fabs(DotProduct(u, a)) > 0.999999) a = {1, 0, 0};
    if (std::fabs(DotProduct(u, a)) > 0.999999) a = {0, 1, 0};
    // With a unit u, b0 and c0 are unit vectors perpendicular to u and to each other, so every
    // ring direction has unit length.
    const TPoint3D b0 = Normalize(CrossProduct(u, a));
    const TPoint3D c0 = CrossProduct(u, b0);
    // The cosines and sines of the twelve 30° steps are computed once for all calls.
    static const std::array<double, 12> cosines = [] {
        std::array<double, 12> c{};
        for (int k = 0; k < 12; ++k) c[static_cast<std::size_t>(k)] = std::cos(k * kPi / 6);
        return c;
    }();
    static const std::array<double, 12> sines = [] {
        std::array<double, 12> s{};
        for (int k = 0; k < 12; ++k) s[static_cast<std::size_t>(k)] = std::sin(k * kPi / 6);
        return s;
    }();
    std::array<TPoint3D, 12> ring;
    for (std::size_t k = 0; k < 12; ++k) ring[k] = b0 * cosines[k] + c0 * sines[k];
    return ring;
}

TPoint3D FlatNormal(const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
    // The normal follows the corner order a, b, c by the right-hand rule.
    return Normalize(CrossProduct(b - a, c - b));
}

// Appends a triangle with its flat normal at all three corners; returns the corner offset.
std::size_t AddTriangle(TSTLData& mesh, const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
    // The triangle's corners and normals sit at at, at + 1 and at + 2, which lets callers
    // overwrite its normals afterwards.
    const std::size_t at = mesh.vertex.size();
    const TPoint3D n = FlatNormal(a, b, c);
    mesh.vertex.insert(mesh.vertex.end(), {a, b, c});
    mesh.Normals.insert(mesh.Normals.end(), {n, n, n});
    ++mesh.count;
    return at;
}

// Ring neighbours wrap around: Next(11) is 0 and Prev(0) is 11.
std::size_t Next(std::size_t k) {
    return (k + 1) % 12;
}
std::size_t Prev(std::size_t k) {
    return (k + 11) % 12;
}

// The smoothed normal between two neighbouring side faces: their flat normals added, at
// unit length.
TPoint3D Smoothed(const TPoint3D& a, const TPoint3D& b) {
    return Normalize(a + b);
}

void BuildMesh(TMFA& m) {
    // Starts from an empty mesh named as the array, so a rebuild never keeps old triangles.
    m.STLData = TSTLData{};
    m.STLData.name = m.name;
    const bool cone = m.use3Dmodel == kMFACones;
    const std::size_t per = cone ? kConeTriangles : kArrowTriangles;
    // Reserves three corners for each of the `per` triangles of every entry.
    m.STLData.vertex.reserve(3 * per * m._data.size());
    m.STLData.Normals.reserve(3 * per * m._data.size());
    for (const TMFAelement& e : m._data) {
        if (cone)
            AppendCone(m.STLData, e.pos, e.dir, e.l, m.scale, m.Mesh_diameter);
        else
            AppendArrow(m.STLData, e.pos, e.dir, e.l, m.scale, m.Mesh_diameter);
    }
    // The vertices already lie in scene coordinates around each entry's position, so the mesh
    // itself is not moved.
    m.Mesh.position = {};
}

} // namespace

void DrawMFALines(MFAScene& scene, std::span<TMFAelement> elements, double opacity,
                  std::uint32_t colour, double scale, std::int32_t mode, double threshold,
                  std::uint8_t gradientview) {
    const bool gradient = IsGradient(gradientview);
    // Gradient views draw one line per whole group of seven, and leftover elements are ignored.
    const std::size_t count = gradient ? elements.size() / 7 : elements.size();
    // With no elements or groups, no batch is added to the scene.
    if (count == 0) return;
    LineBatcher lines(scene, count, colour, opacity);
    if (gradient) {
        const TPoint3D w = Weights(gradientview);
        const TPoint3D delta = GradientSpacing(elements);
        for (std::size_t k = 0; k < count; ++k) {
            const TMFAelement& node = elements[7 * k];
            // The line shows the halved diagonal derivatives, but the threshold modes test the
            // node's own field strength, not the gradient.
            const TPoint3D g = GradientDiagonal(elements, k, w, delta);
            const double field = Length(node.dir);
            TPoint3D v;
            switch (mode) {
            case kMFAVector:
            case kMFACustom:
                v = g;
                break;
            case kMFAUnitVector:
                v = Normalize(g);
                break;
            case kMFABelowThreshold:
                // Written as a negated comparison, so a NaN field is skipped as well.
                if (!(field < threshold)) continue;
                v = Normalize(g);
                break;
            case kMFAAboveThreshold:
                if (!(field > threshold)) continue;
                v = Normalize(g);
                break;
            // Hold, rotation and any other modes draw no lines.
            default:
                continue;
            }
            lines.Add(node.pos, node.pos + v * scale);
        }
    } else {
        for (TMFAelement& e : elements) {
            TPoint3D v;
            switch (mode) {
            case kMFAVector:
            case kMFACustom:
                v = e.dir;
                break;
            case kMFAUnitVector:
                // Unit-vector mode writes the normalized direction back into the element, so
                // `elements` holds unit vectors after the call.
                e.dir = Normalize(e.dir);
                v = e.dir;
                break;
            case kMFABelowThreshold:
                if (!(Length(e.dir) < threshold)) continue;
                v = Normalize(e.dir);
                break;
            case kMFAAboveThreshold:
                if (!(Length(e.dir) > threshold)) continue;
                v = Normalize(e.dir);
                break;
            default:
                continue;
            }
            // Each line runs from the element's position along its vector times `scale`.
            lines.Add(e.pos, e.pos + v * scale);
        }
    }
    // Hands over the last, partly filled batch.
    lines.Flush();
}

void BuildMFADisplayList(TMFA& m) {
    // Rotation mode keeps its own statistics and builds its own list.
    if (m.vis_mode == kMFARotation) {
        BuildRotationList(m);
        return;
    }
    const std::span<const TMFAelement> e = m.data;
    const bool gradient = IsGradient(m.gradientview);
    const std::size_t count = gradient ? e.size() / 7 : e.size();
    const TPoint3D w = Weights(m.gradientview);
    const TPoint3D delta = gradient ? GradientSpacing(e) : TPoint3D{};
    // Entry k: the element (or the group's node) and the vector it shows.
    auto source = [&](std::size_t k) -> const TMFAelement& { return e[gradient ? 7 * k : k]; };
    auto shown = [&](std::size_t k) {
        return gradient ? GradientVector(e, k, w, delta) : e[k].dir;
    };
    // The threshold modes compare the field strength of the element, or of the group's node, with
    // vis_threshold; every other mode selects all.
    auto selected = [&](std::size_t k) {
        const double field = Length(source(k).dir);
        switch (m.vis_mode) {
        case kMFABelowThreshold:
        case kMFABelowThresholdHold:
            return field < m.vis_threshold;
        case kMFAAboveThreshold:
        case kMFAAboveThresholdHold:
            return field > m.vis_threshold;
        default:
            return true;
        }
    };

    switch (m.vis_mode) {
    case kMFAVector:
    case kMFAUnitVector:
    case kMFACustom:
    case kMFABelowThreshold:
    case kMFAAboveThreshold: {
        // The non-hold modes rebuild the list from scratch on each call.
        m._data.clear();
        m._data.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            if (selected(k)) m._data.push_back(Entry(source(k), shown(k)));
        if (m.vis_mode == kMFAUnitVector)
            for (TMFAelement& entry : m._data) entry.l = 1;
        break;
    }
    case kMFABelowThresholdHold:
    case kMFAAboveThresholdHold: {
        // Hold modes keep what was already shown. The list is only cut to the current count and
        // extended, never cleared, and kept entries keep the vector they had when added.
        if (m._data.size() > count) m._data.resize(count);
        KeptPositions kept(m._data);
        // Stops once the list holds `count` entries, and never adds a position that is already
        // kept.
        for (std::size_t k = 0; k < count && m._data.size() < count; ++k) {
            if (!selected(k) || kept.Contains(m._data, source(k).pos)) continue;
            // Registered before the push, so the stored index is the new entry's slot.
            kept.Add(source(k).pos, m._data.size());
            m._data.push_back(Entry(source(k), shown(k)));
        }
        break;
    }
    default:
        // Any other mode shows nothing.
        m._data.clear();
        break;
    }
}

void AppendCone(TSTLData& mesh, const TPoint3D& p, const TPoint3D& u, double l, double scale,
                double R) {
    // Builds a base ring of radius R around p, in the plane perpendicular to u.
    const std::array<TPoint3D, 12> dirs = RingDirections(u);
    std::array<TPoint3D, 12> ring;
    for (std::size_t k = 0; k < 12; ++k) ring[k] = p + R * dirs[k];
    // The apex lies scale · l along u, so l = 0 flattens the cone onto its base.
    const TPoint3D apex = p + u * (scale * l);
    std::array<std::size_t, 12> side;
    for (std::size_t k = 0; k < 12; ++k) {
        side[k] = AddTriangle(mesh, ring[k], apex, ring[Next(k)]);
        AddTriangle(mesh, ring[Next(k)], p, ring[k]);
    }
    // Side faces share smoothed normals along the ring; the apex points along the axis.
    std::array<TPoint3D, 12> flat;
    // The flat normals are copied first, because each side's smoothed normals need its neighbours'
    // unmodified ones.
    for (std::size_t k = 0; k < 12; ++k) flat[k] = mesh.Normals[side[k]];
    for (std::size_t k = 0; k < 12; ++k) {
        // The corner at ring[k] is averaged with the previous side and the one at ring[k + 1] with
        // the next, so both sides meeting at a ring point give it the same normal.
        mesh.Normals[side[k]] = Smoothed(flat[Prev(k)], flat[k]);
        mesh.Normals[side[k] + 1] = u;
        mesh.Normals[side[k] + 2] = Smoothed(flat[k], flat[Next(k)]);
    }
}

void AppendArrow(TSTLData& mesh, const TPoint3D& p, const TPoint3D& u, double l, double scale,
                 double R) {
    const std::array<TPoint3D, 12> dirs = RingDirections(u);
    // Along u, with L = scale · l: the head base and shaft top are at L/4, the tip at L and the
    // tail end q at −L/2; for example, L = 4 puts them at 1, 4 and −2.
    const TPoint3D h = p + u * (l * scale / 4);
    const TPoint3D tip = p + u * (scale * l);
    const TPoint3D q = p - u * (l * scale / 2);
    // Shifting the shaft ring by 3L/4 puts the tail ring in the plane of q, so the shaft runs from
    // +L/4 to −L/2.
    const TPoint3D lower = u * (l * (scale / 2 + scale / 4));
    std::array<TPoint3D, 12> head, shaft, tail;
    for (std::size_t k = 0; k < 12; ++k) {
        head[k] = h + R * dirs[k];
        // The shaft has a third of the head's radius and starts in the plane of the head base.
        shaft[k] = h + (R / 3) * dirs[k];
        tail[k] = shaft[k] - lower;
    }
    std::array<std::size_t, 12> t0, t2, t3;
    for (std::size_t k = 0; k < 12; ++k) {
        const std::size_t k1 = Next(k);
        // Each ring step adds five triangles: a head side, a head base, two shaft triangles
        // forming one quad, and a tail cap.
        t0[k] = AddTriangle(mesh, head[k], tip, head[k1]);
        AddTriangle(mesh, head[k1], h, head[k]);
        t2[k] = AddTriangle(mesh, tail[k], shaft[k], shaft[k1]);
        t3[k] = AddTriangle(mesh, tail[k], shaft[k1], tail[k1]);
        AddTriangle(mesh, tail[k1], q, tail[k]);
    }
    // Head and shaft sides share smoothed normals along their rings; the tip points along
    // the axis; the head's base and the tail cap keep their flat normals.
    std::array<TPoint3D, 12> F, G;
    for (std::size_t k = 0; k < 12; ++k) {
        F[k] = mesh.Normals[t0[k]];
        G[k] = mesh.Normals[t2[k]];
    }
    for (std::size_t k = 0; k < 12; ++k) {
        const TPoint3D f0 = Smoothed(F[Prev(k)], F[k]), f1 = Smoothed(F[k], F[Next(k)]);
        const TPoint3D g0 = Smoothed(G[Prev(k)], G[k]), g1 = Smoothed(G[k], G[Next(k)]);
        mesh.Normals[t0[k]] = f0;
        mesh.Normals[t0[k] + 1] = u;
        mesh.Normals[t0[k] + 2] = f1;
        mesh.Normals[t2[k]] = g0;
        // In both shaft triangles, corners on ring step k get g0 and corners on step k + 1 get g1,
        // so the quad shades as one piece and matches its neighbours.
        mesh.Normals[t2[k] + 1] = g0;
        mesh.Normals[t2[k] + 2] = g1;
        mesh.Normals[t3[k]] = g0;
        mesh.Normals[t3[k] + 1] = g1;
        mesh.Normals[t3[k] + 2] = g1;
    }
}

void TraceFieldLines(Workspace& ws, TMFA& m, const MFADisplaySettings& settings) {
    // A negative line count is treated as 0.
    const std::size_t steps = static_cast<std::size_t>(std::max(settings.mlines, 0));
    const std::size_t n = m.data.size();
    // The list is sized and zeroed before the early return, so no steps or no elements leave it
    // empty.
    m._data.assign(2 * steps * n, TMFAelement{});
    if (steps == 0 || n == 0) return;
    // Tracer 2k follows the field from element k, tracer 2k + 1 runs against it.
    TMFA tracers;
    // The tracers form a separate set, so the array's own elements and kept fields are not
    // touched.
    tracers.data.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k)
        tracers.data[2 * k].pos = tracers.data[2 * k + 1].pos = m.data[k].pos;
    std::vector<TPoint3D> held(2 * n);
    const double cap = settings.fieldline_cap;
    for (std::size_t step = 0; step < steps; ++step) {
        // Step 0 samples the start positions. Each later step moves the forward tracer along, and
        // the backward tracer against, the field held from the previous step, times scale.
        if (step > 0)
            for (std::size_t k = 0; k < n; ++k) {
                tracers.data[2 * k].pos += held[2 * k] * m.scale;
                tracers.data[2 * k + 1].pos -= held[2 * k + 1] * m.scale;
            }
        // The positions have moved, so the per-conductor fields are rebuilt for this step.
        tracers.changed = true;
        Compute_MFA2(ws, tracers, settings.calc_mt);
        for (std::size_t t = 0; t < 2 * n; ++t) {
            TPoint3D B = tracers.data[t].dir;
            const double length = Length(B);
            // A positive cap limits the length of each step's field: with cap 10 and |B| = 40, B
            // is scaled by 0.25. A cap of 0 or less leaves B unchanged.
            if (cap > 0 && length > cap) B = B * (cap / length);
            held[t] = B;
        }
        for (std::size_t k = 0; k < n; ++k) {
            // Element k's entries form one block of 2 · steps: step s sits at 2s (forward) and 2s
            // + 1 (backward). With steps = 3, element 1's forward entry at step 2 is entry 10.
            TMFAelement& fwd = m._data[2 * steps * k + 2 * step];
            TMFAelement& bwd = m._data[2 * steps * k + 2 * step + 1];
            fwd.pos = tracers.data[2 * k].pos;
            bwd.pos = tracers.data[2 * k + 1].pos;
            fwd.dir = held[2 * k] * m.scale;
            // Entries hold the step vector already multiplied by scale, and the backward one
            // points along its own travel, against the field; Render_MFA therefore draws them at
            // scale 1.
            bwd.dir = -(held[2 * k + 1] * m.scale);
            fwd.l = Length(fwd.dir);
            bwd.l = Length(bwd.dir);
            fwd.indices = bwd.indices = m.data[k].indices;
        }
    }
}

void Render_MFA(Workspace& ws, MFAScene& scene, int index, const MFADisplaySettings& settings) {
    // Nothing happens for an index that FindMFA rejects.
    if (!FindMFA(ws, index)) return;
    TMFA& m = ws.mfas[static_cast<std::size_t>(index)];
    // An existing mesh follows the array's visibility even when nothing is rebuilt.
    if (m.Mesh.exists) m.Mesh.visible = m.isVisible;
    if (!m.isVisible) return;
    switch (m.use3Dmodel) {
    case kMFALines:
        m.Mesh.visible = false;
        // Plain lines are drawn from the raw elements on every call, whatever changed3D says.
        DrawMFALines(scene, m.data, 1, m.color, m.scale, m.vis_mode, m.vis_threshold,
                     m.gradientview);
        break;
    case kMFAFieldLines:
        m.Mesh.visible = false;
        // Tracing is redone only after a change; otherwise the kept field lines are drawn again.
        if (m.changed3D) {
            m.changed3D = false;
            TraceFieldLines(ws, m, settings);
        }
        DrawMFALines(scene, m._data, 1, m.color, 1, m.vis_mode, m.vis_threshold, m.gradientview);
        break;
    case kMFACones:
    case kMFAArrows: {
        // Without a change, the previous mesh stays as it is.
        if (!m.changed3D) break;
        m.changed3D = false;
        BuildMFADisplayList(m);
        // Only on the first build is the mesh created, unpickable and depth-writing with a
        // shininess of 1000; opacity and colours are refreshed on every rebuild.
        if (!m.Mesh.exists) {
            m.Mesh = TMFAMesh{};
            m.Mesh.exists = true;
            m.Mesh.pickable = false;
            m.Mesh.depth_write = true;
            m.MatSource = MeshMaterial{};
            m.MatSource.shininess = 1000;
        }
        m.MatSource.opacity = m.Mesh_Opacity;
        m.Mesh.visible = true;
        m.MatSource.ambient = m.color;
        m.MatSource.specular = m.color;
        // The iso-surface is built from the display list just made, and a supplied iso_surface
        // callback replaces the built-in BuildIsoSurface.
        if (m.MCube) {
            m.STLData = TSTLData{};
            if (settings.iso_surface)
                settings.iso_surface(ws, m);
            else
                BuildIsoSurface(ws, m, settings.iso);
        } else {
            // BuildMesh reads the display list, so it has to run before the list is cleared.
            BuildMesh(m);
            // The hold modes keep their list as the set shown so far.
            if (m.vis_mode != kMFABelowThresholdHold && m.vis_mode != kMFAAboveThresholdHold)
                m._data.clear();
        }
        // A new revision marks the mesh as rebuilt.
        m.Mesh.revision = NextDisplayRevision();
        break;
    }
    default:
        // Any other model draws nothing.
        break;
    }
}

} // namespace orbweave
