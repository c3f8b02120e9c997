// Small meshes and STL file images for the geometry tests: boxes as facet lists, and the
// same facets written as ASCII or binary STL bytes.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orbweave::test {

// One facet as the file lists it: corners A, B, C and the stored normal.
struct Facet {
    TPoint3D a, b, c;
    TPoint3D n;
};

// The 12 facets of an axis-aligned box, wound counter-clockwise seen from outside, with
// zero normals (readers compute them).
inline std::vector<Facet> BoxFacets(const TPoint3D& lo, const TPoint3D& hi) {
    const auto P = [&](int x, int y, int z) {
        return TPoint3D{x ? hi.X : lo.X, y ? hi.Y : lo.Y, z ? hi.Z : lo.Z};
    };
    // Quads as four corners counter-clockwise from outside.
    const int quads[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, // z = lo
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, // z = hi
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, // y = lo
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, // y = hi
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, // x = lo
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, // x = hi
    };
    std::vector<Facet> f;
    for (const auto& q : quads) {
        const TPoint3D p0 = P(q[0][0], q[0][1], q[0][2]), p1 = P(q[1][0], q[1][1], q[1][2]),
                       p2 = P(q[2][0], q[2][1], q[2][2]), p3 = P(q[3][0], q[3][1], q[3][2]);
        f.push_back({p0, p1, p2, {}});
        f.push_back({p0, p2, p3, {}});
    }
    return f;
}

// The facets as a mesh with the file's winding kept (slots B, C, A) and zero normals.
inline TSTLData MeshOf(const std::vector<Facet>& facets) {
    TSTLData m;
    for (const Facet& f : facets) {
        for (const TPoint3D& p : {f.b, f.c, f.a}) {
            m.vertex.push_back(p);
            m.Normals.push_back(f.n);
        }
    }
    m.count = static_cast<std::uint32_t>(facets.size());
    return m;
}

inline std::string AsciiSTL(const std::vector<Facet>& facets, const std::string& name = "box",
                            bool end = true) {
    std::ostringstream s;
    s.precision(17);
    s << "solid " << name << "\n";
    for (const Facet& f : facets) {
        s << "  facet normal " << f.n.X << " " << f.n.Y << " " << f.n.Z << "\n    outer loop\n";
        for (const TPoint3D& p : {f.a, f.b, f.c})
            s << "      vertex " << p.X << " " << p.Y << " " << p.Z << "\n";
        s << "    endloop\n  endfacet\n";
    }
    if (end) s << "endsolid " << name << "\n";
    return s.str();
}

inline void PutFloat(std::string& out, double v) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// A binary STL: 80-byte header (`header` padded with zeros), the count (`count_override`
// when not negative, else the number of facets), the records.
inline std::string BinarySTL(const std::vector<Facet>& facets, const std::string& header = "",
                             std::int64_t count_override = -1) {
    std::string out(80, '\0');
    out.replace(0, std::min<std::size_t>(header.size(), 80), header.substr(0, 80));
    const std::uint32_t n = count_override >= 0 ? static_cast<std::uint32_t>(count_override)
                                                : static_cast<std::uint32_t>(facets.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    for (const Facet& f : facets) {
        for (const TPoint3D& p : {f.n, f.a, f.b, f.c}) {
            PutFloat(out, p.X);
            PutFloat(out, p.Y);
            PutFloat(out, p.Z);
        }
        out.push_back('\0');
        out.push_back('\0');
    }
    return out;
}

// A closed sphere of `radius` around `centre` with `slices` around and `stacks` from pole
// to pole: slices·(stacks − 1) + 2 distinct positions. Every triangle computes its corners
// anew from the angles, so the copies of a pole corner differ in the last digits (sin π is
// not 0) as corners computed along different paths do. Normals point outwards.
inline TSTLData SphereMesh(const TPoint3D& centre, double radius, int slices, int stacks) {
    const double pi = 3.14159265358979323846;
    const auto at = [&](int i, int j) {
        const double theta = pi * j / stacks, phi = 2 * pi * (i % slices) / slices;
        return TPoint3D{radius * std::sin(theta) * std::cos(phi),
                        radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta)};
    };
    TSTLData m;
    const auto add = [&](const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
        for (const TPoint3D& p : {a, b, c}) {
            m.vertex.push_back(centre + p);
            m.Normals.push_back(p / radius);
        }
        ++m.count;
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            if (j + 1 < stacks) add(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            if (j > 0) add(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    return m;
}

// What the shared-vertex list of a mesh makes of its triangles: edges used by one triangle
// only (a tear) and triangles with two corners on one vertex (collapsed).
struct VertexListTopology {
    std::size_t boundary_edges = 0;
    std::size_t degenerate_triangles = 0;
};
inline VertexListTopology TopologyOf(const TSTLData& m) {
    VertexListTopology t;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t k = 0; k + 2 < m.indexlist.size(); k += 3) {
        const std::uint32_t v[3] = {m.indexlist[k], m.indexlist[k + 1], m.indexlist[k + 2]};
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) ++t.degenerate_triangles;
        for (int e = 0; e < 3; ++e) ++uses[std::minmax(v[e], v[(e + 1) % 3])];
    }
    for (const auto& [edge, n] : uses)
        if (n == 1) ++t.boundary_edges;
    return t;
}

} // namespace orbweave::test
