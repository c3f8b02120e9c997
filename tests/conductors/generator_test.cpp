/*
 * Checks the conductor generator from its building blocks up to whole lines. The AddLine, AddArc
 * and AddHelix tests fix the positions and directions those helpers lay down. The
 * create_conductorlist tests cover what happens to a conductor's stored line and elements when
 * input is missing, unknown, unconvertible, or a Combine that names other conductors. The rest
 * covers the help list, the presets and the default conductor.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "field/conductor_field.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// Each test gets a fresh host and workspace. C(i) indexes ws.conductors anew on every call, so
// tests call it again after adding conductors instead of keeping a reference.
class GeneratorTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
};

// The 10-long line in 4 parts gives each element a dir of 2.5, so the last one starts at 7.5. The
// sizes below show that a final false replaces el's content and a final true appends to it.
TEST(GeneratorBlocks, LineArcAndHelixFollowTheirFormulas) {
    TElement_Type el;
    AddLine(el, {0, 0, 0}, {10, 0, 0}, 4, false);
    ASSERT_EQ(el.size(), 4u);
    EXPECT_EQ(el[3].pos, (TPoint3D{7.5, 0, 0}));
    EXPECT_EQ(el[3].dir, (TPoint3D{2.5, 0, 0}));
    AddLine(el, {10, 0, 0}, {10, 5, 0}, 0, true); // counts below 1 make one element
    ASSERT_EQ(el.size(), 5u);
    // The single element spans the whole segment from (10,0,0) to (10,5,0).
    EXPECT_EQ(el[4].dir, (TPoint3D{0, 5, 0}));

    // Four arc elements of radius 10 over 360 degrees, lifted to z = 3: the first sits on +y and
    // the next a quarter turn later on +x.
    AddArc(el, 4, 10, 360, 0, {0, 0, 3}, false, false);
    ASSERT_EQ(el.size(), 4u);
    EXPECT_NEAR(el[0].pos.Y, 10, 1e-12);
    EXPECT_NEAR(el[0].pos.Z, 3, 1e-12);
    EXPECT_NEAR(el[1].pos.X, 10, 1e-12) << "from +y toward +x";
    AddArc(el, 4, 10, 360, 0, {}, true, false);
    EXPECT_NEAR(el[1].pos.X, -10, 1e-12) << "mirrored toward -x";

    // One winding of four elements steps a quarter turn each. Each dir is as long as the quarter
    // arc, 2π·10/4 ≈ 15.71, not the chord of about 14.14.
    AddHelix(el, 4, 10, 1, 0, 0, 0, {}, false, false);
    ASSERT_EQ(el.size(), 4u);
    const TPoint3D expected[] = {{0, 10, 0}, {10, 0, 0}, {0, -10, 0}, {-10, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(Distance(el[static_cast<std::size_t>(k)].pos, expected[k]), 0, 1e-12) << k;
        EXPECT_NEAR(Length(el[static_cast<std::size_t>(k)].dir), 10 * 2 * kPi / 4, 1e-12);
    }
    // 64 elements per winding over 1.5 windings gives 96. A pitch of 2 rises 2/64 per element, and
    // the 3-high helix is centred, so it starts at z = -1.5.
    AddHelix(el, 64, 10, 1.5, 0, 2, 0, {}, false, false);
    ASSERT_EQ(el.size(), 96u);
    EXPECT_NEAR(el[0].pos.Z, -1.5, 1e-12);
    EXPECT_NEAR(el[1].pos.Z - el[0].pos.Z, 2.0 / 64, 1e-12);
}

// A line with too few settings returns "" and sends exactly one message naming the function that
// found the gap. The conductor keeps both its old line and its old elements.
TEST_F(GeneratorTest, MessagesForMissingSettings) {
    const int c = AddConductor(ws, "Wire 4 20");
    const TElement_Type before = C(c).elements;
    ASSERT_EQ(before.size(), 4u);
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"", "error: no settings [create_conductorlist]"},
        {"   ", "error: no settings [create_conductorlist]"},
        {"Solenoid 64 10 1 0", "error: not enough settings [create_conductorlist]"},
        {"varpitchsolenoid 30 10 30 0 1",
         "error: not enough settings [create_varpitchconductorlist]"},
        {"Wire 4", "error: not enough settings [create_conductorlist]"},
        {"cnl", "error: not enough settings [create_conductorlist]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        host.messages.clear();
        EXPECT_EQ(create_conductorlist(ws, c, k.line), "");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], k.message);
        EXPECT_EQ(C(c).elementsetting, "Wire 4 20");
        EXPECT_EQ(C(c).elements.size(), before.size());
    }
}

// An unknown keyword is quieter still: no message, no stored line, no change.
TEST_F(GeneratorTest, UnknownKeywordBuildsAndStoresNothing) {
    const int c = AddConductor(ws, "Wire 4 20");
    host.messages.clear();
    EXPECT_EQ(create_conductorlist(ws, c, "Spiral 1 2 3"), "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(C(c).elementsetting, "Wire 4 20");
    EXPECT_EQ(C(c).elements.size(), 4u);
}

// Decimals in generator lines are written with a comma, as in "1,5", so "20.5" throws
// ConversionError. By then the new line is already stored, while the old elements, centred at -10,
// stay.
TEST_F(GeneratorTest, ConversionErrorStoresTheLineAndKeepsTheElements) {
    const int c = AddConductor(ws, "Wire 4 20");
    EXPECT_THROW(create_conductorlist(ws, c, "Wire 4 20.5"), ConversionError);
    EXPECT_EQ(C(c).elementsetting, "Wire 4 20.5");
    ASSERT_EQ(C(c).elements.size(), 4u);
    EXPECT_EQ(C(c).elements[0].pos, (TPoint3D{-10, 0, 0}));
}

// Keywords match in any case. A successful build returns the keyword's usage text, and an unknown
// keyword's usage is empty.
TEST_F(GeneratorTest, KeywordsIgnoreCaseAndReturnTheirUsage) {
    const int c = AddConductor(ws, "wIrE 2 20");
    EXPECT_EQ(C(c).elements.size(), 2u);
    EXPECT_EQ(create_conductorlist(ws, c, "RECT 1 20"), "*[2] Rect <N> <size>");
    EXPECT_EQ(GeneratorUsage("solenoid"), "*[5] Solenoid <N> <R> <windings> <dR> <ds>");
    EXPECT_EQ(GeneratorUsage("nothing"), "");
}

// After a build the conductor is refreshed. The placement lifts ppos to z = 5, the info values are
// set as checked here, and the conductor is marked changed.
TEST_F(GeneratorTest, RefreshAfterBuildPlacesAndConnects) {
    const int c = AddConductor(ws, "Wire 4 20");
    SetPlacement(ws, c, {.tz = 5}, 2);
    create_conductorlist(ws, c, "Wire 2 20");
    EXPECT_EQ(C(c).elements[0].ppos, (TPoint3D{-10, 0, 5}));
    EXPECT_EQ(C(c).elements[0].info, 10);
    EXPECT_EQ(C(c).elements[1].info, 1);
    EXPECT_TRUE(C(c).changed);
}

TEST_F(GeneratorTest, PaintKeepsTheElements) {
    const int c = AddConductor(ws, "Wire 3 30");
    create_conductorlist(ws, c, "paint");
    EXPECT_EQ(C(c).elements.size(), 3u);
    EXPECT_EQ(C(c).elementsetting, "paint");
}

// The Combine copies a's 2 elements and b's 3, giving 5. Rebuilding a's dependents makes it take
// a's moved positions.
TEST_F(GeneratorTest, CombineFollowsItsSourcesAndNeverLoops) {
    const int a = AddConductor(ws, "Wire 2 20");
    const int b = AddConductor(ws, "Wire 3 30");
    const int comb = AddConductor(ws, "Combine 0 1");
    ASSERT_EQ(C(comb).elements.size(), 5u);
    SetPlacement(ws, a, {.ty = 7}, 1);
    RebuildDependents(ws, a);
    EXPECT_EQ(C(comb).elements[0].pos, (TPoint3D{-10, 7, 0})) << "the combine took a's new place";
    EXPECT_TRUE(C(comb).changed);

    // Two Combine conductors naming each other: a rebuild of one rebuilds the other, and
    // that one's dependents stop at the conductor already being rebuilt, instead of going
    // round forever.
    //   b = "Combine 2": b takes comb's 5 elements (a placed, then the old wire b); comb
    //   ("Combine 0 1") follows with a's 2 and b's 5, 7 in all; b follows comb: 7.
    const TPoint3D a0{-10, 7, 0}, a1{0, 7, 0}; // a placed 7 up
    const std::vector<TPoint3D> starts = {a0, a1, a0, a1, {-15, 0, 0}, {-5, 0, 0}, {5, 0, 0}};
    // Both wires have 10-long elements ("Wire 2 20" and "Wire 3 30"), so every copied dir is
    // (10,0,0).
    auto expect_chain = [&](int c, const std::string& what) {
        ASSERT_EQ(C(c).elements.size(), starts.size()) << what;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(C(c).elements[i].pos, starts[i]) << what << " " << i;
            EXPECT_EQ(C(c).elements[i].dir, (TPoint3D{10, 0, 0})) << what << " " << i;
        }
    };
    create_conductorlist(ws, b, "Combine 2");
    expect_chain(b, "b = Combine 2");
    expect_chain(comb, "comb rebuilt after b");
    // comb = "Combine 1" copies b's 7; b and comb follow each other once more, same copy.
    create_conductorlist(ws, comb, "Combine 1");
    // Rebuilding b's dependents reaches comb and, through comb, b again. The rebuilding set is
    // what stops that cycle.
    RebuildDependents(ws, b);
    expect_chain(comb, "comb = Combine 1");
    expect_chain(b, "b after its dependents");
    EXPECT_EQ(C(a).elements.size(), 2u) << "a names nothing and stays";
    // Once the cycle ends, every conductor has been taken off the rebuilding set.
    EXPECT_TRUE(ws.rebuilding.empty()) << "no conductor is left marked as being rebuilt";
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.notices.empty());
    EXPECT_TRUE(host.message_boxes.empty());
}

// The help list has 34 entries, with a placeholder first and syntax notes at the end. Each of the
// 27 presets must build some elements with no message.
TEST_F(GeneratorTest, HelpListAndPresets) {
    const std::vector<std::string> help = GeneratorHelpList();
    ASSERT_EQ(help.size(), 34u);
    EXPECT_EQ(help[0], "<preset list>");
    EXPECT_EQ(help[1], "*[n] Combine <index[1]...index[N]>");
    EXPECT_EQ(help[3], "*[6] Var PitchSolenoid <N> <R> <windings> <dR> <ds> <alpha>");
    EXPECT_EQ(help[26].substr(0, 11), "[N] Lines <");
    EXPECT_EQ(help[27].substr(0, 17), "[11] Halbachring ");
    EXPECT_EQ(help[28], "!*[3+] Listed <size> <listN> {<x> <y> <List1>}^N");
    EXPECT_EQ(help[29], "*[1] cnl <filename>");
    EXPECT_EQ(help[33], "*=roll on zylinder: \"rxy:<radius>:<circulation>\";\"...\"");

    const std::vector<std::string> presets = GeneratorPresets();
    ASSERT_EQ(presets.size(), 27u);
    AddConductor(ws, "Wire 2 20"); // conductors 0 and 1 for "Combine 0 1"
    AddConductor(ws, "Wire 2 20");
    for (const std::string& line : presets) {
        SCOPED_TRACE(line);
        host.messages.clear();
        const int c = AddConductor(ws, line);
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        EXPECT_FALSE(C(c).elements.empty());
        for (const TElement& e : C(c).elements) {
            // Summing the six coordinates lets a single isfinite check catch a NaN or infinity in
            // any of them.
            ASSERT_TRUE(std::isfinite(e.pos.X + e.pos.Y + e.pos.Z + e.dir.X + e.dir.Y + e.dir.Z));
        }
    }
}

// With no line given, AddConductor uses the default solenoid: 64 elements per winding over 1
// winding makes 64.
TEST_F(GeneratorTest, DefaultConductorIsTheDefaultSolenoid) {
    const int c = AddConductor(ws);
    EXPECT_EQ(C(c).elementsetting, "solenoid 64 10 1 0 0");
    EXPECT_EQ(C(c).elements.size(), 64u);
    // a positive current in the generator's loops points the field along +z
    EXPECT_GT(ConductorField(ws, c, {0, 0, 0}, true).Z, 0);
}

} // namespace
