// Small meshes and STL file images for the geometry tests: boxes as facet lists, and the
// same facets written as ASCII or binary STL bytes.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstdint>
#include <cstring>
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

} // namespace orbweave::test
