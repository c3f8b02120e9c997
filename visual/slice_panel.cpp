/*
 * Connects the slice panel's controls to the slices: it copies a slice into editor values and
 * writes edited placement, visibility, auto-update, opacity and image-saving settings back. The y
 * translation appears negated in the editor and is negated again on the way back, so a value shown
 * and then reapplied leaves ty unchanged. Placement, visibility and image generation end with
 * RepaintIfIdle.
 */
#include "visual/slice_panel.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "model/record_lookup.h"
#include "model/workspace.h"
#include "visual/slice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orbweave {

namespace {

std::vector<int> CheckedSelection(const Workspace& ws, std::span<const int> selected) {
    return SelectionInListOrder(ws.slices, selected, "slice");
}

} // namespace

SliceEditorState SliceEditorValues(const Workspace& ws, int index) {
    const TSlice& s = SliceAt(ws, index);
    const T3DData& p = s._3DData;
    SliceEditorState e;
    e.placement = {p.tx, -p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz};
    // -0 would show as "-0,000" in the y box of a slice at the origin.
    if (e.placement[1] == 0) e.placement[1] = 0;
    e.size_x = s.sizeX;
    e.size_y = s.sizeY;
    e.range_auto = s.range_auto;
    e.range_min = s.range_min;
    e.range_max = s.range_max;
    e.plottype = s.plottype;
    e.collectiontype = s.collectiontype;
    e.rendertype = s.rendertype;
    e.rendertype_value = s.rendertype_value;
    e.visible = s.isVisible;
    e.autoupdate = s.autoupdate;
    e.show1D = s.show1D;
    e.showline = s.showline;
    // Opacity is clamped to 0 … 1 and shown as a rounded percentage; for example, 0.254 gives 25.
    e.opacity_percent = static_cast<int>(RoundHalfEven(std::clamp(s.opacity, 0.0, 1.0) * 100));
    return e;
}

void ApplySlicePlacementBoxes(Workspace& ws, int index, const std::array<double, 9>& boxes) {
    SliceAt(ws, index);
    // All nine values are checked before any is stored, so a bad box leaves the placement
    // untouched.
    for (double v : boxes)
        if (!std::isfinite(v)) throw InputError("placement values must be finite numbers");
    SetSlicePlacement(ws, index,
                      {.rx = boxes[3],
                       .ry = boxes[4],
                       .rz = boxes[5],
                       .tx = boxes[0],
                       .ty = -boxes[1],
                       .tz = boxes[2],
                       .sx = boxes[6],
                       .sy = boxes[7],
                       .sz = boxes[8]});
    RepaintIfIdle(ws);
}

void SetSlicesVisible(Workspace& ws, std::span<const int> selected, bool on) {
    const std::vector<int> order = CheckedSelection(ws, selected);
    for (int i : order) ws.slices[static_cast<std::size_t>(i)].isVisible = on;
    if (!order.empty()) RepaintIfIdle(ws);
}

bool ToggleSlicesVisible(Workspace& ws, std::span<const int> selected) {
    const std::vector<int> order = CheckedSelection(ws, selected);
    if (order.empty()) return false;
    // The new state is the opposite of the first selected slice's state in list order. It is
    // applied to every selected slice and returned.
    const bool visible = !ws.slices[static_cast<std::size_t>(order.front())].isVisible;
    SetSlicesVisible(ws, order, visible);
    return visible;
}

void SetSliceAutoUpdate(Workspace& ws, int index, bool on) {
    SliceAt(ws, index).autoupdate = on;
}

void SetSliceOpacity(Workspace& ws, int index, int percent) {
    TSlice& s = SliceAt(ws, index);
    if (percent < 0 || percent > 100) throw InputError("opacity must be 0 … 100");
    s.opacity = percent / 100.0;
}

void SetSaveSliceImages(Workspace& ws, bool on) {
    ws.tick.SaveSliceImages = on;
}

void SetSliceImageEvery(Workspace& ws, std::int64_t every) {
    if (every < 1 || every > std::numeric_limits<std::int32_t>::max())
        throw InputError("save every X image: X must be 1 or more");
    // The counter restarts at 0, so the new interval is counted from this point.
    ws.tick.SliceImageEvery = static_cast<std::int32_t>(every);
    ws.tick.SliceImageCounter = 0;
}

void GenerateSliceImage(Workspace& ws, int index) {
    SliceAt(ws, index);
    // Uses the tick's show_bmp_data switch, so the preview matches what the tick itself would
    // show.
    RefreshSliceImage(ws, index, ws.tick.show_bmp_data);
    RepaintIfIdle(ws);
}

} // namespace orbweave
