// The field-arrow array panel's actions: list rows, editor values, checked setters over a
// selection, and the shared display settings.
#include "visual/mfa_panel.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "field/mfa.h"
#include "model/progress_note.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orbweave {

namespace {

// Each action resolves its selection here once, before any array is touched, so the loops below
// only ever see the indices this returns.
std::vector<int> Checked(const Workspace& ws, std::span<const int> selected) {
    return SelectionInListOrder(ws.mfas, selected, "MFA");
}

// The caller's value checks run before this is reached, and Checked has returned the whole index
// list before the first fn call, so a refused value or index leaves every array unchanged.
template <class Fn> void ForSelection(Workspace& ws, std::span<const int> selected, Fn&& fn) {
    for (int i : Checked(ws, selected)) fn(ws.mfas[static_cast<std::size_t>(i)]);
}

// std::isfinite refuses NaN and both infinities.
void NeedFinite(double v, const char* what) {
    if (!std::isfinite(v)) throw InputError(std::string(what) + " must be a finite number");
}

// NaN fails isfinite before the comparison; -0.0 passes, because -0.0 < 0 is false.
void NeedNonNegative(double v, const char* what) {
    if (!std::isfinite(v) || v < 0) throw InputError(std::string(what) + " must be 0 or more");
}

// The keyword of a settings line as the usage lines name it: the gradient prefixes and a
// trailing "MCube" do not change the usage.
int UsageIndex(const std::string& line) {
    // Only the first space-separated word is looked at; later words never affect the result.
    const std::vector<std::string> p = SplitText(line, " ", kTrimBoth, true, false);
    // A blank line yields no words, so the usage text is empty.
    if (p.empty()) return -1;
    const std::string key = AsciiUpper(p.front());
    const std::string_view k = key;
    // Matched whole because the ellipsoid rule below would fail on it: "HOLLOWELLIPSOID" ends in
    // "ELLIPSOID", but its prefix "HOLLOW" is not a gradient prefix, so that rule would give -1.
    if (k == "HOLLOWELLIPSOID") return 2;
    auto gradient = [](std::string_view prefix) {
        return prefix.empty() || prefix == "G" || prefix == "GX" || prefix == "GY" ||
               prefix == "GZ";
    };
    // Example: "GXCUBOID" has 8 characters; substr(0, 2) is "GX", a gradient prefix, so the result
    // is 0. "CUBOID" leaves an empty prefix, which also gives 0.
    if (k.ends_with("CUBOID") && gradient(k.substr(0, k.size() - 6))) return 0;
    if (k.ends_with("ELLIPSOID") && gradient(k.substr(0, k.size() - 9))) return 1;
    if (k == "CUSTOM") return 3;
    if (k == "MNP") return 4;
    return -1;
}

} // namespace

// Example caption: index 3 with the name "coil" gives "[3] coil".
MFARowView MFARow(const Workspace& ws, int index) {
    const TMFA& m = EntryAt(ws.mfas, index, "MFA");
    std::string caption = "[";
    caption += IntToStr(index) + "] " + m.name;
    return {caption, m.autoupdate ? "auto" : "", m.isVisible ? kMFARowVisible : kMFARowHidden};
}

// The array is built on the first call and returned by reference, so callers may keep the
// reference.
const std::array<const char*, 8>& MFADisplayModeCaptions() {
    static const std::array<const char*, 8> captions = {
        "vector", "<threshold",      ">threshold",      "unit vector",
        "custom", "<threshold+hold", ">threshold+hold", "rotation"};
    return captions;
}

const std::array<const char*, 4>& MFADisplayKindCaptions() {
    static const std::array<const char*, 4> captions = {"1D-lines", "3D-cone", "3D-arrow",
                                                        "fieldlines"};
    return captions;
}

const std::array<const char*, 5>& MFAGradientCaptions() {
    static const std::array<const char*, 5> captions = {"plain", "dB/dx", "dB/dy", "dB/dz", "sum"};
    return captions;
}

const std::array<const char*, 3>& IsoMesherCaptions() {
    static const std::array<const char*, 3> captions = {"MCube-V1", "MCube-V2", "MTetra"};
    return captions;
}

// The default line comes first, the same line AddDefaultMFA uses.
const std::vector<std::string>& MFASettingsPresets() {
    static const std::vector<std::string> presets = {
        std::string(kMFADefaultSettings),
        "Cuboid 11 11 11 1 1 1",
        "GCuboid 5 5 5 2 2 2",
        "GXCuboid 5 1 5 2 2 2",
        "Ellipsoid 11 11 11 1 1 1 5 5 5",
        "GEllipsoid 7 7 7 2 2 2 6 6 6",
        "HollowEllipsoid 21 21 21 1 1 1 10 10 10 7 7 7",
        "Custom 3 0 0 0 10 0 0 0 10 0",
        "Custom 10 x*2 0 0",
        "MNP 0",
        "MNP 0 4",
    };
    return presets;
}

// A line feed goes only between usage lines, so the hint has no leading or trailing feed.
std::string MFASettingsHint() {
    std::string hint;
    for (std::string_view line : kMFAUsage) {
        if (!hint.empty()) hint += '\n';
        hint += line;
    }
    return hint;
}

// UsageIndex returns -1 or 0 … 4, so kMFAUsage needs at least five lines.
std::string MFASettingsUsage(const std::string& line) {
    const int k = UsageIndex(line);
    return k < 0 ? std::string() : std::string(kMFAUsage[static_cast<std::size_t>(k)]);
}

MFAEditorState MFAEditorValues(const Workspace& ws, int index) {
    const TMFA& m = EntryAt(ws.mfas, index, "MFA");
    MFAEditorState s;
    s.settings = m.settings;
    s.name = m.name;
    s.visible = m.isVisible;
    s.autoupdate = m.autoupdate;
    s.vis_mode = m.vis_mode;
    s.threshold = m.vis_threshold;
    s.kind = m.use3Dmodel;
    s.scale = m.scale;
    s.diameter = m.Mesh_diameter;
    // A stored opacity that is not finite shows as 100. Otherwise it is rounded and clamped, for
    // example 0.456 → 46 and 1.7 → 170 → 100. The bounds are long so that std::clamp gets one type
    // with lround's result.
    s.opacity_percent =
        std::isfinite(m.Mesh_Opacity)
            ? static_cast<int>(std::clamp(std::lround(m.Mesh_Opacity * 100), 0L, 100L))
            : 100;
    s.colour = m.color;
    s.mcube = m.MCube;
    s.gradientview = m.gradientview;
    s.elements = m.data.size();
    return s;
}

std::string MFAElementCountText(const Workspace& ws, int index) {
    std::string text = "#";
    return text += IntToStr(static_cast<std::int64_t>(EntryAt(ws.mfas, index, "MFA").data.size()));
}

std::string MFAKeptCountText(const Workspace& ws, int index) {
    std::string text = "#";
    return text += IntToStr(static_cast<std::int64_t>(EntryAt(ws.mfas, index, "MFA")._data.size()));
}

int AddDefaultMFA(Workspace& ws) {
    return AddMFA(ws, std::string(kMFADefaultSettings));
}

// A line meant for a new array is checked for blankness only when nothing is selected. With a
// selection, a blank line goes to ChangeMFASettings unchanged.
int AcceptMFALine(Workspace& ws, std::span<const int> selected, const std::string& line) {
    const std::vector<int> sel = Checked(ws, selected);
    if (sel.empty()) {
        if (TrimBlanks(line).empty()) throw InputError("no MFA settings given");
        // The size is taken before the add, so the resize in the handler removes the new array
        // again.
        const std::size_t before = ws.mfas.size();
        try {
            const int index = AddMFA(ws, line);
            // The new array is updated at once, and a failing update also removes it.
            UpdateMFAs(ws, std::array<int, 1>{index});
            return index;
        } catch (...) {
            ws.mfas.resize(before);
            throw;
        }
    }
    // Only the first selected array in list order takes the line; any other selected arrays stay
    // as they are.
    const int index = sel.front();
    // The settings language clears the array before it reads the numbers; a refused line
    // puts the whole old record back.
    TMFA backup = ws.mfas[static_cast<std::size_t>(index)];
    try {
        ChangeMFASettings(ws, index, line);
    } catch (...) {
        ws.mfas[static_cast<std::size_t>(index)] = std::move(backup);
        throw;
    }
    return index;
}

void UpdateMFAs(Workspace& ws, std::span<const int> selected) {
    // The note's label carries the array's index, for example "MFA [2]".
    for (int i : Checked(ws, selected))
        WithPrecalculationNote(ws.host, ws.mfas[static_cast<std::size_t>(i)].changed,
                               "MFA [" + IntToStr(i) + "]", [&] { update_MFA(ws, i); });
}

void SetMFAsVisible(Workspace& ws, std::span<const int> selected, bool on) {
    ForSelection(ws, selected, [&](TMFA& m) {
        m.isVisible = on;
        // The mesh is made visible only when one exists, so showing an array without a mesh leaves
        // Mesh.visible false.
        m.Mesh.visible = on && m.Mesh.exists;
    });
}

void SetMFAsAutoupdate(Workspace& ws, std::span<const int> selected, bool on) {
    ForSelection(ws, selected, [&](TMFA& m) { m.autoupdate = on; });
}

void SetMFAsDisplayMode(Workspace& ws, std::span<const int> selected, std::int32_t mode,
                        double threshold) {
    // Both values are checked before ForSelection runs, so a bad threshold changes no mode either.
    if (mode < 0 || mode > kMFARotation) throw InputError("the display mode is 0 … 7");
    NeedFinite(threshold, "the threshold");
    ForSelection(ws, selected, [&](TMFA& m) {
        m.vis_mode = mode;
        m.vis_threshold = threshold;
    });
}

void SetMFAsDisplayKind(Workspace& ws, std::span<const int> selected, std::int32_t kind) {
    if (kind < kMFALines || kind > kMFAFieldLines) throw InputError("the display kind is 0 … 3");
    // The range check keeps the value within uint8_t before the cast.
    ForSelection(ws, selected, [&](TMFA& m) { m.use3Dmodel = static_cast<std::uint8_t>(kind); });
}

void SetMFAsScale(Workspace& ws, std::span<const int> selected, double scale) {
    NeedNonNegative(scale, "the scale");
    ForSelection(ws, selected, [&](TMFA& m) { m.scale = scale; });
}

void SetMFAsDiameter(Workspace& ws, std::span<const int> selected, double diameter) {
    NeedNonNegative(diameter, "the diameter");
    ForSelection(ws, selected, [&](TMFA& m) { m.Mesh_diameter = diameter; });
}

void SetMFAsOpacity(Workspace& ws, std::span<const int> selected, int percent) {
    if (percent < 0 || percent > 100) throw InputError("the opacity is 0 … 100 %");
    ForSelection(ws, selected, [&](TMFA& m) {
        // Example: 45 percent becomes 0.45.
        m.Mesh_Opacity = percent / 100.0;
        // Without a mesh, only Mesh_Opacity is stored; the material takes no value here.
        if (m.Mesh.exists) m.MatSource.opacity = m.Mesh_Opacity;
    });
}

void SetMFAsColour(Workspace& ws, std::span<const int> selected, std::uint32_t argb) {
    ForSelection(ws, selected, [&](TMFA& m) { m.color = argb; });
}

void SetMFAsMCube(Workspace& ws, std::span<const int> selected, bool on) {
    ForSelection(ws, selected, [&](TMFA& m) { m.MCube = on; });
}

void SetMFAsGradientView(Workspace& ws, std::span<const int> selected, std::int32_t view) {
    if (view < 1 || view > 4) throw InputError("the gradient view is 1 … 4");
    // The first loop refuses the whole selection if any array is plain (gradientview 0). The
    // second loop writes only after every array has passed.
    const std::vector<int> sel = Checked(ws, selected);
    for (int i : sel)
        if (ws.mfas[static_cast<std::size_t>(i)].gradientview == 0)
            throw InputError("MFA [" + IntToStr(i) + "] has no gradient groups (use a G keyword)");
    for (int i : sel)
        ws.mfas[static_cast<std::size_t>(i)].gradientview = static_cast<std::uint8_t>(view);
}

bool ToggleMFAsVisible(Workspace& ws, std::span<const int> selected) {
    // The new state comes from the first selected array. For example, if that array is visible,
    // the whole selection becomes hidden, including arrays that were already hidden.
    const std::vector<int> sel = Checked(ws, selected);
    if (sel.empty()) return false;
    const bool on = !ws.mfas[static_cast<std::size_t>(sel.front())].isVisible;
    SetMFAsVisible(ws, sel, on);
    return on;
}

void NormalizeMFAs(Workspace& ws, std::span<const int> selected) {
    for (int i : Checked(ws, selected)) {
        NormalizeMFA(ws, i);
        // Setting changed3D makes Render_MFA rebuild the cone or arrow meshes on the next frame.
        ws.mfas[static_cast<std::size_t>(i)].changed3D = true; // meshes show the new lengths
    }
}

void ResetMFAsKept(Workspace& ws, std::span<const int> selected) {
    for (int i : Checked(ws, selected)) ResetMFAKept(ws, i);
}

void ApplyMFAFieldTo(Workspace& ws, std::span<const int> selected,
                     const std::array<double, 9>& matrix, const TPoint3D& offset) {
    // All twelve values are checked before any array is changed.
    for (double v : matrix) NeedFinite(v, "every matrix value");
    NeedFinite(offset.X, "the offset");
    NeedFinite(offset.Y, "the offset");
    NeedFinite(offset.Z, "the offset");
    // The nine values fill m11 … m33 row by row; FitMFABoxes reads them back in the same order.
    const TMatrix M{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4],
                    matrix[5], matrix[6], matrix[7], matrix[8]};
    for (int i : Checked(ws, selected)) ApplyMFAField(ws, i, M, offset);
}

MFAFitBoxes FitMFABoxes(const Workspace& ws, int index) {
    const MFALinearField fit = FitMFALinearField(ws, index);
    const TMatrix& M = fit.M;
    return {{M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33}, fit.o};
}

void SetMFALineSteps(MFADisplaySettings& s, std::int32_t steps) {
    // A refused value leaves the stored setting unchanged.
    if (steps < 1 || steps > 10000) throw InputError("mlines is 1 … 10000");
    s.mlines = steps;
}

void SetFieldLineCap(MFADisplaySettings& s, std::int32_t cap) {
    // 0 passes and means no cap.
    if (cap < 0) throw InputError("the field-line cap is 0 or more");
    s.fieldline_cap = cap;
}

void SetIsoLevelPosition(IsoSurfaceSettings& s, int position) {
    // Example: position 75 gives level 0.75; the range 0 … 150 maps to 0 … 1.5.
    if (position < 0 || position > 150) throw InputError("the iso level is 0 … 1,5");
    s.level = position / 100.0;
}

std::string IsoLevelText(double level) {
    return FormatFloat("0.###", level);
}

void SetIsoMesher(IsoSurfaceSettings& s, std::int32_t mesher) {
    // Indices 0 … 2 follow IsoMesherCaptions.
    if (mesher < kIsoMCubeV1 || mesher > kIsoMTetra) throw InputError("the mesher is 0 … 2");
    s.mesher = mesher;
}

void SetIsoRange(IsoSurfaceSettings& s, double min, double max) {
    NeedFinite(min, "min");
    NeedFinite(max, "max");
    // Equal bounds are accepted; only min > max is refused, and then neither bound is stored.
    if (min > max) throw InputError("min must not be larger than max");
    s.min = min;
    s.max = max;
}

} // namespace orbweave
