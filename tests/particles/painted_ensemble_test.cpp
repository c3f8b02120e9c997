// A painted path as an ensemble: one particle per segment start (two subelements split
// each segment), never a closing segment, every weight 1; unusable paths add nothing.
#include "app/host.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "particles/painted_ensemble.h"

#include <gtest/gtest.h>

namespace orbweave {
namespace {

TEST(PaintedEnsemble, ParticlesOfThePathWithoutClosingSegment) {
    RecordingHost host;
    Workspace ws(host);
    // An L of three points, 100 px per side, at 0,1 mm per pixel, centred on its mean.
    const TPaint_Type paths = {{{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, {}}};
    PainterSettings s;
    s.subelements = 2;
    s.concat_to_first = true; // a conductor would close the path; the ensemble never does
    const int e = PaintToEnsemble(ws, paths, 0, s);
    ASSERT_EQ(e, 0);
    const TEnsemble& ens = ws.ensembles[0];
    EXPECT_EQ(ens.settings, "paint");
    ASSERT_EQ(ens.mnps.size(), 4u); // two segments, two particles each
    const TPoint1DArray want = PaintParticles(paths[0], s);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(ens.mnps[i].pos.X, want[i].X) << i;
        EXPECT_DOUBLE_EQ(ens.mnps[i].pos.Y, want[i].Y) << i;
    }
    // The first particle: point 0 less the mean (66,67; 33,33) times 0,1 mm.
    EXPECT_NEAR(ens.mnps[0].pos.X, -200.0 / 30, 1e-12);
    EXPECT_NEAR(ens.mnps[0].pos.Y, -100.0 / 30, 1e-12);
    ASSERT_EQ(ens.weightpattern.size(), 4u);
    for (double w : ens.weightpattern) EXPECT_EQ(w, 1);
}

TEST(PaintedEnsemble, UnusablePathsAddNothing) {
    RecordingHost host;
    Workspace ws(host);
    const TPaint_Type paths = {{{{0, 0, 0}}, {}}, {{{0, 0, 0}, {5, 0, 0}}, {0}}};
    for (int index : {0, 1, 2}) {
        EXPECT_THROW(PaintToEnsemble(ws, paths, index, {}), InputError) << index;
        EXPECT_TRUE(ws.ensembles.empty());
    }
}

} // namespace
} // namespace orbweave
