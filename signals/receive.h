// Receive coils in the running simulation: the live value of each tick sample, the points
// of the live preview, and the settings of the receive-coil group of the conductor tab.
//
// A receive coil carries no current. At every tick sample it sums, over the particles of
// every used ensemble, what the magnetization model of its data component gives for the
// particle's present field (the field-arrow array of the ensemble keeps it) and the
// coil's sensitivity there (signals/sensitivity_list.h). The tick then plots RXvalue.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

// The live value of one tick sample of conductor `coil`; nothing for a conductor that is
// not a used receive coil. Rebuilds the sensitivity list when stale, then sums over every
// used ensemble (list order) and particle (running list index k):
//   datamode 2, 3: the length of the particle's present field (the particles do not
//                  advance);
//   otherwise:     the particle's model step with its present field and entry k's
//                  sensitivity (the particle's lastM row is first given _relax2 entries).
// indvalue_last := indvalue, indvalue := the sum, and RXvalue := (indvalue -
// indvalue_last) × SR in datamode 1 ("first derivative"), else indvalue. Throws MathError
// "Floating point division by zero" in datamode 1 with SR 0, as the models that divide by
// it do.
void calc_rx_live(Workspace& ws, int coil);

// One point of a receive coil's live preview: x is the time of the sample in µs
// (SampleCounter / SR × 10⁶), y is RXvalue plus the preview noise.
struct ReceivePreviewPoint {
    int coil = 0;
    double x = 0;
    double y = 0;
};

// The noise added to a preview point: 0 for noise type 0, noisevalue × u with u uniform in
// [0, 1) for type 1 (drawn from the process generator).
double PreviewNoise(const Workspace& ws);

// The receive-coil step of one tick sample: calc_rx_live for every conductor in list
// order, and for every receive coil with "live preview" (datapreview) its point, in the
// same order, appended to `preview` (cleared first) when given. The tick appends each
// point to the coil's preview series unless the series' drop-next-point mark is set (it
// then clears the mark instead). The noise is drawn for every such coil, also when its
// point ends up dropped.
void UpdateReceiveCoils(Workspace& ws, std::vector<ReceivePreviewPoint>* preview = nullptr);

// --- The receive-coil group of the conductor tab -----------------------------------------
// Each acts on one conductor; an index outside the list throws InputError "no conductor [i]".

inline constexpr std::array<std::string_view, 3> kRXNumberCaptions = {"none", "RX-1", "RX-2"};
inline constexpr std::array<std::string_view, 4> kDataModeCaptions = {
    "magnetization", "first derivative", "B-field (x,y,z)", "B-field (abs)"};
inline constexpr std::array<std::string_view, 10> kDataComponentCaptions = {
    "0: all data (scalar)", "1: coildata only",  "2: p only (Langevin)", "3: p only (delta-func)",
    "4: p only (relax2)",   "5: p only (relax)", "6: Langevin-Equ*",     "7: unit-m & brown",
    "8: Langevin-equ",      "9: Langevin-equ2"};
inline constexpr std::array<std::string_view, 4> kPPICaptions = {"none", "aligning", "dipole",
                                                                 "both"};
inline constexpr std::array<std::string_view, 3> kSensMapCaptions = {"no sensmap", "sensmap",
                                                                     "just sgn"};
inline constexpr std::array<std::string_view, 3> kDerivativePassCaptions = {"normal", "deriv_1",
                                                                            "deriv_2"};
inline constexpr std::array<std::string_view, 2> kNoiseCaptions = {"no noise", "white noise"};

// "is receive coil": isRX := on, RXnumber := 0, modechanged := true, and `graph` (the
// coil's preview series exists) := on. The window then creates the series titled with
// the conductor's name, or frees it, and refreshes the conductor list.
void SetReceiveCoil(Workspace& ws, int coil, bool on);
// "none" / "RX-1" / "RX-2" (number 0, 1, 2): only for a receive coil; every other
// conductor that carries the same number gets 0. Returns whether the number was set.
bool SetRXNumber(Workspace& ws, int coil, int number);
// "live preview": datapreview := on.
void SetLivePreview(Workspace& ws, int coil, bool on);
// The data mode list (0 … 3).
void SetDataMode(Workspace& ws, int coil, int mode);
// The data component list (0 … 9) and the PPI list (0 … 3): datacomp := 10 × ppi +
// component.
void SetDataComponent(Workspace& ws, int coil, int component, int ppi);
// The sensmap list (0 … 2): use_sensmap.
void SetSensMapMode(Workspace& ws, int coil, int mode);

} // namespace orbweave
