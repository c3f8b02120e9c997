// What the MNP tab of the window reads from and writes to an ensemble beyond the list
// actions of ensemble_list.h: the look of a list row, the values its editors show, the
// settings line accepted without half-done changes, the placement boxes, and the
// particle and spin settings with their "accept" button.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbweave {

struct Workspace;
struct TRelaxationFP;
struct TEnsemble;

// One row of the ensemble list.
struct EnsembleRowView {
    std::string text;     // "[index] name"
    std::string detail;   // "auto" when the ensemble updates itself every tick, else empty
    bool checked;         // the ensemble is used
    std::uint32_t colour; // ARGB text colour
};

inline constexpr std::uint32_t kEnsembleRowVisible = 0xFF00FFFF; // cyan
inline constexpr std::uint32_t kEnsembleRowHidden = 0xFF000000;  // black

// The row of ensemble `index`; InputError for an index outside the list.
EnsembleRowView EnsembleRowOf(const Workspace& ws, int index);

// What the editors of the tab show for one ensemble.
struct EnsembleEditorState {
    std::string settings; // the distribution line
    bool used, visible, autoupdate;
    int data_ordering;               // 0 … 5
    int type;                        // 0 particle, 1 spin ensemble
    std::array<double, 9> placement; // tx ty tz rx ry rz sx sy sz
    std::string count_label;         // "#" + particle count
    bool moving;                     // ismoving
    std::string moving_cmd;          // the step text
    bool path_moving;                // ismoving_path
    std::string path_speed;          // ismoving_path_speed in the shortest form
};

// InputError for an index outside the list.
EnsembleEditorState EnsembleEditorValues(const Workspace& ws, int index);

// "accept" of the settings line (also Enter): as AcceptEnsembleSettings, but a word that is
// not a number leaves the ensemble as it was (line, weights, path conductor) before the
// conversion error goes on to the caller. InputError for an index outside the list.
void AcceptEnsembleLine(Workspace& ws, int index, const std::string& text);

// The "trans", "rot", "scale" boxes: all nine values (tx ty tz rx ry rz sx sy sz) become
// the placement of ensemble `index`, which is then updated. A value that is not finite is
// refused with InputError before anything changes.
void ApplyEnsemblePlacement(Workspace& ws, int index, const std::array<double, 9>& values);

// The boxes of the particle and spin settings, in the units the form shows.
struct EnsembleParticleSettings {
    double conc;               // "conc (mol/l)"
    double msat_kA;            // "Msat (kA/m)"
    double size_nm;            // "size [nm]"
    double temperature;        // "T [K]"
    double relax;              // "relax"
    double relax2c;            // "relax2c" (rounded on accept, at least 1)
    double ppi_align;          // "PPI (align)"
    double ppi_dipole;         // "PPI (dipole)"
    std::array<double, 3> dir; // "set dir x,y,z"
    bool random;               // "random"
    double gamma;              // "g [Hz/µT]"
    double T1_ms;              // "T1 [ms]"
    double T2_ms;              // "T2 [ms]"
    double zetainv_milli;      // "zetainv/1000": zetainv times 1000
    double brown;              // "brown"
};

// The values the form starts with before any ensemble is selected.
inline constexpr EnsembleParticleSettings kParticleSettingsForm{
    1, 480, 10, 300, 1, 100, 100, 100, {1, 0, 0}, false, 42.567, 0.5, 0.5, 300, 100};

// The stored parameters of ensemble `index` in the form's units; InputError for an index
// outside the list.
EnsembleParticleSettings ParticleSettingsOf(const Workspace& ws, int index);

// "accept" (particle and spin settings): stores every parameter and resets the model state
// (reset_mnpstate). Refused with InputError, before anything changes, for an index outside
// the list, a value that is not finite, a negative concentration or saturation
// magnetization, a size, temperature, T1 or T2 that is not positive, or a relax2c below 1
// or above 1000000.
void AcceptParticleSettings(Workspace& ws, int index, const EnsembleParticleSettings& s);

// The relaxation page (and the script commands set_relaxation_mnp, set_neel_mnp): checks
// every value as the particles would (ValidateRelaxationParameters with the ensemble's
// size, Msat and T, also while the relaxation is off), then stores them and resets the
// model state. InputError, before anything changes, for an index outside the list or a
// value out of range.
void AcceptRelaxationSettings(Workspace& ws, int index, const TRelaxationFP& fp);

// A core of Msat (A/m), radius (nm) and T (K) for an ensemble whose relaxation is set: what
// its particles would refuse at their next reset (a relaxing core needs a positive Msat) is
// refused here with InputError, so that callers can check before they change anything.
// Nothing is checked while the relaxation is off.
void CheckCoreOfRelaxingEnsemble(const TEnsemble& e, double msat, double radius,
                                 double temperature);

// The help text shown with the ensemble settings, one line each.
inline constexpr std::array<std::string_view, 5> kParticleSettingsHelp = {
    "parameters:",
    "-relax2 -> relax2c",
    "-relax   -> relax",
    "-Langevin-equation  -> relax2c=N; relax=zeta_var; zeta=deterministic; brown=stochastic",
    "-Langevin-equation2 -> relax2c=N; relax=zeta_var; zeta=deterministic; brown=stochastic; "
    "ppi_align=alpha",
};

} // namespace orbweave
