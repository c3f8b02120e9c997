// Script commands that set conductor, ensemble, field-arrow and slice settings, and the
// ones that compute from the scene (resistance, local inductance, the linear-field fit,
// the kept display list) or save a slice.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/matrix3d.h"
#include "core/placement.h"
#include "field/mfa.h"
#include "io/data_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"
#include "visual/mfa_display.h"
#include "visual/slice.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {
namespace {

namespace fs = std::filesystem;

using Fields = std::map<std::string, double>;

// The settings the commands may change, by name: conductor 0, ensemble 0, array 0,
// slice 0 and the global interaction distance.
Fields Snapshot(const Workspace& ws) {
    // Snapshot reads element 0 of each list, so the workspace must already hold a conductor, an
    // ensemble, a field-arrow array and a slice, as BuildScene makes them.
    const TConductor& c = ws.conductors[0];
    const TEnsemble& e = ws.ensembles[0];
    const TMFA& m = ws.mfas[0];
    const TSlice& s = ws.slices[0];
    // Every setting is stored as a double, so flags and integer modes compare as 0/1 or as their
    // number in one map; a setting a command may change but that is missing here goes unseen by
    // the tests.
    Fields f = {
        {"rotconv", c.rotconv},
        {"relax", e._relax},
        {"relax2", e._relax2},
        {"ppi_align", e._ppi_align},
        {"ppi_dipole", e._ppi_dipole},
        {"ppi_distance", ws.settings.PPIdistance},
        {"zetainv", e._zetainv},
        {"brown", e._brown},
        {"fp_model", e.relaxfp.model},
        {"fp_hydro", e.relaxfp.hydro_nm},
        {"fp_viscosity", e.relaxfp.viscosity},
        {"fp_degree", e.relaxfp.degree},
        {"fp_K", e.relaxfp.anisotropy},
        {"fp_axis_x", e.relaxfp.easy_axis.X},
        {"fp_axis_y", e.relaxfp.easy_axis.Y},
        {"fp_axis_z", e.relaxfp.easy_axis.Z},
        {"fp_axis_random", e.relaxfp.easy_axis_random},
        {"fp_damping", e.relaxfp.damping},
        {"T1", e._spinT1},
        {"T2", e._spinT2},
        {"gamma", e._spinGamma},
        {"dir_x", e.initMdir.X},
        {"dir_y", e.initMdir.Y},
        {"dir_z", e.initMdir.Z},
        {"dir_random", e.initMdir_rnd},
        {"moving", e.ismoving},
        {"dtz", e._3DData.dtz},
        {"drx", e._3DData.drx},
        {"reset", e.ismoving_reset},
        {"counter", e.ismoving_counter},
        {"path_moving", e.ismoving_path},
        {"path_speed", e.ismoving_path_speed},
        {"path_position", e.ismoving_path_position},
        {"weights", static_cast<double>(e.weightpattern.size())},
        {"mfa_colour", m.color},
        {"mfa_mode", m.vis_mode},
        {"mfa_threshold", m.vis_threshold},
        {"mfa_kind", m.use3Dmodel},
        {"mfa_scale", m.scale},
        {"mfa_diameter", m.Mesh_diameter},
        {"mfa_dir1_x", m.data[1].dir.X},
        {"mfa_dir1_z", m.data[1].dir.Z},
        {"range_auto", s.range_auto},
        {"range_min", s.range_min},
        {"range_max", s.range_max},
        {"plottype", s.plottype},
        {"collectiontype", s.collectiontype},
        {"rendertype", s.rendertype},
        {"rendervalue", s.rendertype_value},
    };
    // Each weight gets its own key (weight0, weight1 and so on), so a change in one weight and a
    // change in the pattern's length both show up when two maps are compared.
    for (std::size_t p = 0; p < e.weightpattern.size(); ++p)
        f["weight" + std::to_string(p)] = e.weightpattern[p];
    return f;
}

// Joins the whole log with line breaks, so a failing expectation prints every message and find()
// can search all of them at once.
std::string Log(const Workspace& ws) {
    std::string all;
    for (const std::string& l : ws.memory.log) all += l + "\n";
    return all;
}

// The scene of every test: a solenoid, an ensemble of four particles, an array of three
// points, a slice of 8 x 4 samples with a fixed display range, and the data set PATTERN.
void BuildScene(Workspace& ws) {
    // An ASSERT failure here records the failure and returns only from BuildScene. "Data pattern 2
    // x+2" gives the two values 2 and 3 (x = 0 and 1).
    ASSERT_EQ(
        RunScriptLines(ws, {"add_conductor Solenoid 16 10 3 0 2", "add_mnp CUBOID 2 2 1 1 1 1",
                            "Add_MFA Cuboid 3 1 1 1 1 1", "Add_slice 8 4", "Data pattern 2 x+2"}),
        ScriptEnd::Finished)
        << Log(ws);
    // A fixed range of 2 … 5 lets "Set_range_slice 0 1" show the switch to automatic, and lets the
    // refused cases show the stored range untouched.
    ws.slices[0].range_auto = false;
    ws.slices[0].range_min = 2;
    ws.slices[0].range_max = 5;
    // A path position that "set speed" must restart.
    ws.ensembles[0].ismoving_path_position = 0.5;
}

// Every test starts from the scene that SetUp builds in its own workspace, so commands run in one
// test leave nothing behind for another.
class SceneCommands : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    void SetUp() override { BuildScene(ws); }
    // Run keeps the log from earlier calls, so tests that search it for one command's message
    // clear it first.
    ScriptEnd Run(const std::vector<std::string>& lines) { return RunScriptLines(ws, lines); }
    // The tests look up the upper-case form of the names their scripts give, so &&len is read as
    // LEN. A missing parameter fails the EXPECT_GE with its name and yields -1e300, which no later
    // comparison can match.
    double Param(const std::string& name) {
        const int i = FindParam(ws, name, false);
        EXPECT_GE(i, 0) << name;
        return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    // Returns null when no set of that name exists, so a test can check that a refused command
    // made no data set.
    const TReal1DArray* Data(const std::string& name) {
        const int i = FindData(ws, name, false);
        return i < 0 ? nullptr : &ws.memory.data[static_cast<std::size_t>(i)].data;
    }
};

// --- Every command changes its own settings and nothing else ----------------------------------

struct SettingCase {
    const char* line;
    // Only the fields the command should change, with their new values; every other field of the
    // Snapshot must come out as it was.
    Fields changed;
};

TEST_F(SceneCommands, EachSettingCommandChangesExactlyItsFields) {
    // Decimal numbers use a comma, as "0,5" for 0.5. Cases with fewer arguments show that trailing
    // arguments are optional and leave their fields alone; for example, "set_neel_mnp 0 2000"
    // changes only fp_K.
    const SettingCase cases[] = {
        {"set_axisrotation_conductor 0 2", {{"rotconv", 2}}},
        {"set_RELAX_mnp 0 0,5 7", {{"relax", 0.5}, {"relax2", 7}}},
        {"set_RELAX_mnp 0 &&r", {{"relax", 0.25}}},
        {"set_PPI_mnp 0 10 20 2,5", {{"ppi_align", 10}, {"ppi_dipole", 20}, {"ppi_distance", 2.5}}},
        {"set_PPI_mnp 0 -1 0", {{"ppi_align", -1}, {"ppi_dipole", 0}}},
        {"set_zeta_brown_mnp 0 0,001 0,2", {{"zetainv", 0.001}, {"brown", 0.2}}},
        {"set_spinsettings_mnp 0 100 50 42", {{"T1", 100}, {"T2", 50}, {"gamma", 42}}},
        {"set_relaxation_mnp 0 1 30 0,001 16",
         {{"fp_model", 1}, {"fp_hydro", 30}, {"fp_viscosity", 0.001}, {"fp_degree", 16}}},
        {"set_relaxation_mnp 0 2", {{"fp_model", 2}}},
        {"set_neel_mnp 0 5000 1 0 0 1 0,05",
         {{"fp_K", 5000},
          {"fp_axis_x", 1},
          {"fp_axis_z", 0},
          {"fp_axis_random", 1},
          {"fp_damping", 0.05}}},
        {"set_neel_mnp 0 2000", {{"fp_K", 2000}}},
        {"Set_mnpdir 0 1 0 0", {{"dir_x", 1}}},
        {"Set_mnpdir 0 0 0 2 1", {{"dir_z", 2}, {"dir_random", 1}}},
        {"Set_mnppattern 0 %pattern", {{"weight0", 2}, {"weight1", 3}}},
        {"set_moving_mnp 0 1", {{"moving", 1}}},
        {"set_movingspeed_mnp 0 0 0 &&r*2 1 0 0 0 0 0 3",
         {{"dtz", 0.5}, {"drx", 1}, {"reset", 3}, {"counter", 3}}},
        {"set_pathmovingspeed_mnp 0 0,25", {{"path_speed", 0.25}, {"path_position", 0}}},
        {"set_pathmoving_mnp 0 1", {}}, // a CUBOID has no path: the switch stays off
        {"Set_color_MFA 0 4294901760", {{"mfa_colour", 4294901760.0}}},
        {"VisMode_MFA 0 6 2,5", {{"mfa_mode", 6}, {"mfa_threshold", 2.5}}},
        {"VisMode_MFA 0 3", {{"mfa_mode", 3}}},
        {"RenderMode_MFA 0 1 0,01 0,2",
         {{"mfa_kind", 1}, {"mfa_scale", 0.01}, {"mfa_diameter", 0.2}}},
        {"RenderMode_MFA 0 3", {{"mfa_kind", 3}}},
        {"Set_dir_MFA 0 1 4 5 6", {{"mfa_dir1_x", 4}, {"mfa_dir1_z", 6}}},
        {"Set_range_slice 0 0 -1 3", {{"range_min", -1}, {"range_max", 3}}},
        {"Set_range_slice 0 1", {{"range_auto", 1}, {"range_min", 0}, {"range_max", 0.001}}},
        {"Viewmode_slice 0 3", {{"plottype", 3}}},
        {"Viewmode_slice 0 6 5 1 10",
         {{"plottype", 6}, {"collectiontype", 5}, {"rendertype", 1}, {"rendervalue", 10}}},
    };
    // Each case gets a fresh workspace, so no earlier case's change is mistaken for this one's.
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.line);
        Workspace fresh(host);
        BuildScene(fresh);
        // Defines r = 0.25, which "&&r" reads as a relax of 0.25 and "&&r*2" turns into a dtz of
        // 0.5.
        ASSERT_EQ(RunScriptLines(fresh, {"param r 0,25"}), ScriptEnd::Finished);
        Fields want = Snapshot(fresh);
        // A name missing from the snapshot is a typo in the table; it is reported rather than
        // quietly added, since adding it would also break the size check below.
        for (const auto& [name, value] : c.changed) {
            if (!want.contains(name)) ADD_FAILURE() << "no field " << name;
            want[name] = value;
        }
        ASSERT_EQ(RunScriptLines(fresh, {c.line}), ScriptEnd::Finished) << Log(fresh);
        const Fields got = Snapshot(fresh);
        // at() throws if a field has vanished from the new snapshot, and the size check then
        // catches fields that appeared, such as extra weight keys.
        for (const auto& [name, value] : want) EXPECT_EQ(got.at(name), value) << name;
        EXPECT_EQ(got.size(), want.size());
    }
}

// --- Wrong calls stop the script and change nothing ---------------------------------------------

struct RefusedCase {
    const char* line;
    const char* message; // a part of the stop message
};

TEST_F(SceneCommands, WrongCallsStopTheScriptAndLeaveTheSceneAsItWas) {
    // Each message part is looked up in the whole log of the refused run, so it only needs to be a
    // distinctive piece of the stop message.
    const RefusedCase cases[] = {
        {"set_axisrotation_conductor 0 4", "rotation convention 4 is outside 0 … 3"},
        {"set_axisrotation_conductor 1 1", "there is no conductor 1"},
        {"set_axisrotation_conductor 0", "missing argument"},
        {"set_RELAX_mnp 0 0,5 0", "relax2c 0 is outside"},
        {"set_RELAX_mnp 2 0,5", "there is no ensemble 2"},
        {"set_RELAX_mnp 0 &&nosuch", "argument 2"},
        {"set_PPI_mnp 0 1 1 -1", "interaction distance"},
        {"set_PPI_mnp 0 1", "missing argument"},
        {"set_zeta_brown_mnp 0 0,001", "missing argument"},
        {"set_spinsettings_mnp 0 0 50 42", "T1 [ms] must be above 0"},
        {"set_relaxation_mnp 0 3", "relaxation model 3 is outside 0 … 2"},
        {"set_relaxation_mnp 0 1 0 0", "viscosity must be a positive number"},
        {"set_relaxation_mnp 0 1 0 0,001 0", "expansion degree 0 is outside 1 … 200"},
        {"set_relaxation_mnp 0", "missing argument"},
        {"set_neel_mnp 0 -1", "anisotropy constant must not be negative"},
        {"set_neel_mnp 0 1000 0 0 0", "easy axis must not be zero"},
        {"set_neel_mnp 0 1000 0 0 1 0 0", "damping must be a positive number"},
        {"set_spinsettings_mnp 0 100 -5 42", "T2 [ms] must be above 0"},
        {"Set_mnpdir 0 1 0", "missing argument"},
        {"Set_mnpdir 0 1 0 0 2", "random 2 is outside"},
        {"Set_mnppattern 0 %nosuch", "cannot find Data"},
        {"Set_mnppattern 0", "missing argument"},
        {"set_moving_mnp 0 2", "moving 2 is outside"},
        {"set_movingspeed_mnp 0 0 0 1 0 0 0 0 0", "missing argument"},
        {"set_movingspeed_mnp 0 0 0 1 0 0 0 0 0 0 -2", "reset -2 is outside"},
        {"set_pathmoving_mnp 0", "missing argument"},
        {"set_pathmovingspeed_mnp 1 0,5", "there is no ensemble 1"},
        {"Set_color_MFA 0 -1", "colour -1 is outside"},
        {"Set_color_MFA 1 0", "there is no field-arrow array 1"},
        {"VisMode_MFA 0 8", "display mode 8 is outside"},
        {"RenderMode_MFA 0 4", "display kind 4 is outside"},
        {"RenderMode_MFA 0 1 0", "the scale [mm/µT] must be above 0"},
        {"RenderMode_MFA 0 1 0,1 -1", "the diameter [mm] must be above 0"},
        {"Set_dir_MFA 0 3 1 1 1", "there is no element 3"},
        {"Set_dir_MFA 0 1 1 1", "missing argument"},
        {"Set_range_slice 0 0 5 1", "min is above max"},
        {"Set_range_slice 0 0 1", "missing argument"},
        {"Set_range_slice 1 1", "there is no slice 1"},
        {"Viewmode_slice 0 7", "plottype 7 is outside"},
        {"Viewmode_slice 0 1 6", "collectiontype 6 is outside"},
        {"Viewmode_slice 0 1 0 2 1", "rendertype 2 is outside"},
        {"Viewmode_slice 0 1 0 1", "missing argument"},
        {"Save_image_slice 0 x.png 2", "file type 2 is outside"},
        {"Save_image_slice 3", "there is no slice 3"},
        {"Calc_resistance_conductor 0 0 &&r", "the wire diameter [mm] must be above 0"},
        {"Calc_resistance_conductor 0 1 &&r 0", "strands 0 is outside"},
        {"Calc_resistance_conductor 0 1", "missing argument"},
        {"CALC_INDUCTANCEGRADIENT_CONDUCTOR 0 %g &&lo", "missing argument"},
        {"CALC_INDUCTANCEGRADIENT_CONDUCTOR 5", "there is no conductor 5"},
        {"Get_holddata_MFA 0 &&n %x %y", "missing argument"},
        {"Get_holddata_MFA 2 &&n", "there is no field-arrow array 2"},
        {"Leastsquare_dir_MFA 0", "missing argument"},
    };
    // A moment no reset would make: a refused command must not reset the model state.
    ASSERT_FALSE(ws.ensembles[0].lastM.empty());
    // A marker that no reset would produce: a refused particle command that still reset the
    // moments would overwrite it with the initial direction.
    ws.ensembles[0].lastM[0][0] = TPoint3D{7, 7, 7};
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line);
        // All cases here share one workspace, so each case compares against the state just before
        // it; a case that changed something fails in that case, not in a later one.
        const Fields before = Snapshot(ws);
        const std::size_t params = ws.memory.params.size(), data = ws.memory.data.size();
        const TMatrix3D placement = ws.conductors[0].Viewmatrix;
        // Cleared so that the message search sees only this command's output.
        ws.memory.log.clear();
        EXPECT_EQ(Run({c.line}), ScriptEnd::Error);
        EXPECT_NE(Log(ws).find(c.message), std::string::npos) << Log(ws);
        EXPECT_EQ(Snapshot(ws), before);
        EXPECT_EQ(ws.memory.params.size(), params) << "no result parameter made";
        EXPECT_EQ(ws.memory.data.size(), data) << "no data set made";
        // The placement matrix is not part of the Snapshot, so it is compared on its own: a
        // refused axis-rotation call must not recompose it.
        EXPECT_EQ(ws.conductors[0].Viewmatrix, placement);
        EXPECT_EQ(ws.ensembles[0].lastM[0][0], (TPoint3D{7, 7, 7}))
            << "the model state was not reset";
    }
}

// A relaxing ensemble needs a core with a positive saturation magnetization: a zero Msat
// was stored and the next reset of the particles then failed, leaving the new values in
// place. It is now refused before anything changes, and accepted once the relaxation is off.
TEST_F(SceneCommands, AZeroMsatIsRefusedWhileTheEnsembleRelaxes) {
    // Model 1 makes the ensemble relax, which is the state in which a zero Msat must be refused.
    ASSERT_EQ(Run({"set_relaxation_mnp 0 1"}), ScriptEnd::Finished) << Log(ws);
    const double msat = ws.ensembles[0]._Msat;
    ws.memory.log.clear();
    // The second argument is the Msat; it is 0 here, as the final check of _Msat == 0 shows once
    // the line is accepted.
    EXPECT_EQ(Run({"set_particlesettings_mnp 0 0,01 0 10 300"}), ScriptEnd::Error);
    EXPECT_NE(Log(ws).find("saturation magnetization must be a positive number"), std::string::npos)
        << Log(ws);
    EXPECT_EQ(ws.ensembles[0]._Msat, msat);
    // With model 0 nothing relaxes, so the same line goes through and stores the zero.
    EXPECT_EQ(Run({"set_relaxation_mnp 0 0", "set_particlesettings_mnp 0 0,01 0 10 300"}),
              ScriptEnd::Finished)
        << Log(ws);
    EXPECT_EQ(ws.ensembles[0]._Msat, 0);
}

// A generator line that builds nothing (refused, a shape the generator does not know, a
// list file found nowhere) stops the script like any failing command, and leaves no empty
// conductor behind.
TEST_F(SceneCommands, AddConductorThatBuildsNothingStopsTheScript) {
    // Three ways to build nothing: too few arguments for a solenoid, a shape name the generator
    // does not know, and a list file that is not found.
    for (const char* line : {"add_conductor Solenoid 30", "add_conductor Solenid 8 4 1 0 0",
                             "add_conductor cnl nowhere"}) {
        SCOPED_TRACE(line);
        ws.memory.log.clear();
        // The Wire line after the failing one must not run, so only the scene's solenoid remains.
        EXPECT_EQ(Run({line, "add_conductor Wire 2 4"}), ScriptEnd::Error);
        EXPECT_NE(Log(ws).find("no conductor made of ["), std::string::npos) << Log(ws);
        EXPECT_EQ(ws.conductors.size(), 1u) << "neither the empty conductor nor the next line";
    }
    // The same Wire line on its own adds a second conductor of two elements, so the count of one
    // above comes from the stop and not from a Wire that builds nothing.
    EXPECT_EQ(Run({"add_conductor Wire 2 4"}), ScriptEnd::Finished) << Log(ws);
    ASSERT_EQ(ws.conductors.size(), 2u);
    EXPECT_EQ(ws.conductors[1].elements.size(), 2u);
}

// --- Effects beyond the stored values
// -------------------------------------------------------------

TEST_F(SceneCommands, AxisRotationRecomposesThePlacementUnderTheNewConvention) {
    // Rotations of 90° about two axes do not commute, so changing the convention's order has to
    // move the elements.
    ASSERT_EQ(Run({"set_position_conductor 0 1 2 3 90 90 0"}), ScriptEnd::Finished);
    // Taken before the change, to show that the element's placed position moves.
    const TPoint3D before = ws.conductors[0].elements[3].ppos;
    ASSERT_EQ(Run({"set_axisrotation_conductor 0 1"}), ScriptEnd::Finished) << Log(ws);
    const TConductor& c = ws.conductors[0];
    // Both matrices must equal a fresh composition under convention 1 from the unchanged placement
    // values.
    EXPECT_EQ(c.Viewmatrix, ComposePlacement(c._3DData, true, 1));
    EXPECT_EQ(c.ViewMatrix2, ComposePlacement(c._3DData, false, 1));
    EXPECT_EQ(c._3DData.rx, 90) << "the placement values stay";
    // The placed positions are recomputed from the new Viewmatrix, not left at their old values.
    test::ExpectPointNear(c.elements[3].ppos, Transform(c.elements[3].pos, c.Viewmatrix), 1e-12,
                          "placed element");
    EXPECT_GT(Distance(c.elements[3].ppos, before), 1e-6)
        << "the other rotation order moves the element";
}

TEST_F(SceneCommands, ParticleSettingsResetTheModelStateAndMotionRunsFromTheArguments) {
    // Starts from the direction (0, 1, 0) and sets relax2 to 3, which the checks below read as
    // three stored moments per particle.
    ASSERT_EQ(Run({"Set_mnpdir 0 0 1 0", "set_RELAX_mnp 0 0 3"}), ScriptEnd::Finished) << Log(ws);
    TEnsemble& e = ws.ensembles[0];
    // Four rows, one for each particle of the 2 × 2 × 1 cuboid.
    ASSERT_EQ(e.lastM.size(), 4u);
    for (const auto& row : e.lastM) {
        ASSERT_EQ(row.size(), 3u) << "the history got the new length";
        for (const TPoint3D& m : row) EXPECT_EQ(m, (TPoint3D{0, 1, 0}));
    }
    // The particle and spin settings start the moments again from the initial direction;
    // the interaction strengths do not.
    for (const auto& [line, reset] :
         {std::pair{"set_zeta_brown_mnp 0 0,001 0,1", true},
          std::pair{"set_spinsettings_mnp 0 1 1 1", true}, std::pair{"set_RELAX_mnp 0 0", true},
          std::pair{"set_PPI_mnp 0 1 1", false}}) {
        SCOPED_TRACE(line);
        // Plants a marker at particle 1; a reset replaces it with (0, 1, 0), while a command that
        // does not reset leaves it in place.
        e.lastM[1][0] = TPoint3D{7, 7, 7};
        ASSERT_EQ(Run({line}), ScriptEnd::Finished);
        const TPoint3D want = reset ? TPoint3D{0, 1, 0} : TPoint3D{7, 7, 7};
        EXPECT_EQ(e.lastM[1][0], want);
    }
    // The fifth argument, 1, asks for random directions; each moment must still have length 1.
    ASSERT_EQ(Run({"Set_mnpdir 0 0 0 0 1"}), ScriptEnd::Finished);
    for (const TPoint3D& m : e.lastM[2]) EXPECT_NEAR(Length(m), 1, 1e-12) << "random unit moments";

    // Two steps of 0,5 mm along z, then back to the start (period 3).
    ASSERT_EQ(
        Run({"param dz 0,5", "set_movingspeed_mnp 0 0 0 &&dz 0 0 0 0 0 0 3", "set_moving_mnp 0 1"}),
        ScriptEnd::Finished);
    std::vector<double> tz;
    // With a step of 0.5 and a reset of 3, the position runs 0.5, then 1, back to 0 at the third
    // step, and 0.5 again at the fourth.
    for (int step = 0; step < 4; ++step) {
        ASSERT_EQ(Run({"Update_MNP 0"}), ScriptEnd::Finished);
        tz.push_back(e._3DData.tz);
    }
    EXPECT_EQ(tz, (std::vector<double>{0.5, 1, 0, 0.5}));

    // A CONDUCTOR distribution can move along its conductor.
    ASSERT_EQ(
        Run({"add_mnp CONDUCTOR 0 4", "set_pathmoving_mnp 1 1", "set_pathmovingspeed_mnp 1 0,25"}),
        ScriptEnd::Finished)
        << Log(ws);
    EXPECT_TRUE(ws.ensembles[1].ismoving_path);
    EXPECT_EQ(ws.ensembles[1].ismoving_path_speed, 0.25);
}

TEST_F(SceneCommands, PatternWeightsFollowTheDataSetAndDefaultToOne) {
    // The pattern has the two values 2 and 3; the other two of the four particles keep a weight of
    // 1.
    ASSERT_EQ(Run({"Set_mnppattern 0 %pattern"}), ScriptEnd::Finished) << Log(ws);
    EXPECT_EQ(ws.ensembles[0].weightpattern, (TReal1DArray{2, 3, 1, 1}));
    // Six values of 9-x give 9, 8, …, 4; only the first four are taken, one per particle.
    ASSERT_EQ(Run({"Data long 6 9-x", "Set_mnppattern 0 %long"}), ScriptEnd::Finished) << Log(ws);
    EXPECT_EQ(ws.ensembles[0].weightpattern, (TReal1DArray{9, 8, 7, 6}))
        << "one weight per particle";
}

// --- Coil electrics
// ---------------------------------------------------------------------------------

TEST_F(SceneCommands, ResistanceIsCopperPerMetreTimesThePathLength) {
    // A square loop of 20 mm sides: 80 mm of wire.
    ASSERT_EQ(
        Run({"add_conductor Rect 5 20", "Calc_length_conductor 1 &&len",
             "Calc_resistance_conductor 1 0,5 &&r1", "Calc_resistance_conductor 1 0,5 &&r3 3"}),
        ScriptEnd::Finished)
        << Log(ws);
    // The Rect 5 20 conductor is index 1, and its length in mm is four sides of 20 mm.
    EXPECT_NEAR(Param("LEN"), 80, 1e-9);
    // Copper's 0.017 Ω·mm²/m over the strand's cross-section of π·0.25² mm² gives about 0.0866
    // Ω/m; over 0.080 m that is about 0.00693 Ω.
    const double per_metre = 0.017 / M_PI / (0.25 * 0.25); // Ohm/m of one strand of 0,5 mm
    EXPECT_NEAR(Param("R1"), per_metre * 0.080, 1e-12);
    // The last argument, 3 strands, divides the resistance by three, to about 0.00231 Ω.
    EXPECT_NEAR(Param("R3"), per_metre / 3 * 0.080, 1e-12);
    // 0.017/π ≈ 0.0054113, a rounded cross-check of the same formula to within 1e-6.
    EXPECT_NEAR(Param("R1"), 0.0054113 / (0.25 * 0.25) * 0.080, 1e-6);
}

TEST_F(SceneCommands, InductanceGradientGivesNormalisedSharesAndTheRawRange) {
    // Conductor 0 is the scene's solenoid; the added conductor is index 1 and is used only at the
    // end.
    ASSERT_EQ(Run({"add_conductor Solenoid 12 15 1 0 0",
                   "CALC_INDUCTANCEGRADIENT_CONDUCTOR 0 %grad &&lo &&hi"}),
              ScriptEnd::Finished)
        << Log(ws);
    const TReal1DArray* grad = Data("GRAD");
    ASSERT_NE(grad, nullptr);
    const TConductor& c = ws.conductors[0];
    ASSERT_EQ(grad->size(), c.elements.size());
    // Starts at the opposite ends of 0 … 1, so the loop's minimum and maximum come only from the
    // shares.
    double lo = 1, hi = 0;
    for (std::size_t e = 0; e < grad->size(); ++e) {
        EXPECT_GE((*grad)[e], 0);
        EXPECT_LE((*grad)[e], 1);
        // The data set is an exact copy of the shares stored on the elements.
        EXPECT_EQ((*grad)[e], c.elements[e].local_inductance);
        lo = std::min(lo, (*grad)[e]);
        hi = std::max(hi, (*grad)[e]);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1) << "the shares span 0 … 1";
    // LO and HI receive the raw range behind the shares, which is kept on the conductor as
    // inductance_minmax.
    EXPECT_EQ(Param("LO"), c.inductance_minmax[0]);
    EXPECT_EQ(Param("HI"), c.inductance_minmax[1]);
    EXPECT_LT(Param("LO"), Param("HI"));
    EXPECT_TRUE(std::isfinite(Param("LO")));
    // Without the optional arguments only the conductor's shares change.
    const std::size_t data = ws.memory.data.size();
    // With only the conductor argument no data set is added, yet conductor 1's range must no
    // longer be 0, 0.
    EXPECT_EQ(Run({"CALC_INDUCTANCEGRADIENT_CONDUCTOR 1"}), ScriptEnd::Finished);
    EXPECT_EQ(ws.memory.data.size(), data);
    EXPECT_NE(ws.conductors[1].inductance_minmax, (std::array<float, 2>{0, 0})) << "computed";
}

// --- Field-arrow arrays
// ---------------------------------------------------------------------------

// Fills every element's field with o + pos·M.
void LinearField(TMFA& m, const TMatrix& M, const TPoint3D& o) {
    // Treats pos as a row vector times M, so component j of the field is X·m1j + Y·m2j + Z·m3j;
    // for pos (1, 0, 0) the field is o + (m11, m12, m13).
    for (TMFAelement& e : m.data) {
        const TPoint3D& p = e.pos;
        e.dir = o + TPoint3D{p.X * M.m11 + p.Y * M.m21 + p.Z * M.m31,
                             p.X * M.m12 + p.Y * M.m22 + p.Z * M.m32,
                             p.X * M.m13 + p.Y * M.m23 + p.Z * M.m33};
    }
}

TEST_F(SceneCommands, LeastSquaresRecoversALinearField) {
    // Distinct entries of mixed sign, so a fit that swapped rows and columns would show.
    const TMatrix M{0.5, -1, 2, 3, 0.25, -0.5, -2, 1, 4};
    const TPoint3D o{10, -20, 30};
    ASSERT_EQ(Run({"Add_MFA Cuboid 3 4 2 1 2 3"}), ScriptEnd::Finished);
    // Turned off the axes and away from the origin, so that the slopes mix and the offset
    // must be told apart from them.
    const TMatrix3D turn = CreateRotationYawPitchRoll(0.3, 0.5, 0.7);
    // The positions are turned and moved far from the origin, so the slope terms and the offset
    // cannot be read off separately.
    for (TMFAelement& e : ws.mfas[1].data) e.pos = Transform(e.pos, turn) + TPoint3D{100, 50, -70};
    LinearField(ws.mfas[1], M, o);
    ASSERT_EQ(Run({"Leastsquare_dir_MFA 1 %fit"}), ScriptEnd::Finished) << Log(ws);
    const TReal1DArray* fit = Data("FIT");
    ASSERT_NE(fit, nullptr);
    // The fit's layout: the nine entries of M row by row, then the offset, twelve numbers in all.
    const TReal1DArray want{M.m11, M.m12, M.m13, M.m21, M.m22, M.m23,
                            M.m31, M.m32, M.m33, o.X,   o.Y,   o.Z};
    ASSERT_EQ(fit->size(), 12u);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_NEAR((*fit)[k], want[k], 1e-9 * (1 + std::abs(want[k]))) << k;
}

TEST_F(SceneCommands, LeastSquaresOnAPlaneTakesTheFieldAsConstantAcrossIt) {
    const TMatrix M{0.5, -1, 2, 3, 0.25, -0.5, -2, 1, 4};
    const TPoint3D o{1, 2, 3};
    // 4 × 1 × 3 elements all at one y form a single plane, which leaves the slope along its normal
    // undetermined.
    ASSERT_EQ(Run({"Add_MFA Cuboid 4 1 3 1 1 1"}), ScriptEnd::Finished); // the plane y = 0 …
    const TMatrix3D turn = CreateRotationYawPitchRoll(0.3, 0.5, 0.7);    // … tilted and moved
    for (TMFAelement& e : ws.mfas[1].data) e.pos = Transform(e.pos, turn) + TPoint3D{0, 5, 0};
    // The normal is turned by the same rotation; the shift is added outside Transform and does not
    // affect it.
    const TPoint3D normal = Transform(TPoint3D{0, 1, 0}, turn);
    LinearField(ws.mfas[1], M, o);
    ASSERT_EQ(Run({"Leastsquare_dir_MFA 1 %fit"}), ScriptEnd::Finished) << Log(ws);
    const TReal1DArray& f = *Data("FIT");
    // Rebuilds the fitted slope matrix and offset from the twelve numbers, in the same layout as
    // in the previous test.
    const TMatrix F{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
    const TPoint3D fo{f[9], f[10], f[11]};
    // normal·M = 0: no change of the field across the plane.
    test::ExpectPointNear(TPoint3D{normal.X * F.m11 + normal.Y * F.m21 + normal.Z * F.m31,
                                   normal.X * F.m12 + normal.Y * F.m22 + normal.Z * F.m32,
                                   normal.X * F.m13 + normal.Y * F.m23 + normal.Z * F.m33},
                          TPoint3D{}, 1e-9, "slope across the plane");
    // A copy refilled from the fit must reproduce every element's field, even though F may differ
    // from M along the normal.
    TMFA check = ws.mfas[1];
    LinearField(check, F, fo);
    for (std::size_t i = 0; i < check.data.size(); ++i)
        test::ExpectPointNear(check.data[i].dir, ws.mfas[1].data[i].dir, 1e-9,
                              "element " + std::to_string(i));

    ASSERT_EQ(Run({"Add_MFA Cuboid 1 1"}), ScriptEnd::Finished); // too few pieces: no elements
    // A fit on an array with no elements is refused and makes no EMPTY data set.
    EXPECT_EQ(Run({"Leastsquare_dir_MFA 2 %empty"}), ScriptEnd::Error);
    EXPECT_NE(Log(ws).find("has no elements"), std::string::npos);
    EXPECT_EQ(Data("EMPTY"), nullptr);
}

TEST_F(SceneCommands, HoldDataListsTheKeptElements) {
    // 3 × 1 × 3 elements with display mode 6, threshold 0 and display kind 1, so every element
    // passes the threshold when drawn.
    ASSERT_EQ(Run({"Add_MFA Cuboid 3 1 3 4 1 4", "VisMode_MFA 1 6 0", "RenderMode_MFA 1 1",
                   "Update_MFA 1"}),
              ScriptEnd::Finished)
        << Log(ws);
    MFAScene scene;
    // Drawing fills the array's kept list _data, which Get_holddata_MFA then reports.
    Render_MFA(ws, scene, 1, MFADisplaySettings{});
    const TMFAElement_Type& kept = ws.mfas[1]._data;
    ASSERT_EQ(kept.size(), 9u) << "every element is above the threshold 0 and is kept";
    ASSERT_EQ(Run({"Get_holddata_MFA 1 &&n %hx %hy %hz", "Get_holddata_MFA 0 &&n0"}),
              ScriptEnd::Finished)
        << Log(ws);
    EXPECT_EQ(Param("N"), 9);
    // Array 0 was never drawn, so its kept list is empty and the count is 0.
    EXPECT_EQ(Param("N0"), 0) << "an array never drawn in 3D keeps nothing";
    const TReal1DArray &x = *Data("HX"), &y = *Data("HY"), &z = *Data("HZ");
    ASSERT_EQ(x.size(), 9u);
    ASSERT_EQ(z.size(), 9u);
    // The coordinates come out in the kept list's order.
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(x[k], kept[k].pos.X);
        EXPECT_EQ(y[k], kept[k].pos.Y);
        EXPECT_EQ(z[k], kept[k].pos.Z);
    }
}

// --- Saving slices
// --------------------------------------------------------------------------------

// The size of a PNG file and its pixels as ARGB words, read through libpng.
ArgbBitmap ReadPng(const std::string& file) {
    png_image image{};
    // The simplified libpng API needs the version set before begin_read; a failure at either step
    // returns an empty bitmap, which no texture equals.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    // Asks libpng to convert whatever the file holds to four bytes per pixel, in the order A, R,
    // G, B.
    image.format = PNG_FORMAT_ARGB;
    // PNG_IMAGE_SIZE sizes the buffer for the default packed row stride, which the stride of 0 in
    // finish_read selects.
    std::vector<std::uint8_t> argb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr)) return {};
    ArgbBitmap out(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
    // Packs the four bytes into one word 0xAARRGGBB; for example, the bytes FF 10 20 30 give
    // 0xFF102030.
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t{argb[4 * i]} << 24 | std::uint32_t{argb[4 * i + 1]} << 16 |
                        std::uint32_t{argb[4 * i + 2]} << 8 | argb[4 * i + 3];
    return out;
}

TEST_F(SceneCommands, SaveImageSliceWritesThePictureOrTheField) {
    test::TempFolder folder("save_slice");
    fs::create_directories(folder.path());
    ws.folders.project = folder.path().string() + "/";
    // The counter 42 appears in the default file name as 0000042.
    ws.SampleCounter = 42;

    // A slice never computed is computed before its picture is written.
    ASSERT_EQ(Run({"Save_image_slice 0 Fresh.png"}), ScriptEnd::Finished) << Log(ws);
    // 8 × 4 pixels, one per sample of the scene's slice.
    const ArgbBitmap fresh = ReadPng(folder / "Fresh.png");
    EXPECT_EQ(fresh.width, 8);
    EXPECT_EQ(fresh.height, 4);
    EXPECT_EQ(fresh, ws.slices[0].Texture);

    // "pics/second" has no extension and names a folder that does not exist yet; a line with no
    // name uses the default name; file type 1 writes the field, and "*" again stands for the
    // default name.
    ASSERT_EQ(Run({"Set_position_slice 0 0 0 3", "Update_slice 0", "Save_image_slice 0 pics/second",
                   "Save_image_slice 0", "Save_image_slice 0 field 1", "Save_image_slice 0 * 1"}),
              ScriptEnd::Finished)
        << Log(ws);
    EXPECT_EQ(ReadPng(folder / "pics/second.png"), ws.slices[0].Texture)
        << "folders made, extension added";
    const std::string default_png = SliceImageFileName(ws, 0, ".PNG");
    EXPECT_EQ(default_png, folder / "sliceslice0_0000042.PNG");
    EXPECT_EQ(ReadPng(default_png).width, 8);
    // With file type 1 both the named file and the default-named one carry the .2df extension.
    for (const std::string& file : {folder / "field.2df", SliceImageFileName(ws, 0, ".2df")}) {
        SCOPED_TRACE(file);
        const TField f = ReadField(file);
        EXPECT_EQ(f.sx, 8);
        EXPECT_EQ(f.sy, 4);
        EXPECT_GT(f.max, 0) << "|B| of the solenoid";
    }

    // showmode leaves saving out.
    ws.scripting.showmode = true;
    // In showmode the command still finishes without error, but it writes no file.
    EXPECT_EQ(Run({"Save_image_slice 0 skipped.png"}), ScriptEnd::Finished);
    EXPECT_FALSE(fs::exists(folder / "skipped.png"));
}

} // namespace
} // namespace orbweave
