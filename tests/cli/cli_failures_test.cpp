// orbweave-cli when things go wrong on the way out: files that cannot be written end the
// command with the file and the cause (never "written" for a file that is not there),
// Ctrl+C and SIGTERM stop a run and leave none of its unfinished files, and errors of the
// file system are the engine's messages, never "internal error".
#include "cli_run.h"
#include "cli_spawn.h"
#include "core/file_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orbweave::test::CliRun;
using orbweave::test::Contains;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

const std::string kProject = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5";

// The regular files below `dir` (temporary files included), relative.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), dir).string());
    return files;
}

// A data set that cannot be written (a folder where its file goes) fails the command with
// the file and the cause, and no line claims it was written: the main job, a project's
// data set under --name, a scene's data set under --save, and a per-voxel file of a
// system-matrix run (whose other files go again).
TEST(CliWriteFailures, ADataSetThatCannotBeWrittenFailsTheCommand) {
    TempFolder dir("cli_write");
    const std::string d = dir.path().string();
    struct Case {
        const char* what;
        std::string in_the_way; // a folder made where a file goes
        std::vector<std::string> args;
        const char* claim; // what standard output must not say
    };
    const Case cases[] = {
        {"run", d + "/o5/receive_x.mpi", {"run", kProject, "--out", d + "/o5"}, "data set: "},
        {"dataset --name",
         d + "/ds/scan.mpi",
         {"dataset", kProject, "--coil", "4", "--out", d + "/ds", "--name", "scan"},
         "written: "},
        {"dataset --save",
         d + "/scene.mpi",
         {"dataset", "--drive", "Solenoid 64 40 10 0 4", "--waveform", "20*sin(2*pi*x*25000/SR)",
          "--receive", "Solenoid 64 30 20 0 2", "--ensemble", "Cuboid 3 3 3 1 1 1", "--size", "400",
          "--save", d + "/scene.mpi"},
         "written: "},
        {"sm Time data",
         d + "/sm/data00005.mpi",
         {"sm", kProject, "--coil", "4", "--kind", "Time data", "--out", d + "/sm"},
         "written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.in_the_way);
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "cannot write file: " + c.in_the_way + " (Is a directory)"))
            << r.err;
        EXPECT_FALSE(Contains(r.out, c.claim)) << r.out;
        fs::remove(c.in_the_way);
    }
    EXPECT_TRUE(FilesBelow(dir.path() / "sm").empty()) << FilesBelow(dir.path() / "sm").front();
    EXPECT_TRUE(FilesBelow(dir.path() / "ds").empty());
}

// Ctrl+C (SIGINT) or SIGTERM while a system-matrix run writes its per-voxel files: the run
// stops at its next chunk of voxels, removes the files it has written, and the program
// exits with 128 + the signal's number.
TEST(CliSignals, AStoppedRunRemovesItsFilesAndExitsWith128PlusTheSignal) {
    TempFolder dir("cli_signals");
    fs::create_directories(dir.path());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path out = dir.path() / ("out" + std::to_string(signal));
        const std::string err = dir / ("err" + std::to_string(signal));
        const pid_t pid = orbweave::test::SpawnCli(
            {"sm", kProject, "--coil", "4", "--kind", "Time data", "--out", out.string()},
            orbweave::test::SpawnOptions().Err(err));
        ASSERT_GT(pid, 0);
        // Mid-run: the first data sets are there.
        const bool started =
            orbweave::test::WaitUntil([&] { return fs::exists(out / "data00009.mpi"); });
        ASSERT_EQ(::kill(pid, signal), 0);
        const int status = orbweave::test::WaitFor(pid);
        ASSERT_TRUE(started) << orbweave::test::FileText(err);
        EXPECT_EQ(status, 128 + signal) << orbweave::test::FileText(err);
        EXPECT_TRUE(Contains(orbweave::test::FileText(err),
                             "calc system matrix cancelled: nothing kept or written"))
            << orbweave::test::FileText(err);
        const std::vector<std::string> left = FilesBelow(out);
        EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
    }
}

// A script stopped by SIGTERM ends as one stopped by Ctrl+C, with 143; a second signal
// ends the program at once, as the signal's default action does; a signal the program was
// started to ignore (nohup) stays ignored.
TEST(CliSignals, ScriptsStopOnSigtermAndASecondSignalEndsAtOnce) {
    TempFolder dir("cli_signals");
    fs::create_directories(dir.path());
    const std::string script = dir / "endless.orbs";
    std::ofstream(script) << "param n 0\nshow_param n\nrepeat r\nparam n &&n+1\nUntil r 1=2\n";
    enum Way { kOnce, kTwice, kIgnored };
    for (const Way way : {kOnce, kTwice, kIgnored}) {
        SCOPED_TRACE(way);
        const std::string out = dir / ("out" + std::to_string(way)),
                          err = dir / ("err" + std::to_string(way));
        orbweave::test::SpawnOptions options;
        options.Out(out).Err(err);
        if (way == kIgnored) options.Ignore(SIGTERM);
        const pid_t pid = orbweave::test::SpawnCli({script}, options);
        ASSERT_GT(pid, 0);
        const bool started = orbweave::test::WaitUntil(
            [&] { return Contains(orbweave::test::FileText(out), "N -> 0"); });
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        if (way == kTwice) ::kill(pid, SIGINT);
        if (way == kIgnored) {
            // Still running a while later; Ctrl+C then stops it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "SIGTERM was not ignored";
            ::kill(pid, SIGINT);
        }
        const int status = orbweave::test::WaitFor(pid);
        ASSERT_TRUE(started);
        if (way == kTwice) {
            EXPECT_TRUE(status == -SIGINT || status == -SIGTERM) << status;
        } else {
            EXPECT_EQ(status, way == kOnce ? 143 : 130);
            EXPECT_TRUE(Contains(orbweave::test::FileText(out), "script aborted by user"));
            EXPECT_TRUE(
                Contains(orbweave::test::FileText(err), "orbweave-cli: script aborted by user"));
        }
    }
}

// A script whose path is a circle of symbolic links ends with the engine's message naming
// it and the cause, not "internal error".
TEST(CliWriteFailures, FileSystemErrorsAreTheEnginesMessages) {
    TempFolder dir("cli_write");
    fs::create_directories(dir.path());
    fs::create_symlink("loop.orbs", dir.path() / "loop.orbs");
    const CliRun r = RunQuiet({dir / "loop.orbs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, dir / "loop.orbs")) << r.err;
    EXPECT_TRUE(Contains(r.err, "(Too many levels of symbolic links)")) << r.err;
    EXPECT_FALSE(Contains(r.err, "internal error")) << r.err;
}

} // namespace
