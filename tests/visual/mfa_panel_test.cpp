// The field-arrow array panel's engine actions: rows, checked setters over a selection,
// the settings line that is refused as a whole, and the shared display settings.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "visual/mfa_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

struct Scene {
    RecordingHost host;
    Workspace ws{host};
    explicit Scene(int arrays) {
        for (int i = 0; i < arrays; ++i) AddMFA(ws, "Cuboid 3 1 1 1 1 1");
    }
    TMFA& M(int i) { return ws.mfas[static_cast<std::size_t>(i)]; }
};

} // namespace

// Rows take the text "[index] MFAindex", show "auto" as the detail only when autoupdate is set,
// and pick the colour from isVisible; with two arrays, index 2 is one past the end and is refused.
TEST(MFAPanelRows, TextDetailAndColour) {
    Scene s(2);
    s.M(1).autoupdate = true;
    s.M(0).isVisible = false;
    const MFARowView r0 = MFARow(s.ws, 0), r1 = MFARow(s.ws, 1);
    EXPECT_EQ(r0.text, "[0] MFA0");
    EXPECT_EQ(r0.detail, "");
    EXPECT_EQ(r0.colour, kMFARowHidden);
    EXPECT_EQ(r1.text, "[1] MFA1");
    EXPECT_EQ(r1.detail, "auto");
    EXPECT_EQ(r1.colour, kMFARowVisible);
    EXPECT_THROW(MFARow(s.ws, 2), InputError);
    // "#3" is array 1's element count, because each Scene array is built from a line that starts
    // "Cuboid 3".
    EXPECT_EQ(MFAElementCountText(s.ws, 1), "#3");
}

// Lower-case "gzcuboid" gets the same usage line as "Cuboid", while an unknown keyword or a blank
// line gets the empty string.
TEST(MFAPanelSettings, UsageLineOfTheKeyword) {
    const struct {
        const char* line;
        std::size_t usage; // index into kMFAUsage; 99 = none
    } cases[] = {{"Cuboid 3 1 1 1 1 1", 0}, {"gzcuboid 3", 0},     {"GEllipsoid 1", 1},
                 {"HollowEllipsoid", 2},    {"custom 2 x 0 0", 3}, {"MNP 0 4", 4},
                 {"Sphere 3", 99},          {"QCuboid 3", 99},     {"   ", 99}};
    for (const auto& c : cases) {
        // The usage value 99 maps to an empty expected string; any other value indexes kMFAUsage.
        const std::string expected = c.usage == 99 ? "" : std::string(kMFAUsage[c.usage]);
        EXPECT_EQ(MFASettingsUsage(c.line), expected) << c.line;
    }
    // Every preset is a line the settings language reads.
    for (const std::string& preset : MFASettingsPresets())
        EXPECT_FALSE(MFASettingsUsage(preset).empty()) << preset;
    // The default settings line has to be the first preset, so a new choice list opens on it.
    EXPECT_EQ(MFASettingsPresets().front(), std::string(kMFADefaultSettings));
}

// Every setter checks the whole selection and its value before it changes anything.
TEST(MFAPanelSetters, RefuseBadIndicesAndValuesWithoutChanges) {
    using Setter = std::function<void(Workspace&, std::span<const int>)>;
    // Each case calls one setter on the valid selection {0, 1} with a single bad argument.
    // Gradient view 2 is a valid value, but the Scene arrays are plain Cuboids, and the gradient
    // test below shows those are refused.
    const struct {
        const char* what;
        Setter bad_value;
    } cases[] = {
        {"mode", [](Workspace& w, std::span<const int> s) { SetMFAsDisplayMode(w, s, 8, 1); }},
        {"threshold",
         [](Workspace& w, std::span<const int> s) { SetMFAsDisplayMode(w, s, 1, NAN); }},
        {"kind", [](Workspace& w, std::span<const int> s) { SetMFAsDisplayKind(w, s, 4); }},
        {"scale", [](Workspace& w, std::span<const int> s) { SetMFAsScale(w, s, -1); }},
        {"diameter", [](Workspace& w, std::span<const int> s) { SetMFAsDiameter(w, s, INFINITY); }},
        {"opacity", [](Workspace& w, std::span<const int> s) { SetMFAsOpacity(w, s, 101); }},
        {"gradient", [](Workspace& w, std::span<const int> s) { SetMFAsGradientView(w, s, 2); }},
        {"matrix",
         [](Workspace& w, std::span<const int> s) {
             // This copies the default matrix and puts NaN only in its centre entry, so the matrix
             // alone causes the refusal.
             std::array<double, 9> m = kApplyFieldDefaultMatrix;
             m[4] = NAN;
             ApplyMFAFieldTo(w, s, m, {0, 0, 0});
         }},
    };
    // A fresh Scene for each case keeps a partial write from one case from hiding behind another.
    for (const auto& c : cases) {
        Scene s(2);
        const std::vector<int> sel{0, 1};
        EXPECT_THROW(c.bad_value(s.ws, sel), InputError) << c.what;
        // These are the values a fresh array holds: vis_mode 0, use3Dmodel 2, scale 0.001,
        // diameter 0.5, opacity 1.0 and a zero direction. Any change at all shows up here.
        EXPECT_EQ(s.M(0).vis_mode, 0) << c.what;
        EXPECT_EQ(s.M(1).use3Dmodel, 2) << c.what;
        EXPECT_EQ(s.M(1).scale, 0.001) << c.what;
        EXPECT_EQ(s.M(0).Mesh_diameter, 0.5) << c.what;
        EXPECT_EQ(s.M(1).Mesh_Opacity, 1.0) << c.what;
        EXPECT_EQ(s.M(0).data[0].dir, TPoint3D{}) << c.what;
    }
    // A bad index among good ones: nothing is stored.
    Scene s(2);
    // Index 0 comes first and is valid, so the setter has to check index 5 before it writes
    // anything to array 0.
    const std::vector<int> sel{0, 5};
    EXPECT_THROW(SetMFAsScale(s.ws, sel, 2), InputError);
    EXPECT_EQ(s.M(0).scale, 0.001);
}

// The selection {2, 0, 2} is out of order and holds a duplicate, yet every setter reaches only
// arrays 0 and 2.
TEST(MFAPanelSetters, ChangeOnlyTheSelection) {
    Scene s(3);
    const std::vector<int> sel{2, 0, 2};
    SetMFAsDisplayMode(s.ws, sel, kMFAAboveThresholdHold, 2.5);
    SetMFAsDisplayKind(s.ws, sel, kMFACones);
    SetMFAsScale(s.ws, sel, 0.25);
    SetMFAsDiameter(s.ws, sel, 1.5);
    // Opacity is given as a percent, and 40 is stored as the fraction 0.4. That is why the check
    // below compares doubles approximately.
    SetMFAsOpacity(s.ws, sel, 40);
    SetMFAsColour(s.ws, sel, 0xFF112233);
    SetMFAsMCube(s.ws, sel, true);
    SetMFAsAutoupdate(s.ws, sel, true);
    for (int i : {0, 2}) {
        EXPECT_EQ(s.M(i).vis_mode, kMFAAboveThresholdHold);
        EXPECT_EQ(s.M(i).vis_threshold, 2.5);
        EXPECT_EQ(s.M(i).use3Dmodel, kMFACones);
        EXPECT_EQ(s.M(i).scale, 0.25);
        EXPECT_EQ(s.M(i).Mesh_diameter, 1.5);
        EXPECT_DOUBLE_EQ(s.M(i).Mesh_Opacity, 0.4);
        EXPECT_EQ(s.M(i).color, 0xFF112233u);
        EXPECT_TRUE(s.M(i).MCube && s.M(i).autoupdate);
    }
    // A default-built TMFA supplies the values that array 1, outside the selection, must still
    // have.
    const TMFA fresh;
    EXPECT_EQ(s.M(1).vis_mode, fresh.vis_mode);
    EXPECT_EQ(s.M(1).use3Dmodel, fresh.use3Dmodel);
    EXPECT_EQ(s.M(1).scale, fresh.scale);
    EXPECT_EQ(s.M(1).color, fresh.color);
    EXPECT_FALSE(s.M(1).MCube || s.M(1).autoupdate);

    // The space key: the first selected array's state, switched, for the whole selection.
    s.M(2).isVisible = true;
    s.M(0).isVisible = true;
    // Both selected arrays are visible, so the switched state is false. It is returned and stored
    // for arrays 0 and 2, while array 1 keeps its own state.
    EXPECT_FALSE(ToggleMFAsVisible(s.ws, sel));
    EXPECT_FALSE(s.M(0).isVisible || s.M(2).isVisible);
    EXPECT_TRUE(s.M(1).isVisible);
}

// The opacity reaches an existing mesh's material at once.
TEST(MFAPanelSetters, OpacityReachesAnExistingMesh) {
    // Only array 0 has a mesh, so only its material takes the new value at once.
    Scene s(2);
    s.M(0).Mesh.exists = true;
    SetMFAsOpacity(s.ws, std::vector<int>{0, 1}, 30);
    EXPECT_DOUBLE_EQ(s.M(0).MatSource.opacity, 0.3);
    EXPECT_DOUBLE_EQ(s.M(1).MatSource.opacity, 1.0); // no mesh yet: taken at its first build
}

// The first array is a gradient cuboid and the second is not. Only the first starts with
// gradientview 4.
TEST(MFAPanelSetters, GradientViewOnlyForGradientArrays) {
    Scene s(0);
    AddMFA(s.ws, "GCuboid 1 1 1 3 3 3");
    AddMFA(s.ws, "Cuboid 1 1 1 3 3 3");
    ASSERT_EQ(s.M(0).gradientview, 4);
    SetMFAsGradientView(s.ws, std::vector<int>{0}, 2);
    EXPECT_EQ(s.M(0).gradientview, 2);
    // A selection that mixes in the non-gradient array is refused as a whole, so array 0 keeps its
    // 2.
    EXPECT_THROW(SetMFAsGradientView(s.ws, std::vector<int>{0, 1}, 1), InputError);
    EXPECT_EQ(s.M(0).gradientview, 2);
    // The value 0 is refused even for a gradient array.
    EXPECT_THROW(SetMFAsGradientView(s.ws, std::vector<int>{0}, 0), InputError);
}

TEST(MFAPanelLine, NewArrayFromALineWithoutSelection) {
    Scene s(0);
    // An empty selection makes a new array and returns its index, here 0.
    const int i = AcceptMFALine(s.ws, {}, "Cuboid 2 1 1 1 1 1");
    EXPECT_EQ(i, 0);
    ASSERT_EQ(s.ws.mfas.size(), 1u);
    EXPECT_EQ(s.M(0).data.size(), 2u);
    EXPECT_FALSE(s.M(0).changed); // updated
    EXPECT_THROW(AcceptMFALine(s.ws, {}, "  "), InputError);
    // A refused line leaves no array behind.
    EXPECT_THROW(AcceptMFALine(s.ws, {}, "Cuboid 2 1 1 0.5 1 1"), ConversionError);
    EXPECT_EQ(s.ws.mfas.size(), 1u);
    // The default array gets index 1, and its default line yields 121 elements.
    EXPECT_EQ(AddDefaultMFA(s.ws), 1);
    EXPECT_EQ(s.M(1).data.size(), 121u);
}

TEST(MFAPanelLine, RefusedLineRestoresTheArray) {
    Scene s(2);
    AddConductor(s.ws, "Wire 2 20");
    // A wire and an update give both arrays computed state, including cond_inf, which the restore
    // has to bring back.
    UpdateMFAs(s.ws, std::vector<int>{0, 1});
    const TMFA before = s.M(1);
    // With the selection {1, 0}, the line goes to array 0, the lowest selected index, not to the
    // first index in the selection order.
    EXPECT_THROW(AcceptMFALine(s.ws, std::vector<int>{1, 0}, "Cuboid 5 1 1 1 1.5 1"),
                 ConversionError); // applied to the first selected: array 0
    EXPECT_THROW(AcceptMFALine(s.ws, std::vector<int>{1}, "Cuboid 5 1 1 1 1.5 1"), ConversionError);
    EXPECT_EQ(s.M(1).settings, before.settings);
    ASSERT_EQ(s.M(1).data.size(), before.data.size());
    for (std::size_t k = 0; k < before.data.size(); ++k) {
        EXPECT_EQ(s.M(1).data[k].pos, before.data[k].pos);
        EXPECT_EQ(s.M(1).data[k].dir, before.data[k].dir);
    }
    EXPECT_EQ(s.M(1).cond_inf.size(), before.cond_inf.size());
    // Array 0's own refusal above also left it with its 3 elements.
    EXPECT_EQ(s.M(0).data.size(), 3u);

    // An accepted line regenerates the first selected array only and updates it, with the
    // progress note while the kept fields are rebuilt.
    s.host.progress.clear();
    // Because a conductor exists, accepting the line rebuilds the fields. That posts a progress
    // note titled "pre-calculation" naming "MFA [0]".
    EXPECT_EQ(AcceptMFALine(s.ws, std::vector<int>{1, 0}, "Cuboid 5 1 1 1 1 1"), 0);
    EXPECT_EQ(s.M(0).data.size(), 5u);
    EXPECT_EQ(s.M(1).data.size(), 3u);
    ASSERT_FALSE(s.host.progress.empty());
    EXPECT_EQ(s.host.progress.front().title, "pre-calculation");
    EXPECT_EQ(s.host.progress.front().text, "MFA [0]");
}

TEST(MFAPanelApplyField, AppliesToTheSelectionAndFitsBack) {
    Scene s(0);
    AddMFA(s.ws, "Cuboid 3 3 3 1 1 1");
    AddMFA(s.ws, "Cuboid 3 3 3 1 1 1");
    // Entries 1, 3 and 8 are non-zero (1, 2, 3), and the offset is {1, 0, 0}.
    const std::array<double, 9> m = {0, 1, 0, 2, 0, 0, 0, 0, 3};
    ApplyMFAFieldTo(s.ws, std::vector<int>{1}, m, {1, 0, 0});
    // Applying a field switches the array to the custom mode with scale 1.0; array 0 stays in
    // vector mode.
    EXPECT_EQ(s.M(1).vis_mode, kMFACustom);
    EXPECT_EQ(s.M(1).scale, 1.0);
    EXPECT_EQ(s.M(0).vis_mode, kMFAVector);
    // The field is normalised; the fit gives back the matrix up to that factor.
    const MFAFitBoxes fit = FitMFABoxes(s.ws, 1);
    // m[1] is 1, so fit.matrix[1] is the normalising factor f itself. Then m[3] = 2 must come back
    // as 2f, m[8] = 3 as 3f, and offset X = 1 as f.
    const double f = fit.matrix[1];
    ASSERT_GT(f, 0);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(fit.matrix[k], m[k] * f, 1e-12) << k;
    EXPECT_NEAR(fit.offset.X, f, 1e-12);
    // Index 2 is past the two arrays.
    EXPECT_THROW(FitMFABoxes(s.ws, 2), InputError);
}

TEST(MFAPanelShared, DisplaySettingsAreChecked) {
    MFADisplaySettings d;
    // The step count accepts 1 to 10000, and a refused value leaves the last good one in place.
    SetMFALineSteps(d, 10000);
    EXPECT_EQ(d.mlines, 10000);
    EXPECT_THROW(SetMFALineSteps(d, 0), InputError);
    EXPECT_THROW(SetMFALineSteps(d, 10001), InputError);
    EXPECT_EQ(d.mlines, 10000);
    // A field-line cap of 0 is allowed; only negative caps are refused.
    SetFieldLineCap(d, 0);
    EXPECT_EQ(d.fieldline_cap, 0);
    EXPECT_THROW(SetFieldLineCap(d, -1), InputError);
    // The position is divided by 100, so 150 gives a level of 1.5, and 151 is out of range.
    SetIsoLevelPosition(d.iso, 150);
    EXPECT_EQ(d.iso.level, 1.5);
    EXPECT_THROW(SetIsoLevelPosition(d.iso, 151), InputError);
    // Level text uses a comma as the decimal mark and drops trailing zeros.
    EXPECT_EQ(IsoLevelText(0.5), "0,5");
    EXPECT_EQ(IsoLevelText(1.25), "1,25");
    EXPECT_EQ(IsoLevelText(0), "0");
    SetIsoMesher(d.iso, kIsoMTetra);
    EXPECT_EQ(d.iso.mesher, kIsoMTetra);
    EXPECT_THROW(SetIsoMesher(d.iso, 3), InputError);
    // The range -1..2 is stored; 3..2 has its minimum above its maximum, so it is refused and the
    // stored range stays -1..2.
    SetIsoRange(d.iso, -1, 2);
    EXPECT_THROW(SetIsoRange(d.iso, 3, 2), InputError);
    EXPECT_EQ(d.iso.min, -1);
    EXPECT_EQ(d.iso.max, 2);
}
