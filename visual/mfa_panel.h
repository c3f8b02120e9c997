// The actions of the field-arrow array panel as plain functions on the workspace, so that
// the desktop program and the command line share one implementation.
//
// A selection is a list of array indices. The functions that change arrays check every
// index (InputError "no MFA [i]") and every value first and change nothing when one is
// bad; they act on the selection in list order (duplicates ignored).
#pragma once

#include "core/matrix3d.h"
#include "core/vector3d.h"
#include "visual/mfa_display.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One row of the array list: "[index] name", the detail "auto" for an auto-updating array,
// cyan when visible and black otherwise (as the slice list).
struct MFARowView {
    std::string text;
    std::string detail;
    std::uint32_t colour;
};
inline constexpr std::uint32_t kMFARowVisible = 0xFF00FFFF;
inline constexpr std::uint32_t kMFARowHidden = 0xFF000000;
MFARowView MFARow(const Workspace& ws, int index);

// The captions of the display modes (vis_mode 0 … 7) and of the display kinds
// (use3Dmodel 0 … 3), in value order.
const std::array<const char*, 8>& MFADisplayModeCaptions();
const std::array<const char*, 4>& MFADisplayKindCaptions();
// The gradient choice of arrays made by a gradient keyword (gradientview 1 … 4); index 0
// stands for a plain array.
const std::array<const char*, 5>& MFAGradientCaptions();
// The iso-surface meshers (IsoMesher order).
const std::array<const char*, 3>& IsoMesherCaptions();

// Ready-made settings lines for the settings box: every keyword family once, the default
// of "add MFA" first.
const std::vector<std::string>& MFASettingsPresets();
// The tooltip of the settings box: the usage lines, joined by line feeds.
std::string MFASettingsHint();
// The usage line of a settings line's keyword ("" for an unknown or missing keyword).
std::string MFASettingsUsage(const std::string& line);

// Everything the panel's editors show for one array.
struct MFAEditorState {
    std::string settings;
    std::string name;
    bool visible, autoupdate;
    std::int32_t vis_mode;
    double threshold;     // µT
    std::int32_t kind;    // use3Dmodel
    double scale;         // mm per µT
    double diameter;      // mm
    int opacity_percent;  // Mesh_Opacity · 100, rounded
    std::uint32_t colour; // ARGB
    bool mcube;
    std::uint8_t gradientview;
    std::size_t elements;
};
MFAEditorState MFAEditorValues(const Workspace& ws, int index);

// "#" + the number of elements, and "get #kept": "#" + the entries of the display list.
std::string MFAElementCountText(const Workspace& ws, int index);
std::string MFAKeptCountText(const Workspace& ws, int index);

// "add MFA": a new array from the default settings line; returns its index.
int AddDefaultMFA(Workspace& ws);

// "change" (and Enter in the settings box). With a selection the line is applied to the
// first selected array as ChangeMFASettings does (a blank line regenerates from the stored
// one); without one a new array is made from it (a blank line is refused). A line that
// raises an error leaves the list exactly as it was: a changed array gets its old record
// back, a new array is removed again. Returns the index of the array.
int AcceptMFALine(Workspace& ws, std::span<const int> selected, const std::string& line);

// "update": update_MFA for every selected array, with the progress note
// "pre-calculation" / "MFA [i]" while an array's kept fields are rebuilt.
void UpdateMFAs(Workspace& ws, std::span<const int> selected);

// Stores one property in every selected array.
void SetMFAsVisible(Workspace& ws, std::span<const int> selected, bool on);
void SetMFAsAutoupdate(Workspace& ws, std::span<const int> selected, bool on);
// "accept" and the threshold box: mode 0 … 7 and a finite threshold (µT).
void SetMFAsDisplayMode(Workspace& ws, std::span<const int> selected, std::int32_t mode,
                        double threshold);
void SetMFAsDisplayKind(Workspace& ws, std::span<const int> selected, std::int32_t kind); // 0 … 3
void SetMFAsScale(Workspace& ws, std::span<const int> selected, double scale); // finite, ≥ 0
void SetMFAsDiameter(Workspace& ws, std::span<const int> selected, double diameter); // finite, ≥ 0
// "opacity": percent 0 … 100 into Mesh_Opacity, and onto an existing mesh at once.
void SetMFAsOpacity(Workspace& ws, std::span<const int> selected, int percent);
void SetMFAsColour(Workspace& ws, std::span<const int> selected, std::uint32_t argb);
void SetMFAsMCube(Workspace& ws, std::span<const int> selected, bool on);
// The gradient shown by arrays made from a gradient keyword: 1 dB/dx, 2 dB/dy, 3 dB/dz,
// 4 their sum. Refused (InputError) for a plain array, whose points are no groups of
// seven, and for values outside 1 … 4.
void SetMFAsGradientView(Workspace& ws, std::span<const int> selected, std::int32_t view);
// The space key in the list: the first selected array's visibility is switched and the
// whole selection takes its new state. Returns the new state; false with nothing selected.
bool ToggleMFAsVisible(Workspace& ws, std::span<const int> selected);

// "normalize" and "reset kept voxels" for every selected array.
void NormalizeMFAs(Workspace& ws, std::span<const int> selected);
void ResetMFAsKept(Workspace& ws, std::span<const int> selected);

// "apply matrix": ApplyMFAField with the nine matrix boxes (row by row) and the offset for
// every selected array; every value must be finite.
void ApplyMFAFieldTo(Workspace& ws, std::span<const int> selected,
                     const std::array<double, 9>& matrix, const TPoint3D& offset);
// The boxes' defaults: rows 0,5 0 0 / 0 0,5 0 / 0 0 -1, offset 0 0 0.
inline constexpr std::array<double, 9> kApplyFieldDefaultMatrix = {0.5, 0, 0, 0, 0.5, 0, 0, 0, -1};
// "fit": the nine matrix values (row by row) and the offset of FitMFALinearField.
struct MFAFitBoxes {
    std::array<double, 9> matrix;
    TPoint3D offset;
};
MFAFitBoxes FitMFABoxes(const Workspace& ws, int index);

// Display settings shared by all arrays, each checked before it is stored.
void SetMFALineSteps(MFADisplaySettings& s, std::int32_t steps); // "mlines": 1 … 10000
void SetFieldLineCap(MFADisplaySettings& s, std::int32_t cap);   // 0 … 2147483647 (0 no cap)
// "fValue": the slider position 0 … 150, the level being position / 100.
void SetIsoLevelPosition(IsoSurfaceSettings& s, int position);
// The label of the iso level, formatted "0.###" (decimal comma).
std::string IsoLevelText(double level);
void SetIsoMesher(IsoSurfaceSettings& s, std::int32_t mesher);   // IsoMesher 0 … 2
void SetIsoRange(IsoSurfaceSettings& s, double min, double max); // finite, min ≤ max

} // namespace orbweave
