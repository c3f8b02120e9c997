// The sandbox of scripts that come from elsewhere: every script command that reads or
// writes a file, with the file inside the sandbox (allowed) and outside it by "..", by
// an absolute name and through a symbolic link (refused, nothing read or written); the
// script's own folder is readable but not writable; the shared-memory exchange is not
// available. Outside a sandbox the same paths work as before.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/file_io.h"
#include "io/conductor_list_file.h"
#include "io/file_sandbox.h"
#include "io/points_3dv.h"
#include "io/project_file.h"
#include "io/volume_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "scripting/script_runner.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The names of the files in a folder (one level).
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string With(std::string line, const std::string& file) {
    const std::size_t at = line.find("{}");
    return line.replace(at, 2, file);
}

class ScriptSandboxTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TempFolder tmp{"script_sandbox"};
    fs::path box, scripts, outside;

    void SetUp() override {
        box = tmp.path() / "box";
        scripts = tmp.path() / "scripts";
        outside = tmp.path() / "outside";
        for (const fs::path& p : {box, scripts, outside}) fs::create_directories(p);
        MakeFiles(outside);
        for (const fs::directory_entry& e : fs::directory_iterator(outside)) {
            fs::copy_file(e.path(), box / e.path().filename());
            fs::copy_file(e.path(), scripts / e.path().filename());
        }
        fs::create_directory_symlink(outside, box / "link");
        // As on the command line: the output folder stays the project folder.
        ws.folders.project = box.string() + "/";
        ws.scripting.output_folder = ws.folders.project;
        ws.scripting.script_folder = scripts.string() + "/";
    }

    // One file of every kind a script command reads, made by the program itself.
    void MakeFiles(const fs::path& dir) {
        RecordingHost h;
        Workspace maker(h);
        maker.folders.project = dir.string() + "/";
        ASSERT_EQ(RunScriptLines(maker, {"Data %D 4 x", "save_data %D x.mpi", "save_data %D x.dbl",
                                         "ComplexData %C 4 x 1", "save_complexdata %C x.cmpi",
                                         "Data %R 3 1", "r2da_data %R 0", "Save_R2da x.sm"}),
                  ScriptEnd::Finished);
        SaveConductorList(maker, AddConductor(maker, "Solenoid 30 10 10 1 2"),
                          (dir / "ring.cnl").string());
        WritePoints3dv(maker, add_mnp(maker, "CUBOID 2 2 2 1 1 1", true),
                       (dir / "pts.3dv").string());
        WriteVolume((dir / "vol.nii").string(), TReal3DArray(2, 2, 2, 1.0), 2, 2, 2,
                    VoxelGridHeader("v", 1, 1, 1), 8, true, false);
        SaveProject(maker, (dir / "p.orb5").string());
        std::ofstream(dir / "sub.orbs") << "param subran 1\n";
    }

    ScriptEnd Run(const std::vector<std::string>& lines) {
        ws.memory.log.clear();
        return RunScriptLines(ws, lines);
    }
    bool Logged(const std::string& part) const {
        return std::any_of(ws.memory.log.begin(), ws.memory.log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string Error() const { return ws.memory.log.size() > 2 ? ws.memory.log[2] : ""; }
    // A scene for the writing commands: data sets, work arrays, a plot, a work field, a
    // receive coil with particles and a slice.
    void Scene() {
        ASSERT_EQ(RunScriptLines(
                      ws, {"Data %D 4 x", "ComplexData %C 4 x 1", "C4da_value 0 0 0 0 1 1",
                           "Data %R 3 1", "r2da_data %R 0", "Plot_data %D", "2DPlot_data %D 2 2",
                           "add_conductor Solenoid 32 25 5 0 4", "Set_RX_conductor 0 1",
                           "add_mnp CUBOID 2 2 2 1 1 1", "Add_slice 4 4", "Global_DATASIZE 64"}),
                  ScriptEnd::Finished)
            << Error();
    }
};

struct FileCase {
    const char* line; // "{}" stands for the file
    const char* file;
    // Whether the command takes an absolute name as it is: a "cnl" shape looks for its
    // name in its folders only, and a data-set run puts any name into the project folder.
    bool absolute = true;
};

// The ways a name leaves the sandbox: "..", an absolute name, a link inside it.
std::vector<std::string> Away(const FileCase& c, const fs::path& outside) {
    std::vector<std::string> away{"../outside/" + std::string(c.file),
                                  "link/" + std::string(c.file)};
    if (c.absolute) away.push_back(outside.string() + "/" + c.file);
    return away;
}

// Every command that reads a file: inside the sandbox and in the script's folder it reads;
// outside, by "..", an absolute name or a link, it is refused before anything is read.
TEST_F(ScriptSandboxTest, ReadingCommandsReadOnlyInsideTheSandbox) {
    EnterScriptSandbox(ws, box.string(), {scripts.string()});
    const FileCase cases[] = {
        {"Load_data %L {}", "x.mpi"},
        {"Load_data %L {}", "x.dbl"},
        {"Load_complexdata %L {}", "x.cmpi"},
        {"Load_RCC_data %L {}", "x.cmpi"},
        {"load_SM_data {}", "x.sm"},
        {"Load_project {}", "p.orb5"},
        {"exec {}", "sub"},
        {"add_conductor cnl {}", "ring", false},
        {"add_mnp 3dv {}", "pts"},
        {"add_mnp nii {}", "vol"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.line);
        ws.folders.project = box.string() + "/";
        EXPECT_EQ(Run({With(c.line, c.file)}), ScriptEnd::Finished) << Error();
        if (c.absolute) {
            EXPECT_EQ(Run({With(c.line, scripts.string() + "/" + c.file)}), ScriptEnd::Finished)
                << Error();
        }
        for (const std::string& away : Away(c, outside)) {
            SCOPED_TRACE(away);
            EXPECT_EQ(Run({With(c.line, away)}), ScriptEnd::Error);
            EXPECT_TRUE(
                Logged("lies outside the sandbox " + fs::canonical(box).string() + ": not read"))
                << Error();
        }
    }
}

// Every command that writes a file: inside the sandbox it writes; outside, and in the
// script's folder, it is refused and nothing is written there.
TEST_F(ScriptSandboxTest, WritingCommandsWriteOnlyInsideTheSandbox) {
    EnterScriptSandbox(ws, box.string(), {scripts.string()});
    Scene();
    const std::set<std::string> outside_before = FilesIn(outside),
                                scripts_before = FilesIn(scripts);
    const FileCase cases[] = {
        {"save_data %D {}", "w.mpi"},
        {"save_data %D {}", "w.dbl"},
        {"save_data %D {}", "w.mdf"},
        {"save_data2 %D {}", "w.txt"},
        {"save_complexdata %C {}", "w.cmpi"},
        {"Plot_savedata {}", "w.csv"},
        {"2DPlot_savedata 0 {}", "w.png"},
        {"Save_C4da {}", "w.c4da"},
        {"Save_R2da {}", "w2.sm"},
        {"Save_image_slice 0 {}", "w2.png"},
        {"Screenshot {}", "shot"},
        {"Generate_dataset 0 {}", "run", false},
        {"Generate_SM_data 0 1 0 {}", "sm.mdf"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run({With(c.line, c.file)}), ScriptEnd::Finished) << Error();
        std::vector<std::string> away_names = Away(c, outside);
        if (c.absolute)
            away_names.push_back(scripts.string() + "/" + c.file);
        else
            away_names.push_back("../scripts/" + std::string(c.file));
        for (const std::string& away : away_names) {
            SCOPED_TRACE(away);
            EXPECT_EQ(Run({With(c.line, away)}), ScriptEnd::Error);
            EXPECT_TRUE(
                Logged("lies outside the sandbox " + fs::canonical(box).string() + ": not written"))
                << Error();
        }
    }
    // The files a data-set run names after its coil, and the slice's own file name.
    ws.data_run.save = true;
    EXPECT_EQ(Run({"Generate_dataset 0", "Save_image_slice 0 *"}), ScriptEnd::Finished) << Error();
    // A coil name from a project file may hold folders.
    ws.conductors[0].name = "../outside/coil";
    EXPECT_EQ(Run({"Generate_dataset 0"}), ScriptEnd::Error);
    EXPECT_TRUE(Logged("lies outside the sandbox")) << Error();
    EXPECT_EQ(FilesIn(outside), outside_before);
    EXPECT_EQ(FilesIn(scripts), scripts_before);
    for (const char* written : {"w.mpi", "w.dbl", "w.mdf", "w.txt", "w.cmpi", "w.csv", "w.png",
                                "w.c4da", "w2.sm", "w2.png", "run.mpi", "sm.mdf"})
        EXPECT_TRUE(fs::exists(box / written)) << written;
}

// A data descriptor names its data file without folder: one that names a file elsewhere
// reads the file of that name beside it, never the other one.
TEST_F(ScriptSandboxTest, ADescriptorReadsOnlyTheDataFileBesideIt) {
    EnterScriptSandbox(ws, box.string(), {scripts.string()});
    fs::copy_file(outside / "x.dbl", outside / "far.dbl");
    for (const std::string& named :
         {outside.string() + "/far.dbl", std::string("../outside/far.dbl")}) {
        SCOPED_TRACE(named);
        std::ofstream(box / "evil.mpi") << "evil\r\n1000\r\n" << named << "\r\n";
        EXPECT_EQ(Run({"Load_data %E evil.mpi"}), ScriptEnd::Error);
        EXPECT_TRUE(Logged("cannot read file: " + fs::canonical(box).string() + "/far.dbl"))
            << Error();
        fs::copy_file(outside / "x.dbl", box / "far.dbl", fs::copy_options::overwrite_existing);
        EXPECT_EQ(Run({"Load_data %E evil.mpi"}), ScriptEnd::Finished) << Error();
        fs::remove(box / "far.dbl");
    }
}

// The shared-memory blocks lie outside any folder: a sandboxed script cannot use them.
TEST_F(ScriptSandboxTest, TheSharedMemoryExchangeIsRefused) {
    EnterScriptSandbox(ws, box.string(), {scripts.string()});
    ASSERT_EQ(Run({"Data %D 3 1"}), ScriptEnd::Finished);
    for (const char* line : {"Sendmmf_data %D sandbox_block", "GetMMF_data sandbox_block %B"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run({line}), ScriptEnd::Error);
        EXPECT_TRUE(Logged("the shared-memory exchange")) << Error();
        EXPECT_TRUE(Logged("is not available in the sandbox")) << Error();
        EXPECT_FALSE(fs::exists("/dev/shm/SANDBOX_BLOCK"));
    }
}

// Without a sandbox, paths outside the project folder work as the desktop program has it.
TEST_F(ScriptSandboxTest, WithoutASandboxEveryPathIsTaken) {
    EXPECT_EQ(Run({"Data %D 4 x", "save_data %D ../outside/free.mpi",
                   "Load_data %L ../outside/x.mpi", "exec ../outside/sub"}),
              ScriptEnd::Finished)
        << Error();
    EXPECT_TRUE(fs::exists(outside / "free.mpi"));
    EXPECT_EQ(ScriptFilePath(ws, "/any/where", ScriptFileAccess::Write), "/any/where");
}

// A project's first line is not echoed when it is no version line: the file may be any
// file at all. The output folder stays the project folder after the refusal.
TEST_F(ScriptSandboxTest, LoadProjectDoesNotEchoAForeignFile) {
    for (const char* first : {"token-4711-do-not-show", "token.4711x"}) {
        SCOPED_TRACE(first);
        std::ofstream(scripts / "secret.orb5") << first << "\nsecond line\n";
        EXPECT_EQ(Run({"Load_project " + scripts.string() + "/secret.orb5"}), ScriptEnd::Error);
        EXPECT_TRUE(Logged("the first line is not a project file version line")) << Error();
        for (const std::string& l : ws.memory.log)
            EXPECT_EQ(l.find("4711"), std::string::npos) << l;
        EXPECT_EQ(ws.folders.project, box.string() + "/");
    }
}

} // namespace
} // namespace orbweave
