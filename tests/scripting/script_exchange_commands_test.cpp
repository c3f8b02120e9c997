// Sendmmf_data and GetMMF_data: a data set sent by one workspace and read by another
// through a named block, the upper-cased names, getdata 0, and the refusals.
#include "app/host.h"
#include "io/shared_memory.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orbweave {
namespace {

using Lines = std::vector<std::string>;

struct ScriptSide {
    RecordingHost host;
    Workspace ws{host};

    ScriptEnd Run(const Lines& lines) {
        ws.scripting.AbortRequested = false;
        return RunScriptLines(ws, lines);
    }
    void Ok(const Lines& lines) {
        ASSERT_EQ(Run(lines), ScriptEnd::Finished)
            << (ws.memory.log.size() > 2 ? ws.memory.log[2] : "") << " in "
            << ::testing::PrintToString(lines);
    }
    double P(const std::string& name) {
        const int i = FindParam(ws, name, false);
        EXPECT_GE(i, 0) << name;
        return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    const TSData* D(const std::string& name) const {
        for (const TSData& d : ws.memory.data)
            if (d.name == name) return &d;
        return nullptr;
    }
    bool Logged(const std::string& fragment) const {
        for (const std::string& l : ws.memory.log)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
};

// A block name of this test run, typed in lower case; scripts upper-case it.
class ExchangeCommands : public ::testing::Test {
protected:
    ScriptSide sender, receiver;
    std::string typed = "xchg_" + std::to_string(::getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string upper = Upper(typed);

    static std::string Upper(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        return s;
    }
    void TearDown() override {
        ClosePipelines(sender.ws.mmf);
        ClosePipelines(receiver.ws.mmf);
        for (const std::string& n : {typed, upper, upper + "-1", upper + "-2"})
            shm_unlink(MMFSystemName(n).c_str());
    }
};

TEST_F(ExchangeCommands, ADataSetSentByOneWorkspaceIsReadByAnother) {
    SetSR(sender.ws, 48000);
    sender.Ok({"Data %A 5 x*2", "Sendmmf_data %A " + typed + " 1"});
    EXPECT_EQ(sender.ws.mmf.handles[1].MMFname, upper);
    const int lower = shm_open(MMFSystemName(typed).c_str(), O_RDONLY, 0);
    EXPECT_LT(lower, 0) << "the block carries the upper-cased name";
    if (lower >= 0) close(lower);

    receiver.Ok({"GetMMF_data " + typed + " %B 1 1"});
    ASSERT_NE(receiver.D("B"), nullptr);
    EXPECT_EQ(receiver.D("B")->data, (std::vector<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(receiver.P("MMFSR"), 48000);
    EXPECT_EQ(receiver.P("MMFTAG1"), 1);
    EXPECT_EQ(receiver.P("MMFTAG2"), 0);

    // The next data set: getdata 0 sees the new tag but leaves B alone; reading with the
    // defaults (getdata 1, pipeline 0) on the same block then gets the values.
    sender.Ok({"Data %A 3 7", "Sendmmf_data %A " + typed + " 1"});
    receiver.Ok({"GetMMF_data " + typed + " %B 0 1"});
    EXPECT_EQ(receiver.P("MMFTAG1"), 0);
    EXPECT_EQ(receiver.D("B")->data, (std::vector<double>{0, 2, 4, 6, 8}));
    receiver.Ok({"GetMMF_data " + typed + " %C"});
    ASSERT_NE(receiver.D("C"), nullptr);
    EXPECT_EQ(receiver.D("C")->data, (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(receiver.ws.mmf.handles[0]._lasttag1, 0);

    // Nothing new: the tag stays where the script saw it last.
    receiver.Ok({"GetMMF_data " + typed + " %C 0"});
    EXPECT_EQ(receiver.P("MMFTAG1"), 0);
}

// Without a name the command sends through the pipeline as it is open ("init MMF"), and
// every send raises that pipeline's counter.
TEST_F(ExchangeCommands, WithoutANameTheOpenPipelineIsUsed) {
    sender.ws.mmf.base_name = upper;
    ASSERT_TRUE(OpenPipelines(sender.ws));
    sender.Ok({"Data %A 4 1", "Sendmmf_data %A", "Sendmmf_data %A"});
    TMMFHeader h;
    ASSERT_TRUE(ReadData(sender.ws.mmf, 0, h, nullptr));
    EXPECT_EQ(h.tag1, 0);
    EXPECT_EQ(h.n, 4);
    EXPECT_EQ(sender.ws.mmf.send_counter[0], 2);
    // A given name replaces the pipeline's block.
    sender.Ok({"Sendmmf_data %A " + typed + "-other 2"});
    EXPECT_EQ(sender.ws.mmf.handles[2].MMFname, upper + "-OTHER");
    shm_unlink(MMFSystemName(upper + "-OTHER").c_str());
}

// A block holds 2000000 values: of a longer data set the first 2000000 are sent, and the
// log says how many were left out.
TEST_F(ExchangeCommands, ALongerDataSetSendsItsFirst2000000Values) {
    sender.Ok({"Data %BIG 2000003 x", "Sendmmf_data %BIG " + typed});
    EXPECT_TRUE(sender.Logged(
        "Sendmmf_data: BIG has 2000003 values, the first 2000000 were sent, 3 left out"));
    EXPECT_EQ(sender.ws.mmf.send_counter[0], 1);
    receiver.Ok({"GetMMF_data " + typed + " %B"});
    ASSERT_NE(receiver.D("B"), nullptr);
    const std::vector<double>& got = receiver.D("B")->data;
    ASSERT_EQ(got.size(), 2000000u);
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 1999999);
    EXPECT_EQ(receiver.P("MMFTAG1"), 1);
    // A data set that fits says nothing.
    sender.ws.memory.log.clear();
    sender.Ok({"Data %A 2000000 1", "Sendmmf_data %A"});
    EXPECT_FALSE(sender.Logged("left out"));
}

// Another program shrank the open block: the send is refused with the reason, and the
// counter stays, so the next send that happens still changes tag 1.
TEST_F(ExchangeCommands, AnOpenBlockShrunkByAnotherProgramIsRefused) {
    sender.ws.mmf.base_name = upper;
    ASSERT_TRUE(OpenPipelines(sender.ws));
    const int other = shm_open(MMFSystemName(upper).c_str(), O_RDWR, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ftruncate(other, 64), 0);
    sender.Ok({"Data %A 4 1"});
    EXPECT_EQ(sender.Run({"Sendmmf_data %A"}), ScriptEnd::Error);
    EXPECT_TRUE(sender.Logged("made smaller by another program, to 64 bytes"));
    EXPECT_EQ(sender.ws.mmf.send_counter[0], 0);
    close(other);
}

TEST_F(ExchangeCommands, RefusalsChangeNothing) {
    // A block of the name that another program made too small.
    const std::string small = upper + "-2";
    const int fd = shm_open(MMFSystemName(small).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);

    ScriptSide& s = sender;
    s.Ok({"Data %A 3 1"});
    const struct {
        std::string line, says;
    } cases[] = {
        {"Sendmmf_data", "missing argument"},
        {"Sendmmf_data %NONE " + typed, "cannot find Data"},
        {"Sendmmf_data %A " + typed + " 3", "pipeline 3 is not within 0 … 2"},
        {"Sendmmf_data %A", "pipeline 0 is not open"},
        {"Sendmmf_data %A " + small, "100 bytes"},
        {"GetMMF_data " + typed, "missing argument"},
        {"GetMMF_data " + typed + " %B 2", "getdata 2 is not within 0 … 1"},
        {"GetMMF_data " + typed + " %B 1 -1", "pipeline -1 is not within 0 … 2"},
        {"GetMMF_data " + small + " %B", "100 bytes"},
    };
    for (const auto& c : cases) {
        s.ws.memory.log.clear();
        EXPECT_EQ(s.Run({c.line}), ScriptEnd::Error) << c.line;
        EXPECT_TRUE(s.Logged(c.says))
            << c.line << " should say: " << c.says
            << "; said: " << (s.ws.memory.log.size() > 2 ? s.ws.memory.log[2] : "");
        EXPECT_EQ(s.D("B"), nullptr) << c.line;
        EXPECT_EQ(FindParam(s.ws, "MMFTAG1", false), -1) << c.line;
        EXPECT_EQ(s.ws.mmf.send_counter, (std::array<std::int32_t, 3>{0, 0, 0})) << c.line;
    }
    const int made = shm_open(MMFSystemName(upper).c_str(), O_RDONLY, 0);
    EXPECT_LT(made, 0) << "refused before any block was made";
    if (made >= 0) close(made);
}

} // namespace
} // namespace orbweave
