/*
 * Tests how an MFA settings line becomes an array of points: cuboid, gradient, ellipsoid, hollow
 * and custom grids, ignored and refused lines, and the fields that parsing resets. Further tests
 * cover what happens after parsing: defaults and naming from AddMFA, field updates from conductors
 * and ensembles, rebuilding through ChangeMFASettings, normalising and applying a matrix field,
 * resetting kept fields, and deletion. Each fixture test shares one RecordingHost and one
 * Workspace built on it. Add goes through AddMFA, while Reparse calls ParseMFASettings directly on
 * array 0 after clearing `changed`, so a test can see whether that one parse marks the array
 * again.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace orbweave;

namespace {

class MFASettingsTest : public ::testing::Test {
protected:
    // Declared before `ws` because members are built in declaration order and the workspace is
    // constructed with this host.
    RecordingHost host;
    Workspace ws{host};

    // Looks the new array up by the index AddMFA returns, so the reference points at the stored
    // entry, not at a copy.
    TMFA& Add(const std::string& settings) {
        return ws.mfas[static_cast<std::size_t>(AddMFA(ws, settings))];
    }
    // Re-parses array 0 with a new line, its `changed` cleared first.
    TMFA& Reparse(const std::string& settings) {
        // Throws if no array has been added yet; every caller adds one first.
        TMFA& m = ws.mfas.at(0);
        m.settings = settings;
        m.changed = false;
        ParseMFASettings(ws, 0);
        return m;
    }
};

void ExpectPos(const TMFAelement& e, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(e.pos.X, x);
    EXPECT_DOUBLE_EQ(e.pos.Y, y);
    EXPECT_DOUBLE_EQ(e.pos.Z, z);
}

// Node coordinates along one axis, centred on the origin.
double Node(int n, double d, int i) {
    // Integer division comes first, then an even count shifts by half a step. Three nodes 1 apart
    // give -1 + i, that is -1, 0, 1. Four nodes 2 apart give -2·2 + 1 + 2i, that is -3, -1, 1, 3.
    return -(n / 2) * d + (n % 2 == 0 ? d / 2 : 0) + i * d;
}

TEST_F(MFASettingsTest, CuboidNodesAreCentredAndXFastest) {
    struct Case {
        std::string line;
        int nx, ny, nz;
        double dx, dy, dz;
    };
    // Counts and spacings use a comma as the decimal mark. Keywords match in any case, runs of
    // spaces are collapsed, scientific notation is read, and negative or zero spacings are kept as
    // given.
    const Case cases[] = {
        {"CUBOID 3 1 1 1 1 1", 3, 1, 1, 1, 1, 1},
        {"CUBOID 2 1 1 1 1 1", 2, 1, 1, 1, 1, 1},
        {"Cuboid 11 1 11 1 1 1", 11, 1, 11, 1, 1, 1},
        {"cuboid 4 3 2 2 0,5 3", 4, 3, 2, 2, 0.5, 3},
        // Counts are rounded, halves to the even neighbour; extra pieces are ignored.
        {"CUBOID 2,5 3,5 1 1 1 1 extra", 2, 4, 1, 1, 1, 1},
        {"  CUBOID   5 2 3   -1 1e1 0  ", 5, 2, 3, -1, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ws.mfas.clear();
        TMFA& m = Add(c.line);
        // A cuboid keeps every node, so the size is the product of the three counts.
        ASSERT_EQ(m.data.size(), static_cast<std::size_t>(c.nx * c.ny * c.nz));
        EXPECT_EQ(m.gradientview, 0);
        EXPECT_TRUE(m.changed);
        EXPECT_EQ(m.MCube_size.x, c.nx);
        EXPECT_EQ(m.MCube_size.y, c.ny);
        EXPECT_EQ(m.MCube_size.z, c.nz);
        EXPECT_EQ(m.MCube_res, (TPoint3D{c.dx, c.dy, c.dz}));
        for (int iz = 0; iz < c.nz; ++iz)
            for (int iy = 0; iy < c.ny; ++iy)
                for (int ix = 0; ix < c.nx; ++ix) {
                    // X runs fastest: with nx = 4 and ny = 3, node (1, 2, 1) sits at 1 + 4·(2 +
                    // 3·1) = 21.
                    const TMFAelement& e =
                        m.data[static_cast<std::size_t>(ix + c.nx * (iy + c.ny * iz))];
                    ExpectPos(e, Node(c.nx, c.dx, ix), Node(c.ny, c.dy, iy), Node(c.nz, c.dz, iz));
                    EXPECT_EQ(e.indices.x, ix);
                    EXPECT_EQ(e.indices.y, iy);
                    EXPECT_EQ(e.indices.z, iz);
                    // Parsing only places points; no field vector is set yet.
                    EXPECT_EQ(e.dir, TPoint3D{});
                    EXPECT_EQ(e.lastdir, TPoint3D{});
                }
    }
}

TEST_F(MFASettingsTest, NodeFormulaExamples) {
    TMFA& m = Add("CUBOID 3 1 1 1 1 1");
    ExpectPos(m.data[0], -1, 0, 0);
    ExpectPos(m.data[1], 0, 0, 0);
    ExpectPos(m.data[2], 1, 0, 0);
    // Reparse fills the same entry again, so `m` is still valid and now holds the new grid.
    Reparse("CUBOID 4 1 1 2 1 1");
    ASSERT_EQ(m.data.size(), 4u);
    ExpectPos(m.data[0], -3, 0, 0);
    ExpectPos(m.data[1], -1, 0, 0);
    ExpectPos(m.data[2], 1, 0, 0);
    ExpectPos(m.data[3], 3, 0, 0);
    Reparse("Cuboid 11 1 11 1 1 1");
    ASSERT_EQ(m.data.size(), 121u);
    for (const TMFAelement& e : m.data) EXPECT_EQ(e.pos.Y, 0);
    // The first and last of the 121 nodes are opposite corners of the x–z square.
    ExpectPos(m.data[0], -5, 0, -5);
    ExpectPos(m.data[120], 5, 0, 5);
}

// The six satellite offsets of a gradient group, in order.
const TPoint3D kGroupOffsets[7] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                   {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Each G keyword sets gradientview to 1, 2 or 3 for a following X, Y or Z, and to 4 when no axis
// letter follows. Every node is replaced by a group of seven points.
TEST_F(MFASettingsTest, GradientKeywordsPutAGroupOfSevenAtEveryNode) {
    struct Case {
        std::string keyword;
        int gradientview;
    };
    const Case cases[] = {{"GXCUBOID", 1},    {"GYCUBOID", 2},    {"GZCUBOID", 3},
                          {"gcuboid", 4},     {"GXELLIPSOID", 1}, {"GYELLIPSOID", 2},
                          {"GZELLIPSOID", 3}, {"GEllipsoid", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        ws.mfas.clear();
        // Only the ellipsoid keywords are longer than eight characters: "GXCUBOID" has 8 and
        // "GEllipsoid" has 10.
        const bool ellipsoid = c.keyword.size() > 8;
        // Plain twin of the same grid, for the node positions.
        const std::string tail = " 3 2 2 3 6 9" + std::string(ellipsoid ? " 3 4 9" : "");
        // A copy, not a reference, so the second Add cannot leave it dangling.
        const TMFA plain = Add((ellipsoid ? "ELLIPSOID" : "CUBOID") + tail);
        TMFA& m = Add(c.keyword + tail);
        EXPECT_EQ(m.gradientview, c.gradientview);
        ASSERT_EQ(m.data.size(), 7 * plain.data.size());
        // Makes sure the grid keeps some nodes, so the loop below checks something.
        ASSERT_GT(plain.data.size(), 0u);
        for (std::size_t k = 0; k < plain.data.size(); ++k)
            for (std::size_t j = 0; j < 7; ++j) {
                const TMFAelement& e = m.data[7 * k + j];
                const TPoint3D& o = kGroupOffsets[j];
                // Satellites sit a third of a spacing from the centre: 3/3 = 1, 6/3 = 2 and 9/3 =
                // 3.
                ExpectPos(e, plain.data[k].pos.X + o.X * 1, plain.data[k].pos.Y + o.Y * 2,
                          plain.data[k].pos.Z + o.Z * 3);
                // All seven points of a group carry the indices of the node they replace.
                EXPECT_EQ(e.indices.x, plain.data[k].indices.x);
                EXPECT_EQ(e.indices.y, plain.data[k].indices.y);
                EXPECT_EQ(e.indices.z, plain.data[k].indices.z);
            }
    }
}

// One node at the origin with spacing 3, so the satellites sit at ±1 on each axis.
TEST_F(MFASettingsTest, GCuboidSingleNodeExample) {
    TMFA& m = Add("GCUBOID 1 1 1 3 3 3");
    ASSERT_EQ(m.data.size(), 7u);
    for (std::size_t j = 0; j < 7; ++j)
        ExpectPos(m.data[j], kGroupOffsets[j].X, kGroupOffsets[j].Y, kGroupOffsets[j].Z);
}

TEST_F(MFASettingsTest, EllipsoidKeepsNodesInsideInGridOrder) {
    // With radius 1 on a unit grid, only nodes with x² + y² + z² ≤ 1 stay: the centre and its six
    // axis neighbours. Nodes at r² = 2 and r² = 3 are dropped.
    TMFA& m = Add("ELLIPSOID 3 3 3 1 1 1 1 1 1");
    ASSERT_EQ(m.data.size(), 7u);
    // The points keep grid order, x fastest, so the node at z = -1 comes first and the one at z =
    // 1 comes last.
    const TPoint3D expected[7] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0},
                                  {1, 0, 0},  {0, 1, 0},  {0, 0, 1}};
    for (std::size_t i = 0; i < 7; ++i) {
        ExpectPos(m.data[i], expected[i].X, expected[i].Y, expected[i].Z);
        // Indices still count from the grid corner, one more than the coordinate on this 3-node
        // axis.
        EXPECT_EQ(m.data[i].indices.x, static_cast<int>(expected[i].X) + 1);
        EXPECT_EQ(m.data[i].indices.z, static_cast<int>(expected[i].Z) + 1);
    }
    // MCube_size records the whole grid, not only the kept nodes.
    EXPECT_EQ(m.MCube_size.x, 3);
    EXPECT_EQ(m.MCube_size.z, 3);
    // Different radii per axis: 5 x 1 x 1 nodes 1 apart, rx = 2 keeps |x| <= 2.
    Reparse("ELLIPSOID 7 1 1 1 1 1 2 1 1");
    ASSERT_EQ(m.data.size(), 5u);
    ExpectPos(m.data[0], -2, 0, 0);
    // The bound is inclusive: the nodes at |x| = 2 are kept.
    ExpectPos(m.data[4], 2, 0, 0);
    EXPECT_TRUE(m.changed);
}

TEST_F(MFASettingsTest, HollowEllipsoidIsZFastestAndLeavesTheIsoGrid) {
    // The array starts as a 5 × 1 × 1 cuboid so the test can show that the hollow line leaves
    // MCube_size as it was.
    TMFA& m = Add("CUBOID 5 1 1 1 1 1");
    Reparse("HollowEllipsoid 3 3 3 1 1 1 1,5 1,5 1,5 0,5 0,5 0,5");
    // r² = 1 (6 nodes) and r² = 2 (12 nodes); the origin is inside the inner shell and the
    // corners (r² = 3) are outside the outer one.
    ASSERT_EQ(m.data.size(), 18u);
    EXPECT_TRUE(m.changed);
    // The first node in x-slowest order, (-1, -1, -1), has r² = 3 and is dropped; (-1, -1, 0) with
    // r² = 2 is the first one kept.
    ExpectPos(m.data[0], -1, -1, 0);
    ExpectPos(m.data[1], -1, 0, -1);
    for (std::size_t i = 1; i < m.data.size(); ++i) {
        const TIVector3D a = m.data[i - 1].indices, b = m.data[i].indices;
        // Strictly increasing (x, y, z) index tuples show that x runs slowest and z fastest.
        EXPECT_LT(std::tie(a.x, a.y, a.z), std::tie(b.x, b.y, b.z));
    }
    // The origin is inside the inner shell, so no point sits there.
    for (const TMFAelement& e : m.data) EXPECT_NE(e.pos, TPoint3D{});
    EXPECT_EQ(m.MCube_size.x, 5);
    EXPECT_EQ(m.MCube_size.y, 1);
}

TEST_F(MFASettingsTest, CustomFormulasAndExplicitTriples) {
    // In these cases z, like sr, evaluates to 500, the value passed here.
    SetSR(ws, 500);
    struct Case {
        std::string line;
        std::vector<TPoint3D> points;
    };
    // Three pieces are formulas applied to every point, and exactly 3N pieces give one triple per
    // point. Each piece may be a number or a formula. In formulas, x and y take the point's index,
    // so "x*2 y+1 z" gives (0, 1, 500), (2, 2, 500) and (4, 3, 500). A count of 0 gives no points
    // even when pieces follow.
    const Case cases[] = {
        {"CUSTOM 2 x 0 0", {{0, 0, 0}, {1, 0, 0}}},
        {"custom 3 x*2 y+1 z", {{0, 1, 500}, {2, 2, 500}, {4, 3, 500}}},
        {"CUSTOM 1 1 2 3", {{1, 2, 3}}},
        {"CUSTOM 2 1 2 3 4,5 -5 6", {{1, 2, 3}, {4.5, -5, 6}}},
        {"CUSTOM 2 x 1 sr x y+3 2", {{0, 1, 500}, {1, 4, 2}}},
        {"CUSTOM 0", {}},
        {"CUSTOM 0 1 2 3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ws.mfas.clear();
        TMFA& m = Add(c.line);
        EXPECT_TRUE(m.changed);
        ASSERT_EQ(m.data.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            ExpectPos(m.data[i], c.points[i].X, c.points[i].Y, c.points[i].Z);
            // Custom points are numbered along x only.
            EXPECT_EQ(m.data[i].indices.x, static_cast<int>(i));
            EXPECT_EQ(m.data[i].indices.y, 0);
            EXPECT_EQ(m.data[i].indices.z, 0);
        }
    }
}

TEST_F(MFASettingsTest, IgnoredLinesLeaveTheArrayEmptyAndUnmarked) {
    // Lines are ignored when they have too few pieces, an unknown keyword, a custom piece count
    // other than 3 or 3N, a negative or missing custom count, or an MNP line with no index or with
    // three values.
    const std::string lines[] = {"",
                                 "   ",
                                 "CUBOID 3 1 1 1 1",
                                 "GXCUBOID 3",
                                 "ELLIPSOID 3 3 3 1 1 1 1 1",
                                 "HOLLOWELLIPSOID 3 3 3 1 1 1 1 1 1 1 1",
                                 "XCUBOID 1 1 1 1 1 1",
                                 "GHOLLOWELLIPSOID 3 3 3 1 1 1 1 1 1 1 1 1",
                                 "Sphere 3 3 3 1 1 1",
                                 "CUSTOM 2 1 2",
                                 "CUSTOM 2 1 2 3 4 5",
                                 "CUSTOM -1",
                                 "CUSTOM",
                                 "MNP",
                                 "MNP 0 1 2"};
    Add("CUBOID 2 2 2 1 1 1");
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Filling the kept fields before each parse shows that even an ignored line clears them.
        ws.mfas[0]._data.resize(3);
        TMFA& m = Reparse(line);
        EXPECT_TRUE(m.data.empty());
        EXPECT_TRUE(m._data.empty());
        // Reparse cleared the flag, and an ignored line does not set it again.
        EXPECT_FALSE(m.changed);
        EXPECT_EQ(m.mnp_index, -1);
        EXPECT_EQ(m.gradientview, 0);
    }
}

// Lines that could never be held or that have an axis without nodes finish at once
// (the fuzzer found both taking minutes or all the memory): too many points is refused
// with the count and the memory, an empty axis gives no points without looping.
TEST_F(MFASettingsTest, HugeAndEmptyGridsFinishAtOnce) {
    const int m = AddMFA(ws, "Cuboid 1 1 1 1 1 1");
    // These grids would hold 10⁹, 1.4·10⁹ (seven points per node) or about 1.7·10⁹ nodes, so they
    // are refused before anything is generated.
    for (const char* line : {"Cuboid 1000 1000 1000 1 1 1", "GCuboid 1000 1000 200 1 1 1",
                             "Ellipsoid 1200 1200 1200 1 1 1 5 5 5"}) {
        SCOPED_TRACE(line);
        try {
            ChangeMFASettings(ws, m, line);
            ADD_FAILURE() << "not refused";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("refused: the array would have ", 0), 0u)
                << e.what();
        }
    }
    const auto start = std::chrono::steady_clock::now();
    // An axis with zero nodes yields nothing, even next to counts far beyond the int range.
    for (const char* line : {"GEllipsoid 0 5 5888888888888888888 1 0 1 2 2 3",
                             "HollowEllipsoid 5888888888888888888 0 3 1 1 1 2 2 2 1 1 1",
                             "Cuboid 0 2147483647 2147483647 1 1 1"}) {
        SCOPED_TRACE(line);
        ChangeMFASettings(ws, m, line);
        EXPECT_TRUE(ws.mfas[static_cast<std::size_t>(m)].data.empty());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(MFASettingsTest, BadNumbersRaiseAndKeepWhatWasGenerated) {
    Add("CUBOID 2 2 2 1 1 1");
    for (const std::string line :
         {"CUBOID 3 1 1 0.5 1 1", "ELLIPSOID 3 3 3 1 1 1 1 1 x", "CUSTOM two x 0 0", "MNP 1.5"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(Reparse(line), ConversionError);
        EXPECT_TRUE(ws.mfas[0].data.empty());
        EXPECT_FALSE(ws.mfas[0].changed);
    }
    // The third point's formula fails: the first two stay.
    EXPECT_THROW(Reparse("CUSTOM 3 1 2 3 4 5 6 7%0 8 9"), MathError);
    EXPECT_EQ(ws.mfas[0].data.size(), 2u);
    // A refused size also empties the array.
    EXPECT_THROW(Reparse("CUBOID 100000 100000 1000 1 1 1"), InputError);
    EXPECT_TRUE(ws.mfas[0].data.empty());
}

TEST_F(MFASettingsTest, ParsingClearsTheKeptFieldsAndState) {
    AddConductor(ws, "Solenoid 64 10 1 0 0");
    // MNP takes an ensemble index and an optional second value, which becomes mnp_index_vis.
    TMFA& m = Add("MNP 3 5");
    EXPECT_EQ(m.mnp_index, 3);
    EXPECT_EQ(m.mnp_index_vis, 5);
    // Parsing any other keyword resets both MNP fields.
    Reparse("GCUBOID 2 2 2 1 1 1");
    EXPECT_EQ(m.mnp_index, -1);
    EXPECT_EQ(m.mnp_index_vis, 0);
    update_MFA(ws, 0);
    // After an update with a conductor present, cond_inf holds one entry per point.
    EXPECT_EQ(m.cond_inf.size(), m.data.size());
    Reparse("MNP 1");
    // Parsing clears cond_inf, and an MNP line without a second value leaves mnp_index_vis at 0.
    EXPECT_TRUE(m.cond_inf.empty());
    EXPECT_EQ(m.mnp_index, 1);
    EXPECT_EQ(m.mnp_index_vis, 0);
    EXPECT_EQ(m.gradientview, 0);
    EXPECT_TRUE(m.changed);
}

TEST_F(MFASettingsTest, AddMFADefaultsAndNames) {
    TMFA& first = Add(std::string(kMFADefaultSettings));
    EXPECT_EQ(first.name, "MFA0");
    EXPECT_EQ(first.data.size(), 121u);
    EXPECT_TRUE(first.isVisible);
    EXPECT_FALSE(first.autoupdate);
    EXPECT_TRUE(first.changed);
    EXPECT_FALSE(first.changed3D);
    EXPECT_EQ(first.settings, "Cuboid 11 1 11 1 1 1");
    EXPECT_EQ(first.scale, 0.001);
    EXPECT_EQ(first.vis_mode, 0);
    EXPECT_EQ(first.vis_threshold, 0);
    EXPECT_EQ(first.mnp_index, -1);
    EXPECT_EQ(first.color, 0xFF00008Bu);
    EXPECT_FALSE(first.Mesh.exists);
    EXPECT_EQ(first.STLData.count, 0u);
    EXPECT_EQ(first.Mesh_diameter, 0.5);
    EXPECT_EQ(first.Mesh_Opacity, 1.0);
    EXPECT_EQ(first.use3Dmodel, 2);
    EXPECT_FALSE(first.MCube);
    EXPECT_TRUE(first.MCubeData.empty());

    // An ignored line still adds an entry and takes a name.
    Add("Sphere");
    Add("CUSTOM 0");
    DeleteMFA(ws, 1);
    // Deleting shifts the later entries down; they keep their names.
    EXPECT_EQ(ws.mfas[1].name, "MFA2");
    // Index 2 is free as an index but "MFA2" is taken.
    EXPECT_EQ(Add("CUSTOM 0").name, "MFA3");
    // AddMFA returns the index of the new entry, here the fourth.
    EXPECT_EQ(AddMFA(ws, "MNP 0"), 3);
}

TEST_F(MFASettingsTest, UpdateRecomputesFromKeptFieldsAndLogs) {
    const int coil = AddConductor(ws, "Solenoid 64 10 1 0 0");
    ws.memory.show_script_cmds = true;
    TMFA& m = Add("CUBOID 3 3 1 2 2 2");
    // With show_script_cmds set, the update logs which case it took. It then clears `changed` and
    // sets `changed3D`.
    update_MFA(ws, 0);
    ASSERT_FALSE(ws.memory.log.empty());
    EXPECT_EQ(ws.memory.log.front(), "update_MFA.changed 0");
    EXPECT_FALSE(m.changed);
    EXPECT_TRUE(m.changed3D);

    // The same points computed on their own, in the other parallel form.
    TMFA reference;
    reference.data = m.data;
    Compute_MFA2(ws, reference, !ws.settings.MT_useV2);
    double largest = 0;
    for (std::size_t i = 0; i < m.data.size(); ++i) {
        // The two parallel forms must agree exactly, not just approximately.
        EXPECT_EQ(m.data[i].dir, reference.data[i].dir);
        largest = std::max(largest, Length(m.data[i].dir));
    }
    // A length above 1 shows the coil really produced a field at these points.
    EXPECT_GT(largest, 1);

    // A new current is recombined from the kept fields.
    ws.conductors[static_cast<std::size_t>(coil)].current = 2;
    const TPoint3D before = m.data[4].dir;
    update_MFA(ws, 0);
    EXPECT_EQ(m.data[4].lastdir, before);
    // The new vector is the kept field times the current 2, exactly, and the old vector moves to
    // lastdir.
    EXPECT_EQ(m.data[4].dir, before * 2);

    // The custom mode keeps its vectors.
    m.vis_mode = kMFACustom;
    // In custom mode an update keeps the stored vectors but still marks the 3D view.
    m.data[0].dir = {7, 8, 9};
    m.changed3D = false;
    update_MFA(ws, 0);
    EXPECT_EQ(m.data[0].dir, (TPoint3D{7, 8, 9}));
    EXPECT_TRUE(m.changed3D);
    // Three updates have run, but only two log lines were added.
    EXPECT_EQ(ws.memory.log.size(), 2u);
    update_MFA(ws, 5); // outside the list: nothing
}

TEST_F(MFASettingsTest, EnsembleBoundArrayFallsBackWithoutMagnetization) {
    ws.memory.show_script_cmds = true;
    ws.ensembles.emplace_back();
    // The rows in lastM stay empty, so no particle has a magnetization.
    ws.ensembles[0].MFA.data.resize(2); // two particles, but no magnetization yet
    ws.ensembles[0].lastM.resize(2);
    for (const std::string line : {"MNP 0 4", "MNP 3", "MNP -2"}) {
        SCOPED_TRACE(line);
        ws.mfas.clear();
        TMFA& m = Add(line);
        // Parsing keeps an out-of-range or negative index such as 3 or -2; only the update checks
        // it.
        EXPECT_NE(m.mnp_index, -1);
        update_MFA(ws, 0);
        EXPECT_EQ(ws.memory.log.front(), "update_MFA.mnp_index 0");
        // With nothing to copy, the update logs the MNP case, drops the index back to -1 and
        // leaves `changed` set.
        EXPECT_EQ(m.mnp_index, -1);
        EXPECT_TRUE(m.changed);
        EXPECT_FALSE(m.changed3D);
    }
}

TEST(MFAEnsembleCopy, ComponentSelection) {
    TMFA points;
    points.MCube_size = {2, 1, 1};
    points.MCube_res = {4, 5, 6};
    for (int i = 0; i < 3; ++i) {
        TMFAelement e;
        e.pos = {double(i), 1, 2};
        e.indices = {i, 0, 0};
        points.data.push_back(e);
    }
    const std::vector<TPoint1DArray> lastM = {{{1, 2, 3}, {9, 9, 9}}, {{4, 5, 6}}};
    // Component 0 copies the whole vector, 1 to 3 keep one axis, 4 to 6 keep the pairs xy, xz and
    // yz, and 7 keeps none.
    const TPoint3D expected[8] = {{1, 2, 3}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3},
                                  {1, 2, 0}, {1, 0, 3}, {0, 2, 3}, {0, 0, 0}};
    for (int component = 0; component < 8; ++component) {
        SCOPED_TRACE(component);
        TMFA out;
        ASSERT_TRUE(CopyEnsembleMagnetization(points, lastM, component, out));
        ASSERT_EQ(out.data.size(), 3u);
        // Each particle's vector is the first entry of its row in lastM; the {9, 9, 9} is not
        // used.
        EXPECT_EQ(out.data[0].dir, expected[component]);
        EXPECT_EQ(out.data[1].pos, (TPoint3D{1, 1, 2}));
        EXPECT_EQ(out.data[1].indices.x, 1);
        // Particles beyond the magnetization rows are sized but not filled.
        EXPECT_EQ(out.data[2].pos, TPoint3D{});
        EXPECT_EQ(out.MCube_size.x, 2);
        EXPECT_EQ(out.MCube_res, (TPoint3D{4, 5, 6}));
    }
    TMFA out;
    // Refused when a row is empty.
    EXPECT_FALSE(CopyEnsembleMagnetization(points, {{{1, 2, 3}}, {}}, 0, out));
    // Also refused when there are more rows (4) than points (3).
    EXPECT_FALSE(
        CopyEnsembleMagnetization(points, std::vector<TPoint1DArray>(4, {{1, 1, 1}}), 0, out));
}

TEST_F(MFASettingsTest, ChangeShowsTheProgressNoteWhileRebuilding) {
    AddConductor(ws, "Solenoid 64 10 1 0 0");
    TMFA& m = Add("CUBOID 2 1 1 1 1 1");
    // A conductor exists, so the change rebuilds the field at once: the note is shown, then
    // hidden, and the array ends unchanged and marked for 3D.
    ChangeMFASettings(ws, 0, "CUBOID 3 1 1 1 1 1");
    EXPECT_EQ(m.settings, "CUBOID 3 1 1 1 1 1");
    EXPECT_EQ(m.data.size(), 3u);
    EXPECT_FALSE(m.changed);
    EXPECT_TRUE(m.changed3D);
    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_TRUE(host.progress[0].show);
    EXPECT_EQ(host.progress[0].title, "pre-calculation");
    EXPECT_EQ(host.progress[0].text, "MFA [0]");
    EXPECT_FALSE(host.progress[1].show);

    // A blank box keeps the line and regenerates from it.
    ChangeMFASettings(ws, 0, "  ");
    EXPECT_EQ(m.settings, "CUBOID 3 1 1 1 1 1");
    EXPECT_EQ(m.data.size(), 3u);
    EXPECT_NE(m.data[0].dir, TPoint3D{});
    EXPECT_EQ(host.progress.size(), 4u);

    // An ignored line leaves nothing to rebuild: no note.
    ChangeMFASettings(ws, 0, "Sphere 2");
    EXPECT_TRUE(m.data.empty());
    EXPECT_EQ(host.progress.size(), 4u);

    // A failing line raises before anything is shown.
    EXPECT_THROW(ChangeMFASettings(ws, 0, "CUBOID 1 1 1 0.5 1 1"), ConversionError);
    EXPECT_EQ(host.progress.size(), 4u);
}

TEST_F(MFASettingsTest, NormalizeAndApplyMatrix) {
    TMFA& m = Add("CUSTOM 3 1 0 0 0 2 0 0 0 0");
    m.data[0].dir = {3, 4, 0};
    m.data[1].dir = {0, 0, 10};
    // Every vector is divided by the largest length in the array, 10 here: (3, 4, 0) becomes (0.3,
    // 0.4, 0), and zero vectors stay zero.
    NormalizeMFA(ws, 0);
    EXPECT_EQ(m.data[0].dir, (TPoint3D{0.3, 0.4, 0}));
    EXPECT_EQ(m.data[1].dir, (TPoint3D{0, 0, 1}));
    EXPECT_EQ(m.data[2].dir, TPoint3D{});

    for (TMFAelement& e : m.data) e.dir = {};
    // With no non-zero length, nothing is divided.
    NormalizeMFA(ws, 0); // all zero: unchanged
    EXPECT_EQ(m.data[0].dir, TPoint3D{});

    // The panel's default matrix rows with an offset: dir = o + pos·M, then normalised.
    TMatrix M;
    M.m11 = 0.5, M.m12 = 0, M.m13 = 0;
    M.m21 = 0, M.m22 = 0.5, M.m23 = 0;
    M.m31 = 0, M.m32 = 0, M.m33 = -1;
    M.m12 = 3; // x also drives y
    m.changed = true;
    // pos (1, 0, 0) maps to x = 0.5, y = 3 and z = 1; pos (0, 2, 0) maps to (0, 1, 1); the origin
    // maps to the offset alone.
    ApplyMFAField(ws, 0, M, {0, 0, 1});
    // Raw: (0,5, 3, 1), (0, 1, 1), (0, 0, 1); largest length sqrt(10,25).
    const double largest = std::sqrt(0.25 + 9 + 1);
    EXPECT_DOUBLE_EQ(m.data[0].dir.X, 0.5 / largest);
    EXPECT_DOUBLE_EQ(m.data[0].dir.Y, 3 / largest);
    EXPECT_DOUBLE_EQ(m.data[1].dir.Y, 1 / largest);
    EXPECT_DOUBLE_EQ(m.data[2].dir.Z, 1 / largest);
    // Applying a field switches the array to custom mode with scale 1 and counts as a finished
    // update.
    EXPECT_EQ(m.vis_mode, kMFACustom);
    EXPECT_EQ(m.scale, 1);
    EXPECT_FALSE(m.changed);
    EXPECT_TRUE(m.changed3D);
    // Updates keep the applied field.
    AddConductor(ws, "Solenoid 64 10 1 0 0");
    const TPoint3D applied = m.data[0].dir;
    // Custom mode keeps the applied vectors even with a conductor present.
    update_MFA(ws, 0);
    EXPECT_EQ(m.data[0].dir, applied);
}

TEST_F(MFASettingsTest, ResetKeptAndDeletion) {
    TMFA& m = Add("CUBOID 2 1 1 1 1 1");
    m._data.resize(2);
    m._data2.resize(2);
    m._dummy = 5;
    m._W = 3;
    // Only the kept intermediate fields are cleared; the points stay.
    ResetMFAKept(ws, 0);
    EXPECT_TRUE(m._data.empty());
    EXPECT_TRUE(m._data2.empty());
    EXPECT_EQ(m._dummy, 0);
    EXPECT_EQ(m._W, 0);
    EXPECT_EQ(m.data.size(), 2u);

    for (int i = 0; i < 4; ++i) Add("CUSTOM 0");
    // Out-of-range indices change nothing; the list still holds five entries.
    DeleteMFA(ws, -1);
    DeleteMFA(ws, 5);
    EXPECT_EQ(ws.mfas.size(), 5u);

    // The host answers the two questions in order: no, then yes.
    host.answers = {false, true};
    const int selection[] = {1, 3};
    EXPECT_FALSE(AskDeleteMFAs(ws, selection));
    EXPECT_EQ(ws.mfas.size(), 5u);
    EXPECT_TRUE(AskDeleteMFAs(ws, selection));
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.questions[1], "Delete 2 MFA(s)?");
    // Indices 1 and 3 are removed together, leaving MFA0, MFA2 and MFA4.
    ASSERT_EQ(ws.mfas.size(), 3u);
    EXPECT_EQ(ws.mfas[0].name, "MFA0");
    EXPECT_EQ(ws.mfas[1].name, "MFA2");
    EXPECT_EQ(ws.mfas[2].name, "MFA4");

    host.answers = {false};
    EXPECT_FALSE(AskDeleteAllMFAs(ws));
    EXPECT_EQ(host.questions.back(), "Delete all MFAs?");
    // The second call returns true and empties the list.
    EXPECT_TRUE(AskDeleteAllMFAs(ws));
    EXPECT_TRUE(ws.mfas.empty());
}

TEST(MFAUsage, ExactTexts) {
    // The bracketed number is the count of pieces expected after the keyword.
    EXPECT_EQ(kMFAUsage[0], "[6] (G)(x/y/z)Cuboid <#x> <#y> <#z> <dx> <dy> <dz>");
    EXPECT_EQ(kMFAUsage[1], "[9] (G)(x/y/z)Ellipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz>");
    EXPECT_EQ(kMFAUsage[2], "[12] HollowEllipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> "
                            "<rz> <rx2> <ry2> <rz2>");
    EXPECT_EQ(kMFAUsage[3], "[1+3xN] Custom <#N> (<x1> <y1> <z1> ... <xn> <yn> <zn>) or "
                            "(<x-formula> <y-formula> <z-formula>)");
    EXPECT_EQ(kMFAUsage[4], "[1] MNP <mnpindex> (<0..6>) !!requires RX conductor!!");
}

} // namespace
