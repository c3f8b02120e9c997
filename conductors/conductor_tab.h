// The actions of the conductor tab as plain functions on the workspace, so that the
// desktop program, the command line and scripts share one implementation.
//
// A selection is a list of conductor indices. The functions that change conductors check
// every index first (InputError "no conductor [i]") and change nothing when one is bad;
// they work on the selection in list order (ascending index, duplicates ignored).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One row of the conductor list.
struct ConductorRowView {
    std::string text;     // "[index] name", with RXnumber + "<" in front for a receive coil
    bool checked;         // the conductor is used
    std::uint32_t colour; // ARGB text colour
};

inline constexpr std::uint32_t kRowHidden = 0xFF000000;  // not visible
inline constexpr std::uint32_t kRowReceive = 0xFF0000FF; // visible receive coil
inline constexpr std::uint32_t kRowVisible = 0xFF00FFFF; // any other visible conductor

ConductorRowView ConductorRow(const Workspace& ws, int index);

// The tooltip of the generator settings line: the help list without its first line
// ("<preset list>"), lines joined by carriage returns.
std::string GeneratorSettingsHint();

// "del": asks "Delete <count> conductor(s)?" and on yes deletes the selected conductors
// from the highest index down. "del all": asks "Delete all conductors?". Neither asks
// when there is nothing to delete. Both return whether anything was deleted.
bool AskDeleteConductors(Workspace& ws, std::span<const int> selected);
bool AskDeleteAllConductors(Workspace& ws);

// "accept" (and Enter) of the generator settings line. With no selection a new conductor
// is created first; otherwise the line is applied to the first selected conductor.
// `usage` is the usage line of the shape built, empty when nothing was built (the line
// was rejected with a message, or its keyword is unknown): the hint label then keeps
// what it shows. When the line raises an error for a conductor created here, that
// conductor is removed again before the error goes on to the caller.
struct AcceptedLine {
    int index;         // the conductor the line was applied to
    std::string usage; // for the hint label
};
AcceptedLine AcceptConductorLine(Workspace& ws, std::span<const int> selected,
                                 const std::string& line);

// A placement editor changed: `values` are the nine editors (trans x y z, rot x y z,
// scale x y z) and `which` (0 … 8) the one that changed. For every selected conductor
// only that value is stored, so the others keep their own placement; the "Combine"
// conductors that use it are rebuilt.
void ApplyPlacementEditor(Workspace& ws, std::span<const int> selected,
                          const std::array<double, 9>& values, int which);

// The space key in the list: the first selected conductor's visibility is switched and
// the whole selection takes its new state (as the "visible" box would). Returns the new
// state; false with nothing selected.
bool ToggleVisible(Workspace& ws, std::span<const int> selected);

// Everything the tab's editors show for one conductor.
struct ConductorEditorState {
    std::array<double, 9> placement; // tx ty tz rx ry rz sx sy sz
    bool used, visible;
    bool receive;           // isRX
    std::int32_t rx_number; // RXnumber
    std::string setting;    // the generator line
    std::string name;
    bool use_colour;
    std::uint32_t colour; // ARGB
    bool paused;
    bool model_3d;
    double diameter;         // mm
    std::int32_t resolution; // vertices per tube ring
    int opacity_percent;     // Mesh_Opacity · 100, rounded
    int add_mesh;            // 0 "empty", 1 "cube1", 2 "cube2", 3 "ind(wire)"
    std::int32_t current_kind;
    std::string current_text; // the settings box text of the waveform
};
ConductorEditorState ConductorEditorValues(const Workspace& ws, int index);

// The captions of the additional display choice, index = add_Mesh_Type.
const std::array<const char*, 4>& AddMeshCaptions();

} // namespace orbweave
