// The sensitivity list of a receive coil: what it holds, and that every change that moves
// particles or the coil rebuilds it while nothing else does.
#include "signals/sensitivity_list.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/conductor_field.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "signals/receive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

class SensitivityListTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    int rx = -1;

    void SetUp() override {
        rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
        SetReceiveCoil(ws, rx, true);
    }
    TConductor& RX() { return ws.conductors[static_cast<std::size_t>(rx)]; }
    int AddParticles(const std::string& settings, const TPoint3D& at) {
        const int e = add_mnp(ws, settings, true);
        set_position_mnp(ws, e, {.tx = at.X, .ty = at.Y, .tz = at.Z});
        return e;
    }

    // Every entry against the particles of the used ensembles and the coil's field.
    void ExpectListMatchesScene() {
        std::size_t k = 0;
        double sum = 0;
        for (std::size_t e = 0; e < ws.ensembles.size(); ++e) {
            const TEnsemble& ens = ws.ensembles[e];
            if (!ens.isUsed) continue;
            for (std::size_t i = 0; i < ens.mnps.size(); ++i, ++k) {
                ASSERT_LT(k, RX().sensmap.size());
                const TElement2& s = RX().sensmap[k];
                EXPECT_EQ(s._MNPIndex, static_cast<int>(e));
                EXPECT_EQ(s._MFAIndex, static_cast<int>(i));
                EXPECT_EQ(s.pos, ens.mnps[i].ppos);
                // The same kernel as a single field query, so the same bits.
                const TPoint3D f = ConductorField(ws, rx, s.pos, true);
                EXPECT_EQ(s.l, Length(f)) << k;
                EXPECT_LE(Length(s.dir * s.l - f), 1e-15 * s.l) << k;
                EXPECT_NEAR(Length(s.dir), 1.0, 1e-15);
                sum += s.l;
            }
        }
        EXPECT_EQ(RX().sensmap.size(), k);
        EXPECT_EQ(RX().sensitivity, sum);
        EXPECT_FALSE(RX().modechanged);
    }
};

// 216 + 8 particles (enough for the parallel form), one unused ensemble in between.
TEST_F(SensitivityListTest, OneEntryPerParticleOfEveryUsedEnsemble) {
    AddParticles("CUBOID 6 6 6 2 2 2", {0, 0, 10});
    const int unused = AddParticles("CUBOID 3 3 3 1 1 1", {0, 0, 30});
    AddParticles("CUBOID 2 2 2 5 5 5", {3, 4, 5});
    SetEnsemblesUsed(ws, std::vector<int>{unused}, false);
    ASSERT_TRUE(RX().modechanged);
    build_sensmap(ws, rx);
    ASSERT_EQ(RX().sensmap.size(), 216u + 8u);
    EXPECT_EQ(RX().sensmap.back()._MNPIndex, 2);
    ExpectListMatchesScene();
}

// The list is rebuilt only when marked, and every change that moves a particle or the
// coil, or changes the used ensembles, marks it.
TEST_F(SensitivityListTest, RebuiltExactlyWhenMarked) {
    const int a = AddParticles("CUBOID 2 1 1 4 4 4", {0, 0, 10});
    const int b = AddParticles("CUBOID 1 1 3 4 4 4", {5, 0, 10});
    build_sensmap(ws, rx);
    ASSERT_EQ(RX().sensmap.size(), 5u);

    struct Change {
        const char* name;
        std::function<void()> apply;
        bool marks;
        std::size_t entries;
    };
    const Change changes[] = {
        {"ensemble placed elsewhere",
         [&] { set_position_mnp(ws, b, {.rz = 30, .tx = 6, .ty = 1, .tz = 12}); }, true, 5},
        {"new settings line", [&] { AcceptEnsembleSettings(ws, a, "CUBOID 3 1 1 4 4 4"); }, true,
         6},
        {"coil placed elsewhere", [&] { SetPlacement(ws, rx, {.ry = 10, .tz = 2}); }, true, 6},
        {"another conductor added", [&] { AddConductor(ws, "Wire 4 20"); }, false, 6},
        {"ensemble deleted", [&] { delete_mnp(ws, a); }, true, 3},
        {"made a receive coil again", [&] { SetReceiveCoil(ws, rx, true); }, true, 3},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        RX().modechanged = false;
        RX().sensmap[0].l = -1; // a mark of the list as it was
        c.apply();
        EXPECT_EQ(RX().modechanged, c.marks);
        build_sensmap(ws, rx);
        if (!c.marks) {
            EXPECT_EQ(RX().sensmap[0].l, -1) << "kept";
            RX().modechanged = true;
            build_sensmap(ws, rx);
        }
        ASSERT_EQ(RX().sensmap.size(), c.entries);
        ExpectListMatchesScene();
    }
    // After the deletion the remaining ensemble moved down to index 0.
    EXPECT_EQ(RX().sensmap[0]._MNPIndex, 0);

    // Clearing the list of ensembles leaves an empty list.
    clear_MNPList(ws);
    build_sensmap(ws, rx);
    EXPECT_TRUE(RX().sensmap.empty());
    EXPECT_EQ(RX().sensitivity, 0.0);
}

TEST_F(SensitivityListTest, IndexOutsideTheListDoesNothing) {
    EXPECT_NO_THROW(build_sensmap(ws, -1));
    EXPECT_NO_THROW(build_sensmap(ws, 5));
    EXPECT_FALSE(IsUsedReceiveCoil(ws, -1));
    EXPECT_FALSE(IsUsedReceiveCoil(ws, 5));
    EXPECT_TRUE(IsUsedReceiveCoil(ws, rx));
    RX().isUsed = false;
    EXPECT_FALSE(IsUsedReceiveCoil(ws, rx));
}

} // namespace
