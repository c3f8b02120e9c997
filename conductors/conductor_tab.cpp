/*
 * Implements the conductor tab's actions as plain functions on the workspace: list row text and
 * colour, the generator hint, deletion with a question, applying a generator line, the placement
 * editor, the visibility toggle and the values the editors show. Selections first pass through
 * InListOrder, which checks them and sorts them. The changes are then handed to the conductor list
 * operations and to create_conductorlist. AcceptConductorLine keeps an error from leaving a
 * half-applied line behind: it puts the previous setting back, or removes the conductor it
 * created.
 */
#include "conductors/conductor_tab.h"

#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "model/list_deletion.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orbweave {

namespace {

// Gives the selection ascending with duplicates dropped, and throws for an index that names no
// conductor, so callers can check before they change anything.
std::vector<int> InListOrder(const Workspace& ws, std::span<const int> selected) {
    return SelectionInListOrder(ws.conductors, selected, "conductor");
}

} // namespace

ConductorRowView ConductorRow(const Workspace& ws, int index) {
    const TConductor& c = ConductorAt(ws, index);
    std::string text;
    // A receive coil gets its number in front, e.g. RXnumber 2, index 5, name "coil" gives "2<[5]
    // coil".
    if (c.isRX) text.append(IntToStr(c.RXnumber)).append("<");
    text.append("[").append(IntToStr(index)).append("] ").append(c.name);
    // Hidden is tested first, so a hidden receive coil shows kRowHidden, not kRowReceive.
    const std::uint32_t colour = !c.isVisible ? kRowHidden : c.isRX ? kRowReceive : kRowVisible;
    return {text, c.isUsed, colour};
}

std::string GeneratorSettingsHint() {
    const std::vector<std::string> help = GeneratorHelpList();
    std::string hint;
    // Starting at 1 skips the first help line; a help list of one line or none gives an empty
    // hint, and '\r' only goes between lines.
    for (std::size_t i = 1; i < help.size(); ++i) {
        if (i > 1) hint += '\r';
        hint += help[i];
    }
    return hint;
}

bool AskDeleteConductors(Workspace& ws, std::span<const int> selected) {
    // The result is thrown away; the call is only there so a bad index throws before the question
    // is asked.
    InListOrder(ws, selected); // every index must name a conductor
    return DeleteSelectionAsked(ws, selected, " conductor(s)",
                                [&](int i) { DeleteConductor(ws, i); });
}

bool AskDeleteAllConductors(Workspace& ws) {
    return DeleteAllAsked(ws, ws.conductors, "Delete all conductors?",
                          [&] { DeleteAllConductors(ws); });
}

AcceptedLine AcceptConductorLine(Workspace& ws, std::span<const int> selected,
                                 const std::string& line) {
    if (!selected.empty()) {
        // The lowest selected index is used, not the first entry of the span.
        const int first = InListOrder(ws, selected).front();
        // A line with a word that is not a number keeps the conductor's elements but stays
        // stored by the generator; the panel puts the old line back, or a project saved
        // afterwards would hold a line that does not build the conductor it describes.
        std::string& stored = ws.conductors[static_cast<std::size_t>(first)].elementsetting;
        // The copy is taken before the generator can overwrite the stored line.
        const std::string before = stored;
        try {
            return {first, create_conductorlist(ws, first, line)};
        } catch (const ConversionError&) {
            // Only ConversionError restores the line; any other error passes on with whatever the
            // generator stored.
            ws.conductors[static_cast<std::size_t>(first)].elementsetting = before;
            throw;
        }
    }
    const int index = AddConductor(ws);
    try {
        return {index, create_conductorlist(ws, index, line)};
    } catch (...) {
        // The action failed: the conductor made for it goes again.
        DeleteConductor(ws, index);
        throw;
    }
}

void ApplyPlacementEditor(Workspace& ws, std::span<const int> selected,
                          const std::array<double, 9>& values, int which) {
    // The range is checked before any conductor changes; kPlaceAll and kPlaceNone are refused
    // here.
    if (which < 0 || which > 8)
        throw InputError("placement value " + std::to_string(which) + " is not 0 … 8");
    const std::array<double, 9>& v = values;
    for (int i : InListOrder(ws, selected)) {
        // PlacementFromList fills a whole record from all nine editors, but SetPlacement stores
        // only `which`, and each conductor's dependents are rebuilt right after it is placed.
        SetPlacement(ws, i, PlacementFromList(v), which);
        RebuildDependents(ws, i);
    }
}

bool ToggleVisible(Workspace& ws, std::span<const int> selected) {
    const std::vector<int> order = InListOrder(ws, selected);
    if (order.empty()) return false;
    // The lowest selected index decides: for the selection {4, 2}, conductor 2's state is flipped
    // and given to both.
    const bool visible = !ws.conductors[static_cast<std::size_t>(order.front())].isVisible;
    SetConductorsVisible(ws, order, visible);
    return visible;
}

ConductorEditorState ConductorEditorValues(const Workspace& ws, int index) {
    const TConductor& c = ConductorAt(ws, index);
    const T3DData& p = c._3DData;
    ConductorEditorState s;
    s.placement = {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz};
    s.used = c.isUsed;
    s.visible = c.isVisible;
    s.receive = c.isRX;
    s.rx_number = c.RXnumber;
    s.setting = c.elementsetting;
    s.name = c.name;
    s.use_colour = c.usecolor;
    s.colour = c.color;
    s.paused = c.isPaused;
    s.model_3d = c.use3Dmodel;
    s.diameter = c.Mesh_diameter;
    s.resolution = c.Mesh_resolution;
    // lround rounds halves away from zero, e.g. Mesh_Opacity 0.375 gives 37.5 and then 38.
    s.opacity_percent = static_cast<int>(std::lround(c.Mesh_Opacity * 100));
    s.add_mesh = c.add_Mesh_Type;
    s.current_kind = c.current_settings;
    s.current_text = CurrentDisplayText(c);
    return s;
}

const std::array<const char*, 4>& AddMeshCaptions() {
    // A function-local static, so the returned reference stays valid for the whole program.
    static const std::array<const char*, 4> captions{"empty", "cube1", "cube2", "ind(wire)"};
    return captions;
}

} // namespace orbweave
