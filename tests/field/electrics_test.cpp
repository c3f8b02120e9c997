/*
 * Tests for the coil electrics panel: wire-type selection, wire length, resistance, the inductance
 * report with its faults, the transfer-function plots, the visualization range and the
 * command-line front end. The fixture gives each test a recording host, a workspace bound to it
 * and a fresh panel. Tests build conductors with the shape helpers, call an action and compare
 * both the returned lines and the panel fields it writes. The inductance action runs the length
 * step first and appends report lines one at a time, so a math fault keeps the lines already made.
 */
#include "app/host.h"
#include "cli/electrics_command.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "field/electrics.h"
#include "field/inductance.h"
#include "model/workspace.h"
#include "test_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace orbweave;
using namespace orbweave::test;

namespace {

class ElectricsTest : public ::testing::Test {
protected:
    // Declared before ws so that it is constructed first; ws holds on to it and records plots
    // through it.
    RecordingHost host;
    Workspace ws{host};
    CoilElectricsPanel panel;
    // Returns a reference, so changes such as isUsed go straight into the workspace.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }

    // One straight element of 2000000 mm: no pairs, so L = W/2 / 10000 = 100 µH exactly.
    int HundredMicrohenry() { return AddPath(ws, {{0, 0, 0}, {2000000, 0, 0}}, false); }
};

// Every box is preset to a wrong value, so each check shows that SelectWireType overwrites
// diameter and resistance and resets strands to 1.
TEST_F(ElectricsTest, WireTableFillsTheBoxes) {
    for (std::size_t t = 0; t < kWireTypes.size(); ++t) {
        SCOPED_TRACE(kWireTypes[t].caption);
        panel.strands = 7;
        panel.diameter = "9";
        panel.resistance = "9";
        SelectWireType(panel, static_cast<int>(t));
        EXPECT_EQ(panel.type, static_cast<int>(t));
        EXPECT_EQ(panel.diameter, kWireTypes[t].diameter);
        EXPECT_EQ(panel.resistance, kWireTypes[t].resistance);
        EXPECT_EQ(panel.strands, 1);
    }
    // Copper has an empty diameter, which leaves the user to enter it; the litz entry carries its
    // own resistance, written with the decimal comma.
    EXPECT_STREQ(kWireTypes[0].caption, "copper - CU");
    EXPECT_STREQ(kWireTypes[0].diameter, "");
    EXPECT_STREQ(kWireTypes[3].caption, "silk litz 45x01");
    EXPECT_STREQ(kWireTypes[3].resistance, "0,050");
    EXPECT_THROW(SelectWireType(panel, 8), InputError);
}

// The loop gives 64 elements, and the open path gives 2 elements of lengths 1 and 2.5, so the
// count is 66 and the length is the loop perimeter plus 3.5.
TEST_F(ElectricsTest, LengthSumsPathLengthsAndElementCounts) {
    const int a = AddLoop(ws, 10, 64);
    const int b = AddPath(ws, {{0, 0, 0}, {1, 0, 0}, {1, 2.5, 0}}, false);
    double loop_length = 0;
    for (const TElement& e : C(a).elements) loop_length += Length(e.pdir);
    const std::vector<int> both{a, b};
    const std::vector<std::string> lines = ElectricsLength(ws, panel, both);
    EXPECT_EQ(panel.wire_length, FormatFloat("0.######", loop_length + 3.5));
    EXPECT_EQ(panel.result, "# elements: 66");
    EXPECT_EQ(lines, (std::vector<std::string>{panel.wire_length, "# elements: 66"}));

    // Only indices 0 and 1 exist, so 5 is rejected.
    const std::vector<int> bad{a, 5};
    EXPECT_THROW(ElectricsLength(ws, panel, bad), InputError);
}

// resistance_in is the panel value before the call and resistance_out the value after it; result
// is what panel.result should hold, which stays "old" when the action gives up.
struct ResistanceCase {
    const char* name;
    int type;
    double strands;
    const char* length;
    const char* diameter;
    const char* resistance_in;
    const char* resistance_out;
    const char* result;
    std::vector<std::string> lines;
};

// Copper rows compute a per-metre value from the diameter, divide it by the strands and multiply
// by metres. In the 2-strand row 0,011 × 5 would print 0,055, so the 0,054 shows the unrounded
// value is used. Litz rows scale the value already in the box, e.g. 0,050 × 2 m = 0,100. A missing
// litz value writes "missing", and an empty length or diameter changes nothing.
TEST_F(ElectricsTest, ResistanceFromTheWireTable) {
    const ResistanceCase cases[] = {
        {"copper 1 mm", 0, 1, "1000", "1", "", "0,022", "0,022 Ohm", {"0,022", "0,022 Ohm"}},
        {"copper 1 mm, 2 strands, 5 m",
         0,
         2,
         "5000",
         "1",
         "",
         "0,011",
         "0,054 Ohm",
         {"0,011", "0,054 Ohm"}},
        {"copper 0,5 mm", 0, 1, "1000", "0,5", "", "0,087", "0,087 Ohm", {"0,087", "0,087 Ohm"}},
        {"litz with its value",
         1,
         1,
         "1000",
         "0,25",
         "1,156",
         "1,156",
         "R=1,156 Ohm",
         {"R=1,156 Ohm"}},
        {"litz, 2 m", 3, 1, "2000", "0,9", "0,050", "0,050", "R=0,100 Ohm", {"R=0,100 Ohm"}},
        {"litz without value", 1, 1, "1000", "0,25", "", "missing", "old", {"missing"}},
        {"litz still missing", 1, 1, "1000", "0,25", "missing", "missing", "old", {"missing"}},
        {"no length", 0, 1, "", "1", "x", "x", "old", {}},
        {"no diameter", 2, 1, "1000", "", "0,075", "0,075", "old", {}},
    };
    for (const ResistanceCase& t : cases) {
        SCOPED_TRACE(t.name);
        panel.type = t.type;
        panel.strands = t.strands;
        panel.wire_length = t.length;
        panel.diameter = t.diameter;
        panel.resistance = t.resistance_in;
        panel.result = "old";
        EXPECT_EQ(ElectricsResistance(panel), t.lines);
        EXPECT_EQ(panel.resistance, t.resistance_out);
        EXPECT_EQ(panel.result, t.result);
    }
    panel.type = 0;
    panel.wire_length = "1000";
    panel.diameter = "0.5"; // a point is not the decimal separator
    EXPECT_THROW(ElectricsResistance(panel), ConversionError);
    panel.diameter = "0";
    EXPECT_THROW(ElectricsResistance(panel), MathError);
}

// With L = 100 µH: X_L = 2π·1000·1e-4 = 0,628; A_co = π·0,5² = 0,785 mm²; V_co = 0,785 × 2000000
// mm³ = 1570,796 cm³; m_co is 8,96 g per cm³ of that. P_eff = 2²·43,29/2 = 86,6. The resonance
// 50329 Hz fits C = 100 nF. Q = √(L/C)/R = 31,62/43,29 = 0,730, df = f/Q, and I_max_Res = 5/43,29
// = 0,115.
TEST_F(ElectricsTest, InductanceLinesOfOneCoil) {
    const int c = HundredMicrohenry();
    SelectWireType(panel, 0);
    panel.diameter = "1";
    panel.frequency = "1000";
    panel.current = "2";
    panel.voltage = "5";
    panel.transfer_function = false;
    // The action replaces the old output instead of appending to it.
    panel.output = {"stale line"};
    const std::vector<int> sel{c};
    const std::vector<std::string> expected{
        "self [0]: 100,000 µH",  "X_L[self]=0,628 Ohm", "A_co=0,785 mm²",    "V_co=1570,796 cm³",
        "m_co=14074,335 g",      "R=43,290 Ohm",        "P_eff=86,6 W",      "dT=0,001 K",
        "f[res] = 50329,212 Hz", "Q = 0,730",           "df = 68898,405 Hz", "I_max_Res = 0,115 A",
    };
    EXPECT_EQ(ElectricsInductance(ws, panel, sel), expected);
    EXPECT_EQ(panel.output, expected);
    // "length" ran first.
    EXPECT_EQ(panel.wire_length, "2000000");
    EXPECT_EQ(panel.result, "# elements: 1");
    // With transfer_function off, no plot is sent to the host.
    EXPECT_TRUE(host.plots.empty());
}

// Three equal solenoids, b 6 above a and t 6 below; t starts unused, so "all" for a is only self
// plus the mutual term with b.
TEST_F(ElectricsTest, AllAndCrosstalkLines) {
    const int a = AddConductor(ws, "Solenoid 32 10 3 0 1");
    const int b = AddConductor(ws, "Solenoid 32 10 3 0 1");
    const int t = AddConductor(ws, "Solenoid 32 10 3 0 1");
    SetPlacement(ws, b, {.tz = 6});
    SetPlacement(ws, t, {.tz = -6});
    C(t).isUsed = false;
    panel.diameter = "0,5";
    panel.all = true;

    const double L = calc_inductance(ws, a, a, true);
    const double L_all = L + calc_inductance(ws, a, b, true);
    const std::vector<int> two{a, b};
    const std::vector<std::string> lines = ElectricsInductance(ws, panel, two);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "self [0]: " + FormatFloat("0.000", L) + " µH");
    EXPECT_EQ(lines[1], "all [0]: " + FormatFloat("0.000", L_all) + " µH");
    EXPECT_EQ(lines[2], "X-talk [0 & 1] k: " + FormatFloat("0.000", calc_crosstalk(ws, a, b)));
    EXPECT_EQ(lines[3], "X_L[self]=" + FormatFloat("0.000", 2 * kPi * L / 1e6) + " Ohm");
    EXPECT_EQ(lines[4], "X_L[all]=" + FormatFloat("0.000", 2 * kPi * L_all / 1e6) + " Ohm");
    EXPECT_EQ(lines[5].rfind("A_co=", 0), 0u);

    // Three selected: no cross-talk line. The mutual terms of "all" take every used
    // conductor, selected or not.
    C(t).isUsed = true;
    // The first selected is b, workspace index 1, so the bracket holds the workspace index, not
    // the selection position.
    const std::vector<int> three{b, a, t};
    const std::vector<std::string> l3 = ElectricsInductance(ws, panel, three);
    const double b_all = calc_inductance(ws, b, b, true) + calc_inductance(ws, b, a, true) +
                         calc_inductance(ws, b, t, true);
    EXPECT_EQ(l3[1], "all [1]: " + FormatFloat("0.000", b_all) + " µH");
    EXPECT_EQ(l3[2].rfind("X_L[self]=", 0), 0u);
}

// lines_before counts the report lines present in panel.output when the fault is raised.
struct FaultCase {
    const char* name;
    const char* diameter;
    const char* capacity;
    bool empty_coil;
    std::size_t lines_before; // lines produced before the fault
    const char* message;
};

// A zero in a divisor ends the action with the lines before it kept in the output list.
TEST_F(ElectricsTest, DivisionByZeroEndsAfterTheLinesAlreadyAdded) {
    // The report order is self, X_L, A_co, V_co, m_co, R, P_eff, dT, f[res]. A fault in R leaves 5
    // lines, one in dT leaves 7, and one in f[res] leaves 8.
    const FaultCase cases[] = {
        // C = 0: f[res] divides by √0.
        {"no capacity", "1", "0", false, 8, "Floating point division by zero"},
        // d = 0: the resistance per metre divides by zero.
        {"no diameter", "0", "100", false, 5, "Floating point division by zero"},
        // No elements: L = 0, length 0, so R = 0 and m = 0; dT is 0/0.
        {"empty coil", "1", "100", true, 7, "Invalid floating point operation"},
        // A negative capacity has no root.
        {"negative capacity", "1", "-100", false, 8, "Invalid floating point operation"},
    };
    for (const FaultCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Clearing the list makes the new coil index 0, which the "self [0]" check needs.
        ws.conductors.clear();
        // A single point builds no elements.
        const int c = t.empty_coil ? AddPath(ws, {{0, 0, 0}}, false) : HundredMicrohenry();
        panel.diameter = t.diameter;
        panel.capacity = t.capacity;
        const std::vector<int> sel{c};
        try {
            ElectricsInductance(ws, panel, sel);
            ADD_FAILURE() << "no fault";
        } catch (const MathError& e) {
            EXPECT_STREQ(e.what(), t.message);
        }
        // ASSERT rather than EXPECT, because the next line reads output[0].
        ASSERT_EQ(panel.output.size(), t.lines_before);
        EXPECT_EQ(panel.output[0].rfind("self [0]: ", 0), 0u);
    }
}

TEST_F(ElectricsTest, InductanceInputErrors) {
    const int c = HundredMicrohenry();
    const std::vector<int> none;
    EXPECT_THROW(ElectricsInductance(ws, panel, none), InputError);
    // The length step runs before the selection is rejected, so it already wrote a zero count.
    EXPECT_EQ(panel.result, "# elements: 0");
    const std::vector<int> sel{c};
    panel.diameter = ""; // not a number: after the self line
    EXPECT_THROW(ElectricsInductance(ws, panel, sel), ConversionError);
    EXPECT_EQ(panel.output, (std::vector<std::string>{"self [0]: 100,000 µH"}));
}

// With 1000 bins of 1 kHz, bin 50 is 50 kHz, close to the 50,3 kHz resonance, while bins 10 and
// 200 lie on either side of it.
TEST_F(ElectricsTest, TransferFunctionPlotsMagnitudeAndPhase) {
    const int c = HundredMicrohenry();
    ws.settings.datasize = 1000; // bins of 1 kHz at SR 1000000
    panel.diameter = "1";
    panel.transfer_function = true;
    const std::vector<int> sel{c};
    ElectricsInductance(ws, panel, sel);
    ASSERT_EQ(host.plots.size(), 2u);
    EXPECT_EQ(host.plots[0].title, "transfer-abs");
    EXPECT_EQ(host.plots[1].title, "transfer-phase");
    ASSERT_EQ(host.plots[0].values.size(), 1000u);
    ASSERT_EQ(host.plots[1].values.size(), 1000u);
    EXPECT_EQ(host.plots[0].values[0], 0);
    // Near the resonance (about 50,3 kHz) the magnitude approaches 1/R and the phase 0;
    // below it the circuit is capacitive, above it inductive.
    const double R = 43.29014452099553;
    EXPECT_NEAR(host.plots[0].values[50], 1 / R, 0.01 / R);
    EXPECT_GT(host.plots[1].values[10], 0);
    EXPECT_LT(host.plots[1].values[200], 0);
    const auto& mag = host.plots[0].values;
    // Bin 0 is left at zero, so the peak search starts at bin 1.
    EXPECT_EQ(std::max_element(mag.begin() + 1, mag.end()) - mag.begin(), 50);
}

// The action fills the conductor's inductance_minmax and prints the two values, formatted with
// three decimals, as the result line.
TEST_F(ElectricsTest, VisualizationShowsTheRawRange) {
    const int c = AddConductor(ws, "Solenoid 24 10 3 0 2");
    const std::vector<int> sel{c};
    const std::vector<std::string> lines = ElectricsVisualization(ws, panel, sel);
    const auto mm = C(c).inductance_minmax;
    EXPECT_LT(mm[0], mm[1]);
    EXPECT_EQ(panel.result, FormatFloat("0.000", mm[0]) + " " + FormatFloat("0.000", mm[1]));
    EXPECT_EQ(lines, (std::vector<std::string>{panel.result}));
    const std::vector<int> none;
    EXPECT_THROW(ElectricsVisualization(ws, panel, none), InputError);
}

// An empty err_contains matches any error text, because find("") returns 0.
struct CliCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_starts; // prefixes of the first lines printed
    const char* err_contains;
};

// Status 0 marks a full report, 1 a fault after arguments were accepted (lines up to the fault are
// still printed), and 2 a rejected argument with nothing printed. The blank prefix matches the
// empty line between the length block and the inductance block.
TEST(ElectricsCli, PrintsThePanelLines) {
    const CliCase cases[] = {
        {{"--conductor", "Solenoid 64 10 1 0 0"},
         0,
         {"wire length [mm]: ", "# elements: 64", "resistance [Ohm/m]: 0,087", "",
          "self [0]: ", "X_L[self]=", "A_co=0,196 mm²"},
         ""},
        {{"--conductor", "Solenoid 64 10 1 0 0", "--conductor", "Solenoid 64 15 1 0 0",
          "--diameter", "1", "--capacity", "220", "--frequency", "1000"},
         0,
         {"wire length [mm]: ", "# elements: 128", "resistance [Ohm/m]: 0,022", "", "self [0]: ",
          "all [0]: ", "X-talk [0 & 1] k: ", "X_L[self]=", "X_L[all]=", "A_co=0,785 mm²"},
         ""},
        // The lines before the fault are printed, then the error.
        {{"--conductor", "Solenoid 64 10 1 0 0", "--capacity", "0"},
         1,
         {"wire length [mm]: ", "# elements: 64", "resistance [Ohm/m]: ", "",
          "self [0]: ", "X_L[self]=", "A_co=", "V_co=", "m_co=", "R=", "P_eff=", "dT="},
         "Floating point division by zero"},
        {{"--conductor", "Solenoid 64 10 1 0 0", "--diameter", "0.5"}, 2, {}, "is not a number"},
        {{"--diameter", "1"}, 2, {}, "at least one --conductor"},
        {{"--conductor"}, 2, {}, "needs a value"},
        {{"--conductor", "Solenoid 10 10 0 0 0"}, 1, {}, "built no elements"},
    };
    for (const CliCase& t : cases) {
        SCOPED_TRACE(t.args.empty() ? "" : t.args.back());
        // A fresh host and workspace per case keep conductors from earlier cases out of the count.
        RecordingHost host;
        Workspace ws(host);
        std::ostringstream out, err;
        EXPECT_EQ(RunElectricsCommand(ws, t.args, out, err), t.status);
        const std::string r_out = out.str(), r_err = err.str();
        std::istringstream lines(r_out);
        std::string line;
        for (const std::string& prefix : t.out_starts) {
            ASSERT_TRUE(std::getline(lines, line)) << "missing line " << prefix;
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        }
        // After a fault, nothing is printed past the last line before it.
        if (t.status == 1) {
            EXPECT_FALSE(std::getline(lines, line)) << line;
        }
        EXPECT_NE(r_err.find(t.err_contains), std::string::npos) << r_err;
        // I_max_Res is the last line of a complete report, so finding it shows the run reached the
        // end.
        if (t.status == 0) {
            EXPECT_NE(r_out.find("\nI_max_Res = "), std::string::npos);
        }
    }
}

} // namespace
