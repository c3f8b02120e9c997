/*
 * Tests the ensemble panel functions that turn a Workspace's ensembles into row and editor views
 * and write edits back: settings lines, placement, particle settings and relaxation settings. Each
 * test builds a fresh Workspace on a RecordingHost and adds ensembles with add_mnp. It then checks
 * that refused input throws and leaves the stored record as it was, while accepted input replaces
 * it. SetUp calls SeedRandom with a fixed value before each test.
 */
#include "app/host.h"
#include "core/errors.h"
#include "core/random.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/ensemble_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace orbweave;

namespace {

class EnsemblePanelTest : public ::testing::Test {
protected:
    RecordingHost host;
    // ws is declared after host, so host is constructed first and outlives ws, because members are
    // constructed in declaration order and destroyed in reverse.
    Workspace ws{host};

    void SetUp() override { SeedRandom(777); }
    // E uses at(), so a wrong index throws std::out_of_range instead of reading past the end; the
    // cast lets tests pass plain ints.
    TEnsemble& E(int i) { return ws.ensembles.at(static_cast<std::size_t>(i)); }
};

TEST_F(EnsemblePanelTest, RowShowsUseVisibilityAndAutoupdate) {
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    E(1).isUsed = false;
    E(1).isVisible = false;
    E(1).autoupdate = true;
    const EnsembleRowView a = EnsembleRowOf(ws, 0), b = EnsembleRowOf(ws, 1);
    EXPECT_EQ(a.text, "[0] MNP0");
    EXPECT_EQ(a.detail, "");
    EXPECT_TRUE(a.checked);
    EXPECT_EQ(a.colour, kEnsembleRowVisible);
    EXPECT_EQ(b.text, "[1] MNP1");
    EXPECT_EQ(b.detail, "auto");
    EXPECT_FALSE(b.checked);
    EXPECT_EQ(b.colour, kEnsembleRowHidden);
    // Only indexes 0 and 1 exist, so 2 and -1 are both refused with InputError.
    EXPECT_THROW(EnsembleRowOf(ws, 2), InputError);
    EXPECT_THROW(EnsembleEditorValues(ws, -1), InputError);
}

TEST_F(EnsemblePanelTest, EditorValuesMirrorTheRecord) {
    add_mnp(ws, "CUBOID 2 3 1 1 1 1", true);
    set_position_mnp(ws, 0, {.rx = 10, .ry = 20, .rz = 30, .tx = 1, .ty = 2, .tz = 3, .sx = 2});
    E(0).ismoving_path_speed = 0.25;
    E(0).data_ordering = 4;
    const EnsembleEditorState s = EnsembleEditorValues(ws, 0);
    EXPECT_EQ(s.settings, "CUBOID 2 3 1 1 1 1");
    // The first three numbers multiply to the particle count: 2 × 3 × 1 = 6, hence "#6".
    EXPECT_EQ(s.count_label, "#6");
    EXPECT_EQ(s.data_ordering, 4);
    // The placement array holds translation, then rotation, then scale; sy and sz were not set and
    // read back as 1.
    EXPECT_EQ(s.placement, (std::array<double, 9>{1, 2, 3, 10, 20, 30, 2, 1, 1}));
    // Numbers are written with a decimal comma, so 0.25 appears as "0,25".
    EXPECT_EQ(s.moving_cmd, "0 0 0,001 0 0 0 0 0 0");
    EXPECT_EQ(s.path_speed, "0,25");
}

// A word that is not a number is refused and the ensemble keeps its line and weights;
// a line that parses replaces the particles.
TEST_F(EnsemblePanelTest, AcceptedLineIsAllOrNothing) {
    add_mnp(ws, "CUBOID 2 2 2 1 1 1 3 0", true);
    // Eight particles (2 × 2 × 2) carry eight weights, each 3.0 as checked below.
    ASSERT_EQ(E(0).weightpattern.size(), 8u);
    // The non-numeric "x" throws ConversionError before anything is replaced.
    EXPECT_THROW(AcceptEnsembleLine(ws, 0, "CUBOID 2 x 2 1 1 1"), ConversionError);
    EXPECT_EQ(E(0).settings, "CUBOID 2 2 2 1 1 1 3 0");
    EXPECT_EQ(E(0).mnps.size(), 8u);
    EXPECT_EQ(E(0).weightpattern, TReal1DArray(8, 3.0));

    AcceptEnsembleLine(ws, 0, "CUBOID 3 1 1 1 1 1");
    EXPECT_EQ(E(0).settings, "CUBOID 3 1 1 1 1 1");
    EXPECT_EQ(E(0).mnps.size(), 3u);
    EXPECT_DOUBLE_EQ(E(0).mnps[0].ppos.X, -1.0);
    // Index 1 does not exist in a workspace with one ensemble.
    EXPECT_THROW(AcceptEnsembleLine(ws, 1, "CUBOID 1 1 1 1 1 1"), InputError);
}

TEST_F(EnsemblePanelTest, PlacementMovesThePlacedParticles) {
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    ApplyEnsemblePlacement(ws, 0, {5, 0, 0, 0, 0, 0, 1, 1, 1});
    EXPECT_DOUBLE_EQ(E(0).mnps[0].ppos.X, 5.0);
    std::array<double, 9> bad{1, 1, 1, 0, 0, 0, 1, 1, 1};
    // A NaN in sy is refused, and the earlier placement with tx = 5 survives untouched.
    bad[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ApplyEnsemblePlacement(ws, 0, bad), InputError);
    EXPECT_DOUBLE_EQ(E(0)._3DData.tx, 5.0);
    EXPECT_DOUBLE_EQ(E(0).mnps[0].ppos.X, 5.0);
}

TEST_F(EnsemblePanelTest, AcceptStoresTheFormUnitsAndResetsTheState) {
    add_mnp(ws, "CUBOID 2 1 1 1 1 1", true);
    EnsembleParticleSettings s = kParticleSettingsForm;
    // The integer _relax2 takes the rounded value: 2.6 becomes 3.
    s.relax2c = 2.6; // rounded
    AcceptParticleSettings(ws, 0, s);
    const TEnsemble& e = E(0);
    // The form's units are scaled on accept: 480 kA/m becomes 480000, and 300 milli becomes 0.3.
    EXPECT_DOUBLE_EQ(e._Msat, 480000);
    EXPECT_DOUBLE_EQ(e._zetainv, 0.3);
    EXPECT_EQ(e._relax2, 3);
    EXPECT_DOUBLE_EQ(e._spinT1, 0.5);
    EXPECT_DOUBLE_EQ(e._brown, 100);
    EXPECT_DOUBLE_EQ(e.__MSatC, 480000);
    // lastM is rebuilt with one entry per particle, here 2, each of length 3.
    ASSERT_EQ(e.lastM.size(), 2u);
    ASSERT_EQ(e.lastM[1].size(), 3u);
    EXPECT_DOUBLE_EQ(e.lastM[1][2].X, 1.0); // the initial direction (1, 0, 0)

    // Read back in the form's units, the values are those accepted.
    const EnsembleParticleSettings back = ParticleSettingsOf(ws, 0);
    EXPECT_DOUBLE_EQ(back.msat_kA, 480);
    EXPECT_DOUBLE_EQ(back.zetainv_milli, 300);
    EXPECT_DOUBLE_EQ(back.relax2c, 3);
}

// Pairs the word the error message must contain with a function that spoils one field of a form
// copy.
struct BadSettings {
    const char* what;
    void (*spoil)(EnsembleParticleSettings&);
};

TEST_F(EnsemblePanelTest, RefusedSettingsChangeNothing) {
    const BadSettings cases[] = {
        {"size", [](EnsembleParticleSettings& s) { s.size_nm = 0; }},
        {"T [K]", [](EnsembleParticleSettings& s) { s.temperature = -1; }},
        {"T1", [](EnsembleParticleSettings& s) { s.T1_ms = 0; }},
        {"T2", [](EnsembleParticleSettings& s) { s.T2_ms = 0; }},
        {"conc", [](EnsembleParticleSettings& s) { s.conc = -0.1; }},
        {"Msat", [](EnsembleParticleSettings& s) { s.msat_kA = -1; }},
        {"relax2c", [](EnsembleParticleSettings& s) { s.relax2c = 0.4; }},
        {"brown",
         [](EnsembleParticleSettings& s) { s.brown = std::numeric_limits<double>::infinity(); }},
    };
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    for (const BadSettings& c : cases) {
        SCOPED_TRACE(c.what);
        EnsembleParticleSettings s = kParticleSettingsForm;
        c.spoil(s);
        try {
            AcceptParticleSettings(ws, 0, s);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
        // These are add_mnp's stored values, which differ from the form's (0.00025 against 0.3),
        // so any partial write of the form would show here.
        EXPECT_DOUBLE_EQ(E(0)._Msat, 480000);
        EXPECT_DOUBLE_EQ(E(0)._zetainv, 0.00025);
        EXPECT_EQ(E(0)._relax2, 5);
        EXPECT_DOUBLE_EQ(E(0)._brown, 0.05);
    }
    // Index 3 is out of range and is refused even with a valid form.
    EXPECT_THROW(AcceptParticleSettings(ws, 3, kParticleSettingsForm), InputError);
}

// The panel's "accept" refuses a core the ensemble's relaxation cannot have (Msat 0) before
// it stores anything; without the relaxation the same values are accepted.
TEST_F(EnsemblePanelTest, AcceptRefusesACoreTheRelaxationCannotHave) {
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    TRelaxationFP fp;
    // With model 1 set, an Msat of 0 is refused before any field is stored, so _Msat and _R keep
    // their old values.
    fp.model = 1;
    AcceptRelaxationSettings(ws, 0, fp);
    EnsembleParticleSettings s = kParticleSettingsForm;
    s.msat_kA = 0;
    s.size_nm = 12;
    try {
        AcceptParticleSettings(ws, 0, s);
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("saturation magnetization"), std::string::npos)
            << e.what();
    }
    EXPECT_DOUBLE_EQ(E(0)._Msat, 480000);
    EXPECT_NE(E(0)._R, 12);
    // Model 0 lifts that check, and the same form is accepted.
    fp.model = 0;
    AcceptRelaxationSettings(ws, 0, fp);
    AcceptParticleSettings(ws, 0, s);
    EXPECT_DOUBLE_EQ(E(0)._Msat, 0);
}

} // namespace
