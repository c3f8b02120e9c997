// The script commands of the text labels, the view and run settings (Global_…) and the
// screenshot of the 3D view.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"
#include "visual/image_writer.h"
#include "visual/text_labels.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace orbweave {
namespace {

namespace fs = std::filesystem;

// A host with a 3D view of 2 x 2 pixels (or none).
class ViewHost : public RecordingHost {
public:
    // When false, Screenshot reports that there is no view and leaves its outputs untouched; the
    // WithoutAView test uses this path.
    bool has_view = true;
    std::vector<std::uint32_t> picture = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
    // Counts every call, including ones that find no view, so a test can check how often a script
    // asked for a picture.
    int shots = 0;
    // Gives the script the four pixels of picture as a 2 x 2 image and returns true, or returns
    // false at once when has_view is off.
    bool Screenshot(std::vector<std::uint32_t>& pixels, int& w, int& h) override {
        ++shots;
        if (!has_view) return false;
        pixels = picture;
        w = h = 2;
        return true;
    }
};

// Each test gets its own host and workspace. Because the workspace is built on this host,
// Screenshot commands and messages reach ViewHost.
class ScriptLabelGlobalTest : public ::testing::Test {
protected:
    // Declared before ws on purpose: members are initialised in declaration order, and ws takes
    // host in its constructor.
    ViewHost host;
    Workspace ws{host};

    ScriptEnd Run(std::initializer_list<const char*> lines) {
        return RunScriptLines(ws, std::vector<std::string>(lines.begin(), lines.end()));
    }
    // The error text of the last run that stopped ("" when none).
    std::string ErrorText() const { return ws.memory.log.size() >= 3 ? ws.memory.log[2] : ""; }
    // Scripts upper-case their lines, so a parameter made with "param after 1" is looked up as
    // "AFTER". A missing name gives -1e300, which no test expects, so the comparison fails instead
    // of indexing with -1.
    double Param(const std::string& name) {
        const int i = FindParam(ws, name, false);
        return i < 0 ? -1e300 : ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    // True if any log line, from any run since the log was last cleared, contains the fragment.
    bool Logged(const std::string& part) const {
        return std::any_of(ws.memory.log.begin(), ws.memory.log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// --- Text labels ----------------------------------------------------------------------------

TEST_F(ScriptLabelGlobalTest, LabelCommandsSetEveryFieldOfTheNamedLabel) {
    // "2,5" is read with a decimal comma. Every setter addresses label 0 except
    // set_viewmode_Text3D, which addresses label 1, so label 0 keeps the default mode 0 and label
    // 1 gets mode 1.
    ASSERT_EQ(Run({"string3 name Coil One", "Add_Text3D 1 2,5 -3 first label",
                   "Add_Text3D 0 0 0 the $name   here", "param i &&lasttext3d",
                   "set_Size_Text3D 0 4,5", "set_Color_Text3D 0 16 32 255",
                   "Set_rotation_Text3D 0 10 20 30", "Set_position_Text3D 0 7 8 9",
                   "set_viewmode_Text3D 1 1", "set_Text_Text3D 0 renamed $name"}),
              ScriptEnd::Finished)
        << ErrorText();
    ASSERT_EQ(ws.labels.size(), 2u);
    // Two labels were added, so the last one has index 1.
    EXPECT_EQ(Param("I"), 1) << "lasttext3d is the new label's index";
    const T3DText& a = ws.labels[0];
    const T3DText& b = ws.labels[1];
    // Script lines are upper-cased; what a string puts in keeps its case; one blank
    // between words.
    EXPECT_EQ(b.text, "THE Coil One HERE");
    EXPECT_EQ(a.text, "RENAMED Coil One");
    // The size "4,5" is parsed with the decimal comma.
    EXPECT_EQ(a._size, 4.5);
    EXPECT_EQ(a.colour, 0xFFFF2010u) << "b g r: blue 16, green 32, red 255";
    EXPECT_EQ(a.rotation, (std::array<double, 3>{10, 20, 30}));
    // Set_position replaces the (1, 2.5, -3) given by Add_Text3D.
    EXPECT_EQ(a._pos, (std::array<float, 3>{7, 8, 9}));
    EXPECT_EQ(a._viewmode, 0);
    EXPECT_EQ(b._viewmode, 1);
    // Label 1 was never moved, so it keeps the position it was added with.
    EXPECT_EQ(b._pos, (std::array<float, 3>{0, 0, 0}));
}

// clear_text3d with an index removes that one label and the later ones move down; without an index
// it empties the list.
TEST_F(ScriptLabelGlobalTest, ClearText3dRemovesOneLabelOrAll) {
    ASSERT_EQ(
        Run({"Add_Text3D 0 0 0 a", "Add_Text3D 0 0 0 b", "Add_Text3D 0 0 0 c", "clear_text3d 0"}),
        ScriptEnd::Finished);
    ASSERT_EQ(ws.labels.size(), 2u);
    EXPECT_EQ(ws.labels[0].text, "B");
    EXPECT_EQ(ws.labels[1].text, "C");
    ASSERT_EQ(Run({"clear_text3d"}), ScriptEnd::Finished);
    EXPECT_TRUE(ws.labels.empty());
    // "clear_all" removes them as well.
    ASSERT_EQ(Run({"Add_Text3D 0 0 0 a", "clear_all"}), ScriptEnd::Finished);
    EXPECT_TRUE(ws.labels.empty());
}

// Each line runs alone against two labels, so indexes 2 and 5 name labels that do not exist.
TEST_F(ScriptLabelGlobalTest, BadLabelLinesStopTheScriptAndChangeNothing) {
    struct Case {
        const char* line;
        const char* message_part;
    };
    const Case cases[] = {
        {"clear_text3d 2", "there is no text label 2 (2 in the list)"},
        {"set_Text_Text3D -1 x", "there is no text label -1"},
        {"set_Text_Text3D 0", "set_Text_Text3D"},
        {"Add_Text3D 1 2 3", "Add_Text3D"},
        {"Add_Text3D 1 q 3 text", "'Q' is not a number"},
        {"set_Size_Text3D 0 0", "above 0 mm"},
        {"set_viewmode_Text3D 0 256", "the mode is a byte 0 … 255"},
        {"set_viewmode_Text3D 0 -1", "the mode is a byte 0 … 255"},
        {"set_Color_Text3D 0 0 256 0", "green is 0 … 255, not 256"},
        {"set_Color_Text3D 0 0 0", "set_Color_Text3D"},
        {"Set_rotation_Text3D 0 1 2", "Set_rotation_Text3D"},
        {"Set_position_Text3D 5 1 2 3", "there is no text label 5"},
    };
    ASSERT_EQ(Run({"Add_Text3D 1 1 1 one", "Add_Text3D 2 2 2 two"}), ScriptEnd::Finished);
    // The labels are copied once, and after every refused line each checked field must still equal
    // this copy.
    const T3DText_Type before = ws.labels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ws.memory.log.clear();
        EXPECT_EQ(RunScriptLines(ws, {c.line}), ScriptEnd::Error);
        EXPECT_NE(ErrorText().find(c.message_part), std::string::npos) << ErrorText();
        // An ASSERT here, so the loop below never indexes past a list whose size changed.
        ASSERT_EQ(ws.labels.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(ws.labels[i].text, before[i].text);
            EXPECT_EQ(ws.labels[i]._size, before[i]._size);
            EXPECT_EQ(ws.labels[i].colour, before[i].colour);
            EXPECT_EQ(ws.labels[i].world, before[i].world);
            EXPECT_EQ(ws.labels[i]._viewmode, before[i]._viewmode);
        }
    }
}

// The view mode is a byte: 1 turns the label to the camera every frame, every other value
// keeps its fixed orientation.
TEST_F(ScriptLabelGlobalTest, EveryViewModeButOneIsFixed) {
    // The label stands at (1, 2, 3) with its own rotation, so its fixed matrix differs from the
    // camera's.
    ASSERT_EQ(Run({"Add_Text3D 1 2 3 label", "Set_rotation_Text3D 0 10 20 30"}),
              ScriptEnd::Finished);
    // A camera turned 90° about y, standing at (100, 0, 0).
    const LabelMatrix camera = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {100, 0, 0, 1}}};
    // Covers 0, both ends of the byte and values in between; 1 is the only mode that turns the
    // label.
    for (const int mode : {0, 2, 7, 128, 255, 1}) {
        SCOPED_TRACE(mode);
        ws.memory.log.clear();
        ASSERT_EQ(RunScriptLines(ws, {"set_viewmode_Text3D 0 " + std::to_string(mode)}),
                  ScriptEnd::Finished)
            << ErrorText();
        const T3DText& label = ws.labels[0];
        EXPECT_EQ(label._viewmode, mode);
        // Recomputes every label's world matrix from the camera.
        UpdateLabelOrientation(ws, camera);
        if (mode != 1) {
            // In a fixed mode the camera is ignored and the matrix comes from the label's own
            // rotation and position.
            EXPECT_EQ(label.world, FixedLabelMatrix(label));
        } else {
            // Mode 1 copies the camera's three orientation rows, but row 3 keeps the label's own
            // position (1, 2, 3), not the camera's (100, 0, 0).
            for (int r = 0; r < 3; ++r) EXPECT_EQ(label.world[r], camera[r]) << "row " << r;
            EXPECT_EQ(label.world[3], (std::array<double, 4>{1, 2, 3, 1}));
        }
    }
}

// --- Global settings -----------------------------------------------------------------------

TEST_F(ScriptLabelGlobalTest, GlobalCommandsSetTheirSettings) {
    // Two conductors, so Global_conductor3D is checked on every conductor and not only the first.
    AddConductor(ws, "Wire 1 2");
    AddConductor(ws, "Wire 1 2");
    // A default Settings gives the reference values for origin fields that a case must leave
    // alone.
    const Settings defaults;
    struct Case {
        const char* line;
        std::function<bool()> holds;
    };
    // The cases run in order on one workspace, so each check sees the state left by the lines
    // before it. A line without a value turns indcube3d and conductor3D on but FULLSCREEN and
    // mcubesmooth off.
    const Case cases[] = {
        {"Global_grid3d 1", [&] { return ws.settings.show_grid; }},
        {"Global_grid3d 0", [&] { return !ws.settings.show_grid; }},
        {"Global_indcube3d 0", [&] { return !ws.settings.show_indcube; }},
        {"Global_indcube3d", [&] { return ws.settings.show_indcube; }},
        {"Global_backgroundcolor 4278190335",
         [&] { return ws.settings.BackgroundColor == 0xFF0000FFu; }},
        {"Global_CINEMODE 1", [&] { return ws.settings.cinemode; }},
        {"Global_CINEMODE 0", [&] { return !ws.settings.cinemode; }},
        {"Global_FULLSCREEN 1", [&] { return ws.settings.fullscreen; }},
        {"Global_FULLSCREEN", [&] { return !ws.settings.fullscreen; }},
        {"Global_performSVD 1", [&] { return ws.system_matrix.dialog.perform_svd; }},
        {"Global_performSVD 0", [&] { return !ws.system_matrix.dialog.perform_svd; }},
        {"global_peaklistordering 2", [&] { return ws.system_matrix.dialog.ordering == 2; }},
        {"global_peaklistordering 0", [&] { return ws.system_matrix.dialog.ordering == 0; }},
        {"Global_conductor3D 0",
         [&] { return !ws.conductors[0].use3Dmodel && !ws.conductors[1].use3Dmodel; }},
        {"Global_conductor3D",
         [&] { return ws.conductors[0].use3Dmodel && ws.conductors[1].use3Dmodel; }},
        {"Global_ORIGIN 0",
         [&] {
             // Turning the origin off leaves its position and scale at their defaults.
             return !ws.settings.show_Origin && ws.settings.OriginPosX == defaults.OriginPosX &&
                    ws.settings.OriginScale == defaults.OriginScale;
         }},
        {"Global_ORIGIN 1 50 60 70",
         [&] {
             // With three coordinates only the position changes and the scale stays at its
             // default; a fifth value, such as "2,5", sets the scale.
             return ws.settings.show_Origin && ws.settings.OriginPosX == 50 &&
                    ws.settings.OriginPosY == 60 && ws.settings.OriginPosZ == 70 &&
                    ws.settings.OriginScale == defaults.OriginScale;
         }},
        {"Global_ORIGIN 1 1 2 3 2,5",
         [&] { return ws.settings.OriginPosX == 1 && ws.settings.OriginScale == 2.5; }},
        {"Global_mcubesmooth 1", [&] { return ws.mcube_smooth; }},
        {"Global_mcubesmooth", [&] { return !ws.mcube_smooth; }},
        {"Global_evo 1", [&] { return ws.event_logging; }},
        {"Global_LANGEVINEPS 0,001",
         [&] { return ws.langevin_eps == 0.001 && !ws.highprec_langevin; }},
        {"Global_LANGEVINEPS 1e-12 1",
         [&] { return ws.langevin_eps == 1e-12 && ws.highprec_langevin; }},
    };
    // The ASSERT stops at the first refused line, so later checks never run on a state that line
    // left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(RunScriptLines(ws, {c.line}), ScriptEnd::Finished) << ErrorText();
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(ScriptLabelGlobalTest, BadGlobalLinesAreRefusedAndTheSettingStays) {
    // ordering is kept apart because it lives in the system matrix dialog, not in Settings.
    const Settings before = ws.settings;
    const int ordering = ws.system_matrix.dialog.ordering;
    // The lines cover out-of-range switches (grid 2, cinemode 5, evo 3, ordering 3), colours below
    // 0 or at 2^32, missing or too few values, an origin scale of 0, a negative threshold, a
    // precision flag of 2, and a screen size of 99 or with one number.
    const char* refused[] = {"Global_grid3d 2",
                             "Global_backgroundcolor -1",
                             "Global_backgroundcolor 4294967296",
                             "Global_backgroundcolor",
                             "global_peaklistordering 3",
                             "global_peaklistordering",
                             "Global_ORIGIN 1 5 6",
                             "Global_ORIGIN 1 5 6 7 0",
                             "Global_CINEMODE 5",
                             "Global_conductor3D -1",
                             "Global_LANGEVINEPS -1",
                             "Global_LANGEVINEPS 0,1 2",
                             "Global_SCREENSIZE 99 500",
                             "Global_SCREENSIZE 500",
                             "Global_evo 3"};
    // All lines run on the same workspace, and none of them may change the values checked below.
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunScriptLines(ws, {line}), ScriptEnd::Error);
    }
    EXPECT_EQ(ws.settings.show_grid, before.show_grid);
    EXPECT_EQ(ws.settings.BackgroundColor, before.BackgroundColor);
    EXPECT_EQ(ws.settings.OriginPosX, before.OriginPosX);
    EXPECT_EQ(ws.settings.OriginScale, before.OriginScale);
    EXPECT_EQ(ws.settings.show_Origin, before.show_Origin);
    EXPECT_EQ(ws.settings.cinemode, before.cinemode);
    EXPECT_EQ(ws.system_matrix.dialog.ordering, ordering);
    // The threshold is not part of Settings, so it is checked against the 1e-9 a fresh workspace
    // starts with.
    EXPECT_EQ(ws.langevin_eps, 1e-9);
    // Event logging starts off, and "Global_evo 3" must not turn it on.
    EXPECT_FALSE(ws.event_logging);
}

// The Langevin threshold reaches the particle models: with a threshold above every
// Langevin argument of the run the particle of the Langevin model (2) gives no signal.
TEST_F(ScriptLabelGlobalTest, LangevinThresholdReachesTheParticleModels) {
    // Builds two solenoids and one particle, generates data set SIG, and stores its largest
    // absolute value in PEAK.
    const std::vector<std::string> run = {"clear_conductor",
                                          "clear_MNPList",
                                          "Global_DATASIZE 100",
                                          "add_conductor Solenoid 32 20 10 1 2",
                                          "Set_currentvar_Conductor 0 4 5*sin(2*pi*x/50)",
                                          "add_conductor Solenoid 32 15 10 1 2",
                                          "Set_RX_conductor 1 1 1 1 2 1",
                                          "add_mnp",
                                          "Generate_dataset 1 sig 1 1 1",
                                          "abs_data %sig",
                                          "Max_data %sig &&peak"};
    ASSERT_EQ(RunScriptLines(ws, run), ScriptEnd::Finished) << ErrorText();
    // If PEAK were missing, -1 cast to size_t makes at() throw, so the test fails instead of
    // reading out of range.
    EXPECT_GT(ws.memory.params.at(static_cast<std::size_t>(FindParam(ws, "PEAK", false))).value, 0);
    // The threshold comes before the clear lines, and they do not reset it, so the same run
    // repeats with only the threshold changed.
    std::vector<std::string> raised = {"Global_LANGEVINEPS 1e30"};
    raised.insert(raised.end(), run.begin(), run.end());
    ASSERT_EQ(RunScriptLines(ws, raised), ScriptEnd::Finished) << ErrorText();
    // Exactly 0, meaning the particle added nothing to the signal.
    EXPECT_EQ(ws.memory.params.at(static_cast<std::size_t>(FindParam(ws, "PEAK", false))).value, 0);
}

// The event log takes lines only while it is on; a host without one shows them with the
// messages, and the command line has no view to size.
TEST_F(ScriptLabelGlobalTest, EventLogAndViewSizeWithoutAWindow) {
    // The particle is moved and updated while the event log is still off.
    ASSERT_EQ(RunScriptLines(ws, {"add_mnp", "set_position_mnp 0 1 0 0", "Update_MNP 0"}),
              ScriptEnd::Finished);
    // With no event log window, event lines end up among the host's messages; this counts the
    // update line for particle 0.
    const auto events = [&] {
        return std::count_if(host.messages.begin(), host.messages.end(), [](const std::string& m) {
            return m.find("] update_MNP.changed 0") != std::string::npos;
        });
    };
    // No event line while the log is off.
    EXPECT_EQ(events(), 0);
    ASSERT_EQ(RunScriptLines(ws, {"Global_evo 1", "set_position_mnp 0 2 0 0", "Update_MNP 0"}),
              ScriptEnd::Finished);
    // Exactly one event for the one update made after the log was turned on.
    EXPECT_EQ(events(), 1);
    // Without a window, SCREENSIZE ends normally and only logs a note, unlike the refused sizes
    // above.
    ASSERT_EQ(RunScriptLines(ws, {"Global_SCREENSIZE 800 600"}), ScriptEnd::Finished);
    EXPECT_FALSE(ws.memory.log.empty());
    EXPECT_EQ(ws.memory.log.front(), "Global_SCREENSIZE: there is no 3D view here, nothing sized");
}

// --- Screenshot ----------------------------------------------------------------------------

class ScriptScreenshotTest : public ScriptLabelGlobalTest {
protected:
    test::TempFolder folder{"script_screenshot"};
    // Points the project folder inside the temporary folder but does not create it, so the
    // Screenshot command itself must make the folders it writes into.
    void SetUp() override { ws.folders.project = folder / "project/"; }

    // Returns the whole file as raw bytes, or an empty string if the file is missing, so a missing
    // file fails the comparison.
    std::string Read(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The bytes a screenshot file must hold: the PNG encoding of the host's 2 x 2 picture,
    // compared byte by byte.
    std::string Encoded() const {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(EncodePng(host.picture, 2, 2, bytes));
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(ScriptScreenshotTest, WritesTheViewUnderTheTickCounterOrTheGivenName) {
    // The default name pads this counter to seven digits and uses an upper-case .PNG extension.
    ws.SampleCounter = 42;
    ASSERT_EQ(Run({"Screenshot", "Screenshot Shots/First", "Screenshot second.bmp"}),
              ScriptEnd::Finished)
        << ErrorText();
    const fs::path project = folder.path() / "project";
    EXPECT_EQ(Read(project / "screenshot0000042.PNG"), Encoded());
    // A given name is taken in the project folder, keeps its case and becomes a .png.
    EXPECT_EQ(Read(project / "Shots" / "First.png"), Encoded());
    EXPECT_EQ(Read(project / "second.png"), Encoded());
    // The .bmp extension is replaced, not kept alongside the .png.
    EXPECT_FALSE(fs::exists(project / "second.bmp"));
    // Three commands, three requests to the host.
    EXPECT_EQ(host.shots, 3);
}

TEST_F(ScriptScreenshotTest, WithoutAViewTheScriptSaysSoAndGoesOn) {
    host.has_view = false;
    // "param after 1" still runs, showing that a missing view is not an error.
    ASSERT_EQ(Run({"Screenshot", "Screenshot named", "param after 1"}), ScriptEnd::Finished);
    EXPECT_EQ(Param("AFTER"), 1);
    EXPECT_TRUE(Logged("Screenshot: there is no 3D view here, no picture written"));
    // With no picture to write, not even the temporary folder is created.
    EXPECT_FALSE(fs::exists(folder.path()));
}

TEST_F(ScriptScreenshotTest, AFailingWriteStopsTheScript) {
    // A plain file named blocker sits where the project folder should be, so writing beneath it
    // fails.
    fs::create_directories(folder.path());
    std::ofstream(folder.path() / "blocker") << "x";
    ws.folders.project = folder / "blocker/";
    // The error stops the script before "param after 1"; the message says Bitmap even though a PNG
    // is written.
    EXPECT_EQ(Run({"Screenshot", "param after 1"}), ScriptEnd::Error);
    EXPECT_NE(ErrorText().find("Error saving Bitmap"), std::string::npos) << ErrorText();
    // The named form fails the same way.
    EXPECT_EQ(RunScriptLines(ws, {"Screenshot x"}), ScriptEnd::Error);
}

} // namespace
} // namespace orbweave
