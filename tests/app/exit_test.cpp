/*
 * Checks that ConfirmExit asks the host exactly one question, "Exit now?", and empties the scene
 * only on yes. Each case fills a workspace with two conductors, a slice, an MFA and an ensemble,
 * and queues its answer in the recording host. It then compares ConfirmExit's result and the
 * remaining list sizes with the case.
 */
#include "app/exit.h"
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

using namespace orbweave;

namespace {

struct ExitCase {
    bool answer;
    bool closes;
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, AnswerDecidesWhetherTheSceneIsEmptied) {
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Wire 4 20");
    AddConductor(ws, "Rect 20 30");
    AddSlice(ws);
    AddMFA(ws, "");
    add_mnp(ws, "", false);
    host.answers.push_back(GetParam().answer);

    EXPECT_EQ(ConfirmExit(ws), GetParam().closes);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Exit now?");
    // left is 1 when the scene stays and 0 when it is emptied; there are two conductors, so 2 *
    // left of them are expected.
    const std::size_t left = GetParam().closes ? 0 : 1;
    EXPECT_EQ(ws.conductors.size(), 2 * left);
    EXPECT_EQ(ws.slices.size(), left);
    EXPECT_EQ(ws.mfas.size(), left);
    EXPECT_EQ(ws.ensembles.size(), left);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitTest,
                         ::testing::Values(ExitCase{false, false}, ExitCase{true, true}));

} // namespace
