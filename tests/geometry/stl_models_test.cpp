/*
 * Exercises the workspace's list of STL models and the mesh tools behind it. Each fixture test
 * writes STL bytes into a temporary project or volume folder with Put and loads them with
 * LoadSTLModel. It then changes entries with SetSTLPlacement, SetSTLOpacity or the delete
 * questions and checks the TSTLlist fields, keeping the loaded mesh (_STLData_orig) apart from the
 * placed one (_STLData). The RecordingHost collects every message and question and hands out
 * scripted answers in order, so the tests see what a user would see. Later tests build TSTLData
 * directly to check vertex merging, smoothing and scene meshes, and the last loads the shipped
 * example project.
 */
#include "geometry/stl_models.h"

#include "app/host.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "geometry/mesh_tools.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "stl_test_meshes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <tuple>

namespace orbweave {
namespace {

using test::TempFolder;

// Writes in binary mode so no line ends are translated; the temporary stream closes at the end of
// the statement, so the file is complete before the next call reads it.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class STLModelTest : public ::testing::Test {
protected:
    // Both folders exist before any test writes into them, and the workspace's folder paths end in
    // a slash.
    STLModelTest() : dir("stl_models"), ws(host) {
        std::filesystem::create_directories(dir.path() / "project");
        std::filesystem::create_directories(dir.path() / "volume");
        ws.folders.project = dir / "project/";
        ws.folders.volume = dir / "volume/";
    }
    TempFolder dir;
    // Must stay declared before ws: members are built in declaration order and ws takes host in
    // its constructor, so host has to exist first.
    RecordingHost host;
    Workspace ws;
};

TEST_F(STLModelTest, FilesAreSearchedAsWrittenThenInProjectThenInVolumeFolder) {
    const std::string box = test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 1, 1}));
    Put(dir / "volume/a.stl", box);
    Put(dir / "project/a.stl", box + "x"); // a byte more: tells the files apart
    // Both copies exist here, so the project folder wins over the volume folder.
    EXPECT_EQ(FindSTLFile(ws, "a.stl"), dir / "project/a.stl");
    std::filesystem::remove(dir / "project/a.stl");
    // With the project copy gone the search falls back to the volume folder; a full path is taken
    // as written.
    EXPECT_EQ(FindSTLFile(ws, "a.stl"), dir / "volume/a.stl");
    EXPECT_EQ(FindSTLFile(ws, dir / "volume/a.stl"), dir / "volume/a.stl");

    // An index of -1 appends and returns the new entry's index, here 0.
    EXPECT_EQ(LoadSTLModel(ws, "a.stl", -1), 0);
    ASSERT_EQ(ws.stls.size(), 1u);
    const TSTLlist& m = ws.stls[0];
    EXPECT_EQ(m.filename, "a.stl");
    // 12 triangles: two for each face of the box.
    EXPECT_EQ(m._STLData_orig.count, 12u);
    EXPECT_EQ(m._STLData.vertex, m._STLData_orig.vertex) << "no placement yet";
    EXPECT_EQ(STLModelRow(ws, 0), "[0] a.stl");
    EXPECT_EQ(STLVertexCountLabel(ws, 0), "#vertices=12");

    // A missing file returns -1 instead of throwing, reports only the file name, and leaves the
    // list as it was.
    EXPECT_EQ(LoadSTLModel(ws, dir / "elsewhere/missing.stl", -1), -1);
    EXPECT_EQ(host.messages.back(), "[-1] cannot find STL-file [missing.stl]!");
    EXPECT_EQ(ws.stls.size(), 1u);
}

TEST_F(STLModelTest, AFileThatCannotBeReadAddsNoModel) {
    // Keeps 300 of the 684 bytes (84 + 12·50) of the binary box, so the records are cut short; the
    // zero header does not start with solid either.
    Put(dir / "project/cut.stl",
        test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 1, 1})).substr(0, 300));
    // A file that exists but cannot be read throws, unlike a missing one, and no entry is added.
    EXPECT_THROW(LoadSTLModel(ws, "cut.stl", -1), InputError);
    EXPECT_TRUE(ws.stls.empty());
}

TEST_F(STLModelTest, NormalizeCentresAndScalesTheLargestExtent) {
    struct Case {
        TPoint3D lo, hi, size;
    };
    // The first box, 20 by 10 by 5, is scaled so its largest extent 20 becomes 1, giving 1, 0.5
    // and 0.25; the second is a cube of side 4 around (1, 5, 9) and becomes a unit cube around the
    // origin.
    const Case cases[] = {
        {{0, 0, 0}, {20, 10, 5}, {1, 0.5, 0.25}},
        {{-1, 3, 7}, {3, 7, 11}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        TSTLData m = test::MeshOf(test::BoxFacets(c.lo, c.hi));
        NormalizeSTL(m, 1);
        TPoint3D lo, hi;
        MeshBounds(m, lo, hi);
        // Centred at the origin, so the bounds lie half the expected size on either side.
        test::ExpectPointNear(lo, c.size * -0.5, 1e-12, "least");
        test::ExpectPointNear(hi, c.size * 0.5, 1e-12, "largest");
    }
    Put(dir / "project/box.stl", test::AsciiSTL(test::BoxFacets({0, 0, 0}, {20, 10, 5})));
    // The trailing true loads with normalising, and it is the stored original mesh that ends up
    // normalised.
    LoadSTLModel(ws, "box.stl", -1, true);
    TPoint3D lo, hi;
    MeshBounds(ws.stls[0]._STLData_orig, lo, hi);
    // Half of (1, 0.5, 0.25), the first case above.
    test::ExpectPointNear(hi, {0.5, 0.25, 0.125}, 1e-12, "loaded with normalize");
}

TEST_F(STLModelTest, PlacementRotatesXThenYThenZBeforeTranslatingAndNeverAccumulates) {
    Put(dir / "project/box.stl", test::BinarySTL(test::BoxFacets({1, 2, 3}, {2, 4, 7})));
    LoadSTLModel(ws, "box.stl", -1);
    // Scale 2, 90° about x, 90° about y, none about z, shifted by (10, 20, 30), winding kept.
    const STLPlacement p{2, 90, 90, 0, 10, 20, 30, false};
    SetSTLPlacement(ws, std::vector<int>{0}, p);
    // Each call places the original mesh anew, so a second identical call leaves the placed mesh
    // where the first one put it.
    SetSTLPlacement(ws, std::vector<int>{0}, p); // applied twice: same result
    const TSTLlist& m = ws.stls[0];
    // Angles are given in degrees and stored in radians.
    EXPECT_DOUBLE_EQ(m._rx, kPi / 2);
    EXPECT_DOUBLE_EQ(m._scale, 2);
    // (x, y, z) about x by 90° and then about y by 90°, worked out by hand from the
    // rotation matrices of the placement: the corner (1, 2, 3) of the box.
    const TMatrix3D rx = CreateRotationX(kPi / 2), ry = CreateRotationY(kPi / 2);
    const TPoint3D xy = Transform(Transform(TPoint3D{1, 2, 3}, rx), ry);
    const TPoint3D yx = Transform(Transform(TPoint3D{1, 2, 3}, ry), rx);
    // If both orders gave the same point, the check below could not tell which order the placement
    // uses.
    ASSERT_GT(Distance(xy, yx), 1) << "the two orders must differ for this test";
    // Without a flip the placement keeps slot order, so the slot of this corner in the original
    // mesh is also its slot in the placed mesh.
    const auto at =
        std::find(m._STLData_orig.vertex.begin(), m._STLData_orig.vertex.end(), TPoint3D{1, 2, 3});
    const std::size_t k = static_cast<std::size_t>(at - m._STLData_orig.vertex.begin());
    test::ExpectPointNear(m._STLData.vertex[k], xy + TPoint3D{10, 20, 30}, 1e-12, "placed");
    // Normals get the same rotations but no shift.
    test::ExpectPointNear(m._STLData.Normals[k],
                          Transform(Transform(m._STLData_orig.Normals[k], rx), ry), 1e-12,
                          "normal, not translated");
}

TEST_F(STLModelTest, FlipNormalsNegatesNormalsAndReversesWinding) {
    Put(dir / "project/box.stl", test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 1, 1})));
    LoadSTLModel(ws, "box.stl", -1);
    const std::uint64_t before = ws.stls[0].revision;
    // Scale 1, no rotation and no shift: only the flip.
    SetSTLPlacement(ws, std::vector<int>{0}, STLPlacement{1, 0, 0, 0, 0, 0, 0, true});
    const TSTLlist& m = ws.stls[0];
    EXPECT_EQ(m._dir, -1);
    // The revision number changes whenever the placement changes the mesh.
    EXPECT_NE(m.revision, before);
    // 12 triangles give 36 slots; in each triangle slots 0 and 1 swap, slot 2 stays and the normal
    // is negated.
    for (std::size_t t = 0; t < 36; t += 3) {
        EXPECT_EQ(m._STLData.vertex[t], m._STLData_orig.vertex[t + 1]);
        EXPECT_EQ(m._STLData.vertex[t + 1], m._STLData_orig.vertex[t]);
        EXPECT_EQ(m._STLData.vertex[t + 2], m._STLData_orig.vertex[t + 2]);
        EXPECT_EQ(m._STLData.Normals[t], m._STLData_orig.Normals[t] * -1.0);
    }
}

TEST_F(STLModelTest, PanelValuesOutsideTheirRangesChangeNothing) {
    Put(dir / "project/box.stl", test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 1, 1})));
    LoadSTLModel(ws, "box.stl", -1);
    // A scale of 0.001, 400° about x and a shift of 1001 along z are each refused on their own.
    const std::vector<STLPlacement> bad = {{0.001, 0, 0, 0, 0, 0, 0, false},
                                           {1, 400, 0, 0, 0, 0, 0, false},
                                           {1, 0, 0, 0, 0, 0, 1001, false}};
    for (const STLPlacement& p : bad) {
        EXPECT_THROW(SetSTLPlacement(ws, std::vector<int>{0}, p), InputError);
        // A refused placement leaves the stored values as they were.
        EXPECT_EQ(ws.stls[0]._scale, 1);
        EXPECT_EQ(ws.stls[0]._rx, 0);
    }
    // Index 1 names no entry, since the list holds one model.
    EXPECT_THROW(SetSTLPlacement(ws, std::vector<int>{1}, STLPlacement{}), InputError);
    // Opacity is given in percent: 101 is refused, and 30 is stored as the fraction 0.3.
    EXPECT_THROW(SetSTLOpacity(ws, std::vector<int>{0}, 101), InputError);
    SetSTLOpacity(ws, std::vector<int>{0}, 30);
    EXPECT_DOUBLE_EQ(ws.stls[0]._opacity, 0.3);
}

TEST_F(STLModelTest, ReplaceKeepsThePlaceAndResetsSettingsDeleteMovesLaterModelsDown) {
    Put(dir / "project/a.stl", test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 1, 1})));
    Put(dir / "project/b.stl", test::AsciiSTL({test::BoxFacets({0, 0, 0}, {1, 1, 1})[0]}));
    LoadSTLModel(ws, "a.stl", -1);
    // Three entries, so index 1 has one entry before it and one after it.
    LoadSTLModel(ws, "a.stl", -1);
    LoadSTLModel(ws, "a.stl", -1);
    ws.stls[1]._gen_cx = 9;
    ws.stls[1]._tx = 4;
    // Loading into index 1 replaces that entry and returns its index; the list keeps its size.
    EXPECT_EQ(LoadSTLModel(ws, "b.stl", 1), 1);
    ASSERT_EQ(ws.stls.size(), 3u);
    EXPECT_EQ(ws.stls[1].filename, "b.stl");
    // Values set before the replace go back to their defaults: 5 for _gen_cx, 0 for the shift, and
    // the default colour.
    EXPECT_EQ(ws.stls[1]._gen_cx, 5);
    EXPECT_EQ(ws.stls[1]._tx, 0);
    EXPECT_EQ(ws.stls[1]._color, kSTLDefaultColor);

    // Answers are used in order: no to the first question, yes to the second.
    host.answers = {false, true};
    EXPECT_FALSE(AskDeleteSTLModel(ws, 0));
    // Deleting index 0 moves b.stl from index 1 down to 0.
    EXPECT_TRUE(AskDeleteSTLModel(ws, 0));
    ASSERT_EQ(ws.stls.size(), 2u);
    EXPECT_EQ(ws.stls[0].filename, "b.stl");
    EXPECT_EQ(host.questions.back(), "Delete stl-model?");
    EXPECT_TRUE(AskDeleteAllSTLModels(ws));
    EXPECT_EQ(host.questions.back(), "Delete all stl-models?");
    EXPECT_TRUE(ws.stls.empty());
    // With nothing to delete, no question is asked and false is returned.
    EXPECT_FALSE(AskDeleteAllSTLModels(ws)) << "nothing asked for an empty list";
}

TEST_F(STLModelTest, ProjectLoadsItsModelsWithTheirValues) {
    Put(dir / "project/a.stl", test::BinarySTL(test::BoxFacets({0, 0, 0}, {1, 2, 3})));
    LoadSTLModel(ws, "a.stl", -1);
    // Scale 3, 45° about z, shifted by (1, 2, 3) and flipped, so the placement differs from the
    // default in all but two of its values.
    SetSTLPlacement(ws, std::vector<int>{0}, STLPlacement{3, 0, 0, 45, 1, 2, 3, true});
    TSTLlist& m = ws.stls[0];
    m._color = 0xFF00FF00;
    m._visible = false;
    m._gen_cx = 7, m._gen_dz = 0.25, m._gen_dir = {1, 0, 0}, m._gen_invert = true;
    m._gen_type = 1, m._gen_par1 = 2, m._gen_par2 = 3;
    // The values to compare with, copied: the list grows below and moves its entries.
    const TSTLlist first = m;
    // A second entry whose file is gone, and a third that cannot be read: both skipped.
    ws.stls.push_back(first);
    // The copy at index 1 names a file that does not exist.
    ws.stls[1].filename = "gone.stl";
    ws.stls.push_back(first);
    ws.stls[2].filename = "broken.stl";
    // A facet normal line with only two numbers makes broken.stl unreadable.
    Put(dir / "project/broken.stl", "solid x\nfacet normal 1 2\n");
    // SaveProject returns the path it wrote; the test uses it below both to load and to match the
    // messages.
    const std::string path = SaveProject(ws, dir / "project/p.orb5");

    RecordingHost host2;
    Workspace loaded(host2);
    // The load still succeeds: the two bad entries are skipped and only the first remains.
    ASSERT_TRUE(LoadProject(loaded, path));
    ASSERT_EQ(loaded.stls.size(), 1u);
    const TSTLlist& l = loaded.stls[0];
    // std::tie compares all the listed fields at once; rz is left out because π/4 does not come
    // back exactly from 15 written digits.
    EXPECT_EQ(std::tie(l.filename, l._rx, l._ry, l._tx, l._ty, l._tz, l._scale, l._dir, l._visible,
                       l._color),
              std::tie(first.filename, first._rx, first._ry, first._tx, first._ty, first._tz,
                       first._scale, first._dir, first._visible, first._color));
    EXPECT_NEAR(l._rz, kPi / 4, 1e-14) << "written with 15 digits";
    EXPECT_EQ(std::tie(l._gen_cx, l._gen_dz, l._gen_dir, l._gen_invert, l._gen_type, l._gen_par1,
                       l._gen_par2),
              std::tie(first._gen_cx, first._gen_dz, first._gen_dir, first._gen_invert,
                       first._gen_type, first._gen_par1, first._gen_par2));
    // The placed mesh is rebuilt on load from the file and the placement, so it must match the
    // placed mesh from before saving.
    ASSERT_EQ(l._STLData.vertex.size(), first._STLData.vertex.size());
    for (std::size_t k = 0; k < l._STLData.vertex.size(); ++k)
        test::ExpectPointNear(l._STLData.vertex[k], first._STLData.vertex[k], 1e-12,
                              "the placed mesh is rebuilt");
    // The engine's messages, then the load's problems naming the file and the line.
    ASSERT_EQ(host2.messages.size(), 4u);
    EXPECT_EQ(host2.messages[0], "[-1] cannot find STL-file [gone.stl]!");
    // rfind at position 0 checks for a prefix; the rest of the message comes from the reader.
    EXPECT_EQ(host2.messages[1].rfind("[-1] cannot read STL-file [broken.stl]: ", 0), 0u)
        << host2.messages[1];
    // Problems found while loading the project begin with the project path and a line number, then
    // name the entry by its index.
    EXPECT_EQ(host2.messages[2].rfind(path + ", line ", 0), 0u) << host2.messages[2];
    EXPECT_NE(host2.messages[2].find(", STL model [1] gone.stl: cannot find STL-file gone.stl"),
              std::string::npos)
        << host2.messages[2];
    EXPECT_NE(host2.messages[3].find(", STL model [2] broken.stl: cannot read STL-file: "),
              std::string::npos)
        << host2.messages[3];
}

// --- Mesh tools ---------------------------------------------------------------------------

TEST(MeshTools, VertexListMergesCoincidentCornersSequentiallyAndInParallel) {
    // All normals are set to (0, 0, 1), so each vertex's summed nz counts its corners.
    TSTLData box = test::MeshOf(test::BoxFacets({0, 0, 0}, {1, 1, 1}));
    for (TPoint3D& n : box.Normals) n = {0, 0, 1};
    // A corner a little off (within the tolerance) joins; one farther off does not.
    box.vertex[35] += TPoint3D{4e-7, -4e-7, 0};
    for (const bool parallel : {false, true}) {
        TSTLData m = box;
        BuildVertexList(m, kMeshTolerance, parallel);
        // The eight box corners come out of 36 slots, with one index per slot, in either mode.
        ASSERT_EQ(m.vertexlist.size(), 8u) << parallel;
        ASSERT_EQ(m.indexlist.size(), 36u);
        std::size_t merged = 0;
        for (std::size_t j = 0; j < m.vertexlist.size(); ++j) {
            const TVertexList& v = m.vertexlist[j];
            merged += v.indices.size();
            // Normals are summed, not averaged: (0, 0, 1) per corner makes nz equal to the corner
            // count.
            EXPECT_FLOAT_EQ(v.nz, static_cast<float>(v.indices.size())) << "normal sum";
            for (const std::uint32_t c : v.indices) {
                // indexlist maps each slot back to the vertex that holds it.
                EXPECT_EQ(m.indexlist[c], j);
                EXPECT_NEAR(v.px, m.vertex[c].X, 1e-6);
            }
        }
        EXPECT_EQ(merged, 36u);
        // Only the sequential build is checked for order: its first vertex starts with slot 0.
        if (!parallel) {
            EXPECT_EQ(m.vertexlist[0].indices[0], 0u);
        }
    }
    // The corner is now also 2e-6 off in z, outside the tolerance, so it makes a ninth vertex.
    box.vertex[35] += TPoint3D{0, 0, 2e-6};
    BuildVertexList(box);
    EXPECT_EQ(box.vertexlist.size(), 9u);

    // A larger mesh in parallel: every corner in exactly one vertex within the tolerance.
    TSTLData many;
    // Each triangle is facet k mod 12 of a unit box starting at x = k mod 10, so neighbouring
    // boxes share faces and many corners coincide.
    for (int k = 0; k < 3000; ++k) {
        const auto f = test::BoxFacets({double(k % 10), 0, 0}, {double(k % 10) + 1, 1, 1});
        for (const TPoint3D& p : {f[k % 12].a, f[k % 12].b, f[k % 12].c}) {
            many.vertex.push_back(p);
            many.Normals.push_back({1, 0, 0});
        }
    }
    many.count = 3000;
    TSTLData seq = many;
    BuildVertexList(seq);
    BuildVertexList(many, kMeshTolerance, true);
    EXPECT_EQ(many.vertexlist.size(), seq.vertexlist.size());
    // Compared as sets because the two builds may list vertices in different orders; each entry
    // holds a position and its corner count.
    std::set<std::tuple<float, float, float, std::size_t>> a, b;
    for (const TVertexList& v : seq.vertexlist) a.insert({v.px, v.py, v.pz, v.indices.size()});
    for (const TVertexList& v : many.vertexlist) b.insert({v.px, v.py, v.pz, v.indices.size()});
    EXPECT_EQ(a, b);
}

// A closed sphere stays closed wherever it lies: moved away from the origin, its corners
// still merge into the same vertices, leaving no edge used by one triangle only and no
// triangle collapsed onto an edge. Besides the pole copies of the sphere itself, every
// corner copy is moved by up to two units in the last place, as copies computed along
// different paths are; far out (1e10 mm) that is more than the absolute tolerance.
TEST(MeshTools, VertexListOfAClosedMeshIsTheSameAtAnyDistanceFromTheOrigin) {
    constexpr int kSlices = 40, kStacks = 31;
    // 40 slices around times the 30 rings between the poles, plus the two poles: 1202 positions.
    constexpr std::size_t kPositions = kSlices * (kStacks - 1) + 2;
    const TSTLData sphere = test::SphereMesh({0, 0, 0}, 20, kSlices, kStacks);
    for (const double offset : {0.0, 20.0, 40.0, 100.0, 1000.0, 1e5, 1e10}) {
        TSTLData moved = sphere;
        for (std::size_t i = 0; i < moved.vertex.size(); ++i) {
            TPoint3D& p = moved.vertex[i];
            // The shift keeps the sphere's shape but moves it to where one unit in the last place
            // of a double is larger.
            p += TPoint3D{offset, -offset / 2, offset / 3};
            // Slot i gets i mod 3 steps of one unit in the last place (0, 1 or 2), with X and Z
            // moved up and Y moved down.
            for (std::size_t ulp = 0; ulp < i % 3; ++ulp)
                p = {std::nextafter(p.X, 1e300), std::nextafter(p.Y, -1e300),
                     std::nextafter(p.Z, 1e300)};
        }
        for (const bool parallel : {false, true}) {
            TSTLData m = moved;
            BuildVertexList(m, kMeshTolerance, parallel);
            const test::VertexListTopology t = test::TopologyOf(m);
            // Every offset and both modes must give the same count and a closed surface with no
            // collapsed triangle.
            EXPECT_EQ(m.vertexlist.size(), kPositions) << offset << " parallel " << parallel;
            EXPECT_EQ(t.boundary_edges, 0u) << offset << " parallel " << parallel;
            EXPECT_EQ(t.degenerate_triangles, 0u) << offset << " parallel " << parallel;
        }
    }
    // For this sphere at the origin, the merge tolerance is the absolute one, unchanged.
    EXPECT_DOUBLE_EQ(MergeTolerance(sphere, kMeshTolerance), kMeshTolerance);
}

// Corners at infinity (a coil placed with a scale of 1E308) each stay a vertex of their
// own, and the merge stays quick: they once shared one cell of the merge grid, where each
// new corner was compared with all before it. The finite corners still merge.
TEST(MeshTools, CornersAtInfinityStayApartWithoutSlowingTheMerge) {
    constexpr std::size_t kTriangles = 100000;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    TSTLData m;
    // Each triangle has a corner at +infinity in y, one at x = t mod 1000, and one at -infinity in
    // y.
    for (std::size_t t = 0; t < kTriangles; ++t) {
        const double x = static_cast<double>(t % 1000);
        m.vertex.push_back({0, kInf, 0});
        m.vertex.push_back({x, 0, 0}); // shared with the triangle 1000 further on
        m.vertex.push_back({0, -kInf, 0});
    }
    m.Normals.assign(m.vertex.size(), {0, 0, 1});
    m.count = kTriangles;
    const auto start = std::chrono::steady_clock::now();
    BuildVertexList(m, kMeshTolerance, false);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each of the 200000 infinite corners is a vertex of its own, and the finite corners merge
    // into 1000.
    EXPECT_EQ(m.vertexlist.size(), 2 * kTriangles + 1000);
    EXPECT_LT(seconds, 5.0);
}

TEST(MeshTools, SmoothingAveragesEachVertexWithItsTriangleNeighbours) {
    // Two triangles sharing the edge (0,0,0)-(1,0,0); apexes (0,1,0) and (0,-1,0).
    TSTLData m;
    // Corners 0 and 4 coincide, and so do corners 1 and 3, so four vertices remain.
    m.vertex = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}};
    m.Normals.assign(6, {0, 0, 1});
    m.count = 2;
    BuildVertexList(m);
    ASSERT_EQ(m.vertexlist.size(), 4u);
    SmoothMeshVertices(m);
    // Reads a corner's smoothed position through the vertex it was merged into, as a double point.
    const auto pos = [&](std::size_t corner) {
        const TVertexList& v = m.vertexlist[m.indexlist[corner]];
        return TPoint3D{v.px, v.py, v.pz};
    };
    // Origin: itself + (1,0,0) + (0,3,0) + (1,0,0) + (0,-1,0), over 5.
    test::ExpectPointNear(pos(0), {0.4, 0.4, 0}, 1e-6, "shared corner");
    // Apex (0,3,0): itself + (0,0,0) + (1,0,0), over 3 (old positions only).
    test::ExpectPointNear(pos(2), {1.0 / 3, 1, 0}, 1e-6, "apex");
}

TEST(MeshTools, SceneMeshUsesSharedVerticesOnlyWhenAskedAndBuilt) {
    TSTLData m = test::MeshOf(test::BoxFacets({0, 0, 0}, {1, 1, 1}));
    SceneMeshData d;
    // Shared vertices are asked for, but no vertex list is built yet, so each of the 36 corners
    // becomes its own vertex, shifted by (10, 0, 0).
    BuildSceneMesh(m, d, true, {10, 0, 0});
    ASSERT_EQ(d.vertices.size(), 36u) << "no vertex list: one vertex per corner";
    // Without shared vertices the indices simply run from 0 to 35.
    EXPECT_EQ(d.indices[35], 35u);
    EXPECT_FLOAT_EQ(d.vertices[0].px, static_cast<float>(m.vertex[0].X + 10));
    BuildVertexList(m);
    // With the list built, the scene uses its 8 vertices and the mesh's own index list.
    BuildSceneMesh(m, d, true, {0, 0, 0});
    EXPECT_EQ(d.vertices.size(), 8u);
    EXPECT_EQ(d.indices, m.indexlist);
    // Passing false gives one vertex per corner again, even though the list exists.
    BuildSceneMesh(m, d, false, {0, 0, 0});
    EXPECT_EQ(d.vertices.size(), 36u);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

// The example project: its STL entry loads the phantom next to it, and its ensemble the
// particles made from the phantom (orbweave-cli stl phantom.stl --particles "10 6 4 1 1 1"
// --save-3dv phantom_particles.3dv); every particle lies inside the ellipsoid.
TEST(STLExample, PhantomProjectLoadsItsModelAndParticles) {
    RecordingHost host;
    Workspace ws(host);
    // The macro has to expand to a string literal, which is joined to the example's path at
    // compile time.
    ASSERT_TRUE(LoadProject(ws, ORBWEAVE_SOURCE_DIR "/examples/stl_phantom.orb5"));
    // The load reports no message at all.
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    ASSERT_EQ(ws.stls.size(), 1u);
    EXPECT_EQ(ws.stls[0]._STLData.count, 440u);
    EXPECT_EQ(ws.stls[0]._gen_cx, 10);
    ASSERT_EQ(ws.ensembles.size(), 1u);
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 971u);
    for (const TParticle& p : ws.ensembles[0].mnps) {
        // The semi-axes are 10, 6 and 4: a point lies strictly inside when x²/100 + y²/36 + z²/16
        // is below 1.
        const double r = p.pos.X * p.pos.X / 100 + p.pos.Y * p.pos.Y / 36 + p.pos.Z * p.pos.Z / 16;
        EXPECT_LT(r, 1.0) << p.pos.X << " " << p.pos.Y << " " << p.pos.Z;
    }
}

} // namespace
} // namespace orbweave
