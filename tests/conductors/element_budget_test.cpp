// Generator lines that would need more memory than the machine has are refused before
// anything is allocated, with a message that names the element count and the memory,
// and the conductor keeps what it had.
#include "app/host.h"
#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

} // namespace
