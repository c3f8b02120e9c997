#include "visual/conductor_display.h"

#include "app/host.h"
#include "core/matrix3d.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

bool Finite(const TPoint3D& p) {
    return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

// Distance of p from the line through a along the unit vector d.
double DistanceFromLine(const TPoint3D& p, const TPoint3D& a, const TPoint3D& d) {
    const TPoint3D v = p - a;
    return Length(v - d * DotProduct(v, d));
}

// Sets the placed path only: pos/dir stay zero, so a builder that read them instead of
// ppos/pdir would collapse the whole mesh onto the origin.
void SetElement(TConductor& c, std::size_t i, TPoint3D ppos, TPoint3D pdir, std::uint8_t info) {
    c.elements[i].ppos = ppos;
    c.elements[i].pdir = pdir;
    c.elements[i].info = info;
}

// An open strand along +x: element i from (i, 0, 0) to (i + 1, 0, 0).
TConductor StraightWire(std::size_t n, std::int32_t resolution, double diameter) {
    TConductor c;
    c.name = "wire";
    c.Mesh_resolution = resolution;
    c.Mesh_diameter = diameter;
    c.elements.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        SetElement(c, i, {double(i), 0, 0}, {1, 0, 0}, 0);
    }
    c.elements.front().info += 10;
    c.elements.back().info += 1;
    return c;
}

// A closed polygon of n elements on the circle of radius R in the xy plane (no marks).
TConductor CircleLoop(std::size_t n, double R) {
    TConductor c;
    c.elements.resize(n);
    auto point = [&](std::size_t i) {
        const double a = 2 * 3.141592653589793 * double(i % n) / double(n);
        return TPoint3D{R * std::cos(a), R * std::sin(a), 0};
    };
    for (std::size_t i = 0; i < n; ++i) SetElement(c, i, point(i), point(i + 1) - point(i), 0);
    return c;
}

void ExpectFiniteUnitNormals(const TSTLData& mesh) {
    ASSERT_EQ(mesh.vertex.size(), 3u * mesh.count);
    ASSERT_EQ(mesh.Normals.size(), 3u * mesh.count);
    for (std::size_t k = 0; k < mesh.vertex.size(); ++k) {
        ASSERT_TRUE(Finite(mesh.vertex[k])) << "corner " << k;
        ASSERT_TRUE(Finite(mesh.Normals[k])) << "corner " << k;
        ASSERT_NEAR(Length(mesh.Normals[k]), 1.0, 1e-9) << "corner " << k;
    }
}

// Every triangle with a real area winds counter-clockwise around its corner normals.
void ExpectOutwardWinding(const TSTLData& mesh) {
    for (std::size_t t = 0; t < mesh.count; ++t) {
        const TPoint3D& a = mesh.vertex[3 * t];
        const TPoint3D cross = CrossProduct(mesh.vertex[3 * t + 1] - a, mesh.vertex[3 * t + 2] - a);
        if (Length(cross) < 1e-9) continue;
        const TPoint3D mean =
            mesh.Normals[3 * t] + mesh.Normals[3 * t + 1] + mesh.Normals[3 * t + 2];
        EXPECT_GT(DotProduct(cross, mean), 0) << "triangle " << t;
    }
}

// The normal turned about the tangent by whole degrees 0 … 359.
TPoint3D Turned(const TubeFrame& f, int degrees) {
    return f.normal * std::cos(degrees * kDeg) + f.binormal * std::sin(degrees * kDeg);
}

// Angle (degrees) about the tangent between the frame's normal and `previous` projected
// onto the frame's cross-section plane: the twist of the joint.
double TwistDegrees(const TubeFrame& f, const TPoint3D& previous) {
    const TPoint3D projected = previous - f.tangent * DotProduct(previous, f.tangent);
    return std::abs(
               std::atan2(DotProduct(projected, f.binormal), DotProduct(projected, f.normal))) /
           kDeg;
}

// The frame's normal is, among its own whole-degree turns, the one closest to `target`.
void ExpectBestAligned(const TubeFrame& f, const TPoint3D& target, const char* what) {
    const double chosen = DotProduct(f.normal, target);
    for (int k = 0; k < 360; ++k) {
        ASSERT_LE(DotProduct(Turned(f, k), target), chosen + 1e-12) << what << ", " << k;
    }
}

// ---------------------------------------------------------------------------------------

struct ColourCase {
    bool usecolor, paused, rx, used;
    std::uint32_t expected;
};

TEST(ConductorDisplayColour, StatePriority) {
    const ColourCase cases[] = {
        {true, true, true, true, 0x80123456}, // user colour wins over every state
        {true, false, false, false, 0x80123456},
        {false, true, true, true, 0xFFA9A9A9},  // paused before receive coil
        {false, false, true, true, 0xFF00FFFF}, // receive coil before used
        {false, false, true, false, 0xFF00FFFF},
        {false, false, false, true, 0xFFFFFF00},
        {false, false, false, false, 0xFFFF0000},
    };
    for (const ColourCase& k : cases) {
        TConductor c;
        c.color = 0x80123456;
        c.usecolor = k.usecolor;
        c.isPaused = k.paused;
        c.isRX = k.rx;
        c.isUsed = k.used;
        EXPECT_EQ(DisplayColour(c), k.expected) << k.usecolor << k.paused << k.rx << k.used;
    }
}

TEST(ConductorDisplayColour, InductanceScale) {
    struct Case {
        double share;
        std::uint32_t display, expected;
    };
    const Case cases[] = {
        {0.0, 0xFFFFFF00, 0xFFFFFF00},          {1.0, 0xFFFFFF00, 0xFF0000FF},
        {0.5, 0xFFFFFF00, 0xFF7F7F80},         // 127.5 rounds to the even 128
        {0.5 / 255.0, 0xFF000000, 0xFFFFFF00}, // 0.5 rounds to the even 0
        {1.5 / 255.0, 0xFF000000, 0xFFFDFD02}, // 1.5 rounds to 2
        {0.2, 0x40ABCDEF, 0x40CCCC33},         // alpha from the display colour only
        {7.0, 0xFF000000, 0xFF0000FF},         // limited to 255
        {-3.0, 0xFF000000, 0xFFFFFF00},        // limited to 0
        {std::nan(""), 0xFF000000, 0xFFFFFF00},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(InductanceColour(k.share, k.display), k.expected) << k.share;
    }
}

// ---------------------------------------------------------------------------------------

TEST(ConductorDisplayLines, OneSegmentPerElementInTheDisplayColour) {
    TConductor c;
    c.elements.resize(3);
    SetElement(c, 0, {0, 0, 0}, {1, 2, 3}, 10);
    SetElement(c, 1, {1, 2, 3}, {0, -1, 0}, 0);
    SetElement(c, 2, {5, 5, 5}, {0, 0, 2}, 1);
    c.isRX = true;

    LineList lines;
    lines.Add({9, 9, 9}, {8, 8, 8}, 1); // replaced, not appended to
    BuildConductorLines(c, lines);
    ASSERT_EQ(lines.SegmentCount(), 3u);
    ASSERT_EQ(lines.vertices.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines.vertices[2 * i], c.elements[i].ppos);
        EXPECT_EQ(lines.vertices[2 * i + 1], c.elements[i].ppos + c.elements[i].pdir);
        EXPECT_EQ(lines.colours[i], 0xFF00FFFFu);
    }
}

TEST(ConductorDisplayLines, IndWireColoursEachElementByItsInductance) {
    TConductor c;
    c.elements.resize(3);
    for (std::size_t i = 0; i < 3; ++i) SetElement(c, i, {double(i), 0, 0}, {1, 0, 0}, 0);
    c.elements[0].local_inductance = 0;
    c.elements[1].local_inductance = 0.5;
    c.elements[2].local_inductance = 1;
    c.usecolor = true;
    c.color = 0x80FFFFFF;
    c.add_Mesh_Type = kAddMeshIndWire;

    LineList lines;
    BuildConductorLines(c, lines);
    ASSERT_EQ(lines.SegmentCount(), 3u);
    EXPECT_EQ(lines.colours[0], 0x80FFFF00u);
    EXPECT_EQ(lines.colours[1], 0x807F7F80u);
    EXPECT_EQ(lines.colours[2], 0x800000FFu);

    c.add_Mesh_Type = kAddMeshCube1; // any other type keeps the plain colour
    BuildConductorLines(c, lines);
    for (std::uint32_t colour : lines.colours) EXPECT_EQ(colour, 0x80FFFFFFu);
}

// ---------------------------------------------------------------------------------------

TEST(ConductorDisplayMarks, ChevronsPointAlongTheCurrent) {
    struct Case {
        const char* name;
        TConductor conductor;
        std::size_t marks;
    };
    TConductor reversed = StraightWire(10, 12, 0.5);
    for (TElement& e : reversed.elements) e.pdir = {-1, 0, 0};
    TConductor with_zero = StraightWire(3, 12, 0.5);
    with_zero.elements[0].pdir = {0, 0, 0};
    const Case cases[] = {
        {"short wire: a mark on every element", StraightWire(10, 12, 0.5), 10},
        {"long wire: 32 marks at most", StraightWire(100, 12, 0.5), 25},
        {"circle", CircleLoop(64, 10), 32},
        {"against x", reversed, 10},
        {"zero-length element has none", with_zero, 2},
        {"no elements", TConductor{}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LineList marks;
        BuildDirectionMarks(k.conductor, marks);
        ASSERT_EQ(marks.SegmentCount(), 2 * k.marks);
        const double h = std::max(2.0, 4 * k.conductor.Mesh_diameter);
        for (std::size_t m = 0; m < k.marks; ++m) {
            const TPoint3D tip = marks.vertices[4 * m];
            ASSERT_EQ(marks.vertices[4 * m + 2], tip) << "both legs start at the tip";
            const TPoint3D back = (marks.vertices[4 * m + 1] + marks.vertices[4 * m + 3]) * 0.5;
            // The element the mark sits on: the one whose middle is nearest the mark.
            const TPoint3D centre = (tip + back) * 0.5;
            const TElement* on = nullptr;
            double best = 1e300;
            for (const TElement& e : k.conductor.elements) {
                const double d = Length(e.ppos + e.pdir * 0.5 - centre);
                if (d < best) best = d, on = &e;
            }
            ASSERT_NE(on, nullptr);
            EXPECT_NEAR(best, 0, 1e-12);
            const TPoint3D u = Normalize(on->pdir);
            EXPECT_NEAR(DotProduct(tip - back, u), h / 2, 1e-12) << "points with the current";
            EXPECT_NEAR(Length(marks.vertices[4 * m + 1] - marks.vertices[4 * m + 3]), h, 1e-12);
            EXPECT_EQ(marks.colours[2 * m], 0xFFFFFFFFu);
        }
    }
}

TEST(ConductorDisplayTube, StraightWireWallsCapsAndNormals) {
    const std::size_t n = 10;
    const int res = 12;
    const double r = 0.25;
    TConductor c = StraightWire(n, res, 2 * r);
    c.usecolor = true;
    c.color = 0xFF123456;
    c.Mesh_Opacity = 0.3;

    TSTLData mesh;
    mesh.vertexlist.resize(4); // stale merged vertices must go
    mesh.indexlist.resize(4);
    MeshMaterial material;
    material.diffuse = 0;
    BuildConductorTube(c, mesh, material);

    // 2 * res per element plus res per cap at the two strand ends.
    EXPECT_EQ(TubeTriangleCount(c), 2 * res * n + 2 * res);
    ASSERT_EQ(mesh.count, 2 * res * n + 2 * res);
    EXPECT_EQ(mesh.name, "wire");
    EXPECT_TRUE(mesh.vertexlist.empty());
    EXPECT_TRUE(mesh.indexlist.empty());
    ExpectFiniteUnitNormals(mesh);
    ExpectOutwardWinding(mesh);

    const TPoint3D x{1, 0, 0};
    std::size_t start_cap = 0, end_cap = 0, wall = 0;
    double min_x = 1e9, max_x = -1e9;
    for (std::size_t k = 0; k < mesh.vertex.size(); ++k) {
        const TPoint3D& v = mesh.vertex[k];
        const TPoint3D& nv = mesh.Normals[k];
        min_x = std::min(min_x, v.X);
        max_x = std::max(max_x, v.X);
        const double along = DotProduct(nv, x);
        if (along < -0.5) { // start cap, in the plane x = 0
            ++start_cap;
            EXPECT_NEAR(along, -1, 1e-12);
            EXPECT_NEAR(v.X, 0, 1e-12);
            EXPECT_LE(DistanceFromLine(v, {}, x), r + 1e-12);
        } else if (along > 0.5) { // end cap at the end of the last element, x = 10
            ++end_cap;
            EXPECT_NEAR(along, 1, 1e-12);
            EXPECT_NEAR(v.X, double(n), 1e-12);
            EXPECT_LE(DistanceFromLine(v, {}, x), r + 1e-12);
        } else { // wall: on the tube surface, normal radial and perpendicular to the axis
            ++wall;
            EXPECT_NEAR(along, 0, 1e-12);
            EXPECT_NEAR(DistanceFromLine(v, {}, x), r, 1e-12);
            const TPoint3D radial = TPoint3D{0, v.Y, v.Z} / r;
            EXPECT_NEAR(Distance(nv, radial), 0, 1e-9);
        }
    }
    EXPECT_EQ(start_cap, 3u * res);
    EXPECT_EQ(end_cap, 3u * res);
    EXPECT_EQ(wall, 3u * 2 * res * n);
    EXPECT_DOUBLE_EQ(min_x, 0);
    EXPECT_DOUBLE_EQ(max_x, double(n)); // the tube covers the last element to its end

    EXPECT_EQ(material.ambient, 0xFF123456u);
    EXPECT_EQ(material.specular, 0xFF123456u);
    EXPECT_EQ(material.diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(material.shininess, 1000);
    EXPECT_EQ(material.opacity, 0.3);
}

TEST(ConductorDisplayTube, RingResolutionIsAtLeastThree) {
    const struct {
        std::int32_t setting;
        std::size_t used;
    } cases[] = {{-5, 3}, {0, 3}, {2, 3}, {3, 3}, {7, 7}};
    for (const auto& k : cases) {
        const TConductor c = StraightWire(4, k.setting, 1);
        TSTLData mesh;
        MeshMaterial material;
        BuildConductorTube(c, mesh, material);
        EXPECT_EQ(mesh.count, 2 * k.used * 4 + 2 * k.used) << k.setting;
        ExpectFiniteUnitNormals(mesh);
    }
}

TEST(ConductorDisplayTube, CapsFollowTheStrandMarks) {
    // Two strands: elements 0-1 and 2-4, and a single-element strand 5 (info 11).
    TConductor c = StraightWire(6, 5, 1);
    for (TElement& e : c.elements) e.info = 0;
    c.elements[0].info = 10;
    c.elements[1].info = 1;
    c.elements[2].info = 10;
    c.elements[4].info = 1;
    c.elements[5].info = 11;
    c.elements[2].ppos = {2, 3, 0}; // a real gap before the second strand
    TSTLData mesh;
    MeshMaterial material;
    BuildConductorTube(c, mesh, material);
    EXPECT_EQ(mesh.count, 2 * 5 * 6 + 5 * 6);
    ExpectFiniteUnitNormals(mesh);
    ExpectOutwardWinding(mesh);
}

TEST(ConductorDisplayTube, ClosedLoopHasNoCapsAndDoesNotTwist) {
    const std::size_t n = 64;
    const double R = 10, r = 0.5;
    TConductor c = CircleLoop(n, R);
    c.Mesh_diameter = 2 * r;
    c.Mesh_resolution = 16;

    std::vector<TubeFrame> frames;
    BuildTubeFrames(c, frames);
    ASSERT_EQ(frames.size(), n);
    const double turn = 360.0 / double(n);
    for (std::size_t i = 0; i < n; ++i) {
        const TubeFrame& f = frames[i];
        const TPoint3D chord = Normalize(c.elements[(i + 1) % n].ppos - c.elements[i].ppos);
        EXPECT_NEAR(Distance(f.tangent, chord), 0, 1e-12);
        EXPECT_NEAR(Length(f.normal), 1, 1e-12);
        EXPECT_NEAR(DotProduct(f.normal, f.tangent), 0, 1e-12);
        EXPECT_NEAR(Distance(f.binormal, CrossProduct(f.tangent, f.normal)), 0, 1e-12);
        if (i > 0 && i + 1 < n) {
            ExpectBestAligned(f, frames[i - 1].normal, "following frame");
            EXPECT_LE(TwistDegrees(f, frames[i - 1].normal), 0.5 + 1e-9) << i;
            EXPECT_GT(DotProduct(f.normal, frames[i - 1].normal), std::cos((turn + 1) * kDeg)) << i;
        }
    }
    // The closing frame is aligned with the first one. Each whole-degree step may leave up
    // to half a degree, so the frames drift around the loop (about 6° here); the last
    // joint before the closing one takes that up.
    ExpectBestAligned(frames[n - 1], frames[0].normal, "closing frame");
    EXPECT_LE(TwistDegrees(frames[n - 1], frames[0].normal), 0.5 + 1e-9);
    EXPECT_GT(DotProduct(frames[n - 1].normal, frames[0].normal), std::cos((turn + 1) * kDeg));
    EXPECT_LE(TwistDegrees(frames[n - 1], frames[n - 2].normal), 0.5 * double(n - 1));

    TSTLData mesh;
    MeshMaterial material;
    BuildConductorTube(c, mesh, material);
    ASSERT_EQ(mesh.count, 2u * 16 * n); // no caps
    ExpectFiniteUnitNormals(mesh);
    ExpectOutwardWinding(mesh);
    // Wall triangles of element i (2 * res each, in element order) lie on the surface
    // around that element's axis; a twisted joint would pull its mitred ring off it.
    const std::size_t per_element = 3 * 2 * 16;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = i * per_element; k < (i + 1) * per_element; ++k) {
            const TPoint3D& v = mesh.vertex[k];
            EXPECT_NEAR(DistanceFromLine(v, c.elements[i].ppos, frames[i].tangent), r, 0.01 * r)
                << "element " << i;
            EXPECT_NEAR(DotProduct(mesh.Normals[k], frames[i].tangent), 0, 1e-12);
        }
    }
}

TEST(ConductorDisplayTube, RightAngleCornerIsMitred) {
    const double r = 0.25, L = 10;
    // Turn from +x towards the second normal of the first frame, so the first normal is the
    // axis of the bend and the next frame can keep it.
    TConductor probe = StraightWire(1, 360, 2 * r);
    std::vector<TubeFrame> frames;
    BuildTubeFrames(probe, frames);
    const TPoint3D x{1, 0, 0};
    const TPoint3D b = frames[0].binormal;

    TConductor c;
    c.Mesh_resolution = 360;
    c.Mesh_diameter = 2 * r;
    c.elements.resize(2);
    const TPoint3D corner{L, 0, 0};
    SetElement(c, 0, {0, 0, 0}, corner, 10);
    SetElement(c, 1, corner, b * L, 1);
    TSTLData mesh;
    MeshMaterial material;
    BuildConductorTube(c, mesh, material);
    ASSERT_EQ(mesh.count, 4u * 360 + 2 * 360);
    ExpectFiniteUnitNormals(mesh);
    ExpectOutwardWinding(mesh);

    // The joint ring lies in the plane halfway between the two segments and is mirror
    // symmetric across it; the vertices on the bend axis stay at r, those in the bend plane
    // reach the corner of the two walls at r * sqrt(2).
    const TPoint3D mitre_plane = Normalize(x + b);
    double nearest = 1e9, farthest = 0;
    std::size_t joint = 0;
    for (const TPoint3D& v : mesh.vertex) {
        const double d = Distance(v, corner);
        if (d > 3 * r) continue;
        ++joint;
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
        EXPECT_NEAR(DotProduct(v - corner, mitre_plane), 0, 1e-6 * r);
        EXPECT_NEAR(DistanceFromLine(v, {}, x), DistanceFromLine(v, corner, b), 1e-6 * r);
        EXPECT_GE(DistanceFromLine(v, {}, x), r - 1e-9);
        EXPECT_LE(d, r * std::sqrt(2.0) + 1e-9);
    }
    EXPECT_EQ(joint, 2u * 3 * 360); // half the corners of both walls' triangles
    EXPECT_NEAR(nearest, r, 1e-6 * r);
    EXPECT_NEAR(farthest, r * std::sqrt(2.0), 1e-6 * r);
}

TEST(ConductorDisplayTube, DegenerateJointsStayFinite) {
    const double r = 0.5;
    struct Case {
        const char* what;
        std::vector<TElement> elements;
    };
    auto element = [](TPoint3D ppos, TPoint3D pdir, std::uint8_t info) {
        TElement e;
        e.ppos = ppos;
        e.pdir = pdir;
        e.info = info;
        return e;
    };
    const Case cases[] = {
        {"hairpin", {element({0, 0, 0}, {5, 0, 0}, 10), element({5, 0, 0}, {-5, 0, 0}, 1)}},
        {"nearly a hairpin",
         {element({0, 0, 0}, {5, 0, 0}, 10), element({5, 0, 0}, {-5, 0.01, 0}, 1)}},
        {"hairpin on a slant",
         {element({0, 0, 0}, {1, 2, 3}, 10), element({1, 2, 3}, {-1, -2, -3}, 1)}},
        {"zero-length element",
         {element({0, 0, 0}, {2, 0, 0}, 10), element({2, 0, 0}, {0, 0, 0}, 0),
          element({2, 0, 0}, {0, 2, 0}, 1)}},
        {"zero-length first element",
         {element({0, 0, 0}, {0, 0, 0}, 10), element({0, 0, 0}, {0, 0, 3}, 1)}},
        {"only zero-length elements",
         {element({1, 1, 1}, {0, 0, 0}, 10), element({1, 1, 1}, {0, 0, 0}, 1)}},
        {"closed single element", {element({1, 1, 1}, {0, 0, 0}, 0)}},
        // Parallel to one of the fixed directions that give the first normal.
        {"along -(1,1,2)", {element({0, 0, 0}, {-1, -1, -2}, 11)}},
        {"along (2,2,5)", {element({0, 0, 0}, {2, 2, 5}, 11)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TConductor c;
        c.Mesh_diameter = 2 * r;
        c.Mesh_resolution = 7; // odd: no ring vertex where a hairpin's offsets cancel
        c.elements = k.elements;
        std::vector<TubeFrame> frames;
        BuildTubeFrames(c, frames);
        for (const TubeFrame& f : frames) {
            EXPECT_NEAR(Length(f.tangent), 1, 1e-12);
            EXPECT_NEAR(Length(f.normal), 1, 1e-12);
            EXPECT_NEAR(Length(f.binormal), 1, 1e-12);
        }
        TSTLData mesh;
        MeshMaterial material;
        BuildConductorTube(c, mesh, material);
        EXPECT_EQ(mesh.count, TubeTriangleCount(c));
        ExpectFiniteUnitNormals(mesh);
        // No vertex beyond the mitre limit from the element start it belongs to.
        for (const TPoint3D& v : mesh.vertex) {
            double nearest = 1e9;
            for (const TElement& e : c.elements) {
                nearest = std::min({nearest, Distance(v, e.ppos), Distance(v, e.ppos + e.pdir)});
            }
            EXPECT_LE(nearest, kTubeMaxMitre * r + 1e-9);
        }
    }
}

TEST(ConductorDisplayTube, EmptyPathGivesEmptyMesh) {
    TConductor c;
    c.name = "none";
    TSTLData mesh;
    mesh.count = 5;
    mesh.vertex.resize(15);
    mesh.Normals.resize(15);
    MeshMaterial material;
    BuildConductorTube(c, mesh, material);
    EXPECT_EQ(mesh.count, 0u);
    EXPECT_TRUE(mesh.vertex.empty());
    EXPECT_TRUE(mesh.Normals.empty());
    EXPECT_EQ(mesh.name, "none");
}

// ---------------------------------------------------------------------------------------

class ConductorDisplayWorkspace : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    void SetUp() override { ws.folders.images = "/data/images/"; }
};

// The cube's 12 triangles: every corner 5 mm from the centre on each local axis, one
// normal per face pointing away from the centre, counter-clockwise from outside.
void ExpectCube(const TSTLData& mesh, const TMatrix3D& place) {
    ASSERT_EQ(mesh.count, 12u);
    ExpectFiniteUnitNormals(mesh);
    ExpectOutwardWinding(mesh);
    const TPoint3D centre = Transform(TPoint3D{}, place);
    TPoint3D sum;
    for (std::size_t k = 0; k < mesh.vertex.size(); ++k) sum += mesh.vertex[k];
    EXPECT_NEAR(Distance(sum / 36.0, centre), 0, 1e-9);
    for (std::size_t t = 0; t < 12; ++t) {
        const TPoint3D mid =
            (mesh.vertex[3 * t] + mesh.vertex[3 * t + 1] + mesh.vertex[3 * t + 2]) / 3.0;
        EXPECT_GT(DotProduct(mid - centre, mesh.Normals[3 * t]), 0) << t;
    }
    // Corners are the placed (±5, ±5, ±5).
    for (const TPoint3D& v : mesh.vertex) {
        bool found = false;
        for (int s = 0; s < 8 && !found; ++s) {
            const TPoint3D local{s & 1 ? 5.0 : -5.0, s & 2 ? 5.0 : -5.0, s & 4 ? 5.0 : -5.0};
            found = Distance(Transform(local, place), v) < 1e-9;
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(ConductorDisplayWorkspace, AddMeshCubePlacementAndTexture) {
    struct Case {
        const char* what;
        TMatrix3D turn;
        TPoint3D shift;
    };
    const Case cases[] = {
        {"identity", IdentityMatrix3D(), {}},
        {"turned and moved", CreateRotationZ(0.7) * CreateRotationX(0.3), {10, 20, 30}},
        {"mirrored", CreateScaling(-1, 2, 1), {1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TConductor c;
        c.name = "magnet";
        c.ViewMatrix2 = k.turn;
        c.Viewmatrix = k.turn * CreateTranslation(k.shift);
        c.add_Mesh_Type = kAddMeshCube1;
        TSTLData mesh;
        std::string texture;
        BuildAddMeshCube(c, ws, mesh, texture);
        EXPECT_EQ(texture, "/data/images/cubemagnet1.png");
        EXPECT_EQ(mesh.name, "magnet");
        ExpectCube(mesh, c.Viewmatrix);
    }

    TConductor c;
    c.add_Mesh_Type = kAddMeshCube2;
    TSTLData mesh;
    std::string texture;
    BuildAddMeshCube(c, ws, mesh, texture);
    EXPECT_EQ(texture, "/data/images/cubemagnet2.png");
    EXPECT_EQ(mesh.count, 12u);
}

TEST_F(ConductorDisplayWorkspace, OtherAddMeshTypesClearTheCube) {
    for (std::uint8_t type :
         {std::uint8_t{kAddMeshEmpty}, std::uint8_t{kAddMeshIndWire}, std::uint8_t{7}}) {
        TConductor c;
        c.add_Mesh_Type = kAddMeshCube1;
        TSTLData mesh;
        std::string texture;
        BuildAddMeshCube(c, ws, mesh, texture);
        ASSERT_EQ(mesh.count, 12u);
        c.add_Mesh_Type = type;
        BuildAddMeshCube(c, ws, mesh, texture);
        EXPECT_EQ(mesh.count, 0u) << int(type);
        EXPECT_TRUE(mesh.vertex.empty());
        EXPECT_TRUE(mesh.Normals.empty());
        EXPECT_TRUE(texture.empty());
    }
}

TEST_F(ConductorDisplayWorkspace, UpdateRebuildsOnlyWhenMarked) {
    ws.conductors.push_back(StraightWire(5, 6, 1));
    ws.conductors.push_back(StraightWire(3, 6, 1));
    TConductor& c = ws.conductors[0];
    c.add_Mesh_Type = kAddMeshCube2;

    // Not marked: nothing is built.
    EXPECT_FALSE(UpdateConductorDisplay(ws, 0));
    EXPECT_EQ(c.STLData.count, 0u);

    // Tube on: tube, material and cube, lines emptied, mark cleared.
    c.changed_vis = true;
    c.lines.Add({}, {1, 1, 1}, 0xFFFFFFFF);
    EXPECT_TRUE(UpdateConductorDisplay(ws, 0));
    EXPECT_FALSE(c.changed_vis);
    EXPECT_EQ(c.STLData.count, TubeTriangleCount(c));
    EXPECT_EQ(c.MatSource.ambient, 0xFFFFFF00u);
    EXPECT_EQ(c.lines.SegmentCount(), 0u);
    EXPECT_EQ(c.add_Mesh.count, 12u);
    EXPECT_EQ(c.add_Mesh_Texture, "/data/images/cubemagnet2.png");
    EXPECT_FALSE(ws.conductors[1].changed_vis);
    EXPECT_EQ(ws.conductors[1].STLData.count, 0u); // the other conductor was not touched

    // A second call without a new mark changes nothing, even after a display setting did.
    c.use3Dmodel = false;
    c.add_Mesh_Type = kAddMeshEmpty;
    EXPECT_FALSE(UpdateConductorDisplay(ws, 0));
    EXPECT_EQ(c.STLData.count, TubeTriangleCount(c));
    EXPECT_EQ(c.lines.SegmentCount(), 0u);
    EXPECT_EQ(c.add_Mesh.count, 12u);

    // Tube off: lines, mesh emptied, cube removed.
    c.changed_vis = true;
    EXPECT_TRUE(UpdateConductorDisplay(ws, 0));
    EXPECT_FALSE(c.changed_vis);
    EXPECT_EQ(c.lines.SegmentCount(), 5u);
    EXPECT_EQ(c.STLData.count, 0u);
    EXPECT_TRUE(c.STLData.vertex.empty());
    EXPECT_EQ(c.add_Mesh.count, 0u);
    EXPECT_TRUE(c.add_Mesh_Texture.empty());

    EXPECT_FALSE(UpdateConductorDisplay(ws, -1));
    EXPECT_FALSE(UpdateConductorDisplay(ws, 2));
}

} // namespace
