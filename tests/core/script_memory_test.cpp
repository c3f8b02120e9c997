#include "app/host.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

using Lines = std::vector<std::string>;

class ScriptMemoryTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    ScriptMemory& m = ws.memory;

    void AddData(const std::string& name) {
        TSData d;
        d.name = name;
        m.data.push_back(d);
    }
    Lines DataNames() const {
        Lines names;
        for (const TSData& d : m.data) names.push_back(d.name);
        return names;
    }
    Lines ParamNames() const {
        Lines names;
        for (const TSParam& p : m.params) names.push_back(p.name);
        return names;
    }
};

// ---------------------------------------------------------------------------------------
// Lookup rules.

struct LookupCase {
    bool param; // FindParam instead of FindData
    const char* query;
    const char* found; // the stored name it must find, nullptr for -1
};

class ScriptMemoryLookup : public ScriptMemoryTest,
                           public ::testing::WithParamInterface<LookupCase> {
protected:
    void SetUp() override {
        // Ordered by falling name length, as creation leaves them.
        m.params = {{"IDX", 7}, {"NEG", -3}, {"I", 12},    {"H", 2.5},
                    {"J", 3.5}, {"R", -0.4}, {"B", 123456}};
        for (const char* name : {"SIG0001200012", "SIG(-00003)", "SIG00007", "SIG00012", "SIG00002",
                                 "SIG00004", "SIG00000", "SIG123456", "A&B"})
            AddData(name);
    }
};

TEST_P(ScriptMemoryLookup, ResolvesTheNameThenComparesExactly) {
    const LookupCase& c = GetParam();
    const int index = c.param ? FindParam(ws, c.query, false) : FindData(ws, c.query, false);
    if (c.found == nullptr) {
        EXPECT_EQ(index, -1) << c.query;
        return;
    }
    ASSERT_GE(index, 0) << c.query;
    EXPECT_EQ(c.param ? m.params[static_cast<std::size_t>(index)].name
                      : m.data[static_cast<std::size_t>(index)].name,
              c.found)
        << c.query;
}

INSTANTIATE_TEST_SUITE_P(
    ScriptMemory, ScriptMemoryLookup,
    ::testing::Values(
        // "&&" + name becomes the value with five digits; the longer name "IDX" is applied
        // before "I", so "&&IDX" is not read as "&&I" followed by "DX".
        LookupCase{false, "SIG&&IDX", "SIG00007"}, LookupCase{false, "SIG&&I", "SIG00012"},
        LookupCase{false, "SIG&&I&&I", "SIG0001200012"},
        LookupCase{false, "SIG&&NEG", "SIG(-00003)"}, // negatives in parentheses
        LookupCase{false, "SIG&&H", "SIG00002"},      // 2.5 rounds to the even 2
        LookupCase{false, "SIG&&J", "SIG00004"},      // 3.5 rounds to the even 4
        LookupCase{false, "SIG&&R", "SIG00000"},      // -0.4 rounds to a plain zero
        LookupCase{false, "SIG&&B", "SIG123456"},     // more digits are kept
        LookupCase{false, "%SIG%&&IDX%", "SIG00007"}, // every "%" removed after substitution
        LookupCase{false, "A&B", "A&B"},              // "&" stays in data-set names
        LookupCase{false, "AB", nullptr},
        LookupCase{false, "SIG&&UNKNOWN", nullptr}, // no such parameter: text unchanged
        LookupCase{false, "SIG&IDX", nullptr},      // a single "&" does not substitute
        LookupCase{false, "sig&&IDX", nullptr},     // exact comparison: letter case counts
        LookupCase{false, "SIG00007 ", nullptr},    // and blanks
        LookupCase{false, "SIG0000", nullptr},      // no prefix match
        LookupCase{true, "IDX", "IDX"}, LookupCase{true, "&N&E&G&", "NEG"},
        LookupCase{true, "%IDX", nullptr}, // "%" stays in parameter names
        LookupCase{true, "idx", nullptr}));

TEST_F(ScriptMemoryTest, CreatedNamesAreStoredResolved) {
    m.params = {{"K", -12}};
    const int d = FindData(ws, "%OUT&&K", true);
    ASSERT_EQ(d, 0);
    EXPECT_EQ(m.data[0].name, "OUT(-00012)");
    EXPECT_EQ(FindData(ws, "OUT(-00012)", false), 0);
    EXPECT_EQ(FindData(ws, "OUT&&K", true), 0) << "found again, not created twice";
    EXPECT_EQ(m.data.size(), 1u);

    const int p = FindParam(ws, "&P&&K", true);
    EXPECT_EQ(m.params[static_cast<std::size_t>(p)].name, "P(-00012)");
    EXPECT_EQ(m.params[static_cast<std::size_t>(p)].value, 0) << "a new parameter is 0";
    EXPECT_EQ(FindParam(ws, "P&&K", true), p);
    EXPECT_EQ(m.params.size(), 2u);
}

TEST_F(ScriptMemoryTest, SubstitutionFollowsTheParameterValueAtLookupTime) {
    m.params = {{"N", 1}};
    AddData("D00001");
    AddData("D00002");
    EXPECT_EQ(FindData(ws, "D&&N", false), 0);
    m.params[0].value = 2;
    EXPECT_EQ(FindData(ws, "D&&N", false), 1);
}

// ---------------------------------------------------------------------------------------
// Creation order and log texts.

TEST_F(ScriptMemoryTest, CreationKeepsFallingNameLength) {
    struct Step {
        const char* name;
        int index;
    };
    // Equal lengths keep their creation order; a name that begins with another comes first.
    const Step steps[] = {{"A", 0}, {"ABC", 0}, {"AB", 1}, {"ABCD", 0}, {"X", 4}, {"XY", 3}};
    for (const Step& s : steps) {
        EXPECT_EQ(FindData(ws, s.name, true), s.index) << s.name;
        EXPECT_EQ(FindParam(ws, s.name, true), s.index) << s.name;
    }
    const Lines order{"ABCD", "ABC", "AB", "XY", "A", "X"};
    EXPECT_EQ(DataNames(), order);
    EXPECT_EQ(ParamNames(), order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(FindData(ws, order[i], false), static_cast<int>(i));
        EXPECT_EQ(FindParam(ws, order[i], false), static_cast<int>(i));
    }
}

TEST_F(ScriptMemoryTest, CreationLogsOnlyWithShowScriptCommands) {
    FindData(ws, "A", true);
    FindParam(ws, "A", true);
    EXPECT_TRUE(m.log.empty());

    m.show_script_cmds = true;
    FindData(ws, "LONG", true);   // appended at 1, moved to 0
    FindData(ws, "B", true);      // appended at 2, stays
    FindParam(ws, "&LONG", true); // appended at 1, moved to 0
    FindData(ws, "LONG", true);   // exists: no log
    EXPECT_EQ(m.log,
              (std::deque<std::string>{"-> new parameter added [1] - LONG",
                                       "-> moved new data to [2]", "-> new data added [2]",
                                       "-> moved new data to [0]", "-> new data added [1]"}));
}

TEST_F(ScriptMemoryTest, MissingDataIsLoggedEvenWithoutShowScriptCommands) {
    m.params = {{"N", 4}};
    EXPECT_EQ(FindData(ws, "NONE&&N", false), -1);
    EXPECT_EQ(FindParam(ws, "NONE", false), -1);
    EXPECT_EQ(m.log, std::deque<std::string>{"error: cannot find Data [NONE&&N]"})
        << "the name as asked for";
    EXPECT_TRUE(m.data.empty());
    EXPECT_EQ(m.params.size(), 1u);
}

TEST_F(ScriptMemoryTest, ScriptLogInsertsAtTheTop) {
    ScriptLog(ws, "hidden", false);
    ScriptLog(ws, "first", true);
    ScriptLog(ws, "second", true);
    m.show_script_cmds = true;
    ScriptLog(ws, "third", false);
    EXPECT_EQ(m.log, (std::deque<std::string>{"third", "second", "first"}));
}

// ---------------------------------------------------------------------------------------
// Listing and clearing.

TEST_F(ScriptMemoryTest, ListMemoryLines) {
    m.params = {{"GAIN", 1.23456789}, {"N", -2}, {"Z", 0}};
    AddData("SIGNAL");
    m.data[0].data.resize(200);
    m.data[0].cdata.resize(3);
    m.data[0].temp = 2.25; // ties to the even digit
    AddData("E");
    m.data[1].temp = -0.04; // rounds to zero without a sign
    m.strings = {{"TITLE", "run 1"}, {"EMPTY", ""}};
    const Lines head{" *** params *** ", "GAIN -> 1,234568",   "N -> -2",
                     "Z -> 0",           " *** datasets *** ", "SIGNAL -> 200 3 <2,2>",
                     "E -> 0 0 <0,0>",   " *** strings *** ",  "TITLE -> run 1",
                     "EMPTY -> "};
    EXPECT_EQ(ListMemory(ws), head);

    m.sf_data.assign(3, TComplex1DArray(4));
    m.sm_data = TReal2DArray(2, 5);
    Lines full = head;
    full.insert(full.end(), {" *** SFdata *** ", "size: 3 4", " *** SM *** ", "size: 2 5"});
    EXPECT_EQ(ListMemory(ws), full);
}

TEST_F(ScriptMemoryTest, ListMemoryOfAnEmptyMemoryHasOnlyTheHeadings) {
    EXPECT_EQ(ListMemory(ws),
              (Lines{" *** params *** ", " *** datasets *** ", " *** strings *** "}));
}

TEST_F(ScriptMemoryTest, ClearMemoryEmptiesStoresAndWorkArrays) {
    m.params = {{"P", 1}};
    m.strings = {{"S", "x"}};
    AddData("D");
    m.sf_data.assign(2, TComplex1DArray(2));
    m.sm_data = TReal2DArray(2, 2);
    m.c4da = TComplex4DArray(1, 2, 3, 4);
    m.r2da = TReal2DArray(3, 3);
    m.real_work.assign(5, 1.0);
    m.fields[2].sx = 7;
    m.show_script_cmds = true;
    ScriptLog(ws, "kept", true);

    ClearMemory(ws);
    EXPECT_TRUE(m.params.empty());
    EXPECT_TRUE(m.strings.empty());
    EXPECT_TRUE(m.data.empty());
    EXPECT_TRUE(m.sf_data.empty());
    EXPECT_TRUE(m.sm_data.empty());
    EXPECT_EQ(m.sm_data.rows(), 0u);
    EXPECT_TRUE(m.c4da.empty());
    EXPECT_TRUE(m.r2da.empty());
    EXPECT_TRUE(m.real_work.empty());
    EXPECT_EQ(ListMemory(ws).size(), 3u) << "no SF or SM section after clearing";
    // The log, its switch and the work fields are not part of the memory list.
    EXPECT_EQ(m.log, std::deque<std::string>{"kept"});
    EXPECT_TRUE(m.show_script_cmds);
    EXPECT_EQ(m.fields[2].sx, 7);
    EXPECT_EQ(FindData(ws, "D", false), -1);
}

} // namespace

namespace {

// Parameter values go into formula text as operands; the longer name wins where one name
// starts another, and what names no parameter stays.
TEST(WithParamValues, ReplacesEachKnownNameByItsValue) {
    const TSParam_Type params = {{"AB", 2.5}, {"A", -1}, {"B", 0}};
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"&&AB+&&A", "(2,5)+(-1)"},
        {"&&A&&A*&&AB", "(-1)(-1)*(2,5)"},
        {"&&C+&&B", "&&C+(0)"},
        {"x*2", "x*2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WithParamValues(c.text, params), c.expected);
    }
}

} // namespace
