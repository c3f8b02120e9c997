/*
 * Tests the conductor tab's logic without a window: row text and colour, the settings hint, the
 * placement editor, the delete questions, accepting a typed generator line, toggling visibility
 * and filling the editors from a conductor. The RecordingHost stands in for the user, recording
 * each question in host.questions, giving answers from host.answers in order and collecting
 * messages in host.messages. Selections are passed as index arrays, and their order matters:
 * several tests check which selected conductor leads. Most tests check both the returned value and
 * that a refused or failing call leaves the workspace as it was.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace orbweave;

namespace {

// host comes before ws so that it is built first, since ws is constructed from it.
class ConductorTabTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // Names lists the names in list order, so a delete can be checked by which conductors survive
    // and in what order.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const TConductor& c : ws.conductors) out.push_back(c.name);
        return out;
    }
};

TEST_F(ConductorTabTest, RowTextCheckAndColour) {
    struct Case {
        bool rx;
        int rx_number;
        bool visible, used;
        const char* text;
        std::uint32_t colour;
    };
    // The text is the list index in brackets and the name, with RXnumber and "<" in front when
    // isRX is set. A hidden conductor gets 0xFF000000 whatever its other flags, a visible one
    // 0xFF00FFFF, and a visible receiving one 0xFF0000FF. The check mark follows isUsed only.
    const Case cases[] = {
        {false, 0, true, true, "[1] coil", 0xFF00FFFF},
        {false, 0, false, true, "[1] coil", 0xFF000000},
        {false, 0, true, false, "[1] coil", 0xFF00FFFF},
        {true, 2, true, true, "2<[1] coil", 0xFF0000FF},
        {true, 1, false, false, "1<[1] coil", 0xFF000000},
    };
    AddConductor(ws, "Wire 2 2");
    AddConductor(ws, "Wire 2 2");
    RenameConductor(ws, 1, "coil");
    for (const Case& k : cases) {
        C(1).isRX = k.rx;
        C(1).RXnumber = k.rx_number;
        C(1).isVisible = k.visible;
        C(1).isUsed = k.used;
        const ConductorRowView row = ConductorRow(ws, 1);
        EXPECT_EQ(row.text, k.text);
        EXPECT_EQ(row.checked, k.used) << k.text;
        EXPECT_EQ(row.colour, k.colour) << k.text << " visible " << k.visible;
    }
    // Only indices 0 and 1 exist, so 2 is refused.
    EXPECT_THROW(ConductorRow(ws, 2), InputError);
}

TEST_F(ConductorTabTest, SettingsHintIsHelpListWithoutFirstLine) {
    const std::vector<std::string> help = GeneratorHelpList();
    ASSERT_GT(help.size(), 2u);
    std::string expected = help[1];
    // The hint is the help list without its first entry, joined by "\r": a list {h0, h1, h2} gives
    // "h1\rh2".
    for (std::size_t i = 2; i < help.size(); ++i) expected += "\r" + help[i];
    EXPECT_EQ(GeneratorSettingsHint(), expected);
    EXPECT_EQ(GeneratorSettingsHint().find("<preset list>"), std::string::npos);
}

// Two conductors at tx 5 and 7: the "rot" y editor set to 30 (the editors still showing
// the first conductor's values) gives both ry = 30 and leaves each its own tx.
TEST_F(ConductorTabTest, PlacementEditorStoresOnlyTheEditedValue) {
    AddConductor(ws, "Wire 2 20");
    AddConductor(ws, "Wire 2 20");
    SetPlacement(ws, 0, {.tx = 5});
    SetPlacement(ws, 1, {.tx = 7, .ty = 1, .tz = 2, .sx = 2, .sy = 2, .sz = 2});
    // The editors still show conductor 0's values; entry 4 is ry, the only one the call below
    // stores.
    const std::array<double, 9> editors{5, 0, 0, 0, 30, 0, 1, 1, 1};
    const int selected[] = {1, 0};
    // The selection order {1, 0} does not matter here: each selected conductor takes only ry = 30
    // and keeps its own tx, ty and scale.
    ApplyPlacementEditor(ws, selected, editors, 4);
    EXPECT_EQ(C(0)._3DData.ry, 30);
    EXPECT_EQ(C(1)._3DData.ry, 30);
    EXPECT_EQ(C(0)._3DData.tx, 5);
    EXPECT_EQ(C(1)._3DData.tx, 7);
    EXPECT_EQ(C(1)._3DData.ty, 1);
    EXPECT_EQ(C(1)._3DData.sx, 2);
    // The matrices and the placed path follow: a wire along x turned 30° about y.
    EXPECT_NEAR(std::abs(C(0).elements[0].pdir.Z), 10 * std::sin(30 * kPi / 180), 1e-9);
    EXPECT_NEAR(std::abs(C(1).elements[0].pdir.Z), 20 * std::sin(30 * kPi / 180), 1e-9);
}

TEST_F(ConductorTabTest, PlacementEditorRebuildsCombineConductors) {
    AddConductor(ws, "Wire 1 10");
    AddConductor(ws, "Combine 0");
    ASSERT_EQ(C(1).elements.size(), 1u);
    EXPECT_NEAR(C(1).elements[0].pos.Y, 0, 1e-12);
    // Entry 1 is ty; moving conductor 0 by 12 must also rebuild the Combine conductor that copies
    // it.
    const std::array<double, 9> editors{0, 12, 0, 0, 0, 0, 1, 1, 1};
    const int selected[] = {0};
    ApplyPlacementEditor(ws, selected, editors, 1);
    EXPECT_NEAR(C(1).elements[0].pos.Y, 12, 1e-12) << "the Combine copy follows conductor 0";
}

TEST_F(ConductorTabTest, PlacementEditorChecksEveryIndexFirst) {
    AddConductor(ws, "Wire 2 2");
    const std::array<double, 9> editors{3, 0, 0, 0, 0, 0, 1, 1, 1};
    const int bad[] = {0, 4};
    // Index 4 does not exist; the throw comes before conductor 0, listed first, is changed, so its
    // tx is still 0.
    EXPECT_THROW(ApplyPlacementEditor(ws, bad, editors, 0), InputError);
    EXPECT_EQ(C(0)._3DData.tx, 0);
    const int good[] = {0};
    // Placement entries run from 0 to 8, so 9 is refused with the conductor untouched.
    EXPECT_THROW(ApplyPlacementEditor(ws, good, editors, 9), InputError);
    EXPECT_EQ(C(0)._3DData.tx, 0);
}

TEST_F(ConductorTabTest, DeleteAsksAndHonoursTheAnswer) {
    struct Case {
        bool answer;
        std::vector<std::string> remaining;
    };
    const Case cases[] = {
        {false, {"conductor0", "conductor1", "conductor2", "conductor3"}},
        {true, {"conductor1", "conductor3"}},
    };
    // Each case resets the list and the recorded questions, so the four names start again from
    // conductor0.
    for (const Case& k : cases) {
        DeleteAllConductors(ws);
        host.questions.clear();
        for (int i = 0; i < 4; ++i) AddConductor(ws, "Wire 1 1");
        host.answers = {k.answer};
        // The selection is not sorted, yet a yes removes conductor0 and conductor2 and leaves 1
        // and 3; the question counts the two selected.
        const int selected[] = {2, 0};
        EXPECT_EQ(AskDeleteConductors(ws, selected), k.answer);
        EXPECT_EQ(host.questions, std::vector<std::string>{"Delete 2 conductor(s)?"});
        EXPECT_EQ(Names(), k.remaining);
    }
}

TEST_F(ConductorTabTest, DeleteAllAsksAndHonoursTheAnswer) {
    AddConductor(ws, "Wire 1 1");
    AddConductor(ws, "Wire 1 1");
    // The answers are used in order: the first call gets no and keeps both conductors, the second
    // gets yes.
    host.answers = {false, true};
    EXPECT_FALSE(AskDeleteAllConductors(ws));
    EXPECT_EQ(ws.conductors.size(), 2u);
    EXPECT_TRUE(AskDeleteAllConductors(ws));
    EXPECT_TRUE(ws.conductors.empty());
    EXPECT_EQ(host.questions,
              (std::vector<std::string>{"Delete all conductors?", "Delete all conductors?"}));

    // Nothing to delete: no question.
    host.questions.clear();
    // With the list empty, or the selection empty, nothing is asked and both return false.
    EXPECT_FALSE(AskDeleteAllConductors(ws));
    EXPECT_FALSE(AskDeleteConductors(ws, {}));
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(ConductorTabTest, AcceptWithoutSelectionCreatesAConductor) {
    // With no selection the line creates a new conductor, here at index 0, and returns the usage
    // text for the keyword it names.
    const AcceptedLine a = AcceptConductorLine(ws, {}, "Wire 4 20");
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.usage, "*[2] Wire <N> <length>");
    ASSERT_EQ(ws.conductors.size(), 1u);
    EXPECT_EQ(C(0).elementsetting, "Wire 4 20");
    EXPECT_EQ(C(0).elements.size(), 4u);
}

TEST_F(ConductorTabTest, AcceptAppliesToTheFirstSelectedConductor) {
    for (int i = 0; i < 3; ++i) AddConductor(ws, "Wire 1 1");
    const int selected[] = {2, 1};
    // With {2, 1} the line goes to 1, the selected conductor that comes first in the list, not the
    // first array entry; conductor 2 and the list length stay as they were.
    const AcceptedLine a = AcceptConductorLine(ws, selected, "Rect 1 20");
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(a.usage, "*[2] Rect <N> <size>");
    EXPECT_EQ(C(1).elementsetting, "Rect 1 20");
    EXPECT_EQ(C(1).elements.size(), 4u);
    EXPECT_EQ(C(2).elementsetting, "Wire 1 1");
    EXPECT_EQ(ws.conductors.size(), 3u);
}

TEST_F(ConductorTabTest, AcceptedLineThatBuildsNothingLeavesTheHint) {
    AddConductor(ws, "Wire 3 3");
    const int selected[] = {0};
    // Too few words: rejected with a message, the conductor stays as it was.
    AcceptedLine a = AcceptConductorLine(ws, selected, "Solenoid 64 10 1 0");
    EXPECT_EQ(a.usage, "");
    EXPECT_EQ(host.messages.back(), "error: not enough settings [create_conductorlist]");
    EXPECT_EQ(C(0).elementsetting, "Wire 3 3");
    EXPECT_EQ(C(0).elements.size(), 3u);
    // An unknown keyword builds nothing either.
    a = AcceptConductorLine(ws, selected, "<presets>");
    EXPECT_EQ(a.usage, "");
    EXPECT_EQ(C(0).elements.size(), 3u);
}

TEST_F(ConductorTabTest, FailedAcceptWithoutSelectionAddsNoConductor) {
    AddConductor(ws, "Wire 3 3");
    // A throw while building adds no half-made conductor, and an index past the end is refused
    // before anything is added.
    EXPECT_THROW(AcceptConductorLine(ws, {}, "Wire 4 2.5"), ConversionError);
    EXPECT_EQ(ws.conductors.size(), 1u);
    const int bad[] = {5};
    EXPECT_THROW(AcceptConductorLine(ws, bad, "Wire 4 20"), InputError);
    EXPECT_EQ(ws.conductors.size(), 1u);
}

TEST_F(ConductorTabTest, RefusedLineLeavesTheSelectedConductorAsItWas) {
    AddConductor(ws, "Wire 3 3");
    const int selected[] = {0};
    const std::vector<std::string> refused = {"Wire x 20", "Rect 4 2.5", "Solenoid 6 z 1 0 1"};
    // Each line holds a number that cannot be read, and the throw leaves both the stored setting
    // and the built elements as they were.
    for (const std::string& line : refused) {
        EXPECT_THROW(AcceptConductorLine(ws, selected, line), ConversionError) << line;
        EXPECT_EQ(C(0).elementsetting, "Wire 3 3") << line;
        EXPECT_EQ(C(0).elements.size(), 3u) << line;
    }
}

TEST_F(ConductorTabTest, SpaceTogglesTheSelectionAfterItsFirstConductor) {
    for (int i = 0; i < 3; ++i) AddConductor(ws, "Wire 1 1");
    C(2).isVisible = false;
    C(1).changed_vis = C(2).changed_vis = false;
    const int selected[] = {2, 1};
    // The new state is the opposite of conductor 1's, the first in list order, and is applied to
    // every selected conductor: 1 was visible, so both become hidden, and the call returns false.
    EXPECT_FALSE(ToggleVisible(ws, selected));
    EXPECT_FALSE(C(1).isVisible);
    EXPECT_FALSE(C(2).isVisible);
    EXPECT_TRUE(C(1).changed_vis) << "the display must be rebuilt";
    EXPECT_TRUE(C(0).isVisible) << "not selected";
    EXPECT_TRUE(ToggleVisible(ws, selected));
    EXPECT_TRUE(C(1).isVisible);
    EXPECT_TRUE(C(2).isVisible);
    // An empty selection changes nothing and returns false.
    EXPECT_FALSE(ToggleVisible(ws, {}));
}

TEST_F(ConductorTabTest, EditorValuesShowTheConductor) {
    AddConductor(ws, "Wire 1 1");
    AddConductor(ws, "Wire 2 20");
    SetPlacement(ws, 1,
                 {.rx = 4, .ry = 5, .rz = 6, .tx = 1, .ty = 2, .tz = 3, .sx = 7, .sy = 8, .sz = 9});
    TConductor& c = C(1);
    c.isUsed = false;
    c.isVisible = false;
    c.isRX = true;
    c.RXnumber = 2;
    c.usecolor = true;
    c.color = 0xFF123456;
    c.isPaused = true;
    c.use3Dmodel = false;
    c.Mesh_diameter = 1.25;
    c.Mesh_resolution = 7;
    c.Mesh_Opacity = 0.37;
    c.add_Mesh_Type = 3;
    RenameConductor(ws, 1, "drive");
    // The current is set last, after the other fields, through SetCurrentSettings, whose success
    // the test requires before reading the editors.
    ASSERT_TRUE(SetCurrentSettings(ws, C(1), kCurrentSine, "10 1050 45,1234567"));

    const ConductorEditorState s = ConductorEditorValues(ws, 1);
    EXPECT_EQ(s.placement, (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(s.used);
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(s.receive);
    EXPECT_EQ(s.rx_number, 2);
    EXPECT_EQ(s.setting, "Wire 2 20");
    EXPECT_EQ(s.name, "drive");
    EXPECT_TRUE(s.use_colour);
    EXPECT_EQ(s.colour, 0xFF123456u);
    EXPECT_TRUE(s.paused);
    EXPECT_FALSE(s.model_3d);
    EXPECT_EQ(s.diameter, 1.25);
    EXPECT_EQ(s.resolution, 7);
    // Opacity 0.37 is shown as the whole percent 37.
    EXPECT_EQ(s.opacity_percent, 37);
    EXPECT_EQ(s.add_mesh, 3);
    EXPECT_EQ(std::string(AddMeshCaptions()[static_cast<std::size_t>(s.add_mesh)]), "ind(wire)");
    EXPECT_EQ(s.current_kind, kCurrentSine);
    // The third value comes back rounded to six digits after the comma: 45,1234567 becomes
    // 45,123457.
    EXPECT_EQ(s.current_text, "10 1050 45,123457");

    // A negative index is refused like one past the end.
    EXPECT_THROW(ConductorEditorValues(ws, -1), InputError);
}

} // namespace
