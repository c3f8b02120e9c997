#include "app/host.h"
#include "core/mesh_vertices.h"
#include "field/mfa.h"
#include "geometry/stl_test_meshes.h"
#include "model/workspace.h"
#include "visual/iso_surface.h"
#include "visual/mfa_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace orbweave;

namespace {

using Key = std::tuple<double, double, double>;
Key KeyOf(const TPoint3D& p) {
    return {p.X, p.Y, p.Z};
}

TPoint3D Corner(std::size_t i) {
    const TIVector3D c = kCubeCorners[i];
    return {static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z)};
}

// The right-hand normal of a triangle given in order a, b, c.
TPoint3D RightHand(const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
    return CrossProduct(b - a, c - a);
}

// Counts, over all triangles of a mesh, how often each directed edge occurs.
std::map<std::pair<Key, Key>, int> DirectedEdges(const TSTLData& mesh) {
    std::map<std::pair<Key, Key>, int> edges;
    for (std::size_t t = 0; t < mesh.count; ++t)
        for (std::size_t k = 0; k < 3; ++k)
            ++edges[{KeyOf(mesh.vertex[3 * t + k]), KeyOf(mesh.vertex[3 * t + (k + 1) % 3])}];
    return edges;
}

// Closed and consistently wound: every edge is used once in each direction.
void ExpectClosedAndConsistent(const TSTLData& mesh) {
    const auto edges = DirectedEdges(mesh);
    int bad = 0;
    for (const auto& [edge, uses] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        if (uses != 1 || reverse == edges.end() || reverse->second != 1) ++bad;
    }
    EXPECT_EQ(bad, 0) << "of " << edges.size() << " directed edges";
}

double Area(const TSTLData& mesh) {
    double area = 0;
    for (std::size_t t = 0; t < mesh.count; ++t)
        area +=
            Length(RightHand(mesh.vertex[3 * t], mesh.vertex[3 * t + 1], mesh.vertex[3 * t + 2])) /
            2;
    return area;
}

// A grid (indexed [z][y][x]) sampling the distance from `centre` (in grid units).
TReal3DArray DistanceGrid(std::size_t n, const TPoint3D& centre, double spacing) {
    TReal3DArray g(n, n, n);
    for (std::size_t z = 0; z < n; ++z)
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x)
                g(z, y, x) =
                    spacing * Length(TPoint3D{static_cast<double>(x), static_cast<double>(y),
                                              static_cast<double>(z)} -
                                     centre);
    return g;
}

TEST(IsoSurfaceTables, EdgeMasksListExactlyTheEdgesTheTrianglesUse) {
    // The published tables start so.
    EXPECT_EQ(kMarchingCubesEdges[0], 0x0);
    EXPECT_EQ(kMarchingCubesEdges[1], 0x109);
    EXPECT_EQ(kMarchingCubesEdges[2], 0x203);
    EXPECT_EQ(kMarchingCubesEdges[3], 0x30a);
    EXPECT_EQ((std::vector<int>(kMarchingCubesTriangles[3].begin(),
                                kMarchingCubesTriangles[3].begin() + 7)),
              (std::vector<int>{1, 8, 3, 9, 8, 1, -1}));
    for (std::size_t c = 0; c < 256; ++c) {
        unsigned used = 0;
        std::size_t k = 0;
        for (; k < 16 && kMarchingCubesTriangles[c][k] >= 0; ++k)
            used |= 1u << kMarchingCubesTriangles[c][k];
        EXPECT_EQ(k % 3, 0u) << "case " << c;
        EXPECT_LE(k, 15u) << "case " << c;
        EXPECT_EQ(used, kMarchingCubesEdges[c]) << "case " << c;
        // A cut edge joins an inside and an outside corner.
        unsigned cut = 0;
        for (std::size_t e = 0; e < 12; ++e)
            if (((c >> kCubeEdgeCorners[e][0]) & 1) != ((c >> kCubeEdgeCorners[e][1]) & 1))
                cut |= 1u << e;
        EXPECT_EQ(cut, kMarchingCubesEdges[c]) << "case " << c;
    }
    constexpr int kTetEdge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (std::size_t c = 0; c < 16; ++c) {
        unsigned used = 0, cut = 0;
        for (std::size_t k = 0; k < 7 && kTetrahedronTriangles[c][k] >= 0; ++k)
            used |= 1u << kTetrahedronTriangles[c][k];
        for (std::size_t e = 0; e < 6; ++e)
            if (((c >> kTetEdge[e][0]) & 1) != ((c >> kTetEdge[e][1]) & 1)) cut |= 1u << e;
        EXPECT_EQ(used, kTetrahedronEdges[c]) << "tetrahedron case " << c;
        EXPECT_EQ(cut, kTetrahedronEdges[c]) << "tetrahedron case " << c;
    }
}

// Every triangle of every case, at the edge midpoints, faces the inside corners of the
// edges it cuts (normal in table order), and the triangles of one case never run along a
// shared edge in the same direction.
TEST(IsoSurfaceTables, EveryCaseIsWoundTowardsItsInsideCorners) {
    struct Cell {
        std::vector<TPoint3D> vertices;
        std::vector<std::pair<int, int>> edges;
        std::size_t cases;
        std::function<const std::int8_t*(std::size_t)> triangles;
    };
    constexpr int kTetEdge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    std::vector<Cell> cells;
    Cell cube;
    for (std::size_t i = 0; i < 8; ++i) cube.vertices.push_back(Corner(i));
    for (const auto& e : kCubeEdgeCorners) cube.edges.emplace_back(e[0], e[1]);
    cube.cases = 256;
    cube.triangles = [](std::size_t c) { return kMarchingCubesTriangles[c].data(); };
    cells.push_back(cube);
    for (const auto& tet : kCubeTetrahedra) {
        Cell t;
        for (std::size_t v = 0; v < 4; ++v)
            t.vertices.push_back(Corner(static_cast<std::size_t>(tet[v])));
        for (const auto& e : kTetEdge) t.edges.emplace_back(e[0], e[1]);
        t.cases = 16;
        t.triangles = [](std::size_t c) { return kTetrahedronTriangles[c].data(); };
        cells.push_back(t);
    }
    int checked = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& cell = cells[k];
        for (std::size_t c = 0; c < cell.cases; ++c) {
            const std::int8_t* tri = cell.triangles(c);
            std::map<std::pair<int, int>, int> directed;
            for (std::size_t j = 0; tri[j] >= 0; j += 3) {
                TPoint3D p[3], inward;
                for (std::size_t m = 0; m < 3; ++m) {
                    const auto [a, b] = cell.edges[static_cast<std::size_t>(tri[j + m])];
                    const TPoint3D A = cell.vertices[static_cast<std::size_t>(a)];
                    const TPoint3D B = cell.vertices[static_cast<std::size_t>(b)];
                    p[m] = (A + B) / 2;
                    inward += ((c >> a) & 1) ? A - B : B - A;
                    ++directed[{tri[j + m], tri[j + (m + 1) % 3]}];
                }
                EXPECT_GT(DotProduct(RightHand(p[0], p[1], p[2]), inward), 0)
                    << (k == 0 ? "cube" : "tetrahedron ") << (k == 0 ? "" : std::to_string(k - 1))
                    << " case " << c << " triangle " << j / 3;
                ++checked;
            }
            for (const auto& [edge, uses] : directed) EXPECT_EQ(uses, 1) << "case " << c;
        }
    }
    EXPECT_EQ(checked, 820 + 6 * 20); // every triangle of both tables was looked at
}

TEST(IsoSurfacePolygonize, SingleNodeGivesEightTrianglesHalfwayToItsNeighbours) {
    TReal3DArray grid(3, 3, 3);
    grid(1, 1, 1) = 1;
    const TPoint3D d{2, 3, 4};
    const TSTLData mesh = PolygonizeGrid(grid, d, kMarchingCubes, 0.5);
    EXPECT_EQ(mesh.name, "MC-data");
    ASSERT_EQ(mesh.count, 8u);
    ASSERT_EQ(mesh.vertex.size(), 24u);
    ASSERT_EQ(mesh.Normals.size(), 24u);
    const TPoint3D node{d.X * 2, d.Y * 2, d.Z * 2}; // grid point (1, 1, 1)
    for (std::size_t t = 0; t < 8; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const TPoint3D off = mesh.vertex[3 * t + k] - node;
            // On one axis, half a spacing from the node.
            const int axes = (off.X != 0) + (off.Y != 0) + (off.Z != 0);
            EXPECT_EQ(axes, 1);
            EXPECT_EQ(std::fabs(off.X) + std::fabs(off.Y) + std::fabs(off.Z), off.X != 0 ? d.X / 2
                                                                              : off.Y != 0
                                                                                  ? d.Y / 2
                                                                                  : d.Z / 2);
            // All corners share the normal, which faces away from the node.
            EXPECT_EQ(mesh.Normals[3 * t + k], mesh.Normals[3 * t]);
        }
        const TPoint3D centre =
            (mesh.vertex[3 * t] + mesh.vertex[3 * t + 1] + mesh.vertex[3 * t + 2]) / 3;
        EXPECT_GT(DotProduct(mesh.Normals[3 * t], centre - node), 0);
        EXPECT_NEAR(Length(mesh.Normals[3 * t]), 1, 1e-12);
    }
    ExpectClosedAndConsistent(mesh);

    // Inverted data: the same triangles, reversed.
    TReal3DArray inverted(3, 3, 3, 1.0);
    inverted(1, 1, 1) = 0;
    const TSTLData back = PolygonizeGrid(inverted, d, kMarchingCubes, 0.5);
    ASSERT_EQ(back.count, 8u);
    for (std::size_t t = 0; t < 8; ++t) {
        const TPoint3D centre =
            (back.vertex[3 * t] + back.vertex[3 * t + 1] + back.vertex[3 * t + 2]) / 3;
        EXPECT_LT(DotProduct(back.Normals[3 * t], centre - node), 0);
    }
    // Values equal to the level count as inside: nothing is left outside.
    grid(1, 1, 1) = 0.5;
    EXPECT_EQ(PolygonizeGrid(grid, d, kMarchingCubes, 0.5).count, 0u);
    // Too small a grid has no cell.
    EXPECT_EQ(PolygonizeGrid(TReal3DArray(1, 3, 3, 1.0), d, kMarchingCubes, 0.5).count, 0u);
}

// A sphere's distance field: closed, consistently wound, on the radius within a cell, the
// area of the sphere within a few percent, the normals inwards (towards the low values)
// or, with the winding selector, outwards.
TEST(IsoSurfacePolygonize, SphereOfADistanceField) {
    struct Case {
        std::int32_t algorithm;
        bool flip;
    };
    const Case cases[] = {{kMarchingCubes, false},
                          {kMarchingCubes, true},
                          {kMarchingTetrahedra, false},
                          {kMarchingTetrahedra, true}};
    const double d = 0.5, r = 7;
    const std::size_t n = 40;
    const TPoint3D centre_cells{19.3, 19.6, 20.1};
    const TReal3DArray grid = DistanceGrid(n, centre_cells, d);
    // Grid point p lands at d·(p + 1).
    const TPoint3D centre = (centre_cells + TPoint3D{1, 1, 1}) * d;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " flip " << c.flip);
        const TSTLData mesh = PolygonizeGrid(grid, {d, d, d}, c.algorithm, r, c.flip);
        ASSERT_GT(mesh.count, 500u);
        double worst = 0;
        for (const TPoint3D& p : mesh.vertex)
            worst = std::max(worst, std::fabs(Distance(p, centre) - r));
        EXPECT_LT(worst, d);
        EXPECT_NEAR(Area(mesh) / (4 * kPi * r * r), 1, 0.03);
        ExpectClosedAndConsistent(mesh);
        int wrong = 0;
        for (std::size_t t = 0; t < mesh.count; ++t) {
            const TPoint3D a = mesh.vertex[3 * t], b = mesh.vertex[3 * t + 1],
                           e = mesh.vertex[3 * t + 2];
            const double out = DotProduct(mesh.Normals[3 * t], (a + b + e) / 3 - centre);
            if (c.flip ? out <= 0 : out >= 0) ++wrong;
            // The stored normal turns against the stored winding.
            if (DotProduct(mesh.Normals[3 * t], RightHand(a, b, e)) >= 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

class IsoSurfaceArrayTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    MFADisplaySettings settings;
    MFAScene scene;

    TMFA& Array(int index) { return ws.mfas[static_cast<std::size_t>(index)]; }
    // Shows every element (no conductors: the field is 0, which "vector" mode lists).
    TMFA& Shown(const std::string& line) {
        TMFA& m = Array(AddMFA(ws, line));
        BuildMFADisplayList(m);
        return m;
    }
};

// Grids that the settings line does not size (or sizes stale) come from the node indices
// and cover every node: its voxel is set, the mesh placement puts that voxel on the node,
// and the surface passes within a spacing of it.
TEST_F(IsoSurfaceArrayTest, GridsCoverEveryNode) {
    struct Case {
        std::string before, line;
        bool from_indices;
        TIVector3D nodes;
    };
    const Case cases[] = {
        {"", "CUBOID 4 3 2 1 2 3", false, {4, 3, 2}},
        {"", "GCUBOID 2 2 2 1 1 1", false, {2, 2, 2}},
        {"", "ELLIPSOID 5 5 5 1 1 1 2 2 2", false, {5, 5, 5}},
        {"CUBOID 2 2 2 3 3 3",
         "HollowEllipsoid 5 5 5 1 1 1 2,5 2,5 2,5 1,5 1,5 1,5",
         true,
         {5, 5, 5}},
        {"CUBOID 9 9 9 3 3 3", "HollowEllipsoid 4 6 3 2 1 1 9 9 9 0,5 0,5 0,5", true, {4, 6, 3}},
        {"", "CUSTOM 3 0 0 0 2 0 0 4 0 0", true, {3, 1, 1}},
        {"", "CUSTOM 4 x*3 1 2", true, {4, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TMFA& m = Array(AddMFA(ws, c.before.empty() ? c.line : c.before));
        if (!c.before.empty()) {
            m.settings = c.line;
            ParseMFASettings(ws, static_cast<int>(ws.mfas.size()) - 1);
        }
        BuildMFADisplayList(m);
        ASSERT_FALSE(m._data.empty());
        const IsoGridShape shape = PrepareIsoGrid(m, settings.iso);
        EXPECT_EQ(shape.from_indices, c.from_indices);
        EXPECT_EQ(shape.nodes.x, c.nodes.x);
        EXPECT_EQ(shape.nodes.y, c.nodes.y);
        EXPECT_EQ(shape.nodes.z, c.nodes.z);
        ASSERT_EQ(m.MCubeData.size1(), static_cast<std::size_t>(c.nodes.z) + 2);
        ASSERT_EQ(m.MCubeData.size3(), static_cast<std::size_t>(c.nodes.x) + 2);
        BuildIsoSurface(ws, m, settings.iso);
        ASSERT_GT(m.STLData.count, 0u);
        const TPoint3D d = shape.spacing;
        TPoint3D lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (const TPoint3D& v : m.STLData.vertex) {
            const TPoint3D p = m.Mesh.position + v;
            lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
            hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
        }
        for (const TMFAelement& e : m._data) {
            const TIVector3D i = e.indices;
            EXPECT_EQ(m.MCubeData(static_cast<std::size_t>(i.z) + 1,
                                  static_cast<std::size_t>(i.y) + 1,
                                  static_cast<std::size_t>(i.x) + 1),
                      1.0);
            const TPoint3D placed =
                m.Mesh.position + TPoint3D{d.X * (i.x + 2), d.Y * (i.y + 2), d.Z * (i.z + 2)};
            EXPECT_NEAR(Distance(placed, e.pos), 0, 1e-9);
            // The surface reaches at least half a spacing past every node.
            const TPoint3D h{std::fabs(d.X) / 2 - 1e-9, std::fabs(d.Y) / 2 - 1e-9,
                             std::fabs(d.Z) / 2 - 1e-9};
            EXPECT_TRUE(lo.X <= e.pos.X - h.X && lo.Y <= e.pos.Y - h.Y && lo.Z <= e.pos.Z - h.Z);
            EXPECT_TRUE(hi.X >= e.pos.X + h.X && hi.Y >= e.pos.Y + h.Y && hi.Z >= e.pos.Z + h.Z);
        }
        ExpectClosedAndConsistent(m.STLData);
    }
}

TEST_F(IsoSurfaceArrayTest, DataMappingAndEmptyLists) {
    TMFA& m = Shown("CUBOID 3 1 1 1 1 1");
    m._data[0].l = 5;
    m._data[1].l = 1;
    m._data[2].l = -3;
    IsoSurfaceSettings s;
    s.use_real_data = true;
    s.min = 1;
    s.max = 3;
    PrepareIsoGrid(m, s);
    EXPECT_EQ(m.MCubeData(1, 1, 1), 1.0); // clipped to max
    EXPECT_EQ(m.MCubeData(1, 1, 2), 0.0);
    EXPECT_EQ(m.MCubeData(1, 1, 3), 0.0); // clipped to min
    EXPECT_EQ(m.MCubeData(0, 0, 0), 0.0); // background below min maps to 0
    s.invert = true;
    s.min = 0;
    s.max = 10;
    PrepareIsoGrid(m, s);
    EXPECT_EQ(m.MCubeData(1, 1, 1), 0.5);
    EXPECT_EQ(m.MCubeData(1, 1, 2), 0.9);
    EXPECT_EQ(m.MCubeData(1, 1, 3), 1.0);
    EXPECT_EQ(m.MCubeData(2, 2, 4), 1.0); // background: 0 inverted
    // A span of 0 counts as 1: everything clips to the one value and maps to 0.
    s.invert = false;
    s.min = s.max = 2;
    PrepareIsoGrid(m, s);
    for (const double v : m.MCubeData.flat()) EXPECT_EQ(v, 0.0);
    // An empty display list: an all-empty grid and no triangles.
    m._data.clear();
    BuildIsoSurface(ws, m, settings.iso);
    EXPECT_EQ(m.MCubeData.size(), 5u * 3u * 3u);
    EXPECT_EQ(m.STLData.count, 0u);
    EXPECT_EQ(m.STLData.name, m.name);
}

TEST_F(IsoSurfaceArrayTest, MarchingCubeArraysRenderAnIsoSurface) {
    const int index = AddMFA(ws, "Cuboid 3 3 3 1 1 1 mcube");
    TMFA& m = Array(index);
    EXPECT_TRUE(m.MCube);
    EXPECT_EQ(m.data.size(), 27u);
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    ASSERT_TRUE(m.Mesh.exists);
    ASSERT_GT(m.STLData.count, 0u);
    EXPECT_EQ(m.STLData.name, m.name);
    EXPECT_EQ(m.Mesh.position, (TPoint3D{-3, -3, -3}));
    EXPECT_TRUE(m.STLData.vertexlist.empty());
    ExpectClosedAndConsistent(m.STLData);
    // The surface lies around the 3 x 3 x 3 block of nodes, half a spacing out.
    for (const TPoint3D& p : m.STLData.vertex) {
        const TPoint3D q = p + m.Mesh.position;
        EXPECT_LE(std::max({std::fabs(q.X), std::fabs(q.Y), std::fabs(q.Z)}), 1.5 + 1e-12);
    }
    const std::size_t plain = m.STLData.count;
    const double plain_area = Area(m.STLData);

    // Marching tetrahedra gives another closed surface over the same block.
    settings.iso.mesher = kIsoMTetra;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_NE(m.STLData.count, plain);
    ExpectClosedAndConsistent(m.STLData);

    // Smoothed: shared vertices, every corner on its vertex, the surface pulled in.
    settings.iso.mesher = kIsoMCubeV1;
    ws.mcube_smooth = true;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    ASSERT_EQ(m.STLData.count, plain);
    ASSERT_FALSE(m.STLData.vertexlist.empty());
    EXPECT_LT(m.STLData.vertexlist.size(), 3 * plain);
    for (std::size_t i = 0; i < m.STLData.indexlist.size(); ++i) {
        const TVertexList& v = m.STLData.vertexlist[m.STLData.indexlist[i]];
        EXPECT_EQ(m.STLData.vertex[i], (TPoint3D{v.px, v.py, v.pz}));
    }
    EXPECT_LT(Area(m.STLData), plain_area);
    ExpectClosedAndConsistent(m.STLData);

    // "NoMCube" switches back to arrows.
    ChangeMFASettings(ws, index, "Cuboid 3 3 3 1 1 1 NoMCube");
    EXPECT_FALSE(m.MCube);
    EXPECT_EQ(m.data.size(), 27u);
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(m.STLData.count, 27 * kArrowTriangles);
}

// A large array's smoothed surface reaches 44 mm from the grid's origin: its corners still
// merge, so the smoothing moves shared vertices and leaves the surface closed and without
// collapsed triangles.
TEST_F(IsoSurfaceArrayTest, SmoothedSurfaceOfALargeArrayStaysClosed) {
    const int index = AddMFA(ws, "Ellipsoid 61 61 61 0,7 0,7 0,7 18 18 18 MCube");
    TMFA& m = Array(index);
    ws.mcube_smooth = true;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    ASSERT_GT(m.STLData.count, 1000u);
    double largest = 0;
    for (const TPoint3D& p : m.STLData.vertex) largest = std::max({largest, p.X, p.Y, p.Z});
    EXPECT_GT(largest, 40);
    const test::VertexListTopology t = test::TopologyOf(m.STLData);
    EXPECT_EQ(t.boundary_edges, 0u);
    EXPECT_EQ(t.degenerate_triangles, 0u);
    ExpectClosedAndConsistent(m.STLData);
}

TEST(IsoSurfaceMerge, CornersWithinTheToleranceShareAVertex) {
    TSTLData mesh;
    mesh.count = 2;
    mesh.vertex = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e-7, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.Normals.assign(6, TPoint3D{0, 0, 1});
    for (const bool parallel : {false, true}) {
        BuildVertexList(mesh, 1e-6, parallel);
        ASSERT_EQ(mesh.vertexlist.size(), 4u);
        EXPECT_EQ(mesh.indexlist, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(mesh.vertexlist[0].indices, (std::vector<std::uint32_t>{0, 3}));
        EXPECT_EQ(mesh.vertexlist[2].nz, 2.0f);
    }
    BuildVertexList(mesh, 1e-8, false);
    EXPECT_EQ(mesh.vertexlist.size(), 5u);
    // One pass: vertex 0 averages itself with vertices 1, 2 (triangle 0) and 2, 3.
    BuildVertexList(mesh, 1e-6, false);
    SmoothIsoVertices(mesh);
    EXPECT_NEAR(mesh.vertexlist[0].px, (0 + 1 + 0 + 0 + 1) / 5.0, 1e-6);
    EXPECT_NEAR(mesh.vertexlist[0].py, (0 + 0 + 1 + 1 + 1) / 5.0, 1e-6);
    EXPECT_EQ(mesh.vertex[3], mesh.vertex[0]);
}

} // namespace
