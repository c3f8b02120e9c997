// "Combine" lines: which words name sources, and that a Combine conductor follows every
// source it names, however the index is written.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

TEST(CombineWords, SourcesAndModifiers) {
    struct Case {
        const char* word;
        bool source;
        std::int64_t index;
        bool reversed;
    };
    const Case cases[] = {
        {"0", true, 0, false},   {"0,0", true, 0, false},  {"-1", true, 1, true},
        {"1,4", true, 1, false}, {"2,5", true, 2, false},  {"3,5", true, 4, false},
        {"-0", true, 0, true},   {"3:4", false, 0, false}, {"-2:1", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::int64_t index = -7;
        bool reversed = false;
        EXPECT_EQ(ReadCombineSource(c.word, index, reversed), c.source);
        if (!c.source) continue;
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(reversed, c.reversed);
    }
    std::int64_t index;
    bool reversed;
    EXPECT_THROW(ReadCombineSource("0.5", index, reversed), ConversionError);
    EXPECT_THROW(ReadCombineSource("x", index, reversed), ConversionError);
}

// A source named with a decimal index is found by the dependency scan, so the Combine
// conductor is rebuilt when its source changes (it was built once and then never again).
TEST(CombineRebuild, DecimalIndicesFollowTheirSource) {
    RecordingHost host;
    Workspace ws(host);
    const int a = AddConductor(ws, "Wire 4 20"); // 4 elements
    const int b = AddConductor(ws, "Wire 2 20"); // 2 elements
    const int plain = AddConductor(ws, "Combine 0");
    const int decimal = AddConductor(ws, "Combine 0,0 -1,0");
    const int rounded = AddConductor(ws, "Combine 0,4");
    const int other = AddConductor(ws, "Combine 1");
    auto count = [&](int i) { return ws.conductors[static_cast<std::size_t>(i)].elements.size(); };
    EXPECT_EQ(count(decimal), 6u);
    EXPECT_EQ(DependentsOf(ws, a), (std::vector<int>{plain, decimal, rounded}));
    EXPECT_EQ(DependentsOf(ws, b), (std::vector<int>{decimal, other}));

    create_conductorlist(ws, a, "Wire 10 20");
    EXPECT_EQ(count(plain), 10u);
    EXPECT_EQ(count(decimal), 12u);
    EXPECT_EQ(count(rounded), 10u);
    EXPECT_EQ(count(other), 2u);
}

} // namespace
