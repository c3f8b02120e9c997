/*
 * Tests the conductor list operations on a Workspace: adding, naming, deleting, placing,
 * measuring, copying and switching conductors, and the scan that finds which Combine lines name a
 * conductor. Each test builds its conductors through a fixture that owns a RecordingHost and a
 * Workspace built on it, then reads the stored TConductor records back by index through C. Many
 * checks read the flags (changed, changed_vis, SceneChanged, the mfas' changed) that tell other
 * code what to rebuild. So each test calls a setter first and only then looks at a flag, and some
 * clear a flag beforehand so that the check follows the call under test.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "field/conductor_field.h"
#include "model/workspace.h"
#include "test_shapes.h"

#include <gtest/gtest.h>

#include <array>

using namespace orbweave;
using namespace orbweave::test;

namespace {

// host is declared before ws because members are built in declaration order and ws is constructed
// from host; in the other order ws would be handed a host not yet built.
class ConductorListTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    // C does no range check of its own, so every test passes only indices it has just created.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
};

TEST_F(ConductorListTest, NewConductorDefaultsAndUniqueNames) {
    EXPECT_EQ(AddConductor(ws), 0);
    EXPECT_EQ(AddConductor(ws, "Wire 20 20"), 1);
    EXPECT_EQ(C(0).name, "conductor0");
    EXPECT_EQ(C(1).name, "conductor1");
    EXPECT_EQ(C(0).elementsetting, "solenoid 64 10 1 0 0");
    EXPECT_EQ(C(1).elementsetting, "Wire 20 20");
    EXPECT_TRUE(C(0).isUsed);
    EXPECT_TRUE(C(0).isVisible);
    EXPECT_EQ(C(0).current, 1.0);
    EXPECT_EQ(C(0).color, 0xFFFFFF00u);
    EXPECT_EQ(C(0).Mesh_resolution, 12);
    EXPECT_EQ(C(0).Viewmatrix, IdentityMatrix3D());
    EXPECT_TRUE(C(1).changed) << "a new conductor is announced with mode 5";
    EXPECT_TRUE(ws.SceneChanged);

    DeleteConductor(ws, 0);
    ASSERT_EQ(ws.conductors.size(), 1u);
    EXPECT_EQ(C(0).name, "conductor1");
    // conductor0 is free again after the delete, yet the new conductor does not take that name, so
    // a freed name is not handed out again here.
    EXPECT_EQ(AddConductor(ws), 1);
    EXPECT_EQ(C(1).name, "conductor2") << "conductor1 is still taken at index 0";
}

// Each case shows a rule: characters other than letters, digits and underscore become underscores,
// a leading digit gets an underscore in front, an empty name stays empty, and a two-byte non-ASCII
// sequence turns into two underscores, so replacement works per byte.
TEST_F(ConductorListTest, RenameSanitises) {
    AddConductor(ws);
    const std::pair<const char*, const char*> cases[] = {{"3coils/x", "_3coils_x"},
                                                         {"drive_X", "drive_X"},
                                                         {"a b-c", "a_b_c"},
                                                         {"", ""},
                                                         {"\xC2\xB5T", "__T"}};
    for (auto [in, out] : cases) {
        RenameConductor(ws, 0, in);
        EXPECT_EQ(C(0).name, out) << in;
    }
}

TEST_F(ConductorListTest, DeleteShiftsAndMarksAndIgnoresBadIndices) {
    for (int i = 0; i < 3; ++i) AddConductor(ws);
    ws.mfas.push_back({});
    ws.mfas[0].changed = false;
    // An index past the end or below zero is ignored rather than thrown, which the size still
    // being three proves.
    DeleteConductor(ws, 7);
    DeleteConductor(ws, -1);
    EXPECT_EQ(ws.conductors.size(), 3u);
    // Removing index 1 shifts the later conductor down with its name kept, and sets changed on the
    // mfa that was cleared above.
    DeleteConductor(ws, 1);
    ASSERT_EQ(ws.conductors.size(), 2u);
    EXPECT_EQ(C(1).name, "conductor2");
    EXPECT_TRUE(ws.mfas[0].changed);
    DeleteAllConductors(ws);
    EXPECT_TRUE(ws.conductors.empty());
    DeleteConductor(ws, 0); // empty list: nothing happens
}

TEST_F(ConductorListTest, ConnectivityOfClosedAndOpenPaths) {
    const int closed = AddLoop(ws, 10, 30);
    // On a closed loop every element carries info 0, so no element is marked as a strand end.
    for (const TElement& e : C(closed).elements) EXPECT_EQ(e.info, 0);

    std::vector<TPoint3D> turn = HelixPoints(10, 1, 30, 0);
    turn.back() = turn.back() + TPoint3D{0, 0, 0.5}; // a gap above the path distance
    const int open = AddPath(ws, turn, false);
    const auto& el = C(open).elements;
    // On an open path the first element carries 10, the last 1 and every element between them 0.
    EXPECT_EQ(el.front().info, 10);
    EXPECT_EQ(el.back().info, 1);
    for (std::size_t i = 1; i + 1 < el.size(); ++i) EXPECT_EQ(el[i].info, 0);

    const int single = AddPath(ws, {{0, 0, 0}, {1, 0, 0}}, false);
    // A one-element path expects 11, the sum of the first (10) and last (1) values above, on the
    // one element that is both.
    EXPECT_EQ(C(single).elements[0].info, 11);
}

TEST_F(ConductorListTest, LengthAndExtent) {
    const int sq = AddPath(ws, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, false);
    // Three legs of 10 mm each give 30; the closing leg back to the start is not counted because
    // the path is open.
    EXPECT_DOUBLE_EQ(ConductorLength(ws, sq, 0), 30);
    // mode 1: the last element (a strand end) counts its own length; the others the
    // distance to the next start.
    EXPECT_DOUBLE_EQ(ConductorLength(ws, sq, 1), 30);
    const TPoint3D ext = ConductorExtent(ws, sq);
    EXPECT_EQ(ext, (TPoint3D{10, 10, 0}));
    // "no shape" builds no elements, and both extent and length then come back as zero rather than
    // failing.
    const int empty = AddConductor(ws, "no shape");
    EXPECT_EQ(ConductorExtent(ws, empty), (TPoint3D{0, 0, 0}));
    EXPECT_EQ(ConductorLength(ws, empty, 1), 0);
}

// `which` counts tx ty tz rx ry rz sx sy sz; the record names rotation first: each
// index must store the value of its own field and leave the other eight.
TEST_F(ConductorListTest, EachPlacementIndexStoresItsOwnField) {
    const int c = AddPath(ws, {{0, 0, 0}, {1, 0, 0}}, false);
    const T3DData2 values =
        PlacementFromList(std::array<double, 9>{11, 12, 13, 14, 15, 16, 17, 18, 19});
    // Worked case: which = 4 stores only ry = 15, leaves tx to rz at 0 and sx to sz at 1, which is
    // what 11 + k and the k >= 6 rule expect.
    for (int which = 0; which < 9; ++which) {
        SCOPED_TRACE(which);
        // Reset with a default record and kPlaceAll before each index; the expected 1 for k >= 6
        // shows the default record carries a scale of 1.
        SetPlacement(ws, c, {}, kPlaceAll);
        SetPlacement(ws, c, values, which);
        const T3DData& d = C(c)._3DData;
        const double stored[9] = {d.tx, d.ty, d.tz, d.rx, d.ry, d.rz, d.sx, d.sy, d.sz};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(stored[k], k == which ? 11 + k : (k >= 6 ? 1 : 0)) << k;
    }
}

TEST_F(ConductorListTest, SetPlacementStoresOnlyTheChosenValue) {
    const int a = AddPath(ws, {{0, 0, 0}, {1, 0, 0}}, false);
    const int b = AddPath(ws, {{0, 0, 0}, {1, 0, 0}}, false);
    // Index 0 stores tx alone, so the two conductors begin with different tx values that the
    // shared ry edit must not touch.
    SetPlacement(ws, a, {.tx = 5}, 0);
    SetPlacement(ws, b, {.tx = 7}, 0);
    // the "rot y" editor changed to 30 with both selected
    for (int i : {a, b}) SetPlacement(ws, i, {.ry = 30}, 4);
    EXPECT_EQ(C(a)._3DData.tx, 5);
    EXPECT_EQ(C(b)._3DData.tx, 7);
    EXPECT_EQ(C(a)._3DData.ry, 30);
    EXPECT_EQ(C(b)._3DData.ry, 30);
    // placed coordinates follow at once, while `changed` stays set for the field
    EXPECT_TRUE(C(a).changed);
    EXPECT_NEAR(C(a).elements[0].ppos.X, 5, 1e-12);
    // A unit x direction turned 30° about y has z = -sin 30° = -0.5.
    EXPECT_NEAR(C(a).elements[0].pdir.Z, -0.5, 1e-12); // x axis rotated 30° about y
    // Valid indices run from 0 to 8; 9 is refused.
    EXPECT_THROW(SetPlacement(ws, a, {}, 9), InputError);
    // Designated initialisers must follow declaration order, so T3DData2 declares rotation before
    // translation; the vector compare lists the stored fields back in tx to sz order.
    SetPlacement(ws, a,
                 {.rx = 4, .ry = 5, .rz = 6, .tx = 1, .ty = 2, .tz = 3, .sx = 7, .sy = 8, .sz = 9});
    const T3DData& p = C(a)._3DData;
    EXPECT_EQ((std::vector<double>{p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz}),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ConductorListTest, CopyTakesPathAndPlacementButNotCurrentOrColours) {
    const int src = AddConductor(ws, "Solenoid 40 10 2 0 1");
    C(src).current_settings = 1;
    C(src).current_vars = {3, 1000};
    C(src).current = 2.5;
    C(src).usecolor = true;
    C(src).color = 0xFF123456;
    SetPlacement(ws, src, {.rx = 10, .ry = 20, .rz = 30, .tx = 1, .ty = 2, .tz = 3, .sz = 2});
    // The copy keeps the generator line and the placement, so its Viewmatrix and placed positions
    // match, but current returns to 1.0, current_settings to 0 and usecolor to false.
    const int copy = CopyConductor(ws, src);
    EXPECT_EQ(C(copy).name, C(src).name + "_copy");
    EXPECT_EQ(C(copy).elementsetting, C(src).elementsetting);
    EXPECT_EQ(C(copy).current, 1.0);
    EXPECT_EQ(C(copy).current_settings, 0);
    EXPECT_FALSE(C(copy).usecolor);
    ASSERT_EQ(C(copy).elements.size(), 80u);
    ASSERT_EQ(C(copy).elements.size(), C(src).elements.size());
    EXPECT_EQ(C(copy).Viewmatrix, C(src).Viewmatrix);
    for (std::size_t i = 0; i < C(src).elements.size(); ++i)
        EXPECT_EQ(C(copy).elements[i].ppos, C(src).elements[i].ppos);
}

TEST_F(ConductorListTest, UsedSwitchSetsTheCurrentAndMarksEverything) {
    const int a = AddLoop(ws, 10, 20);
    C(a).current_vars = {4, 50};
    C(a).current = 7;
    const int sel[] = {a};
    // Calling RefreshStaleConductors before the switch lets the changed check below follow
    // SetConductorsUsed rather than AddLoop.
    RefreshStaleConductors(ws);
    SetConductorsUsed(ws, sel, false);
    EXPECT_EQ(C(a).current, 0);
    EXPECT_TRUE(C(a).changed);
    // Switching back on takes current_vars[0], here 4, and not the 7 stored before the switch-off.
    SetConductorsUsed(ws, sel, true);
    EXPECT_EQ(C(a).current, 4) << "the first waveform value, not the last current";
}

TEST_F(ConductorListTest, DisplaySettersMarkTheDisplay) {
    const int a = AddConductor(ws);
    const int sel[] = {a};
    using Setter = void (*)(Workspace&, std::span<const int>);
    // Lambdas without captures convert to plain function pointers, so all nine setters fit one
    // array.
    const Setter setters[] = {
        [](Workspace& w, std::span<const int> s) { SetConductorsVisible(w, s, false); },
        [](Workspace& w, std::span<const int> s) { SetConductorsPaused(w, s, true); },
        [](Workspace& w, std::span<const int> s) { SetConductorsUseColor(w, s, true); },
        [](Workspace& w, std::span<const int> s) { SetConductorsColor(w, s, 0xFF00FF00); },
        [](Workspace& w, std::span<const int> s) { SetConductors3DModel(w, s, false); },
        [](Workspace& w, std::span<const int> s) { SetConductorsDiameter(w, s, 2); },
        [](Workspace& w, std::span<const int> s) { SetConductorsResolution(w, s, 1); },
        [](Workspace& w, std::span<const int> s) { SetConductorsOpacity(w, s, 40); },
        [](Workspace& w, std::span<const int> s) { SetConductorsAddMesh(w, s, 3); },
    };
    for (Setter set : setters) {
        // changed_vis is cleared before each setter so that each must set it itself.
        C(a).changed_vis = false;
        set(ws, std::span<const int>(sel));
        EXPECT_TRUE(C(a).changed_vis);
    }
    // The resolution asked for was 1 and 3 is stored; opacity given as 40 percent is stored as
    // 0.4; an add-mesh type of 4 is refused, so 3 is the largest accepted.
    EXPECT_EQ(C(a).Mesh_resolution, 3) << "rings have at least three vertices";
    EXPECT_DOUBLE_EQ(C(a).Mesh_Opacity, 0.4);
    EXPECT_EQ(C(a).add_Mesh_Type, 3);
    EXPECT_THROW(SetConductorsAddMesh(ws, sel, 4), InputError);
}

TEST_F(ConductorListTest, DependentsOfCombineLines) {
    // The keyword is matched in any case: Combine, combine and COMBINE all count.
    AddConductor(ws);                      // 0
    AddConductor(ws);                      // 1
    AddConductor(ws, "Combine 0 1");       // 2
    // "-1" names source 1 reversed, while a word with a colon names no source, so 3:4 and 2:1 add
    // no dependents.
    AddConductor(ws, "combine -1 3:4");    // 3
    AddConductor(ws, "Solenoid 30 1 1 1"); // 4
    AddConductor(ws, "COMBINE 2:1");       // 5
    EXPECT_EQ(DependentsOf(ws, 0), (std::vector<int>{2}));
    EXPECT_EQ(DependentsOf(ws, 1), (std::vector<int>{2, 3}));
    EXPECT_EQ(DependentsOf(ws, 4), (std::vector<int>{}));
}

// The extent of a conductor far from the origin: the box starts empty, not at ±1e9 mm.
TEST_F(ConductorListTest, ExtentFarFromTheOrigin) {
    const int c = AddConductor(ws, "Wire 2 4E9");
    // tx moves every point far past ±1e9 mm, yet the extent is only the 2E9 spread between the two
    // ends.
    SetPlacement(ws, c, {.tx = 3E9});
    EXPECT_EQ(ConductorExtent(ws, c).X, 2E9) << "end points at 3E9 + 0 and 3E9 + 2E9";
}

TEST_F(ConductorListTest, IndicatorCubeFitsTheEndPoints) {
    const int sq = AddPath(ws, {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}}, false);
    // The expected numbers match a box around (10,0,0) and (10,4,0): centre halfway between them,
    // and size their spread of 0, 4, 0 plus 1.5 on each axis.
    IndicatorCube cube = FitIndicatorCube(ws, sq);
    EXPECT_TRUE(cube.visible);
    EXPECT_EQ(cube.centre, (TPoint3D{10, 2, 0}));
    EXPECT_EQ(cube.size, (TPoint3D{1.5, 5.5, 1.5}));
    ws.settings.show_indcube = false;
    EXPECT_FALSE(FitIndicatorCube(ws, sq).visible);
}

} // namespace
