#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "visual/mfa_display.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// Elements on the x axis, 1 mm apart, with the given fields.
TMFA Row(const std::vector<TPoint3D>& fields) {
    TMFA m;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TMFAelement e;
        e.pos = {static_cast<double>(i), 0, 0};
        e.indices = {static_cast<int>(i), 0, 0};
        e.dir = fields[i];
        m.data.push_back(e);
    }
    return m;
}

std::vector<double> PositionsX(const TMFAElement_Type& list) {
    std::vector<double> x;
    for (const TMFAelement& e : list) x.push_back(e.pos.X);
    return x;
}

TEST(MFADisplayList, PlainModes) {
    const std::vector<TPoint3D> fields = {{0, 0, 0}, {0, 1, 0}, {0, 0, -2}, {3, 0, 0}};
    struct Case {
        int mode;
        std::vector<double> shown;
    };
    const Case cases[] = {{kMFAVector, {0, 1, 2, 3}},       {kMFABelowThreshold, {0, 1}},
                          {kMFAAboveThreshold, {2, 3}},     {kMFAUnitVector, {0, 1, 2, 3}},
                          {kMFACustom, {0, 1, 2, 3}},       {kMFABelowThresholdHold, {0, 1}},
                          {kMFAAboveThresholdHold, {2, 3}}, {42, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TMFA m = Row(fields);
        m.vis_mode = c.mode;
        m.vis_threshold = 1.5;
        BuildMFADisplayList(m);
        EXPECT_EQ(PositionsX(m._data), c.shown);
        for (const TMFAelement& e : m._data) {
            const TMFAelement& src = m.data[static_cast<std::size_t>(e.pos.X)];
            EXPECT_EQ(e.indices.x, src.indices.x);
            const double length = Length(src.dir);
            EXPECT_DOUBLE_EQ(e.l, c.mode == kMFAUnitVector ? 1 : length);
            // Unit direction, a zero field stays zero.
            test::ExpectPointNear(e.dir, length > 0 ? src.dir / length : TPoint3D{}, 1e-12);
        }
    }
}

TEST(MFADisplayList, HoldModesKeepWhatWasShownOnce) {
    TMFA m = Row({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    m.vis_mode = kMFABelowThresholdHold;
    m.vis_threshold = 1.5;
    BuildMFADisplayList(m);
    EXPECT_EQ(PositionsX(m._data), (std::vector<double>{0, 1}));
    // Elements 0 and 3 pass now: only 3 is new; 1 stays with its old vector.
    const double round2[] = {0, 2, 2, 0};
    for (std::size_t i = 0; i < 4; ++i) m.data[i].dir = {0, round2[i], 0};
    BuildMFADisplayList(m);
    EXPECT_EQ(PositionsX(m._data), (std::vector<double>{0, 1, 3}));
    EXPECT_EQ(m._data[1].l, 1);
    EXPECT_EQ(m._data[1].dir, (TPoint3D{1, 0, 0}));
    // The field turns around: element 2 joins.
    for (std::size_t i = 0; i < 4; ++i) m.data[i].dir = {3.0 - static_cast<double>(i), 0, 0};
    BuildMFADisplayList(m);
    EXPECT_EQ(PositionsX(m._data), (std::vector<double>{0, 1, 3, 2}));
    EXPECT_EQ(m._data[0].l, 0);
    EXPECT_EQ(m._data[2].l, 0);
    // Nothing more can join; the list never outgrows the array.
    for (int round = 0; round < 3; ++round) BuildMFADisplayList(m);
    EXPECT_EQ(m._data.size(), 4u);
    // Positions equal within 1e-40 count as the same point: moved points join, the
    // tolerance does not let a distinct point in.
    TMFA tiny = Row({{0, 0, 0}, {0, 0, 0}});
    tiny.data[0].pos = {1e-45, 0, 0};
    tiny.data[1].pos = {0, 0, 0};
    tiny.vis_mode = kMFABelowThresholdHold;
    tiny.vis_threshold = 1;
    BuildMFADisplayList(tiny);
    EXPECT_EQ(tiny._data.size(), 1u);
    tiny.data[1].pos = {2e-40, 0, 0};
    BuildMFADisplayList(tiny);
    EXPECT_EQ(tiny._data.size(), 2u);
}

TEST(MFADisplayList, GradientGroupsShowTheWeightedDerivatives) {
    RecordingHost host;
    Workspace ws(host);
    // A linear field dir = pos·M: its derivative along x is row 1 of M, and so on.
    const TPoint3D rows[3] = {{1, 2, 3}, {-4, 5, 6}, {7, 8, -9}};
    struct Case {
        std::string keyword;
        TPoint3D weights;
    };
    const Case cases[] = {{"GXCUBOID", {1, 0, 0}},
                          {"GYCUBOID", {0, 1, 0}},
                          {"GZCUBOID", {0, 0, 1}},
                          {"GCUBOID", {1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        ws.mfas.clear();
        const int index = AddMFA(ws, c.keyword + " 2 2 1 3 1,5 6");
        TMFA& m = ws.mfas[static_cast<std::size_t>(index)];
        for (TMFAelement& e : m.data)
            e.dir = rows[0] * e.pos.X + rows[1] * e.pos.Y + rows[2] * e.pos.Z + TPoint3D{0, 0, 100};
        const TPoint3D g = rows[0] * c.weights.X + rows[1] * c.weights.Y + rows[2] * c.weights.Z;

        m.vis_mode = kMFAVector;
        BuildMFADisplayList(m);
        ASSERT_EQ(m._data.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(m._data[k].pos, m.data[7 * k].pos);
            EXPECT_NEAR(m._data[k].l, Length(g), 1e-9);
            test::ExpectPointNear(m._data[k].dir, g / Length(g), 1e-9);
        }
        // Threshold modes select groups by the field at their node (91 … 109 µT).
        m.vis_mode = kMFAAboveThreshold;
        m.vis_threshold = 50;
        BuildMFADisplayList(m);
        EXPECT_EQ(m._data.size(), 4u);
        m.vis_mode = kMFABelowThreshold;
        BuildMFADisplayList(m);
        EXPECT_EQ(m._data.size(), 0u);

        // 1D lines: the diagonal derivatives, halved.
        const TPoint3D diagonal{rows[0].X * c.weights.X / 2, rows[1].Y * c.weights.Y / 2,
                                rows[2].Z * c.weights.Z / 2};
        MFAScene scene;
        DrawMFALines(scene, m.data, 1, 0xFF112233, 2, kMFAVector, 0, m.gradientview);
        ASSERT_EQ(scene.batches.size(), 1u);
        ASSERT_EQ(scene.batches[0].vertices.size(), 8u);
        EXPECT_EQ(scene.batches[0].vertices[2], m.data[7].pos);
        test::ExpectPointNear(scene.batches[0].vertices[3] - scene.batches[0].vertices[2],
                              diagonal * 2, 1e-9);
        scene.Clear();
        DrawMFALines(scene, m.data, 1, 0xFF112233, 2, kMFAUnitVector, 0, m.gradientview);
        EXPECT_NEAR(Length(scene.batches[0].vertices[1] - scene.batches[0].vertices[0]), 2, 1e-12);
    }
}

TEST(MFADisplayList, RotationModeAccumulates) {
    TMFA m = Row({{3, 4, 0}, {0, 0, 0}});
    m.data[0].lastdir = {3, 4, 0};
    m.data[1].lastdir = {0, 0, 0};
    m.vis_mode = kMFARotation;
    m.vis_threshold = 1.7; // between 0 and ln 5 = 1,609…
    BuildMFADisplayList(m);
    EXPECT_EQ(m._dummy, 1);
    ASSERT_EQ(m._data2.size(), 2u);
    EXPECT_EQ(m._W, 0);
    ASSERT_EQ(m._data.size(), 2u);
    EXPECT_DOUBLE_EQ(m._data[0].l, std::log(5.0));
    EXPECT_EQ(m._data[1].l, 0);
    test::ExpectPointNear(m._data[0].dir, {0.6, 0.8, 0}, 1e-12);

    // The field drops to zero: the magnitude change (5) accumulates for the whole array.
    m.data[0].lastdir = m.data[0].dir;
    m.data[0].dir = {0, 0, 0};
    BuildMFADisplayList(m);
    EXPECT_EQ(m._dummy, 2);
    EXPECT_EQ(m._data2[0], (TPoint3D{3, 4, 0}));
    EXPECT_EQ(m._W, 5);
    // Element 0: ln(5 + 5) is above the threshold; element 1: ln(0 + 5) below.
    ASSERT_EQ(m._data.size(), 1u);
    EXPECT_EQ(m._data[0].pos.X, 1);
    EXPECT_DOUBLE_EQ(m._data[0].l, std::log(5.0));

    m.data[0].lastdir = {0, 0, 0};
    m.data[0].dir = {0, 0, 2};
    m.vis_threshold = 2;
    BuildMFADisplayList(m);
    EXPECT_EQ(m._dummy, 3);
    test::ExpectPointNear(m._data2[0], TPoint3D{2, 8.0 / 3, 0}, 1e-12);
    EXPECT_EQ(m._W, 7);
    // Element 0: ln(10/3 + 7) > 2, hidden; element 1: ln 7 < 2, shown.
    ASSERT_EQ(m._data.size(), 1u);
    EXPECT_EQ(m._data[0].pos.X, 1);
    EXPECT_DOUBLE_EQ(m._data[0].l, std::log(7.0));

    // A new element count starts the accumulation afresh.
    m.data.push_back(m.data[1]);
    BuildMFADisplayList(m);
    EXPECT_EQ(m._dummy, 1);
    EXPECT_EQ(m._data2.size(), 3u);
}

TEST(MFAMeshes, ConeAndArrowGeometry) {
    const TPoint3D p{1, 2, 3};
    const double l = 40, s = 0.05, R = 0.5;
    const TPoint3D axes[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.6, 0, 0.8}, {0, 1, 0}};
    for (const TPoint3D& u : axes) {
        SCOPED_TRACE(u.X * 100 + u.Y * 10 + u.Z);
        TSTLData cone;
        AppendCone(cone, p, u, l, s, R);
        ASSERT_EQ(cone.count, kConeTriangles);
        ASSERT_EQ(cone.vertex.size(), 3 * kConeTriangles);
        ASSERT_EQ(cone.Normals.size(), 3 * kConeTriangles);
        for (const TPoint3D& n : cone.Normals) EXPECT_NEAR(Length(n), 1, 1e-12);
        for (std::size_t k = 0; k < 12; ++k) {
            const TPoint3D* side = &cone.vertex[6 * k];
            const TPoint3D* base = &cone.vertex[6 * k + 3];
            // Ring points lie R from p, in the plane through p perpendicular to u.
            EXPECT_NEAR(Distance(side[0], p), R, 1e-12);
            EXPECT_NEAR(DotProduct(side[0] - p, u), 0, 1e-12);
            // Neighbouring ring points are 30° apart.
            EXPECT_NEAR(Distance(side[0], side[2]), 2 * R * std::sin(kPi / 12), 1e-12);
            test::ExpectPointNear(side[1], p + u * (s * l), 1e-12);
            EXPECT_EQ(base[1], p);
            EXPECT_EQ(base[0], side[2]);
            EXPECT_EQ(base[2], side[0]);
            EXPECT_EQ(cone.Normals[6 * k + 1], u);
            // Base triangles keep their flat normal, which lies along the axis.
            EXPECT_NEAR(std::fabs(DotProduct(cone.Normals[6 * k + 3], u)), 1, 1e-12);
            // The smoothed normals at a ring point agree between neighbouring sides.
            test::ExpectPointNear(cone.Normals[6 * k + 2], cone.Normals[6 * ((k + 1) % 12)], 1e-12);
        }

        TSTLData arrow;
        AppendArrow(arrow, p, u, l, s, R);
        ASSERT_EQ(arrow.count, kArrowTriangles);
        ASSERT_EQ(arrow.vertex.size(), 3 * kArrowTriangles);
        for (const TPoint3D& n : arrow.Normals) EXPECT_NEAR(Length(n), 1, 1e-12);
        const TPoint3D h = p + u * (l * s / 4), tip = p + u * (l * s), q = p - u * (l * s / 2);
        double farthest = 0;
        for (const TPoint3D& v : arrow.vertex) farthest = std::max(farthest, DotProduct(v - p, u));
        EXPECT_NEAR(farthest, l * s, 1e-12);
        for (std::size_t k = 0; k < 12; ++k) {
            const TPoint3D* t = &arrow.vertex[15 * k];
            test::ExpectPointNear(t[1], tip, 1e-12);        // T0 apex
            EXPECT_NEAR(Distance(t[0], h), R, 1e-12);       // head ring
            EXPECT_EQ(t[4], h);                             // T1 centre
            EXPECT_NEAR(Distance(t[7], h), R / 3, 1e-12);   // shaft ring
            EXPECT_NEAR(DotProduct(t[6] - q, u), 0, 1e-12); // lowered ring at q
            EXPECT_NEAR(Distance(t[6], q), R / 3, 1e-12);
            EXPECT_EQ(t[13], q); // T4 centre
            EXPECT_EQ(arrow.Normals[15 * k + 1], u);
            // Shaft faces: T2's first two corners and T3's first share a normal, as do
            // T2's third and T3's last two; the shaft normals are radial.
            const TPoint3D* n = &arrow.Normals[15 * k];
            EXPECT_EQ(n[6], n[7]);
            EXPECT_EQ(n[6], n[9]);
            EXPECT_EQ(n[8], n[10]);
            EXPECT_EQ(n[8], n[11]);
            EXPECT_NEAR(DotProduct(n[6], u), 0, 1e-12);
            test::ExpectPointNear(n[8], arrow.Normals[15 * ((k + 1) % 12) + 6], 1e-12);
        }
    }
}

TEST(MFALines, ModesAndBatchesOf65536Vertices) {
    const std::size_t n = 40000;
    std::vector<TPoint3D> fields(n);
    for (std::size_t i = 0; i < n; ++i) fields[i] = {0, 0, static_cast<double>(i % 4)};
    TMFA m = Row(fields);
    MFAScene scene;
    DrawMFALines(scene, m.data, 0.5, 0xFF00FF00, 2, kMFAVector, 0, 0);
    ASSERT_EQ(scene.batches.size(), 2u);
    EXPECT_EQ(scene.batches[0].vertices.size(), kMaxLineVertices);
    EXPECT_EQ(scene.batches[1].vertices.size(), 2 * (n - kMaxLinesPerBatch));
    for (const MFALineBatch& b : scene.batches) {
        EXPECT_EQ(b.colour, 0xFF00FF00u);
        EXPECT_EQ(b.opacity, 0.5);
        ASSERT_EQ(b.indices.size(), b.vertices.size());
        for (std::size_t j = 0; j < b.indices.size(); ++j) ASSERT_EQ(b.indices[j], j);
    }
    // The second batch's second line belongs to element 32769, whose field is 1.
    EXPECT_EQ(scene.batches[1].vertices[2], (TPoint3D{32769, 0, 0}));
    EXPECT_EQ(scene.batches[1].vertices[3], (TPoint3D{32769, 0, 2}));

    struct Case {
        int mode;
        std::size_t lines;
        double length; // of the line of an element with |B| = 3, or -1 when not drawn
    };
    const Case cases[] = {
        {kMFABelowThreshold, n / 2, -1}, {kMFAAboveThreshold, n / 2, 2},  {kMFACustom, n, 6},
        {kMFABelowThresholdHold, 0, -1}, {kMFAAboveThresholdHold, 0, -1}, {kMFARotation, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        scene.Clear();
        DrawMFALines(scene, m.data, 1, 0, 2, c.mode, 1.5, 0);
        std::size_t lines = 0;
        for (const MFALineBatch& b : scene.batches) lines += b.vertices.size() / 2;
        EXPECT_EQ(lines, c.lines);
        if (c.length > 0) {
            const std::vector<TPoint3D>& v = scene.batches.back().vertices;
            EXPECT_EQ(Length(v[v.size() - 1] - v[v.size() - 2]), c.length);
        }
    }
    // The unit-vector mode draws unit lines and stores the unit vectors.
    scene.Clear();
    DrawMFALines(scene, m.data, 1, 0, 2, kMFAUnitVector, 0, 0);
    EXPECT_EQ(m.data[3].dir, (TPoint3D{0, 0, 1}));
    EXPECT_EQ(m.data[0].dir, TPoint3D{});
    EXPECT_EQ(scene.batches[0].vertices[7], (TPoint3D{3, 0, 2}));
}

class MFARenderTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    MFADisplaySettings settings;
    MFAScene scene;

    void SetUp() override { AddConductor(ws, "Solenoid 64 10 1 0 0"); }
    TMFA& Array(int index) { return ws.mfas[static_cast<std::size_t>(index)]; }
};

TEST_F(MFARenderTest, MeshesAreRebuiltOnlyAfterAnUpdate) {
    const int index = AddMFA(ws, "CUBOID 3 3 1 2 2 2");
    TMFA& m = Array(index);
    m.use3Dmodel = kMFACones;
    m.color = 0xFF123456;
    m.Mesh_Opacity = 0.25;
    Render_MFA(ws, scene, index, settings);
    EXPECT_FALSE(m.Mesh.exists); // nothing computed yet

    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_TRUE(scene.batches.empty());
    ASSERT_TRUE(m.Mesh.exists);
    EXPECT_TRUE(m.Mesh.visible);
    EXPECT_FALSE(m.Mesh.pickable);
    EXPECT_FALSE(m.changed3D);
    const std::uint64_t first_revision = m.Mesh.revision;
    EXPECT_NE(first_revision, 0u);
    EXPECT_EQ(m.STLData.count, 9 * kConeTriangles);
    EXPECT_EQ(m.STLData.name, m.name);
    EXPECT_EQ(m.MatSource.ambient, 0xFF123456u);
    EXPECT_EQ(m.MatSource.specular, 0xFF123456u);
    EXPECT_EQ(m.MatSource.shininess, 1000);
    EXPECT_EQ(m.MatSource.opacity, 0.25);
    EXPECT_TRUE(m._data.empty());

    // A frame without an update leaves the mesh as it is, even after a change of kind.
    m.use3Dmodel = kMFAArrows;
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(m.Mesh.revision, first_revision);
    EXPECT_EQ(m.STLData.count, 9 * kConeTriangles);
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_GT(m.Mesh.revision, first_revision);
    const std::uint64_t second_revision = m.Mesh.revision;
    EXPECT_EQ(m.STLData.count, 9 * kArrowTriangles);

    // Hidden arrays hide their mesh and draw nothing.
    m.isVisible = false;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_FALSE(m.Mesh.visible);
    EXPECT_EQ(m.Mesh.revision, second_revision);
    EXPECT_TRUE(m.changed3D);

    // 1D lines draw every frame and hide the mesh.
    m.isVisible = true;
    m.use3Dmodel = kMFALines;
    Render_MFA(ws, scene, index, settings);
    Render_MFA(ws, scene, index, settings);
    EXPECT_FALSE(m.Mesh.visible);
    ASSERT_EQ(scene.batches.size(), 2u);
    EXPECT_EQ(scene.batches[0].vertices.size(), 18u);
    EXPECT_EQ(scene.batches[0].colour, 0xFF123456u);
    Render_MFA(ws, scene, 7, settings); // outside the list
}

TEST_F(MFARenderTest, HoldModeGrowsOverUpdatesUntilReset) {
    const int index = AddMFA(ws, "CUBOID 5 5 1 4 4 4");
    TMFA& m = Array(index);
    m.use3Dmodel = kMFAArrows;
    m.vis_mode = kMFAAboveThresholdHold;
    update_MFA(ws, index);
    // A threshold between the smallest and the largest field of the grid.
    double lo = 1e300, hi = 0;
    for (const TMFAelement& e : m.data) {
        lo = std::min(lo, Length(e.dir));
        hi = std::max(hi, Length(e.dir));
    }
    ASSERT_GT(lo, 0);
    ASSERT_LT(lo, hi);
    m.vis_threshold = (lo + hi) / 2;
    Render_MFA(ws, scene, index, settings);
    const std::size_t first = m._data.size();
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, m.data.size());
    EXPECT_EQ(m.STLData.count, first * kArrowTriangles);
    // A stronger current shows more points; the ones shown before stay.
    ws.conductors[0].current = 1e6;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(m._data.size(), m.data.size());
    // A weak current selects nothing new, and nothing is dropped.
    ws.conductors[0].current = 0;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(m._data.size(), m.data.size());
    EXPECT_EQ(m.STLData.count, m.data.size() * kArrowTriangles);
    ResetMFAKept(ws, index);
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_TRUE(m._data.empty());
    EXPECT_EQ(m.STLData.count, 0u);
}

TEST_F(MFARenderTest, IsoSurfaceBuilderIsUsedForMarchingCube) {
    const int index = AddMFA(ws, "CUBOID 3 3 3 1 1 1");
    TMFA& m = Array(index);
    m.MCube = true;
    m.use3Dmodel = kMFACones;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_GT(m.STLData.count, 0u); // the built-in iso-surface
    EXPECT_EQ(m._data.size(), 27u); // the display list stays for the voxel grid
    std::size_t seen = 0;
    settings.iso_surface = [&](Workspace&, TMFA& a) {
        seen = a._data.size();
        a.STLData.count = 1;
    };
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(seen, 27u);
    EXPECT_EQ(m.STLData.count, 1u);
}

TEST_F(MFARenderTest, FieldLinesFollowTheFieldAndStopAtTheCap) {
    const int index = AddMFA(ws, "CUSTOM 2 0 0 0 3 1 -2");
    TMFA& m = Array(index);
    m.use3Dmodel = kMFAFieldLines;
    m.scale = 0.01;
    settings.mlines = 6;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_FALSE(m.changed3D);
    const std::size_t S = 6;
    ASSERT_EQ(m._data.size(), 2 * S * 2);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(m._data[2 * S * k].pos, m.data[k].pos);
        EXPECT_EQ(m._data[2 * S * k + 1].pos, m.data[k].pos);
        for (std::size_t step = 0; step < S; ++step) {
            const TMFAelement& fwd = m._data[2 * S * k + 2 * step];
            const TMFAelement& bwd = m._data[2 * S * k + 2 * step + 1];
            // The field is far above the cap here: every step is capped.
            EXPECT_NEAR(Length(fwd.dir), settings.fieldline_cap * m.scale, 1e-12);
            EXPECT_NEAR(Length(bwd.dir), settings.fieldline_cap * m.scale, 1e-12);
            if (step + 1 < S) {
                // The next tracer position is one drawn segment further.
                test::ExpectPointNear(m._data[2 * S * k + 2 * step + 2].pos, fwd.pos + fwd.dir,
                                      1e-12);
                test::ExpectPointNear(m._data[2 * S * k + 2 * step + 3].pos, bwd.pos + bwd.dir,
                                      1e-12);
            }
        }
        // Forward and backward start along and against the field.
        test::ExpectPointNear(m._data[2 * S * k].dir, -m._data[2 * S * k + 1].dir, 1e-12);
    }
    // Drawn with scale 1: one line per entry.
    ASSERT_EQ(scene.batches.size(), 1u);
    EXPECT_EQ(scene.batches[0].vertices.size(), 2 * m._data.size());
    EXPECT_EQ(scene.batches[0].vertices[1], m._data[0].pos + m._data[0].dir);

    // Without a cap the steps carry the whole field, and a frame without update
    // redraws the same lines.
    settings.fieldline_cap = 0;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    EXPECT_NEAR(Length(m._data[0].dir), Length(m.data[0].dir) * m.scale, 1e-9);
    EXPECT_GT(Length(m._data[0].dir), 5 * m.scale);
    const TMFAElement_Type traced = m._data;
    Render_MFA(ws, scene, index, settings);
    EXPECT_EQ(m._data.size(), traced.size());
    EXPECT_EQ(scene.batches.size(), 3u);

    // The parallel tracer gives the same lines.
    settings.calc_mt = true;
    update_MFA(ws, index);
    Render_MFA(ws, scene, index, settings);
    for (std::size_t i = 0; i < traced.size(); ++i) EXPECT_EQ(m._data[i].pos, traced[i].pos);
}

} // namespace
