#include "visual/conductor_display.h"

#include "field/inductance.h"

#include "core/list_lookup.h"
#include "core/number_format.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

namespace orbweave {

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

// cos and sin of the whole degrees 0 … 359, the angles a frame may be turned by.
struct DegreeTable {
    std::array<double, 360> cos{};
    std::array<double, 360> sin{};
    DegreeTable() {
        for (int k = 0; k < 360; ++k) {
            cos[k] = std::cos(k * kDegree);
            sin[k] = std::sin(k * kDegree);
        }
    }
};

const DegreeTable& Degrees() {
    static const DegreeTable table;
    return table;
}

int RingResolution(const TConductor& c) {
    return std::max<std::int32_t>(c.Mesh_resolution, 3);
}

// Strand marks, read so that a start and the end before it always agree even when only
// one of the two elements carries its mark.
bool EndsStrand(const TConductor& c, std::size_t i) {
    const std::size_t n = c.elements.size();
    return c.elements[i].info % 10 == 1 || c.elements[(i + 1) % n].info >= 10;
}
bool StartsStrand(const TConductor& c, std::size_t i) {
    const std::size_t n = c.elements.size();
    return c.elements[i].info >= 10 || c.elements[(i + n - 1) % n].info % 10 == 1;
}

bool UsableTangent(const TPoint3D& t) {
    return Length(t) >= kTubeMinTangent;
}

// The preliminary frame of a unit tangent: first normal from the fixed direction least
// parallel to it.
void PreliminaryFrame(TubeFrame& f) {
    static const std::array<TPoint3D, 3> kFixed = {Normalize({1, 1, 2}), Normalize({2, 2, 5}),
                                                   Normalize({3, 4, 8})};
    const TPoint3D* best = &kFixed[0];
    double best_dot = std::abs(DotProduct(f.tangent, kFixed[0]));
    for (std::size_t k = 1; k < kFixed.size(); ++k) {
        const double d = std::abs(DotProduct(f.tangent, kFixed[k]));
        if (d < best_dot) {
            best_dot = d;
            best = &kFixed[k];
        }
    }
    f.normal = Normalize(CrossProduct(f.tangent, *best));
    f.binormal = CrossProduct(f.tangent, f.normal);
}

// Turns the frame about its tangent by the whole degree k in 0 … 359 that maximises
// dot(normal turned by k, target). The turned normal is normal cos k + binormal sin k, so
// the dot product is a cos k + b sin k; its maximum over the real angles lies at
// atan2(b, a), and the best whole degree is one of the three around it. Ties go to the
// smaller angle.
void AlignFrame(TubeFrame& f, const TPoint3D& target) {
    const DegreeTable& deg = Degrees();
    const double a = DotProduct(f.normal, target);
    const double b = DotProduct(f.binormal, target);
    const long centre = std::lround(std::atan2(b, a) / kDegree);
    int best_k = 0;
    double best = -std::numeric_limits<double>::infinity();
    for (long d = -1; d <= 1; ++d) {
        const int k = static_cast<int>(((centre + d) % 360 + 360) % 360);
        const double v = a * deg.cos[k] + b * deg.sin[k];
        if (v > best || (v == best && k < best_k)) {
            best = v;
            best_k = k;
        }
    }
    if (best_k == 0) return;
    const double co = deg.cos[best_k], si = deg.sin[best_k];
    const TPoint3D normal = f.normal * co + f.binormal * si;
    const TPoint3D binormal = f.binormal * co - f.normal * si;
    f.normal = normal;
    f.binormal = binormal;
}

// Unit ring offset j of a frame: the first normal turned by j * 360° / res.
TPoint3D RingDirection(const TubeFrame& f, const std::vector<double>& ring_cos,
                       const std::vector<double>& ring_sin, int j) {
    return f.normal * ring_cos[j] + f.binormal * ring_sin[j];
}

void AddTriangle(TSTLData& out, const TPoint3D& a, const TPoint3D& b, const TPoint3D& c,
                 const TPoint3D& na, const TPoint3D& nb, const TPoint3D& nc) {
    out.vertex.push_back(a);
    out.vertex.push_back(b);
    out.vertex.push_back(c);
    out.Normals.push_back(na);
    out.Normals.push_back(nb);
    out.Normals.push_back(nc);
}

// Direction part of a placement (the translation row is ignored).
TPoint3D TransformDirection(const TPoint3D& p, const TMatrix3D& m) {
    return {p.X * m.m11 + p.Y * m.m21 + p.Z * m.m31, p.X * m.m12 + p.Y * m.m22 + p.Z * m.m32,
            p.X * m.m13 + p.Y * m.m23 + p.Z * m.m33};
}

double Determinant3(const TMatrix3D& m) {
    return m.m11 * (m.m22 * m.m33 - m.m23 * m.m32) - m.m12 * (m.m21 * m.m33 - m.m23 * m.m31) +
           m.m13 * (m.m21 * m.m32 - m.m22 * m.m31);
}

void ClearTriangles(TSTLData& mesh) {
    mesh.count = 0;
    mesh.vertex.clear();
    mesh.Normals.clear();
    mesh.vertexlist.clear();
    mesh.indexlist.clear();
}

} // namespace

std::uint32_t DisplayColour(const TConductor& c) {
    if (c.usecolor) return c.color;
    if (c.isPaused) return 0xFFA9A9A9;
    if (c.isRX) return 0xFF00FFFF;
    if (c.isUsed) return 0xFFFFFF00;
    return 0xFFFF0000;
}

std::uint32_t InductanceColour(double local_inductance, std::uint32_t display_colour) {
    // Limit before rounding: the rounding refuses values far outside the integers, and a
    // stale or NaN share must not stop the display.
    const double scaled = local_inductance * 255;
    std::uint32_t v = 0;
    if (scaled >= 255) {
        v = 255;
    } else if (scaled > 0) {
        v = static_cast<std::uint32_t>(RoundHalfEven(scaled));
    }
    const std::uint32_t rg = 255 - v;
    return (display_colour & 0xFF000000u) | (rg << 16) | (rg << 8) | v;
}

void BuildConductorLines(const TConductor& c, LineList& out) {
    out.Clear();
    const std::size_t n = c.elements.size();
    out.vertices.reserve(2 * n);
    out.colours.reserve(n);
    const std::uint32_t colour = DisplayColour(c);
    const bool by_inductance = c.add_Mesh_Type == kAddMeshIndWire;
    for (const TElement& e : c.elements) {
        out.Add(e.ppos, e.ppos + e.pdir,
                by_inductance ? InductanceColour(e.local_inductance, colour) : colour);
    }
}

void BuildDirectionMarks(const TConductor& c, LineList& out) {
    out.Clear();
    const std::size_t n = c.elements.size();
    if (n == 0) return;
    const std::size_t every = (n + kDirectionMarks - 1) / kDirectionMarks;
    const double h = std::max(2.0, 4 * c.Mesh_diameter);
    constexpr std::uint32_t kMarkColour = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; i += every) {
        const TElement& e = c.elements[i];
        const double length = Length(e.pdir);
        if (!(length > kTubeMinTangent)) continue;
        const TPoint3D u = e.pdir * (1 / length);
        // A normal: u crossed with the axis it is least aligned with.
        const TPoint3D axis = std::abs(u.X) <= std::abs(u.Y) && std::abs(u.X) <= std::abs(u.Z)
                                  ? TPoint3D{1, 0, 0}
                              : std::abs(u.Y) <= std::abs(u.Z) ? TPoint3D{0, 1, 0}
                                                               : TPoint3D{0, 0, 1};
        const TPoint3D v = Normalize(CrossProduct(u, axis));
        const TPoint3D m = e.ppos + e.pdir * 0.5;
        const TPoint3D tip = m + u * (h / 4);
        out.Add(tip, m - u * (h / 4) + v * (h / 2), kMarkColour);
        out.Add(tip, m - u * (h / 4) - v * (h / 2), kMarkColour);
    }
}

void BuildTubeFrames(const TConductor& c, std::vector<TubeFrame>& frames) {
    const std::size_t n = c.elements.size();
    frames.resize(n);
    if (n == 0) return;

    // Tangents; zero ones are left zero here and filled from their neighbours below.
    std::size_t first_usable = n;
    for (std::size_t i = 0; i < n; ++i) {
        const TElement& e = c.elements[i];
        TPoint3D t = EndsStrand(c, i) ? e.pdir : c.elements[(i + 1) % n].ppos - e.ppos;
        if (!UsableTangent(t)) t = e.pdir;
        if (UsableTangent(t)) {
            frames[i].tangent = Normalize(t);
            if (first_usable == n) first_usable = i;
        } else {
            frames[i].tangent = {};
        }
    }
    const TPoint3D fallback = first_usable < n ? frames[first_usable].tangent : TPoint3D{1, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        if (i < first_usable || first_usable == n) {
            frames[i].tangent = fallback;
        } else if (frames[i].tangent == TPoint3D{}) {
            frames[i].tangent = frames[i - 1].tangent;
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        PreliminaryFrame(frames[i]);
        if (i > 0) AlignFrame(frames[i], frames[i - 1].normal);
    }
    // A closed path: the last element runs into the first, so that joint must not twist.
    if (n > 1 && !EndsStrand(c, n - 1)) AlignFrame(frames[n - 1], frames[0].normal);
}

std::size_t TubeTriangleCount(const TConductor& c) {
    const std::size_t n = c.elements.size();
    const std::size_t res = static_cast<std::size_t>(RingResolution(c));
    std::size_t caps = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (StartsStrand(c, i)) ++caps;
        if (EndsStrand(c, i)) ++caps;
    }
    return 2 * res * n + res * caps;
}

void BuildConductorTube(const TConductor& c, TSTLData& out, MeshMaterial& material) {
    const std::uint32_t colour = DisplayColour(c);
    material.ambient = colour;
    material.specular = colour;
    material.diffuse = 0xFFFFFFFF;
    material.shininess = 1000;
    material.opacity = c.Mesh_Opacity;

    ClearTriangles(out);
    out.name = c.name;
    const std::size_t n = c.elements.size();
    if (n == 0) return;

    const int res = RingResolution(c);
    const double r = c.Mesh_diameter / 2;
    const std::size_t count = TubeTriangleCount(c);
    out.vertex.reserve(3 * count);
    out.Normals.reserve(3 * count);

    std::vector<TubeFrame> frames;
    BuildTubeFrames(c, frames);

    std::vector<double> ring_cos(res), ring_sin(res);
    for (int j = 0; j < res; ++j) {
        const double angle = 2 * 3.141592653589793 * j / res;
        ring_cos[j] = std::cos(angle);
        ring_sin[j] = std::sin(angle);
    }
    std::vector<TPoint3D> ring(res), next_ring(res);

    // A ring in one frame around a centre (strand starts and the end ring of a strand).
    auto plain_ring = [&](const TubeFrame& f, const TPoint3D& centre,
                          std::vector<TPoint3D>& out_ring) {
        for (int j = 0; j < res; ++j)
            out_ring[j] = centre + RingDirection(f, ring_cos, ring_sin, j) * r;
    };
    // The mitred ring where element i continues element i - 1: vertex j on the bisector of
    // the two unit offsets at r / sqrt(1 - f^2) (= r^2 / sqrt(r^2 - (r f)^2)), limited to
    // kTubeMaxMitre * r. Offsets that cancel exactly (a perfect hairpin) leave no bisector;
    // the element's own ring vertex stands in.
    auto joint_ring = [&](std::size_t i, std::vector<TPoint3D>& out_ring) {
        const TubeFrame& before = frames[(i + n - 1) % n];
        const TubeFrame& here = frames[i];
        const TPoint3D& centre = c.elements[i].ppos;
        constexpr double kMinCos = 1.0 / kTubeMaxMitre;
        for (int j = 0; j < res; ++j) {
            const TPoint3D u1 = RingDirection(before, ring_cos, ring_sin, j);
            const TPoint3D u2 = RingDirection(here, ring_cos, ring_sin, j);
            const TPoint3D sum = u1 + u2;
            const double sum_length = Length(sum);
            if (sum_length < 1e-12) {
                out_ring[j] = centre + u2 * r;
                continue;
            }
            const double f = Distance(u1, u2) / 2;
            const double half_cos = std::sqrt(std::max(1 - f * f, kMinCos * kMinCos));
            out_ring[j] = centre + sum * (r / (half_cos * sum_length));
        }
    };

    for (std::size_t i = 0; i < n; ++i) {
        const TElement& e = c.elements[i];
        const TubeFrame& f = frames[i];
        const bool starts = StartsStrand(c, i);
        const bool ends = EndsStrand(c, i);

        if (starts) {
            plain_ring(f, e.ppos, ring);
            const TPoint3D normal = -f.tangent;
            for (int j = 0; j < res; ++j) {
                const int j1 = (j + 1) % res;
                AddTriangle(out, e.ppos, ring[j1], ring[j], normal, normal, normal);
            }
        } else if (i == 0) {
            joint_ring(0, ring);
        }

        const TPoint3D end_centre = e.ppos + e.pdir;
        if (ends) {
            plain_ring(f, end_centre, next_ring);
        } else {
            joint_ring((i + 1) % n, next_ring);
        }

        for (int j = 0; j < res; ++j) {
            const int j1 = (j + 1) % res;
            const TPoint3D nj = RingDirection(f, ring_cos, ring_sin, j);
            const TPoint3D nj1 = RingDirection(f, ring_cos, ring_sin, j1);
            AddTriangle(out, ring[j], ring[j1], next_ring[j1], nj, nj1, nj1);
            AddTriangle(out, ring[j], next_ring[j1], next_ring[j], nj, nj1, nj);
        }

        if (ends) {
            const TPoint3D normal = f.tangent;
            for (int j = 0; j < res; ++j) {
                const int j1 = (j + 1) % res;
                AddTriangle(out, end_centre, next_ring[j], next_ring[j1], normal, normal, normal);
            }
        }
        ring.swap(next_ring);
    }

    assert(out.vertex.size() == 3 * count);
    out.count = static_cast<std::uint32_t>(out.vertex.size() / 3);
}

void BuildAddMeshCube(const TConductor& c, const Workspace& ws, TSTLData& out,
                      std::string& texture) {
    ClearMesh(out);
    texture.clear();
    if (c.add_Mesh_Type != kAddMeshCube1 && c.add_Mesh_Type != kAddMeshCube2) return;

    texture = ws.folders.images +
              (c.add_Mesh_Type == kAddMeshCube1 ? "cubemagnet1.png" : "cubemagnet2.png");
    out.name = c.name;
    out.count = 12;
    out.vertex.reserve(36);
    out.Normals.reserve(36);

    // A mirroring placement turns the winding inside out; swapping two corners of every
    // triangle keeps it counter-clockwise from outside.
    const bool mirrored = Determinant3(c.ViewMatrix2) < 0;
    const double h = kAddMeshCubeHalfEdge;
    const std::array<TPoint3D, 3> axes = {TPoint3D{1, 0, 0}, TPoint3D{0, 1, 0}, TPoint3D{0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        // u x v = the face axis, so (-u-v, u-v, u+v, -u+v) runs counter-clockwise around it.
        const TPoint3D& u = axes[(a + 1) % 3];
        const TPoint3D& v = axes[(a + 2) % 3];
        for (const double side : {1.0, -1.0}) {
            const TPoint3D normal = axes[a] * side;
            std::array<TPoint3D, 4> quad = {normal - u - v, normal + u - v, normal + u + v,
                                            normal - u + v};
            if (side < 0) std::swap(quad[1], quad[3]);
            std::array<TPoint3D, 4> placed;
            for (int k = 0; k < 4; ++k) placed[k] = Transform(quad[k] * h, c.Viewmatrix);
            const TPoint3D placed_normal = Normalize(TransformDirection(normal, c.ViewMatrix2));
            for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                const int second = mirrored ? tri[2] : tri[1];
                const int third = mirrored ? tri[1] : tri[2];
                AddTriangle(out, placed[tri[0]], placed[second], placed[third], placed_normal,
                            placed_normal, placed_normal);
            }
        }
    }
}

void ClearMesh(TSTLData& mesh) {
    ClearTriangles(mesh);
    mesh.name.clear();
}

bool UpdateConductorDisplay(Workspace& ws, int index) {
    if (!FindConductor(ws, index)) return false;
    RefreshLocalInductances(ws);
    TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
    if (!c.changed_vis) return false;
    if (c.use3Dmodel) {
        BuildConductorTube(c, c.STLData, c.MatSource);
        c.lines.Clear();
    } else {
        BuildConductorLines(c, c.lines);
        ClearMesh(c.STLData);
    }
    BuildAddMeshCube(c, ws, c.add_Mesh, c.add_Mesh_Texture);
    c.changed_vis = false;
    return true;
}

} // namespace orbweave
