/*
 * Exercises a Workspace built on a RecordingHost, which collects repaints, messages and message
 * boxes instead of showing them. The tests check its defaults, the range checks of the settings
 * setters, and that two workspaces share no state. They also check StartUp's folder resolution and
 * version caption, and how OpenFromCommandLine dispatches on the file extension. StartUp changes
 * the process-wide worker pool, so the test that calls it restores the pool's maximum afterwards.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/worker_pool.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "scripting/startup.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orbweave;

namespace {

// Each test gets its own host and workspace, so the message and repaint counts start empty.
class WorkspaceTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
};

TEST_F(WorkspaceTest, StartsEmptyWithDefaults) {
    EXPECT_TRUE(ws.conductors.empty());
    EXPECT_TRUE(ws.slices.empty());
    EXPECT_TRUE(ws.mfas.empty());
    EXPECT_TRUE(ws.ensembles.empty());
    EXPECT_TRUE(ws.stls.empty());
    // The angular step is 2π/SR: the default SR of 1000000 gives about 6.2832e-06, checked both
    // against the literal and against the exact expression.
    EXPECT_EQ(ws.settings.SR, 1000000);
    EXPECT_DOUBLE_EQ(ws.settings.angular_step, 6.283185307179586e-06);
    EXPECT_EQ(ws.settings.angular_step, 2 * kPi / 1000000);
    EXPECT_EQ(ws.settings.min_distance, 0.001);
    EXPECT_EQ(ws.settings.condpathdist, 0.1);
    EXPECT_EQ(ws.settings.datasize, 200000);
    EXPECT_EQ(ws.settings.dataoffset, 1);
    EXPECT_EQ(ws.settings.PPIdistance, 10);
    EXPECT_TRUE(ws.settings.MT_useV2);
    EXPECT_FALSE(ws.settings.MT_datacalc);
    EXPECT_TRUE(ws.settings.resetMNP);
    EXPECT_TRUE(ws.settings.show_indcube);
    EXPECT_TRUE(ws.settings.show_Origin);
    EXPECT_EQ(ws.SampleCounter, 0);
    EXPECT_FALSE(ws.SceneChanged);
    EXPECT_TRUE(ws.mt_inductance);
    EXPECT_EQ(ws.MNP_split, 1);
}

// SR 2000000 halves the step to about 3.1416e-06, SR 1 gives a full 2π, and 2147483647 (the
// largest 32-bit int) is still accepted.
TEST_F(WorkspaceTest, SamplingRateSetsTheAngularStep) {
    SetSR(ws, 2000000);
    EXPECT_EQ(ws.settings.SR, 2000000);
    EXPECT_DOUBLE_EQ(ws.settings.angular_step, 3.141592653589793e-06);
    EXPECT_EQ(ws.settings.angular_step, 2 * kPi / 2000000);
    SetSR(ws, 2147483647);
    EXPECT_EQ(ws.settings.SR, 2147483647);
    SetSR(ws, 1);
    EXPECT_EQ(ws.settings.angular_step, 2 * kPi);
    // These run after SR was set to 1, so an unchanged SR of 1 and a step of 2π show that a
    // refused value touches nothing; the values tried lie below 1 or above 2147483647.
    for (std::int64_t bad : {0LL, -1LL, 2147483648LL, 999999995904LL}) {
        EXPECT_THROW(SetSR(ws, bad), InputError) << bad;
        EXPECT_EQ(ws.settings.SR, 1) << "a refused value leaves the setting";
        EXPECT_EQ(ws.settings.angular_step, 2 * kPi);
    }
}

TEST_F(WorkspaceTest, RangesOfOtherSettings) {
    // The data size accepts 1 to 100000000, noise type 2 is refused while 1 is taken, an MNP split
    // of 0 is refused, and the minimum distance takes 0 but refuses negatives and NaN without
    // changing.
    EXPECT_THROW(SetDataSize(ws, 0), InputError);
    EXPECT_THROW(SetDataSize(ws, 100000001), InputError);
    SetDataSize(ws, 100000000);
    EXPECT_EQ(ws.settings.datasize, 100000000);
    EXPECT_THROW(SetNoiseType(ws, 2), InputError);
    SetNoiseType(ws, 1);
    EXPECT_EQ(ws.settings.noisetype, 1);
    EXPECT_THROW(SetMNPSplit(ws, 0), InputError);
    SetMinDistance(ws, 0);
    EXPECT_EQ(ws.settings.min_distance, 0);
    EXPECT_THROW(SetMinDistance(ws, -0.001), InputError);
    EXPECT_THROW(SetMinDistance(ws, std::nan("")), InputError);
    EXPECT_EQ(ws.settings.min_distance, 0);
}

// A new path distance marks every conductor's display as changed, but asks for a repaint only when
// neither the tick nor a script runs, so the count stays at 1 after the two busy calls.
TEST_F(WorkspaceTest, PathDistanceMarksDisplaysAndRepaintsOnlyWhenIdle) {
    ws.conductors.resize(3);
    for (auto& c : ws.conductors) c.changed_vis = false;
    SetCondPathDist(ws, 0.5);
    EXPECT_EQ(ws.settings.condpathdist, 0.5);
    for (auto& c : ws.conductors) EXPECT_TRUE(c.changed_vis);
    EXPECT_EQ(host.repaints, 1);
    ws.tick.running = true;
    SetCondPathDist(ws, 0.2);
    ws.tick.running = false;
    ws.ScriptRunning = true;
    SetCondPathDist(ws, 0.3);
    EXPECT_EQ(host.repaints, 1);
}

// Changing SR, conductors and messages in one workspace leaves a second workspace with its own
// host at its defaults.
TEST_F(WorkspaceTest, TwoWorkspacesShareNoState) {
    RecordingHost other_host;
    Workspace other(other_host);
    SetSR(ws, 5000);
    ws.conductors.push_back({});
    ws.host.AddMessage("only here");
    EXPECT_EQ(other.settings.SR, 1000000);
    EXPECT_TRUE(other.conductors.empty());
    EXPECT_TRUE(other_host.messages.empty());
}

TEST(StartUp, CaptionAndFolders) {
    // The caption carries the version as the build defines it: major.format.minor, the
    // middle number the project-file format the writer writes.
    const std::string version = std::to_string(kVersionMajor) + "." +
                                std::to_string(kFormatVersion) + "." +
                                std::to_string(kVersionMinor);
    // The assembled version must match the build's text, and the project format must equal its
    // middle number.
    EXPECT_EQ(version, kVersionText);
    EXPECT_EQ(kProjectFormatVersion, kFormatVersion);
    EXPECT_EQ(WindowCaption(),
              "Orbweave (V." + version + " [built:" + std::to_string(kBuildNumber) + "])");
    // The program folder is kept, and the data folders sit two levels above it:
    // /opt/orbweave/bin/linux/ gives /opt/orbweave/cnl/ and so on.
    const Folders f = ResolveFolders("/opt/orbweave/bin/linux/");
    EXPECT_EQ(f.program, "/opt/orbweave/bin/linux/");
    EXPECT_EQ(f.cnl, "/opt/orbweave/cnl/");
    EXPECT_EQ(f.project, "/opt/orbweave/project/");
    EXPECT_EQ(f.volume, "/opt/orbweave/3dv/");
    EXPECT_EQ(f.script, "/opt/orbweave/Script/");
    EXPECT_EQ(f.images, "/opt/orbweave/Images/");
    EXPECT_EQ(f.icons, "/opt/orbweave/icons/");
    // Even a relative program path yields absolute folders ending in '/'.
    const Folders rel = ResolveFolders("a/b");
    EXPECT_EQ(rel.cnl.front(), '/') << "folders are absolute";
    EXPECT_EQ(rel.cnl.back(), '/');
}

TEST(StartUp, PreparesTheWorkspace) {
    // StartUp sets the maximum of the global worker pool; saving it here and restoring it below
    // keeps later tests unaffected.
    const int saved = GetWorkerPool().MaxWorkers();
    RecordingHost host;
    Workspace ws(host);
    StartUp(ws, "/opt/orbweave/bin/linux/");
    EXPECT_EQ(ws.folders.project, "/opt/orbweave/project/");
    const int cpus = LogicalProcessorCount();
    // The threading report has four lines and asks for five workers per logical CPU, so 8 CPUs
    // would give "setworkers [40]: True".
    ASSERT_EQ(ws.threading_report.size(), 4u);
    EXPECT_EQ(ws.threading_report[2], "logical CPUs: " + std::to_string(cpus));
    EXPECT_EQ(ws.threading_report[3], "setworkers [" + std::to_string(5 * cpus) + "]: True");
    EXPECT_EQ(ws.set_workers_value, 5 * cpus);
    EXPECT_DOUBLE_EQ(ws.settings.angular_step, 6.283185307179586e-06);
    EXPECT_EQ(ws.settings.angular_step, 2 * kPi / 1000000);
    EXPECT_TRUE(ws.conductors.empty());
    EXPECT_TRUE(host.messages.empty());
    GetWorkerPool().SetMaxWorkers(saved);

    RecordingHost default_host;
    Workspace from_program(default_host);
    // Without a path argument, StartUp takes the program's own folder.
    StartUp(from_program);
    EXPECT_EQ(from_program.folders.program, ProgramFolder());
}

// A command-line path, the result expected for it, and the text its single message box must start
// with.
struct OpenCase {
    const char* file;
    OpenResult result;
    const char* message_start;
};

// Extensions match in any case (.ORB5, .orb5, .Cnl). Missing data files fail with their full path,
// while a missing script names only the file. Anything else, including .orb5.bak, gives exactly
// "unknown?". The project folder becomes the file's folder even on failure.
TEST(OpenFromCommandLine, DispatchesByExtensionInAnyCase) {
    const OpenCase cases[] = {
        {"/data/scans/scene.ORB5", OpenResult::Failed, "cannot read file: /data/scans/scene.ORB5"},
        {"/data/scans/scene.orb5", OpenResult::Failed, "cannot read file: /data/scans/scene.orb5"},
        {"/data/coils/coil.Cnl", OpenResult::Failed, "cannot read file: /data/coils/coil.Cnl"},
        {"/data/run.orbs", OpenResult::Failed, "cannot find scripting-file [run.orbs]!"},
        {"/data/notes.txt", OpenResult::Unknown, "unknown?"},
        {"/data/noextension", OpenResult::Unknown, "unknown?"},
        {"/data/scene.orb5.bak", OpenResult::Unknown, "unknown?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingHost host;
        Workspace ws(host);
        ws.folders.project = "/before/";
        EXPECT_EQ(OpenFromCommandLine(ws, {c.file}), c.result);
        ASSERT_EQ(host.message_boxes.size(), 1u);
        EXPECT_EQ(host.message_boxes[0].rfind(c.message_start, 0), 0u) << host.message_boxes[0];
        if (c.result == OpenResult::Unknown) {
            EXPECT_EQ(host.message_boxes[0], "unknown?");
        }
        const std::string file = c.file;
        EXPECT_EQ(ws.folders.project, file.substr(0, file.rfind('/') + 1));
        EXPECT_TRUE(ws.conductors.empty());
    }
}

// Empty arguments return NoFile and leave the folder. Only the first call that has a path acts, so
// a second one returns NoFile with no further message box.
TEST(OpenFromCommandLine, RunsOnceAndOnlyWithAnArgument) {
    RecordingHost host;
    Workspace ws(host);
    ws.folders.project = "/before/";
    EXPECT_EQ(OpenFromCommandLine(ws, {}), OpenResult::NoFile);
    EXPECT_EQ(ws.folders.project, "/before/");
    EXPECT_EQ(OpenFromCommandLine(ws, {"/x/a.txt"}), OpenResult::Unknown);
    EXPECT_EQ(OpenFromCommandLine(ws, {"/y/b.txt"}), OpenResult::NoFile);
    EXPECT_EQ(ws.folders.project, "/x/");
    EXPECT_EQ(host.message_boxes.size(), 1u);
}

} // namespace

namespace {

// An opened .cnl file is appended after the existing Wire as conductor 1, named after the file,
// and the project folder moves to the file's folder with no message box.
TEST(OpenFromCommandLine, ConductorListIsAppended) {
    const std::string dir = ::testing::TempDir() + "orbweave_open_cnl/";
    WriteTextLines(dir + "ring.cnl", {"2", "0 0 0", "1 0 0", "1 0 0", "0 1 0"});
    RecordingHost host;
    Workspace ws(host);
    AddConductor(ws, "Wire 2 20");
    EXPECT_EQ(OpenFromCommandLine(ws, {dir + "ring.cnl"}), OpenResult::Opened);
    ASSERT_EQ(ws.conductors.size(), 2u);
    EXPECT_EQ(ws.conductors[1].elementsetting, "cnl ring");
    ASSERT_EQ(ws.conductors[1].elements.size(), 2u);
    EXPECT_EQ(ws.conductors[1].elements[1].dir, (TPoint3D{0, 1, 0}));
    EXPECT_EQ(ws.folders.project, dir);
    EXPECT_TRUE(host.message_boxes.empty());
}

} // namespace
