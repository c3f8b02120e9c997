// The coil-electrics panel of the conductor tab as engine operations: wire length,
// resistance from the wire table, inductance with the resonance figures, and the local
// inductance of a wire for its mesh colouring.
//
// The panel's boxes, its result label and its output list live in a CoilElectricsPanel
// that the actions read and write the way the buttons do; every action also returns the
// texts it showed, in order. Box texts are numbers with the decimal comma; a box that
// does not hold a number ends the action with ConversionError.
//
// Errors: an action that fails throws (InputError, ConversionError, MathError). The
// "inductance" action adds its lines to panel.output one at a time, each as soon as its
// value is known, so when a value divides by zero (L, C, R or Q zero) or is otherwise not
// finite, the action throws MathError with the lines produced before it still in
// panel.output; the caller shows them together with the error text.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One entry of the wire table ("type" list): caption, and the texts that selecting it puts
// into "diameter [mm]" and "resistance [Ohm/m]".
struct WireType {
    const char* caption;
    const char* diameter;
    const char* resistance;
};

inline constexpr std::array<WireType, 8> kWireTypes{{
    {"copper - CU", "", ""},
    {"silk litz 12x0.04", "0,25", "1,156"},
    {"silk litz 30x0.1", "0,8", "0,075"},
    {"silk litz 45x01", "0,9", "0,050"},
    {"silk litz 90x0.1", "1,4", "0,025"},
    {"Rupatex 55x0.071", "0,9", "0,08"},
    {"Rupalit 45x0.1", "1,0", "0,05"},
    {"Rupalit 90x0.1", "1,5", "0,025"},
}};

// Resistance of copper per metre for a cross-section of 1 mm² divided by π:
// 0.017 Ohm·mm²/m / π. Divided by (d/2)² it gives Ohm/m for a wire of diameter d mm.
inline constexpr double kCopperResistance = 0.005411268065124442;

// Ohm per metre of a copper wire of diameter d mm made of N strands:
// kCopperResistance / (d/2)² / N. A zero diameter or N raises MathError as the
// floating-point unit would.
double CopperOhmPerMetre(double d, double N);

// The inputs and outputs of the panel, with the initial texts of its boxes.
struct CoilElectricsPanel {
    int type = 0;                    // "type": index into kWireTypes
    double strands = 1;              // "# strands" (used rounded, at least 1)
    std::string diameter;            // "diameter [mm]"
    std::string resistance;          // "resistance [Ohm/m]"
    std::string wire_length;         // "wire length [mm]"
    std::string capacity = "100";    // "capacity [nF]"
    std::string frequency = "1";     // "frequency [Hz]"
    std::string current = "1";       // "current [A]"
    std::string voltage = "1";       // "voltage [V]"
    std::string duty_cycle = "5";    // "duty cycle [%]"
    bool all = false;                // "all"
    bool transfer_function = false;  // "transfer function"
    std::string result;              // the result label
    std::vector<std::string> output; // the output list
};

// Choosing an entry of the "type" list: the diameter and resistance boxes get the entry's
// texts and "# strands" becomes 1. InputError for an index outside the table.
void SelectWireType(CoilElectricsPanel& panel, int type);

// "length": the path lengths (strand ends count their own element, every other element
// the distance to the next element's start) and the element counts of the selected
// conductors, summed. "wire length [mm]" := the length formatted "0.######"; the result
// label := "# elements: " + the count. Returns {wire length text, result label}.
// Every index is checked first (InputError "no conductor [i]").
std::vector<std::string> ElectricsLength(const Workspace& ws, CoilElectricsPanel& panel,
                                         std::span<const int> selected);

// "resistance": nothing when the wire length or diameter box is empty (returns {}).
// Copper (type 0): the resistance box := R' = kCopperResistance / (d/2)² / N formatted
// "0.000", the result label := length/1000 · R' formatted "0.000" + " Ohm"; returns
// {resistance box, result label}. Other types: with a resistance box that is set and not
// "missing", the result label := "R=" + length/1000 · its value + " Ohm" (returns
// {result label}); otherwise the box := "missing" (returns {"missing"}).
std::vector<std::string> ElectricsResistance(CoilElectricsPanel& panel);

// "inductance": runs "length", clears the output list, then for the first selected
// conductor c adds "self [c]: …", with "all" also "all [c]: …", with exactly two selected
// the cross-talk "X-talk [c & c2] k: …", then X_L, A_co, V_co, m_co, R (copper, whatever
// the wire type), P_eff, dT, f[res], Q, df and I_max_Res from the boxes. With "transfer
// function" the magnitudes and phases of the series-circuit admittance over the data size
// go to the graph window as "transfer-abs" and "transfer-phase". Returns the output list.
// InputError "no conductor selected" when nothing is selected (after "length" ran).
std::vector<std::string> ElectricsInductance(Workspace& ws, CoilElectricsPanel& panel,
                                             std::span<const int> selected);

// "visualization": calc_fullinductance of the first selected conductor with the
// "mt inductance" setting; the result label := its inductance_minmax low and high, each
// formatted "0.000", joined by a blank. Returns {result label}.
std::vector<std::string> ElectricsVisualization(Workspace& ws, CoilElectricsPanel& panel,
                                                std::span<const int> selected);

} // namespace orbweave
