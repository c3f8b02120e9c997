// Generator lines that would need more memory than the machine has are refused before
// anything is allocated, with a message that names the element count and the memory,
// and the conductor keeps what it had.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/wizard.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/machine_memory.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "heap_usage.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

TEST(ElementBudget, HugeLinesAreRefusedAndChangeNothing) {
    struct Case {
        const char* line;
        const char* count; // as the message names it
    };
    const Case cases[] = {
        {"Solenoid 64 10 1000000 0 0", "64000000"},
        {"Solenoid 64 10 1e12 0 0", "64000000000000"},
        {"Solenoid 64 10 1E100 0 0", "6,4E101"},
        {"Wire 2147483647 20", "2147483647"},
        {"halbachring 10 1E9 10 50 0 0 0 0 0 0 0", "200000000000"},
        {"hilbert 10 20 0 0 1 0 0 1", "10995116277760"},
        {"CCC2 100 10 1000 1 1000 1000 0 0 0", nullptr},
    };
    RecordingHost host;
    Workspace ws(host);
    const int c = AddConductor(ws, "Wire 3 30");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        const auto start = std::chrono::steady_clock::now();
        try {
            create_conductorlist(ws, c, k.line);
            ADD_FAILURE() << "not refused";
        } catch (const InputError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("refused: the line would make ", 0), 0u) << text;
            if (k.count) {
                EXPECT_NE(text.find(std::string(" make ") + k.count + " elements, about "),
                          std::string::npos)
                    << text;
            }
            EXPECT_NE(text.find(" GB of memory; this machine has "), std::string::npos) << text;
        }
        // Refused before building: no time spent filling memory.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(ws.conductors[0].elements.size(), 3u);
        EXPECT_EQ(ws.conductors[0].elementsetting, "Wire 3 30");
    }
    // Ordinary lines still build.
    create_conductorlist(ws, c, "Solenoid 64 10 100 0 0");
    EXPECT_EQ(ws.conductors[0].elements.size(), 6400u);
}

// A real so large that lengths and fields overflow is named as the word out of range,
// before anything is built.
TEST(ElementBudget, RealsOutOfRangeNameTheWord) {
    RecordingHost host;
    Workspace ws(host);
    const int c = AddConductor(ws, "Wire 3 30");
    for (const char* line : {"Solenoid 64 1E300 1 0 0", "Wire 2 -1E101", "Arc 20 1E300 120"}) {
        SCOPED_TRACE(line);
        try {
            create_conductorlist(ws, c, line);
            ADD_FAILURE() << "not refused";
        } catch (const ConversionError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("' is out of range (at most 1E100 in magnitude)"),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(ws.conductors[0].elements.size(), 3u);
    }
    create_conductorlist(ws, c, "Wire 2 1E100");
    EXPECT_EQ(ws.conductors[0].elements.size(), 2u);
}

// A workspace with what the data-driven shapes read: conductors 0 and 1 for Combine, the
// data set LDATA of 9 values for Listed and the conductor list ring.cnl of 12 elements
// (as a conductor list file holds them: the count, then pos and dir lines) for Cnl.
struct ShapeWorld {
    RecordingHost host;
    Workspace ws{host};
    test::TempFolder folder{"element_budget"};
    ShapeWorld() {
        AddConductor(ws, "Wire 3 30");
        AddConductor(ws, "Rect 2 10");
        TSData set;
        set.name = "LDATA";
        set.data = {1, 0, 1, 1, 0, 0, 1, 0, 1};
        ws.memory.data.push_back(set);
        std::vector<std::string> lines{"12"};
        for (int k = 0; k < 12; ++k) {
            lines.push_back(IntToStr(k) + " 0 0");
            lines.push_back("1 0 0");
        }
        WriteTextLines(folder / "ring.cnl", lines);
        ws.folders.cnl = folder.path().string();
    }
};

// Every shape's count, computed from the line's numbers before anything is built, is the
// number of elements the build then makes; the lines take each builder's branches.
TEST(ElementBudget, CountUpFrontIsWhatTheBuildMakesForEveryShape) {
    const char* const lines[] = {
        "Combine 0 -1 bzx:0,1",
        "Combine 0 7 -9 1 0",
        "Solenoid 64 10 1,5 0 2",
        "Solenoid 0 10 2,5 0 1",
        "Solenoid 8 10 -1 0 1",
        "VarPitchSolenoid 30 10 30 0 1 0,0044",
        "VolSolenoid 20 10 1 3 10 20",
        "VolSolenoid 20 10 1 3 4 0",
        "VolSolenoid 20 10 1 0 4 5",
        "Wire 20 20",
        "Arc 20 25 120",
        "Arc2 20 25 120 45 1 2 3 0",
        "CakeCoil 20 20 30 70",
        "Rect 20 30",
        "RoundRect 20 20 30 2 3 1",
        "RoundRect 5 20 30 1 3 1",
        "RoundRect 5 20 30 3 0 1",
        "RoundRect 5 20 30 -2 3 1",
        "Octagon 20 20 20 20 3 1,1 22,5 1 5",
        "Octagon 4 20 20 1 3 1 0 0 0",
        "CurvedRect 20 30 5 120",
        "NestedCurvedRect 20 30 10 12 120",
        "SaddleCoil 20 40 25 120 2 1 1",
        "SaddleCoil 5 40 25 120 0 1 1",
        "asymSaddleCoil 20 40 25 120 25 1",
        "asymSaddleCoil2 20 40 30 25 15 120 80 5 5 1",
        "asymPyramidSaddleCoil 50 50 20 150 -2 3 4 1 1",
        "asymPyramidSaddleCoil 5 50 20 150 -2 2 9 1 1",
        "Toroid 20 5 25 10 75",
        "Toroid 20 5 25 0 75",
        "Toroid2 20 5 25 10 75 0,2 2",
        "DHC 20 25 5 5 45 1 0",
        "DHC 20 25 2,5 5 45 1 0",
        "DHC 20 25 5 5 0 1 0",
        "CrossCoil 20 25 5 5 45 1 0 1",
        "CrossCoils 20 25 5 5 45 1 0 3 80 1 1",
        "CrossCoils 7 25 2 5 45 1 0 2 80 0 2",
        "CCC 20 20 3 100 0,5 10 0,5 2 1 1 2 5 1 10",
        "CCC 7 20 3 100 0,5 10 0,5 4 0 1 3 5 -2 10",
        "CCC 7 20 2 100 0,5 10 0,5 3 2 1 1 0 0 0",
        "CCC 5 20 1 100 0,5 10 0,5 1 1 0 4 1 2 5",
        "CCC 20 20 3 100 0,5 10 0,5 0 1 1 2 5 1 10",
        "CCC2 10 20 20 1 3 2 1 0 5",
        "CCC2 6 30 2 1 2 1 0 10 0",
        "hilbert 10 2 -5 -5 10 0 0 10",
        "hilbert 10 0 -5 -5 10 0 0 10",
        "lines 20 3 2 -2 2 0 2 2 0 2 -2 0 0 1 1 2",
        "lines 20 3 2 -2 2 0 2 2 0 2 -2 0 0 1 1 3",
        "halbachring 10 12 10 28 90 0 0 0 0 -30 0",
        "halbachring 3 2 10 28 90 0 0 0 0 -30 0 2",
        "Listed 2 1 0 0 LDATA",
        "Listed 2 1 0 0 NOPE",
        "Listed 2 2 0 0 LDATA",
        "cnl ring",
        "cnl ring sz:0,5",
        "cnl missing",
    };
    std::set<std::string> covered;
    ShapeWorld w;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const int c = AddConductor(w.ws, "Wire 3 30");
        const double count = GeneratorElementCount(w.ws, c, line);
        create_conductorlist(w.ws, c, line);
        const TConductor& built = w.ws.conductors[static_cast<std::size_t>(c)];
        if (built.elementsetting == line) {
            EXPECT_EQ(count, static_cast<double>(built.elements.size()));
        } else {
            EXPECT_EQ(count, 0) << "a refused line makes nothing";
            EXPECT_EQ(built.elements.size(), 3u);
        }
        covered.insert(AsciiUpper(SplitText(line, " ", kTrimBoth, true, false)[0]));
    }
    // "paint" builds nothing: the elements stay and its count is 0.
    {
        const int c = AddConductor(w.ws, "Wire 3 30");
        EXPECT_EQ(GeneratorElementCount(w.ws, c, "paint"), 0);
        create_conductorlist(w.ws, c, "paint");
        EXPECT_EQ(w.ws.conductors[static_cast<std::size_t>(c)].elements.size(), 3u);
        covered.insert("PAINT");
    }
    for (const std::string& keyword : GeneratorKeywords())
        EXPECT_TRUE(covered.count(keyword)) << keyword << " is not in the table";
}

// Elements a line may make on this machine: the budget of half the usable memory, at
// the bytes per element the message's figures imply (read back from a refusal).
double ElementsWithinBudget(Workspace& ws) {
    const int c = AddConductor(ws, "Wire 3 30");
    try {
        create_conductorlist(ws, c, "Wire 2147483647 20");
    } catch (const InputError& e) {
        DeleteConductor(ws, c);
        const std::string text = e.what();
        const std::size_t at = text.find(", about ") + 8;
        const double gb = StrToFloat(text.substr(at, text.find(" GB", at) - at));
        return UsableMemory().bytes / 2.0 / (gb * (1 << 30) / 2147483647.0);
    }
    DeleteConductor(ws, c);
    return 2147483647.0; // a machine with memory for more than any single count
}

// A huge line of every shape is refused at once: before its elements are allocated and
// within milliseconds, with the conductor unchanged. (The Octagon, SaddleCoil and the
// first VolSolenoid line used to take 7 GB and tens of seconds, or ended in a failed
// allocation.)
TEST(ElementBudget, HugeLineOfEveryShapeIsRefusedAtOnceWithoutAllocating) {
    ShapeWorld w;
    Workspace& ws = w.ws;
    const double within = ElementsWithinBudget(ws);
    // Combine: a source of 100000 elements named often enough to exceed the budget.
    const int source = AddConductor(ws, "Solenoid 1000 10 100 0 0");
    std::string combine = "Combine";
    for (double k = 0; k * 100000 <= within; ++k) combine += " " + IntToStr(source);
    // Listed: a data set of more values than the budget's elements / 4 (when that stays
    // a modest allocation for the test).
    const double listed_values = std::floor(within / 4) + 1;
    const bool listed = listed_values * sizeof(double) < 400e6;
    if (listed) {
        TSData big;
        big.name = "BIG";
        big.data.assign(static_cast<std::size_t>(listed_values), 1.0);
        ws.memory.data.push_back(std::move(big));
    }
    // Cnl: a file that announces two thousand million elements.
    WriteTextLines(w.folder / "huge.cnl", {"2000000000", "0 0 0", "1 0 0"});

    std::vector<std::string> lines = {
        combine,
        "Solenoid 64 10 1E12 0 0",
        "VarPitchSolenoid 30 10 1E12 0 1 0,0044",
        "VolSolenoid 32 10 1 2222222222222222222 3 10",
        "VolSolenoid 32 10 1 3 2222222222222222222 0",
        "Wire 2147483647 20",
        "Arc 2147483647 25 120",
        "Arc2 2147483647 25 120 45 1 2 3 0",
        "CakeCoil 2147483647 20 30 70",
        "Rect 2147483647 30",
        "RoundRect 20 20 30 1E12 3 1",
        "Octagon 8 20 20 1E8 3 1 0 0 0",
        "CurvedRect 2147483647 30 5 120",
        "NestedCurvedRect 2147483647 30 10 12 120",
        "SaddleCoil 16 20 30 120 1E8 1 0",
        "asymSaddleCoil 2147483647 40 25 120 25 1",
        "asymSaddleCoil2 2147483647 40 30 25 15 120 80 5 5 1",
        "asymPyramidSaddleCoil 50 50 20 150 -2 100000 1E9 1 1",
        "Toroid 20 5 25 1E12 75",
        "Toroid2 20 5 25 1E12 75 0,2 2",
        "DHC 20 25 1E12 5 45 1 0",
        "CrossCoil 20 25 1E12 5 45 1 0 1",
        "CrossCoils 20 25 5 5 45 1 0 1E12 80 1 1",
        "CCC 20 20 3 100 0,5 10 0,5 2 1 1 1E12 5 1 10",
        "CCC 20 20 1E12 100 0,5 10 0,5 2 1 1 1 5 1 10",
        "CCC2 100 10 1000 1 1000 1000 0 0 0",
        "hilbert 10 20 0 0 1 0 0 1",
        "lines 2147483647 2 1 0 0 0 1 1 1 0 1",
        "halbachring 10 1E9 10 50 0 0 0 0 0 0 0",
        "cnl huge",
    };
    if (listed) lines.push_back("Listed 2 1 0 0 BIG");
    const int c = AddConductor(ws, "Wire 3 30");
    std::set<std::string> covered{"PAINT"}; // builds nothing
    if (!listed) covered.insert("LISTED");
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 60));
        test::MarkHeapPeak();
        const std::int64_t before = test::HeapLiveBytes();
        const auto start = std::chrono::steady_clock::now();
        try {
            create_conductorlist(ws, c, line);
            ADD_FAILURE() << "not refused";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("refused: the line would make ", 0), 0u)
                << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_LT(test::HeapPeakBytes() - before, 1 << 20) << "allocated before refusing";
        EXPECT_EQ(ws.conductors[static_cast<std::size_t>(c)].elements.size(), 3u);
        EXPECT_EQ(ws.conductors[static_cast<std::size_t>(c)].elementsetting, "Wire 3 30");
        covered.insert(AsciiUpper(SplitText(line, " ", kTrimBoth, true, false)[0]));
    }
    for (const std::string& keyword : GeneratorKeywords())
        EXPECT_TRUE(covered.count(keyword)) << keyword << " is not in the table";
}

// A series whose lines each fit but whose conductors together do not is refused before
// its first conductor.
TEST(ElementBudget, SeriesIsCountedAsAWhole) {
    RecordingHost host;
    Workspace ws(host);
    const double within = ElementsWithinBudget(ws);
    const double per_line = std::floor(within / 9000) + 1; // 10000 lines exceed the budget
    ASSERT_LT(per_line, within);
    const auto start = std::chrono::steady_clock::now();
    try {
        CreateConductorSeries(ws, "Wire " + FloatToStr(per_line) + " 20", 10000);
        ADD_FAILURE() << "not refused";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("refused: the series would make ", 0), 0u)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(ws.conductors.empty());
    EXPECT_EQ(CreateConductorSeries(ws, "Wire 20 20", 3).size(), 3u);
}

} // namespace
