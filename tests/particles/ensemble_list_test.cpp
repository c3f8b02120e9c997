/*
 * Tests the ensemble list: how a settings line builds an ensemble's particles and patterns from
 * regular, random and ellipsoidal grids, conductor paths, custom lists and formulas, and volume
 * files. They also cover how bad lines are refused and how placement, update, deletion, drawing
 * and the tab actions behave. A fixture owns a recording host and a workspace built on it, and
 * seeds the random generator before each test. Most tests add ensemble 0 once and then rebuild it
 * from line after line, clearing its changed flag first, so each check sees only what that one
 * line did.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/random.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "tests/test_shapes.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// ws is built from host, which works because host is declared, and so constructed, first; host
// collects messages, questions, scripted answers and progress records.
class EnsembleListTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    // A fixed seed makes the RANDOMCUBOID draws the same on every run.
    void SetUp() override { SeedRandom(12345); }

    // add_mnp returns the new ensemble's index; with update false the particles are built without
    // the update step.
    TEnsemble& Add(const std::string& settings, bool update = true) {
        return ws.ensembles[static_cast<std::size_t>(add_mnp(ws, settings, update))];
    }
    // Rebuilds ensemble 0 from a new line, its `changed` cleared first.
    TEnsemble& Rebuild(const std::string& settings, bool update = true) {
        TEnsemble& e = ws.ensembles.at(0);
        e.settings = settings;
        // With changed cleared, a true value afterwards means the builder left the ensemble
        // waiting for an update, as it does when update is false.
        e.changed = false;
        create_mnplist(ws, 0, update);
        return ws.ensembles.at(0);
    }
    // A closed square path 10 mm on a side in the plane z = 0, starting at the origin and
    // running along +x first (path length 40 mm).
    int AddSquare() {
        // Returns the index AddPath gives the new conductor; tests that add the square first rely
        // on it being conductor 0.
        return test::AddPath(ws, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
    }
};

// Compares each coordinate with an absolute tolerance of 1e-12.
void ExpectPoint(const TPoint3D& p, double x, double y, double z) {
    EXPECT_NEAR(p.X, x, 1e-12);
    EXPECT_NEAR(p.Y, y, 1e-12);
    EXPECT_NEAR(p.Z, z, 1e-12);
}

TEST_F(EnsembleListTest, NewEnsembleHasDefaultsAndSizedState) {
    TEnsemble& e = Add("CUBOID 1 1 1 1 1 1");
    // For the first ensemble both names use the number 0.
    EXPECT_EQ(e.name, "MNP0");
    EXPECT_EQ(e.MFA.name, "MNP0MNP");
    EXPECT_DOUBLE_EQ(e.MFA.scale, 1.0);
    EXPECT_EQ(e.MFA.vis_mode, 0);
    EXPECT_TRUE(e.isVisible);
    EXPECT_TRUE(e.isUsed);
    // The default movement command writes its decimal with a comma, like the settings lines.
    EXPECT_EQ(e.ismoving_cmd, "0 0 0,001 0 0 0 0 0 0");
    EXPECT_EQ(e.ismoving_counter, -1);
    EXPECT_EQ(e.ismoving_path_index, -1);
    // One particle at the ensemble origin, placed and updated.
    ASSERT_EQ(e.mnps.size(), 1u);
    ExpectPoint(e.mnps[0].pos, 0, 0, 0);
    // Both changed flags are clear, so the update ran as part of adding.
    EXPECT_FALSE(e.changed);
    EXPECT_FALSE(e.MFA.changed);
    ASSERT_EQ(e.MFA.data.size(), 1u);
    ASSERT_EQ(e.lastMPPI.size(), 1u);
    // Each per-particle state array holds one row for the single particle, with five entries in it
    // when no conductor exists.
    for (const auto* a : {&e.lastM, &e.np}) {
        ASSERT_EQ(a->size(), 1u);
        EXPECT_EQ((*a)[0].size(), 5u);
    }
    for (const auto* a : {&e.zeta_var, &e.dzeta}) {
        ASSERT_EQ(a->size(), 1u);
        EXPECT_EQ((*a)[0].size(), 5u);
    }
    // With no mean or variance on the line the weight is 1.
    ASSERT_EQ(e.weightpattern.size(), 1u);
    EXPECT_EQ(e.weightpattern[0], 1.0);
}

// The second ensemble would get MNP1, which the first now holds, so it takes MNP2; the third then
// finds MNP2 taken and gets MNP3.
TEST_F(EnsembleListTest, NewNamesSkipTakenOnes) {
    Add("CUBOID 1 1 1 1 1 1").name = "MNP1";
    EXPECT_EQ(Add("CUBOID 1 1 1 1 1 1").name, "MNP2");
    EXPECT_EQ(Add("CUBOID 1 1 1 1 1 1").name, "MNP3");
}

TEST_F(EnsembleListTest, AddWithoutUpdateLeavesEnsembleChanged) {
    // Makes the workspace log its script commands, with the newest at the front.
    ws.memory.show_script_cmds = true;
    TEnsemble& e = Add("CUBOID 2 2 2 1 1 1", false);
    // A 2 x 2 x 2 grid gives 8 particles even without an update, but the state arrays stay empty.
    EXPECT_EQ(e.mnps.size(), 8u);
    EXPECT_TRUE(e.changed);
    EXPECT_TRUE(e.lastM.empty());
    ASSERT_FALSE(ws.memory.log.empty());
    EXPECT_EQ(ws.memory.log.front(), "add_mnp 0");
    update_MNP(ws, 0);
    // A later update_MNP logs its own entry, reached through the changed flag.
    EXPECT_EQ(ws.memory.log.front(), "update_MNP.changed 0");
}

// Positions run from -(n - 1)/2 to (n - 1)/2 cell spacings, so 3 cells 2 apart give -2, 0 and 2.
// Counts are rounded, so 2,6 becomes 3. The field array's positions and its x cube size follow the
// particles.
TEST_F(EnsembleListTest, GridIsCentredForOddAndEvenCounts) {
    struct Case {
        std::string line;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {"CUBOID 1 1 1 1 1 1", {0}},
        {"CUBOID 2 1 1 1 1 1", {-0.5, 0.5}},
        {"cuboid 3 1 1 2 1 1", {-2, 0, 2}},
        {"Cuboid 4 1 1 1 1 1", {-1.5, -0.5, 0.5, 1.5}},
        {"CUBOID 2,6 1 1 1 1 1", {-1, 0, 1}},     // counts are rounded
        {"CUBOID 3 1 1 0,5 1 1", {-0.5, 0, 0.5}}, // decimal comma
    };
    Add("CUBOID 1 1 1 1 1 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TEnsemble& e = Rebuild(c.line);
        ASSERT_EQ(e.mnps.size(), c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            ExpectPoint(e.mnps[i].pos, c.xs[i], 0, 0);
            ExpectPoint(e.MFA.data[i].pos, c.xs[i], 0, 0);
        }
        EXPECT_EQ(e.MFA.MCube_size.x, static_cast<int>(c.xs.size()));
    }
}

TEST_F(EnsembleListTest, DataOrderingSetsLoopNesting) {
    // On a 2 x 2 x 2 grid the second particle steps the innermost axis, the third the
    // middle one.
    struct Case {
        int ordering;
        std::array<TIVector3D, 3> first;
    };
    const Case cases[] = {
        {0, {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}}}, // XYZ
        {1, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}, // XZY
        {2, {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}}}, // ZXY
        {3, {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}}}, // YXZ
        {4, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}}, // YZX
        {5, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, // ZYX
    };
    Add("CUBOID 2 2 2 1 1 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordering);
        SetEnsembleDataOrdering(ws, 0, c.ordering);
        const TEnsemble& e = ws.ensembles[0];
        ASSERT_EQ(e.mnps.size(), 8u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(e.MFA.data[i].indices.x, c.first[i].x);
            EXPECT_EQ(e.MFA.data[i].indices.y, c.first[i].y);
            EXPECT_EQ(e.MFA.data[i].indices.z, c.first[i].z);
        }
        // Every particle sits at the cell its indices name.
        for (std::size_t i = 0; i < 8; ++i) {
            const TIVector3D ix = e.MFA.data[i].indices;
            // Two cells one apart are centred at -0.5 and 0.5, so index i sits at i - 0.5.
            ExpectPoint(e.mnps[i].pos, ix.x - 0.5, ix.y - 0.5, ix.z - 0.5);
        }
    }
    // The whole sequence of the ZYX order.
    const TEnsemble& e = ws.ensembles[0];
    const int expected[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(e.MFA.data[i].indices.x, expected[i][0]);
        EXPECT_EQ(e.MFA.data[i].indices.y, expected[i][1]);
        EXPECT_EQ(e.MFA.data[i].indices.z, expected[i][2]);
    }
}

TEST_F(EnsembleListTest, GridRecordsCountsAndSpacings) {
    // A 4 x 3 x 2 grid gives 24 particles; MCube_res keeps the three spacings, with 0,5 read
    // through its decimal comma.
    const TEnsemble& e = Add("CUBOID 4 3 2 2 0,5 3");
    EXPECT_EQ(e.MFA.MCube_size.x, 4);
    EXPECT_EQ(e.MFA.MCube_size.y, 3);
    EXPECT_EQ(e.MFA.MCube_size.z, 2);
    ExpectPoint(e.MFA.MCube_res, 2, 0.5, 3);
    EXPECT_EQ(e.mnps.size(), 24u);
}

// A mean and variance are taken only when the line has exactly two words beyond the shape's
// numbers; shorter or longer lines keep weight 1. Mean 5 with variance 2 keeps the weights within
// 4 to 6, and variance 0 gives the mean itself.
TEST_F(EnsembleListTest, MeanAndVarianceOnlyFromLinesOfExactLength) {
    struct Case {
        std::string line;
        double lo, hi; // every weight in [lo, hi]
    };
    const Case cases[] = {
        {"CUBOID 3 3 3 1 1 1 2", 1, 1},     // one word short of mean and variance
        {"CUBOID 3 3 3 1 1 1 2 0", 2, 2},   // exactly mean and variance
        {"CUBOID 3 3 3 1 1 1 2 0 7", 1, 1}, // one word too many
        {"CUBOID 3 3 3 1 1 1 5 2", 4, 6},   // spread 5 - 1 … 5 + 1
        {"ELLIPSOID 3 3 3 1 1 1 1 1 1 3 0", 3, 3},
        {"ELLIPSOID 3 3 3 1 1 1 1 1 1 3", 1, 1},
        {"HOLLOWELLIPSOID 5 5 5 1 1 1 2 2 2 1 1 1 4 0", 4, 4},
    };
    Add("CUBOID 1 1 1 1 1 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TEnsemble& e = Rebuild(c.line);
        ASSERT_FALSE(e.mnps.empty());
        ASSERT_EQ(e.weightpattern.size(), e.mnps.size());
        for (double w : e.weightpattern) {
            EXPECT_GE(w, c.lo);
            EXPECT_LE(w, c.hi);
        }
    }
    // A variance makes the weights differ from particle to particle.
    const TEnsemble& e = Rebuild("CUBOID 3 3 3 1 1 1 5 2");
    EXPECT_NE(*std::min_element(e.weightpattern.begin(), e.weightpattern.end()),
              *std::max_element(e.weightpattern.begin(), e.weightpattern.end()));
}

TEST_F(EnsembleListTest, RandomCuboidKeepsCellsAboveThreshold) {
    Add("CUBOID 1 1 1 1 1 1");
    {
        // Threshold 0 keeps a cell unless its draw is exactly 0; the random pattern has one entry
        // per cell, 10 x 10 x 10 = 1000, whether the cell is kept or not.
        const TEnsemble& e = Rebuild("RANDOMCUBOID 10 10 10 1 1 1 0");
        EXPECT_GE(e.mnps.size(), 999u); // a draw of exactly 0 is the only way to lose a cell
        EXPECT_EQ(e.randompattern.size(), 1000u);
    }
    {
        // Threshold 1 drops all cells: no particles or weights, and an all-zero pattern of 1000
        // entries.
        const TEnsemble& e = Rebuild("RANDOMCUBOID 10 10 10 1 1 1 1");
        EXPECT_TRUE(e.mnps.empty());
        EXPECT_TRUE(e.weightpattern.empty());
        ASSERT_EQ(e.randompattern.size(), 1000u);
        EXPECT_TRUE(std::all_of(e.randompattern.begin(), e.randompattern.end(),
                                [](double v) { return v == 0; }));
        EXPECT_TRUE(e.MFA.data.empty());
    }
    // Half of the cells, each kept one with weight 3 both in the particle's weight and in
    // its cell's entry; the grid indices follow the kept cells in order.
    const TEnsemble& e = Rebuild("RANDOMCUBOID 10 10 10 1 1 1 0,5 3 0");
    // About half of the 1000 cells are kept; the wide band from 350 to 650 leaves room for the
    // draw.
    EXPECT_GT(e.mnps.size(), 350u);
    EXPECT_LT(e.mnps.size(), 650u);
    ASSERT_EQ(e.weightpattern.size(), e.mnps.size());
    ASSERT_EQ(e.MFA.data.size(), e.mnps.size());
    ASSERT_EQ(e.randompattern.size(), 1000u);
    std::size_t p = 0;
    for (std::size_t k = 0; k < 1000; ++k) {
        if (e.randompattern[k] == 0) continue;
        EXPECT_EQ(e.randompattern[k], 3.0);
        ASSERT_LT(p, e.mnps.size());
        const TIVector3D ix = e.MFA.data[p].indices;
        // Cell k walks z fastest, k = 100x + 10y + z, and ten cells one apart centre index i at i
        // - 4.5.
        EXPECT_EQ(static_cast<std::size_t>(ix.x * 100 + ix.y * 10 + ix.z), k);
        ExpectPoint(e.mnps[p].pos, ix.x - 4.5, ix.y - 4.5, ix.z - 4.5);
        EXPECT_EQ(e.weightpattern[p], 3.0);
        ++p;
    }
    EXPECT_EQ(p, e.mnps.size());
}

TEST_F(EnsembleListTest, EllipsoidsKeepCellsInsideTheShell) {
    Add("CUBOID 1 1 1 1 1 1");
    // Integer points of [-2, 2]^3 with r² <= 4: 1 + 6 + 12 + 8 + 6 = 33; the hollow one
    // drops the 7 with r² <= 1.
    const TEnsemble& full = Rebuild("ELLIPSOID 5 5 5 1 1 1 2 2 2");
    EXPECT_EQ(full.mnps.size(), 33u);
    for (const TParticle& p : full.mnps) EXPECT_LE(Length(p.pos), 2 + 1e-12);
    const TEnsemble& hollow = Rebuild("HOLLOWELLIPSOID 5 5 5 1 1 1 2 2 2 1 1 1");
    ASSERT_EQ(hollow.mnps.size(), 26u);
    ASSERT_EQ(hollow.MFA.data.size(), 26u);
    for (std::size_t i = 0; i < 26; ++i) {
        const TIVector3D ix = hollow.MFA.data[i].indices;
        // Five cells one apart centre index i at i - 2; the inner shell removes the points at
        // distance 1 or less.
        ExpectPoint(hollow.mnps[i].pos, ix.x - 2, ix.y - 2, ix.z - 2);
        EXPECT_GT(Length(hollow.mnps[i].pos), 1);
    }
    // Semi-axes per direction: a flat disc of radius 2 and thickness 0.
    EXPECT_EQ(Rebuild("ELLIPSOID 5 5 5 1 1 1 2 2 0,5").mnps.size(), 13u);
}

// Each line fails for its own reason: too few words, a conductor index out of range (5, 1E30, -1),
// a conductor with no elements, or a CUSTOM line of neither form. The ensemble is refilled with a
// 2 x 2 x 2 random cuboid first, so the emptiness comes from the failing line. That line also
// leaves changed false and no path conductor set.
TEST_F(EnsembleListTest, FailingLinesEmptyTheParticlesAndSkipTheUpdate) {
    const std::string lines[] = {
        "CUBOID 10 10 10 1 1",
        "RANDOMCUBOID 1 1 1 1 1 1",
        "ELLIPSOID 3 3 3 1 1 1 1 1",
        "HOLLOWELLIPSOID 3 3 3 1 1 1 1 1 1 1 1 1",
        "CONDUCTOR 0",
        "CONDUCTOR 5 4", // no such conductor
        "CONDUCTOR 1E30 4",
        "CONDUCTOR -1 4",
        "CONDUCTOR 1 4", // a conductor without elements
        "CUSTOM 1 1 1",
        "CUSTOM 2 1 2 3 4 5", // neither 5 nor 3·N + 2 words
    };
    AddSquare();
    // Conductor 1 is emptied for the CONDUCTOR 1 4 case.
    AddConductor(ws, "test path");
    ws.conductors[1].elements.clear();
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Re-adds ensemble 0 if an earlier line left the list empty.
        if (ws.ensembles.empty()) Add("RANDOMCUBOID 2 2 2 1 1 1 0");
        Rebuild("RANDOMCUBOID 2 2 2 1 1 1 0");
        ASSERT_FALSE(ws.ensembles[0].mnps.empty());
        const TEnsemble& e = Rebuild(line);
        EXPECT_TRUE(e.mnps.empty());
        EXPECT_TRUE(e.MFA.data.empty());
        EXPECT_TRUE(e.weightpattern.empty());
        EXPECT_TRUE(e.randompattern.empty());
        EXPECT_FALSE(e.changed);
        EXPECT_EQ(e.ismoving_path_index, -1);
    }
}

// A volume line whose file is found nowhere (or that names none) fails: the particles
// and patterns are emptied and the ensemble is not marked changed.
TEST_F(EnsembleListTest, VolumeLinesWithoutTheirFileLeaveNoParticles) {
    for (const char* line : {"NII brain", "gz brain.nii 2,5 100", "HDR", "img x"}) {
        SCOPED_TRACE(line);
        // e refers to ensemble 0, which the following Rebuild refills in place.
        TEnsemble& e = ws.ensembles.empty() ? Add("CUBOID 2 1 1 1 1 1 3 0")
                                            : Rebuild("CUBOID 2 1 1 1 1 1 3 0");
        Rebuild(line);
        EXPECT_TRUE(e.mnps.empty());
        EXPECT_TRUE(e.weightpattern.empty());
        EXPECT_FALSE(e.changed);
    }
}

// A point list replaces a grid's particles: the grid's node indices and cube size go with
// them, so nothing later reads the old grid's cells.
TEST_F(EnsembleListTest, PointListsForgetThePreviousGrid) {
    test::TempFolder dir("ensemble");
    std::filesystem::create_directories(dir.path());
    // Points the volume folder at the temporary one, so the 3dv file is looked for there.
    ws.folders.volume = dir.path().string() + "/";
    { std::ofstream(dir / "two.3dv") << std::string(48, '\0'); } // two points at the origin
    TEnsemble& e = Add("CUBOID 3 2 1 1 1 1");
    ASSERT_EQ(e.MFA.MCube_size.x, 3);
    // Before the point list, the 3 x 2 x 1 grid gives particle 5 the y index 1.
    ASSERT_EQ(e.MFA.data[5].indices.y, 1);
    Rebuild("3dv two");
    ASSERT_EQ(e.mnps.size(), 2u);
    EXPECT_EQ(e.MFA.MCube_size.x, 0);
    EXPECT_EQ(e.MFA.MCube_size.y, 0);
    EXPECT_EQ(e.MFA.MCube_res.X, 0);
    // Each listed point gets the indices 0, 0, 0.
    ASSERT_EQ(e.MFA.data.size(), 2u);
    for (const TMFAelement& m : e.MFA.data) {
        EXPECT_EQ(m.indices.x, 0);
        EXPECT_EQ(m.indices.y, 0);
        EXPECT_EQ(m.indices.z, 0);
    }
}

// A blank line keeps the particles and their weights of 3 (mean 3, variance 0), and leaves changed
// false.
TEST_F(EnsembleListTest, EmptyLineChangesNothing) {
    TEnsemble& e = Add("CUBOID 2 1 1 1 1 1 3 0");
    Rebuild("   ");
    EXPECT_EQ(e.mnps.size(), 2u);
    EXPECT_EQ(e.weightpattern, (TReal1DArray{3, 3}));
    EXPECT_FALSE(e.changed);
}

// A word that should be a number throws ConversionError and leaves ensemble 0 unmarked.
TEST_F(EnsembleListTest, MalformedNumbersRaiseConversionErrors) {
    const std::string lines[] = {
        "CUBOID a 1 1 1 1 1",
        "CUBOID 1 1 1 1.5 1 1", // a point is not the decimal separator
        "CUBOID 1 1 1 1 1 1 x 0",      "RANDOMCUBOID 2 2 2 1 1 1 half",
        "ELLIPSOID 3 3 3 1 1 1 r 1 1", "CONDUCTOR zero 4",
        "CUSTOM many 0 0 0",
    };
    Add("CUBOID 1 1 1 1 1 1");
    AddSquare();
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_THROW(Rebuild(line), ConversionError);
        EXPECT_FALSE(ws.ensembles[0].changed);
    }
}

// Each line asks for more than 20000000 particles: 100000³ cells, 1000³ = 10⁹ for the hollow
// ellipsoid, 1E30 in one direction, a conductor count of 1E9 or a custom count of 1E12. The
// refusal comes as one host message, with changed still false and the particle vector's capacity
// at most one, so nothing large was reserved.
TEST_F(EnsembleListTest, HugeCountsAreRefusedBeforeAllocating) {
    const std::string lines[] = {
        "CUBOID 100000 100000 100000 1 1 1",
        "RANDOMCUBOID 100000 100000 100000 1 1 1 0,5",
        "ELLIPSOID 100000 100000 100000 1 1 1 5 5 5",
        "HOLLOWELLIPSOID 1000 1000 1000 1 1 1 5 5 5 1 1 1",
        "CUBOID 1E30 1 1 1 1 1",
        "CONDUCTOR 0 1E9",
        "CUSTOM 1E12 x 0 0",
    };
    Add("CUBOID 1 1 1 1 1 1");
    AddSquare();
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        host.messages.clear();
        const TEnsemble& e = Rebuild(line);
        EXPECT_FALSE(e.changed);
        EXPECT_LE(e.mnps.capacity(), 1u);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_NE(host.messages[0].find("exceed the limit of 20000000"), std::string::npos);
    }
    // Counts of zero in one direction make an empty grid without visiting the others.
    EXPECT_TRUE(Rebuild("CUBOID 1E18 1E18 0 1 1 1", false).mnps.empty());
    EXPECT_TRUE(ws.ensembles[0].changed); // a success
}

// A formula line gives N and three expressions in x, the particle number from 0, so x*2 places
// three particles at 0, 2 and 4. A listed line gives N and three numbers per particle, 3·N + 2
// words in all.
TEST_F(EnsembleListTest, CustomListsAndFormulas) {
    Add("CUBOID 1 1 1 1 1 1");
    {
        const TEnsemble& e = Rebuild("CUSTOM 3 x*2 0 0");
        ASSERT_EQ(e.mnps.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) ExpectPoint(e.mnps[i].pos, 2.0 * i, 0, 0);
        EXPECT_EQ(e.weightpattern, (TReal1DArray{1, 1, 1}));
    }
    {
        const TEnsemble& e = Rebuild("custom 2 1 2 3 4 5 6");
        ASSERT_EQ(e.mnps.size(), 2u);
        ExpectPoint(e.mnps[0].pos, 1, 2, 3);
        ExpectPoint(e.mnps[1].pos, 4, 5, 6);
        EXPECT_TRUE(e.changed == false); // updated
        // After the update the placed position equals the built one, since no placement was set.
        ExpectPoint(e.mnps[1].ppos, 4, 5, 6);
    }
    // With N = 1 both forms fit; the formula form wins (every particle uses w2 … w4).
    {
        const TEnsemble& e = Rebuild("CUSTOM 1 7 y+1 z");
        ASSERT_EQ(e.mnps.size(), 1u);
        // The test expects y to evaluate to 0 here and z to ws.settings.SR.
        ExpectPoint(e.mnps[0].pos, 7, 1, ws.settings.SR);
    }
    // Listed values may be formulas in the particle number too.
    const TEnsemble& e = Rebuild("CUSTOM 2 x 0 0 x*10 0 0");
    ExpectPoint(e.mnps[0].pos, 0, 0, 0);
    ExpectPoint(e.mnps[1].pos, 10, 0, 0);
}

TEST_F(EnsembleListTest, ConductorDistributionFollowsThePath) {
    AddSquare();
    Add("CUBOID 1 1 1 1 1 1");
    struct Case {
        std::string line;
        std::array<TPoint3D, 4> points;
        double weight;
    };
    // Particles spread evenly along the 40 mm square, one per quarter, starting half a spacing in:
    // fractions 0.125, 0.375, 0.625 and 0.875 give (5,0,0), (10,5,0), (5,10,0) and (0,5,0). Only
    // the four-word line shifts them by 0,25. The six-word line sets the weight to 2, while the
    // five-word line keeps weight 1 and no shift.
    const Case cases[] = {
        {"CONDUCTOR 0 4", {{{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}}}, 1},
        {"CONDUCTOR 0 4 0,25", {{{10, 5, 0}, {5, 10, 0}, {0, 5, 0}, {5, 0, 0}}}, 1},
        {"CONDUCTOR 0 4 0,25 2 0", {{{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}}}, 2},
        {"conductor 0 4 0,25 2", {{{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TEnsemble& e = Rebuild(c.line);
        // The ensemble remembers conductor 0 as its path.
        EXPECT_EQ(e.ismoving_path_index, 0);
        ASSERT_EQ(e.mnps.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            ExpectPoint(e.mnps[i].pos, c.points[i].X, c.points[i].Y, c.points[i].Z);
            EXPECT_EQ(e.weightpattern[i], c.weight);
        }
    }
    // A rebuild into another distribution forgets the path conductor.
    EXPECT_EQ(Rebuild("CUBOID 1 1 1 1 1 1").ismoving_path_index, -1);
}

TEST_F(EnsembleListTest, PointOnConductorPathWalksAndWraps) {
    const int square = AddSquare();
    // An open path of two elements: the second ends a strand, so it counts its own length.
    const int open = test::AddPath(ws, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
    struct Case {
        int c;
        double f;
        TPoint3D expected;
    };
    // f is a fraction of the path's length: on the 40 mm square 0.125 is 5 mm, giving (5, 0, 0),
    // and 3.375 wraps to 0.375, or 15 mm, giving (10, 5, 0). A negative f is extrapolated back
    // along the first element, so -0.1 gives -4 mm. An unknown conductor gives the origin. The
    // open path is 20 mm long, so 0.75 lands 5 mm up its second element.
    const Case cases[] = {
        {square, 0, {0, 0, 0}},           {square, 0.125, {5, 0, 0}}, {square, 0.5, {10, 10, 0}},
        {square, 1, {0, 0, 0}},           {square, 1.25, {10, 0, 0}}, {square, 3.375, {10, 5, 0}},
        {square, -0.1, {-4, 0, 0}}, // negative fractions are not wrapped
        {square, 1e9 + 0.25, {10, 0, 0}}, {open, 0.25, {5, 0, 0}},    {open, 0.75, {10, 5, 0}},
        {open, 1, {10, 10, 0}},           {7, 0.5, {0, 0, 0}}, // no such conductor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.c) + " " + std::to_string(c.f));
        const TPoint3D p = point_on_conductorpath(ws, c.c, c.f);
        EXPECT_NEAR(p.X, c.expected.X, 1e-6);
        EXPECT_NEAR(p.Y, c.expected.Y, 1e-6);
        EXPECT_NEAR(p.Z, c.expected.Z, 1e-6);
    }
}

// Unknown keywords, STL and PAINT here, keep the four existing particles but reset their weights
// to 1, drop the random pattern and run the update.
TEST_F(EnsembleListTest, UnknownKeywordsAndPaintKeepParticlesWithUnitWeights) {
    Add("RANDOMCUBOID 2 2 1 1 1 1 0 3 0");
    for (const std::string line : {"STL[mesh] 1 2", "PAINT", "whatever"}) {
        SCOPED_TRACE(line);
        const TEnsemble& e = Rebuild(line);
        EXPECT_EQ(e.mnps.size(), 4u);
        EXPECT_EQ(e.weightpattern, (TReal1DArray{1, 1, 1, 1}));
        EXPECT_TRUE(e.randompattern.empty());
        EXPECT_FALSE(e.changed); // changed, then updated
    }
}

TEST_F(EnsembleListTest, PlacementMovesPlacedPositionsOnly) {
    TEnsemble& e = Add("CUBOID 2 1 1 1 1 1");
    AddSquare();
    for (TConductor& c : ws.conductors) c.modechanged = false;
    // Placement leaves pos alone and writes ppos: particle 0 at -0.5, scaled by 2 and shifted by
    // 10, gives x = 9, and particle 1 at 0.5 gives 11. Conductor 0 is marked modechanged.
    set_position_mnp(ws, 0, {.tx = 10, .ty = 20, .tz = 30, .sx = 2});
    ExpectPoint(e.mnps[0].pos, -0.5, 0, 0);
    ExpectPoint(e.mnps[0].ppos, 9, 20, 30);
    ExpectPoint(e.MFA.data[1].pos, 11, 20, 30);
    EXPECT_FALSE(e.changed);
    EXPECT_TRUE(ws.conductors[0].modechanged);
    // One value only, or none.
    set_position_mnp(
        ws, 0,
        {.rx = 99, .ry = 99, .rz = 99, .tx = 99, .ty = 5, .tz = 99, .sx = 99, .sy = 99, .sz = 99},
        false, 1);
    // With update false and selector 1, only ty is taken, and the ensemble waits for an update.
    EXPECT_TRUE(e.changed);
    EXPECT_EQ(e._3DData.tx, 10);
    EXPECT_EQ(e._3DData.ty, 5);
    EXPECT_EQ(e._3DData.sx, 2);
    // Selector 9 takes no value, but update true still recomputes ppos from the stored tx 10, ty 5
    // and tz 30.
    set_position_mnp(ws, 0, {.rx = 1, .ry = 1, .rz = 1, .tx = 1, .ty = 1, .tz = 1}, true, 9);
    EXPECT_EQ(e._3DData.tx, 10);
    ExpectPoint(e.mnps[0].ppos, 9, 5, 30);
    // A rotation of 90° about z turns +x into +y (positions only; Viewmatrix2 has no shift).
    set_position_mnp(ws, 0, {.rz = 90});
    // Particle 1 at (0.5, 0, 0) goes to (0, 0.5, 0).
    ExpectPoint(e.mnps[1].ppos, 0, 0.5, 0);
}

// AddLoop puts one conductor loop in the z = 0 plane; the ensemble then holds one conductor entry
// per particle.
TEST_F(EnsembleListTest, UpdateComputesFieldsAndKeepsModelState) {
    test::AddLoop(ws, 10, 64);
    TEnsemble& e = Add("CUBOID 1 1 1 1 1 1");
    ASSERT_EQ(e.MFA.cond_count, 1u);
    ASSERT_EQ(e.MFA.cond_inf.size(), 1u);
    // The centre of a loop in the z = 0 plane sees a field along z only.
    EXPECT_NEAR(e.MFA.data[0].dir.X, 0, 1e-9);
    EXPECT_GT(std::abs(e.MFA.data[0].dir.Z), 1e-3);
    e.lastM[0][0] = {1, 2, 3};
    e.zeta_var[0][4] = 7;
    e._relax2 = 7;
    // Updating with a conductor widens each state row from 5 to 7 entries; entries already there
    // keep their values, and the new ones start at zero.
    update_MNP(ws, 0);
    ASSERT_EQ(e.lastM[0].size(), 7u);
    ExpectPoint(e.lastM[0][0], 1, 2, 3);
    ExpectPoint(e.lastM[0][6], 0, 0, 0);
    EXPECT_EQ(e.zeta_var[0][4], 7);
    EXPECT_EQ(e.dzeta[0].size(), 7u);
    // More particles: the new ones get zero state, the sample set one point each.
    Rebuild("CUBOID 3 1 1 1 1 1");
    ASSERT_EQ(e.lastM.size(), 3u);
    ExpectPoint(e.lastM[0][0], 1, 2, 3);
    EXPECT_EQ(e.np[2].size(), 7u);
    EXPECT_EQ(e.lastMPPI.size(), 3u);
    EXPECT_EQ(e.MFA.data.size(), 3u);
    EXPECT_EQ(e.MFA.cond_inf.size(), 3u);
}

TEST_F(EnsembleListTest, DeleteAndClearShiftAndMarkConductors) {
    AddSquare();
    for (int i = 0; i < 3; ++i) Add("CUBOID 1 1 1 1 1 1");
    ws.conductors[0].modechanged = false;
    // Deleting index 1 moves MNP2 down to index 1 and marks conductor 0; index 5 does not exist
    // and changes nothing.
    delete_mnp(ws, 1);
    ASSERT_EQ(ws.ensembles.size(), 2u);
    EXPECT_EQ(ws.ensembles[1].name, "MNP2");
    EXPECT_TRUE(ws.conductors[0].modechanged);
    delete_mnp(ws, 5); // nothing
    EXPECT_EQ(ws.ensembles.size(), 2u);

    // Answers are handed out in order: the first question is declined, so nothing is deleted and
    // false comes back; the second is accepted.
    host.answers = {false, true};
    const std::vector<int> both = {0, 1};
    EXPECT_FALSE(AskDeleteEnsembles(ws, both));
    EXPECT_EQ(ws.ensembles.size(), 2u);
    EXPECT_EQ(host.questions.back(), "Delete 2 MNP(s)?");
    const std::vector<int> first = {0};
    EXPECT_TRUE(AskDeleteEnsembles(ws, first));
    ASSERT_EQ(ws.ensembles.size(), 1u);
    EXPECT_EQ(ws.ensembles[0].name, "MNP2");

    ws.conductors[0].modechanged = false;
    EXPECT_TRUE(AskDeleteAllEnsembles(ws));
    EXPECT_EQ(host.questions.back(), "Delete all MNPs?");
    EXPECT_TRUE(ws.ensembles.empty());
    EXPECT_TRUE(ws.conductors[0].modechanged);
}

// Drawing skips the invisible ensemble but not the unused one: its particle and the first
// ensemble's two give three crosses of three segments, 9 in all. Vertices come in pairs along x,
// y, then z, so vertices 4 and 5 are the z arm through (-0.5, 0, 0).
TEST_F(EnsembleListTest, CrossesPerVisibleParticleInBatches) {
    Add("CUBOID 2 1 1 1 1 1");
    Add("CUBOID 1 1 1 1 1 1").isUsed = false;
    Add("CUBOID 5 5 5 1 1 1").isVisible = false;
    std::vector<LineList> b = EnsembleCrosses(ws);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].SegmentCount(), 9u);
    ExpectPoint(b[0].vertices[0], -1, 0, 0);
    ExpectPoint(b[0].vertices[1], 0, 0, 0);
    ExpectPoint(b[0].vertices[4], -0.5, 0, -0.5);
    ExpectPoint(b[0].vertices[5], -0.5, 0, 0.5);
    EXPECT_EQ(b[0].colours[0], 0xFFFFFF00u);
    EXPECT_EQ(b[0].colours[8], 0xFFFF0000u);

    clear_MNPList(ws);
    // 10923 particles need 65538 vertices; a batch holds 65532, or 10922 crosses, so the last
    // particle's three segments spill into a second batch.
    Add("CUBOID 10923 1 1 0,01 1 1");
    b = EnsembleCrosses(ws);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].vertices.size(), 65532u);
    EXPECT_EQ(b[1].SegmentCount(), 3u);
}

// AddNewEnsemble returns the new index and uses the one-particle cuboid line; accepting a line
// rebuilds and updates the ensemble, giving #8 for 2 x 2 x 2.
TEST_F(EnsembleListTest, TabActions) {
    EXPECT_EQ(AddNewEnsemble(ws), 0);
    EXPECT_EQ(ws.ensembles[0].settings, "CUBOID 1 1 1 1 1 1");
    EXPECT_EQ(EnsembleRow(ws, 0), "[0] MNP0");
    AcceptEnsembleSettings(ws, 0, "CUBOID 2 2 2 1 1 1");
    EXPECT_EQ(ParticleCountLabel(ws, 0), "#8");
    EXPECT_FALSE(ws.ensembles[0].changed);

    const std::vector<int> sel = {0};
    ws.ensembles[0].settings = "CUBOID 3 1 1 1 1 1";
    SetEnsemblesUsed(ws, sel, false); // rebuilds as well
    EXPECT_FALSE(ws.ensembles[0].isUsed);
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 3u);
    SetEnsemblesVisible(ws, sel, false);
    EXPECT_FALSE(ws.ensembles[0].isVisible);
    SetEnsembleAutoupdate(ws, 0, true);
    EXPECT_TRUE(ws.ensembles[0].autoupdate);
    SetEnsembleType(ws, 0, 1);
    EXPECT_EQ(ws.ensembles[0]._type, 1);

    // Loading names the keyword by the extension; the file is looked for in the volume
    // and project folders, where there is none, so the ensemble is left without particles.
    host.progress.clear();
    LoadEnsembleFile(ws, 0, "/data/scans/brain.nii.gz");
    // The last extension becomes the keyword and the rest of the file name its argument, so
    // brain.nii.gz gives gz brain.nii.
    EXPECT_EQ(ws.ensembles[0].settings, "gz brain.nii");
    EXPECT_TRUE(ws.ensembles[0].mnps.empty());
    // Three progress records: the loading step, the list creation, then hiding the dialog.
    ASSERT_EQ(host.progress.size(), 3u);
    EXPECT_EQ(host.progress[0].title, "import 3dv/nii file");
    EXPECT_EQ(host.progress[0].text, "loading data");
    EXPECT_EQ(host.progress[1].text, "create mnp list");
    EXPECT_FALSE(host.progress[2].show);
    LoadEnsembleFile(ws, 0, "scan.hdr");
    EXPECT_EQ(ws.ensembles[0].settings, "hdr scan");
}

} // namespace
