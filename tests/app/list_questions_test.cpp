// The "del all" question of the four scene lists: asked only when there is something to
// delete, and the list emptied only on yes.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace orbweave;

namespace {

// One scene list: its exact question text, how to add one entry, the delete-all call under test,
// and how to count that list's entries.
struct ListCase {
    const char* question;
    std::function<void(Workspace&)> add;
    std::function<bool(Workspace&)> delete_all;
    std::function<std::size_t(const Workspace&)> count;
};

TEST(DeleteAllQuestion, AskedOnlyForAListWithEntries) {
    const ListCase cases[] = {
        {"Delete all conductors?", [](Workspace& ws) { AddConductor(ws, "Wire 2 2"); },
         AskDeleteAllConductors, [](const Workspace& ws) { return ws.conductors.size(); }},
        {"Delete all Slices?", [](Workspace& ws) { AddSlice(ws); }, DeleteAllSlicesAsked,
         [](const Workspace& ws) { return ws.slices.size(); }},
        {"Delete all MFAs?", [](Workspace& ws) { AddMFA(ws, "Cuboid 1 1 1 1 1 1"); },
         AskDeleteAllMFAs, [](const Workspace& ws) { return ws.mfas.size(); }},
        {"Delete all MNPs?", [](Workspace& ws) { add_mnp(ws, "CUSTOM 1 0 0 0", false); },
         AskDeleteAllEnsembles, [](const Workspace& ws) { return ws.ensembles.size(); }},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.question);
        RecordingHost host;
        Workspace ws(host);
        // While the list is still empty, the call returns false, asks nothing and uses no queued
        // answer.
        EXPECT_FALSE(c.delete_all(ws));
        EXPECT_TRUE(host.questions.empty()) << "an empty list asks nothing";

        // After a no, a count of 2 shows that neither entry was removed.
        c.add(ws);
        c.add(ws);
        // Each answers vector holds one reply for the single question the call asks; a no makes
        // the call return false.
        host.answers = {false};
        EXPECT_FALSE(c.delete_all(ws));
        EXPECT_EQ(c.count(ws), 2u) << "no keeps the list";
        host.answers = {true};
        EXPECT_TRUE(c.delete_all(ws));
        EXPECT_EQ(c.count(ws), 0u);
        // Two questions in all, one per call on the filled list; the call on the empty list added
        // none.
        ASSERT_EQ(host.questions.size(), 2u);
        EXPECT_EQ(host.questions[0], c.question);
    }
}

} // namespace
