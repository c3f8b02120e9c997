#include "geometry/mesh_particles.h"

#include "app/host.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "geometry/stl_models.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "stl_test_meshes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace orbweave {
namespace {

// A square outline of side 2 around the origin, in plane coordinates.
const TIntersecData kSquare = {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}};

TEST(MeshCuts, InsideOutlinesByTheEvenOddRule) {
    TIntersecData hollow = kSquare;
    hollow.push_back({{-0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, -0.5, 0}});
    struct Case {
        const TIntersecData* outlines;
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {&kSquare, 0, 0, true},     {&kSquare, 0.99, -0.99, true},
        {&kSquare, 1.5, 0, false},  {&kSquare, 0, 1, false}, // upper edge: half-open
        {&kSquare, 0, -1, true},    {&hollow, 0, 0, false},  // inside the hole
        {&hollow, 0.75, 0.2, true}, {&hollow, -2, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsideOutlines(*c.outlines, c.x, c.y), c.inside) << c.x << " " << c.y;
    EXPECT_FALSE(InsideOutlines({}, 0, 0));
}

TEST(MeshCuts, CutOfABoxChainsIntoOneClosedOutline) {
    const TSTLData box = test::MeshOf(test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    const std::vector<TPoint3D> segments = CutMeshByPlane(box, {0, 0, 0.5}, {0, 0, 1});
    // Each of the four sides is cut by its two triangles along one diagonal-split line:
    // two segments per side, none repeated.
    ASSERT_EQ(segments.size() % 2, 0u);
    EXPECT_EQ(segments.size() / 2, 8u);
    for (const TPoint3D& p : segments) EXPECT_DOUBLE_EQ(p.Z, 0.5);
    const TIntersecData outlines = ChainSegments(segments);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].size(), 8u);
    // Consecutive outline points are joined by a segment: each step stays on the boundary.
    for (const TPoint3D& p : outlines[0])
        EXPECT_TRUE(std::abs(std::abs(p.X) - 2) < 1e-12 || std::abs(std::abs(p.Y) - 2) < 1e-12);

    // A plane that misses the box cuts nothing; a face plane gives the face's edges once.
    EXPECT_TRUE(CutMeshByPlane(box, {0, 0, 3}, {0, 0, 1}).empty());
    const std::vector<TPoint3D> face = CutMeshByPlane(box, {0, 0, 2}, {0, 0, 1});
    for (std::size_t k = 0; k < face.size(); k += 2)
        for (std::size_t j = k + 2; j < face.size(); j += 2) {
            const bool same = (face[k] == face[j] && face[k + 1] == face[j + 1]) ||
                              (face[k] == face[j + 1] && face[k + 1] == face[j]);
            EXPECT_FALSE(same) << "segment " << k / 2 << " repeated as " << j / 2;
        }
}

TEST(MeshCuts, SegmentsInAnyOrderChainIntoTheirLoops) {
    // Two separate squares, segments shuffled and some reversed.
    const std::vector<TPoint3D> s = {
        {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {0, 0, 0}, {1, 0, 0}, {6, 1, 0}, {6, 0, 0},
        {1, 0, 0}, {1, 1, 0}, {5, 1, 0}, {5, 0, 0}, {0, 1, 0}, {0, 0, 0}, {6, 1, 0}, {5, 1, 0}};
    const TIntersecData o = ChainSegments(s);
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0], (TV3DArray{{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(o[1].size(), 4u);
    // An open chain ends where no segment continues it.
    const TIntersecData open = ChainSegments({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].size(), 2u);
}

TEST(MeshCuts, PlaneAxes) {
    struct Case {
        TPoint3D n, e1, e2;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 5}, {0, 1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // x is parallel: y is the auxiliary axis
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, // x is opposite: passed over as well
    };
    for (const Case& c : cases) {
        const PlaneOutlines p = ProjectToPlane({{{1, 2, 3}}}, {0, 0, 0}, c.n);
        test::ExpectPointNear(p.e1, c.e1, 1e-12, "e1");
        test::ExpectPointNear(p.e2, c.e2, 1e-12, "e2");
        EXPECT_NEAR(p.outlines[0][0].X, DotProduct(c.e2, {1, 2, 3}), 1e-12);
        EXPECT_NEAR(p.outlines[0][0].Y, DotProduct(c.e1, {1, 2, 3}), 1e-12);
    }
    // Directions leaning as much towards every axis, or close to it: the axes still span
    // the plane across n, right-handed (e2 × e1 = unit(n)).
    for (const TPoint3D n : {TPoint3D{1, 1, 1}, TPoint3D{0.5, 0.5, 0.5}, TPoint3D{1, 0.9, 0.8},
                             TPoint3D{-1, -1, -1}, TPoint3D{0.6, -0.6, 0.6}, TPoint3D{1, 1, 0}}) {
        const PlaneOutlines p = ProjectToPlane({}, {0, 0, 0}, n);
        const TPoint3D u = Normalize(n);
        EXPECT_NEAR(Length(p.e1), 1, 1e-12) << n.X << " " << n.Y << " " << n.Z;
        EXPECT_NEAR(Length(p.e2), 1, 1e-12);
        EXPECT_NEAR(DotProduct(p.e1, u), 0, 1e-12);
        EXPECT_NEAR(DotProduct(p.e2, u), 0, 1e-12);
        EXPECT_NEAR(DotProduct(p.e1, p.e2), 0, 1e-12);
        test::ExpectPointNear(CrossProduct(p.e2, p.e1), u, 1e-12, "e2 x e1");
    }
}

class STLParticlesTest : public ::testing::Test {
protected:
    STLParticlesTest() : ws(host) {}

    // A model holding the given facets (placed as read).
    int AddModel(const std::vector<test::Facet>& facets) {
        ws.stls.emplace_back();
        ws.stls.back()._STLData_orig = test::MeshOf(facets);
        const int m = static_cast<int>(ws.stls.size()) - 1;
        UpdateSTLModel(ws, m);
        return m;
    }
    // Particles per plane, by their z rounded to 0,5 mm steps.
    std::map<double, int> PerPlane(int e) const {
        std::map<double, int> count;
        for (const TParticle& p : ws.ensembles[static_cast<std::size_t>(e)].mnps)
            ++count[std::round(p.pos.Z * 2) / 2];
        return count;
    }

    RecordingHost host;
    Workspace ws;
    STLVoxelGrid grid;
};

TEST_F(STLParticlesTest, CubeOfSideFourGivesItsInnerNodesOrTheOuterOnesInverted) {
    const int m = AddModel(test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    const int e = GenerateParticlesFromSTL(ws, m, -1, grid);
    ASSERT_EQ(e, 0);
    EXPECT_EQ(ws.ensembles[0].settings, "STL[0]");
    std::map<double, int> planes = PerPlane(e);
    for (double z = -1.5; z <= 1.5; z += 0.5) EXPECT_EQ(planes[z], 49) << "z=" << z;
    EXPECT_EQ(planes.count(2.5), 0u);
    EXPECT_EQ(planes.count(-2.5), 0u);
    for (const TParticle& p : ws.ensembles[0].mnps) {
        EXPECT_LT(std::abs(p.pos.X), 2);
        EXPECT_LT(std::abs(p.pos.Y), 2);
    }
    EXPECT_EQ(ws.ensembles[0].weightpattern.size(), ws.ensembles[0].mnps.size());
    // The voxel grid is cropped to the set voxels: 7 × 7 in x, y.
    EXPECT_EQ(grid.voxels.size3(), 7u);
    EXPECT_EQ(grid.voxels.size2(), 7u);
    EXPECT_EQ(grid.size_label.rfind("nifti-size: 7x7x", 0), 0u) << grid.size_label;
    EXPECT_DOUBLE_EQ(grid.dz, 0.5);
    EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), grid.size_label), 1);
    EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), grid.range_label), 1);

    // Inverted, into the same ensemble: the nodes outside, the old particles gone.
    ws.stls[0]._gen_invert = true;
    EXPECT_EQ(GenerateParticlesFromSTL(ws, m, e, grid), e);
    EXPECT_EQ(ws.ensembles.size(), 1u);
    planes = PerPlane(e);
    for (double z = -1.5; z <= 1.5; z += 0.5) EXPECT_EQ(planes[z], 121 - 49) << "z=" << z;
    EXPECT_EQ(planes[2.5], 121);
    EXPECT_EQ(planes[-2.5], 121);
}

TEST_F(STLParticlesTest, HollowPartLeavesTheInnerRegionOutside) {
    std::vector<test::Facet> facets = test::BoxFacets({-2, -2, -2}, {2, 2, 2});
    const auto inner = test::BoxFacets({-1.25, -1.25, -1.25}, {1.25, 1.25, 1.25});
    facets.insert(facets.end(), inner.begin(), inner.end());
    const int m = AddModel(facets);
    const int e = GenerateParticlesFromSTL(ws, m, -1, grid);
    for (const TParticle& p : ws.ensembles[static_cast<std::size_t>(e)].mnps) {
        if (std::abs(p.pos.Z) > 1.25) continue;
        EXPECT_TRUE(std::abs(p.pos.X) > 1.25 || std::abs(p.pos.Y) > 1.25)
            << p.pos.X << " " << p.pos.Y << " " << p.pos.Z;
    }
    // z = 0: 49 nodes of the outer square less the 25 of the inner one.
    EXPECT_EQ(PerPlane(e)[0.0], 49 - 25);
}

TEST_F(STLParticlesTest, TubeShapeScaleAndTiltedDirection) {
    const int m = AddModel(test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    TSTLlist& model = ws.stls[static_cast<std::size_t>(m)];
    model._gen_type = 1;
    model._gen_par1 = 2, model._gen_par2 = 2; // a² + b² ≤ 4 in grid steps
    model._scale = 3;
    const int e = GenerateParticlesFromSTL(ws, m, -1, grid);
    const TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(e)];
    EXPECT_EQ(PerPlane(e)[0.0], 13);
    EXPECT_DOUBLE_EQ(ens._3DData.sx, 3);
    EXPECT_DOUBLE_EQ(ens._3DData.sz, 3);
    // Placed positions carry the scale.
    EXPECT_NEAR(ens.mnps.back().ppos.X, 3 * ens.mnps.back().pos.X, 1e-9);

    // Slicing along x gives the same count for a cube as along z; other shape numbers take
    // nothing.
    model._gen_type = 0;
    GenerateParticlesFromSTL(ws, m, e, grid);
    const std::size_t along_z = ws.ensembles[static_cast<std::size_t>(e)].mnps.size();
    EXPECT_GE(along_z, 7u * 49u);
    model._gen_dir = {1, 0, 0};
    GenerateParticlesFromSTL(ws, m, e, grid);
    EXPECT_EQ(ws.ensembles[static_cast<std::size_t>(e)].mnps.size(), along_z);
    for (const TParticle& p : ws.ensembles[static_cast<std::size_t>(e)].mnps)
        EXPECT_LE(std::abs(p.pos.X), 2) << "planes across x";
    model._gen_type = 2;
    host.messages.clear();
    GenerateParticlesFromSTL(ws, m, e, grid);
    EXPECT_TRUE(ws.ensembles[static_cast<std::size_t>(e)].mnps.empty());
    EXPECT_EQ(grid.size_label, "nifti-size: 0x0x0");
    // An empty result says so.
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[2], "STL[0]: no particles, none of the 1331 grid nodes lies inside "
                                "the model within the shape");
}

// Any slicing direction of non-zero length takes exactly the grid nodes inside a cube, as a
// direct test of each node against the cube's faces counts them (the nodes j·dz·n +
// x·e2 + y·e1 with x, y in single precision); directions leaning as much towards every
// axis (1 1 1, 0,6 0,6 0,6, 1 0,9 0,8) included. The counts stay near the cube's volume over
// the cell volume, 17,576 / 0,008 = 2197.
TEST_F(STLParticlesTest, EveryDirectionTakesTheGridNodesInsideTheCube) {
    constexpr double kHalf = 1.3, kStep = 0.2;
    constexpr int kCount = 12;
    const int m = AddModel(test::BoxFacets({-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}));
    TSTLlist& model = ws.stls[static_cast<std::size_t>(m)];
    model._gen_cx = model._gen_cy = model._gen_cz = kCount;
    model._gen_dx = model._gen_dy = model._gen_dz = kStep;
    const TPoint3D directions[] = {{0, 0, 1},       {1, 0, 0},       {1, 1, 1}, {-1, -1, -1},
                                   {1, 0.9, 0.8},   {0.6, 0.6, 0.6}, {0, 1, 1}, {1, 2, 3},
                                   {-0.2, 1, -0.7}, {0, 0, -1}};
    for (const TPoint3D& dir : directions) {
        SCOPED_TRACE(::testing::Message() << dir.X << " " << dir.Y << " " << dir.Z);
        model._gen_dir = dir;
        const int e = GenerateParticlesFromSTL(ws, m, -1, grid);
        const std::size_t taken = ws.ensembles[static_cast<std::size_t>(e)].mnps.size();
        const TPoint3D n = Normalize(dir);
        const PlaneOutlines axes = ProjectToPlane({}, {0, 0, 0}, dir);
        std::size_t inside = 0;
        for (int j = -kCount; j <= kCount; ++j)
            for (int a = -kCount; a <= kCount; ++a)
                for (int b = -kCount; b <= kCount; ++b) {
                    const double x = static_cast<float>(a * kStep);
                    const double y = static_cast<float>(b * kStep);
                    const TPoint3D p = n * (j * kStep) + axes.e2 * x + axes.e1 * y;
                    if (std::abs(p.X) < kHalf && std::abs(p.Y) < kHalf && std::abs(p.Z) < kHalf)
                        ++inside;
                }
        EXPECT_EQ(taken, inside);
        EXPECT_NEAR(static_cast<double>(taken), 2197, 0.08 * 2197);
        ws.ensembles.clear();
    }
}

TEST_F(STLParticlesTest, SettingsItCannotUseAreRefusedAndChangeNothing) {
    const int m = AddModel(test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    struct Case {
        const char* what;
        void (*set)(TSTLlist&);
        const char* message;
    };
    const Case cases[] = {
        {"zero direction",
         [](TSTLlist& s) {
             s._gen_dir = {0, 0, 0};
         },
         "slicing direction"},
        {"tube axis 0", [](TSTLlist& s) { s._gen_type = 1, s._gen_par1 = 0, s._gen_par2 = 2; },
         "tube semi-axes"},
        {"zero spacing", [](TSTLlist& s) { s._gen_dy = 0; }, "spacings"},
        {"negative count", [](TSTLlist& s) { s._gen_cx = -1; }, "half counts"},
        {"huge grid", [](TSTLlist& s) { s._gen_cx = s._gen_cy = s._gen_cz = 1000; }, "nodes"},
    };
    for (const Case& c : cases) {
        TSTLlist saved = ws.stls[0];
        c.set(ws.stls[0]);
        try {
            GenerateParticlesFromSTL(ws, m, -1, grid);
            ADD_FAILURE() << c.what;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ws.ensembles.empty()) << c.what;
        EXPECT_TRUE(grid.voxels.empty()) << c.what;
        ws.stls[0] = saved;
    }
    EXPECT_THROW(GenerateParticlesFromSTL(ws, 1, -1, grid), InputError);
    EXPECT_THROW(GenerateParticlesFromSTL(ws, m, 0, grid), InputError);
}

TEST(VoxelVolume, BorderLayersAndInversion) {
    STLVoxelGrid grid;
    grid.voxels = TReal3DArray(1, 2, 3, 1.0); // z, y, x
    grid.voxels(0, 1, 2) = 0;
    const VoxelBorders b{1, 2, 0, 1, 3, 0};
    const TReal3DArray v = PrepareVoxelVolume(grid, &b, false);
    ASSERT_EQ(v.size3(), 3u + 3);
    ASSERT_EQ(v.size2(), 2u + 1);
    ASSERT_EQ(v.size1(), 1u + 3);
    EXPECT_EQ(v(3, 0, 1), 1);
    EXPECT_EQ(v(3, 1, 3), 0) << "the grid's own zero, moved by the borders";
    EXPECT_EQ(v(0, 0, 1), 0) << "border";
    double sum = 0;
    for (const double x : v.flat()) sum += x;
    EXPECT_EQ(sum, 5);
    const TReal3DArray inv = PrepareVoxelVolume(grid, &b, true);
    EXPECT_EQ(inv(0, 0, 0), 1);
    EXPECT_EQ(inv(3, 0, 1), 0);

    const VoxelBorders negative{0, 0, -1, 0, 0, 0};
    EXPECT_THROW(PrepareVoxelVolume(grid, &negative, false), InputError);

    int writes = 0;
    const auto writer = [&](const std::string& file, const TReal3DArray& volume,
                            const STLVoxelGrid&) {
        ++writes;
        EXPECT_EQ(volume.size(), 6u);
        return file + ".nii.gz";
    };
    EXPECT_EQ(SaveVoxelGrid(grid, nullptr, false, "out", writer), "out.nii.gz");
    EXPECT_EQ(SaveVoxelGrid(STLVoxelGrid{}, nullptr, false, "out", writer), "");
    EXPECT_EQ(writes, 1);
}

} // namespace
} // namespace orbweave

namespace orbweave {

namespace {

// A host that asks the running fill to stop at its third progress note, as the window's
// "cancel" does.
struct CancellingHost : RecordingHost {
    Workspace* ws = nullptr;
    int calls = 0;
    void ShowProgress(bool show, const std::string& title, const std::string& text) override {
        RecordingHost::ShowProgress(show, title, text);
        if (show && ++calls == 3 && ws) ws->data_run_state.cancel = true;
    }
};

} // namespace

TEST(STLParticleFill, CancelledFillAddsNoParticlesAndShowsItsShare) {
    CancellingHost host;
    Workspace ws(host);
    host.ws = &ws;
    ws.stls.emplace_back();
    ws.stls.back()._STLData_orig = test::MeshOf(test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    UpdateSTLModel(ws, 0);
    STLVoxelGrid grid;
    try {
        GenerateParticlesFromSTL(ws, 0, -1, grid);
        FAIL() << "the fill was not stopped";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), kFillCancelled);
    }
    EXPECT_TRUE(ws.ensembles.empty());
    EXPECT_TRUE(grid.voxels.empty());
    EXPECT_FALSE(ws.data_run_state.cancel);
    // Plane k of the 2·cz + 1 shows k / (2·cz + 1).
    const auto& p = host.progress;
    ASSERT_GE(p.size(), 3u);
    const double planes = 2 * ws.stls[0]._gen_cz + 1;
    EXPECT_EQ(p[1].text, "calc points: 0,00 %");
    EXPECT_EQ(p[2].text, "calc points: " + FormatFloat("0.00", 100 / planes) + " %");

    // Not stopped, the same fill runs to its end.
    host.calls = -1000;
    EXPECT_EQ(GenerateParticlesFromSTL(ws, 0, -1, grid), 0);
    EXPECT_FALSE(ws.ensembles[0].mnps.empty());
}

} // namespace orbweave
