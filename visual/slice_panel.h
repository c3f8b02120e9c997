// The slice panel's operations: what its editors show for one slice and what each of
// its controls does to the workspace. The window calls these and never writes a slice
// itself. Every operation checks all its arguments before it changes anything.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orbweave {

struct Workspace;

// The values the panel's editors show for one slice.
struct SliceEditorState {
    // "trans", "rot", "scale" in the order tx ty tz rx ry rz sx sy sz, as the boxes show
    // them: the y translation box shows the negated ty.
    std::array<double, 9> placement{};
    int size_x = 100, size_y = 100; // "size (px)"
    bool range_auto = true;
    double range_min = 0, range_max = 1; // "min/max field [µT]"
    int plottype = 0, collectiontype = 0, rendertype = 0;
    int rendertype_value = 1;
    bool visible = true;
    bool autoupdate = false;
    bool show1D = false;       // "show center line (y-axis)"
    bool showline = false;     // "indicate line"
    int opacity_percent = 100; // "opacity" scroll bar, round(opacity · 100)
};
// InputError "no slice [i]" for an index outside the list.
SliceEditorState SliceEditorValues(const Workspace& ws, int index);

// The nine placement boxes (order and sign as SliceEditorState::placement) applied to the
// slice: ty = −(y box). A value that is not finite throws InputError.
void ApplySlicePlacementBoxes(Workspace& ws, int index, const std::array<double, 9>& boxes);

// "visible": isVisible of every listed slice; repaints when idle.
void SetSlicesVisible(Workspace& ws, std::span<const int> selected, bool on);
// The space key in the list: every listed slice gets the opposite of the first one's
// visibility, which is returned (false for an empty list, which changes nothing).
bool ToggleSlicesVisible(Workspace& ws, std::span<const int> selected);

// "auto update".
void SetSliceAutoUpdate(Workspace& ws, int index, bool on);
// "opacity" scroll bar: opacity = percent / 100 (0 … 100, otherwise InputError); the
// alpha of the pixels of the next image.
void SetSliceOpacity(Workspace& ws, int index, int percent);

// "save every X image" of the slice tab: on/off, and X (1 or more; the running counter
// starts again).
void SetSaveSliceImages(Workspace& ws, bool on);
void SetSliceImageEvery(Workspace& ws, std::int64_t every);

// "gen": the slice's image computed now (the progress note shows while its grid and
// unit fields are rebuilt; a slice with show1D feeds the field-preview graph, with pixel
// words under the workspace's "show bmp-data"), then a repaint when idle.
void GenerateSliceImage(Workspace& ws, int index);

} // namespace orbweave
