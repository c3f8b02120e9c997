// The "SM Settings" dialog's logic: the settings line built on accept, the proposals of
// "get SM settings" and the ARSM tester's result texts.
#include "app/host.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "systemmatrix/sm_settings.h"

#include <gtest/gtest.h>

namespace {

using namespace orbweave;

// Each case fills the dialog values and compares the settings line that AcceptSMDialog returns.
// The spin values 14.5 and 15.4 appear as 14 and 15 in every expected line. The text field is
// copied in as typed, except that "12,50" is stored as "12,5". GWSM and TWSM also append 12150
// after the text.
TEST(SMDialog, AcceptBuildsTheSettingsLine) {
    struct Case {
        int type;
        const char* text1;
        int mode1, mode2;
        const char* want;
    };
    const Case cases[] = {
        {kGWSM, "1050", 0, 0, "GWSM 15 35 14 15 1050 12150"},
        {kTWSM, "1050", 2, 2, "TWSM 15 35 14 15 1050 12150 2 2"},
        {kFTSM, "1050", 0, 0, "FTSM 15 35 14 15"},
        {kFT1F, "12,50", 1, 0, "FT1F 15 35 14 15 12,5 1"},
        {kARSM, "89 19 1 x 1 15 -5 5 -5 5", 0, 0, "ARSM 89 19 1 x 1 15 -5 5 -5 5"},
        {kTWI2, "1 2 3", 0, 0, "TWI2 1 2 3"},
    };
    for (const Case& c : cases) {
        SMDialogValues v;
        v.type = c.type;
        v.text1 = c.text1;
        v.mode1 = c.mode1;
        v.mode2 = c.mode2;
        v.spin1 = 14.5; // spin boxes round halves to even
        v.spin2 = 15.4;
        EXPECT_EQ(AcceptSMDialog(v).settings_line, c.want);
    }
    // A dot decimal in the FT1F text is refused with a ConversionError, while the comma form
    // "12,50" in the cases above is accepted.
    SMDialogValues v;
    v.type = kFT1F;
    v.text1 = "0.5";
    EXPECT_THROW(BuildSMSettingsLine(v), ConversionError);

    // A trailing backslash is added only when the typed subdirectory lacks one, so it is never
    // doubled, and an empty subdirectory stays empty.
    for (const auto& [typed, stored] :
         {std::pair{"ARSM_type", "ARSM_type\\"}, std::pair{"ARSM_type\\", "ARSM_type\\"},
          std::pair{"", ""}}) {
        SMDialogValues d;
        d.subdirectory = typed;
        EXPECT_EQ(AcceptSMDialog(d).subdirectory, stored);
    }
    // Layout checks: ARSM shows the tester and hides the image fields, and FT1F preselects entry 2
    // of the first mode and hides its fourth row.
    EXPECT_TRUE(SMDialogLayoutFor(kARSM).tester_visible);
    EXPECT_FALSE(SMDialogLayoutFor(kARSM).img_visible);
    EXPECT_EQ(SMDialogLayoutFor(kFT1F).mode1_selected, 2);
    EXPECT_FALSE(SMDialogLayoutFor(kFT1F).rows[3].visible);
}

// Index -1 stands for no selected ensemble, so ARSM and GWSM both ask for a valid MNP. The added
// CUBOID has 35 · 1 · 75 = 2625 particles. ARSM is proposed 35 75 1, the TWI types 75 35, and FTSM
// gets no proposal.
TEST(SMDialog, GetSMSettingsProposesDimensionsFromTheEnsemble) {
    RecordingHost host;
    Workspace ws(host);
    EXPECT_EQ(SMSettingsProposal(ws, -1, kARSM), "select a valid MNP");
    EXPECT_EQ(SMSettingsProposal(ws, -1, kGWSM), "select a valid MNP");
    const int e = add_mnp(ws, "CUBOID 35 1 75 4 4 4", false);
    ASSERT_EQ(ws.ensembles[static_cast<std::size_t>(e)].mnps.size(), 2625u);
    EXPECT_EQ(SMSettingsProposal(ws, e, kARSM),
              "use following dimensions for ARSM settings: 35 75 1 ...");
    EXPECT_EQ(SMSettingsProposal(ws, e, kTWI3),
              "use following dimensions for TWI1/TWI2/TWI3 settings: 75 35 ...");
    EXPECT_EQ(SMSettingsProposal(ws, e, kFTSM), "no additional information");
}

// The label counts evaluations and doubles. Here x = 1 … 3 and y = 0 … 1 give 6 evaluations, all
// landing on bin 5, so 5 of them are doubles, and the one line lists every hit with its formula
// index and x, y, z.
TEST(SMDialog, ARSMTesterCountsFrequenciesAndCollisions) {
    // One formula that maps every (x, y, z) to bin 5: one frequency, evaluations - 1 doubles.
    const ARSMTestResult one = TestARSMFrequencies("2 3 1 5 1 3 (0 1) 0 0", 1000);
    EXPECT_EQ(one.label, "SM.m:6 SM.n:2x1=2  exp:6 double:5");
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_EQ(one.lines[0], "frequ: 5 -- #6 f:0 x:1 y:0 z:0 f:0 x:1 y:1 z:0 f:0 x:2 y:0 z:0 "
                            "f:0 x:2 y:1 z:0 f:0 x:3 y:0 z:0 f:0 x:3 y:1 z:0");
    // Negative bins are no hits; single hits are not listed.
    const ARSMTestResult two = TestARSMFrequencies("1 1 1 x;x+1;-x 1 2 0 0 0 0", 1000);
    EXPECT_EQ(two.label, "SM.m:1 SM.n:2x3=6  exp:6 double:1");
    EXPECT_EQ(two.lines,
              std::vector<std::string>{"frequ: 2 -- #2 f:0 x:2 y:0 z:0 f:1 x:1 y:0 z:0"});
    // A non-number in the third word is a ConversionError, not an InputError.
    EXPECT_THROW(TestARSMFrequencies("1 1 x 5 1 3 0 0 0 0", 1000), ConversionError);
    EXPECT_GE(SMHelpLines().size(), 12u);
}

} // namespace
