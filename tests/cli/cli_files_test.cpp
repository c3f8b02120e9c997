// orbweave-cli obj, register and unregister.
#include "cli_run.h"
#include "core/file_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::Contains;
using test::RunQuiet;
using test::TempFolder;

// The example project used by the export tests; exporting all of it gives five groups.
const std::string kProject = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5";

// The lines of a file that start with `key` and a blank.
std::vector<std::string> LinesOf(const std::string& path, const std::string& key) {
    // Only lines whose first word is exactly `key` are kept, minus the key and its blank; the
    // blank in the prefix keeps "v" from also matching "vn" or "vt" lines.
    std::vector<std::string> lines;
    for (const std::string& line : ReadTextLines(path))
        if (line.rfind(key + " ", 0) == 0) lines.push_back(line.substr(key.size() + 1));
    return lines;
}

// Groups follow the order the indices are given, so conductor 4 is written before conductor 0.
TEST(CliObj, ExportsTheChosenConductorsInOrder) {
    TempFolder dir("cliobj");
    const auto r = RunQuiet({"obj", kProject, "--conductors", "4 0", "--out", dir / "scene.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "conductors: 2")) << r.out;
    EXPECT_EQ(LinesOf(dir / "scene.obj", "g"),
              (std::vector<std::string>{"receive_x", "selection_top"}));
    // The .obj names the .mtl written beside it, which holds one material per exported conductor.
    EXPECT_EQ(LinesOf(dir / "scene.obj", "mtllib"), std::vector<std::string>{"scene.mtl"});
    EXPECT_EQ(LinesOf(dir / "scene.mtl", "newmtl").size(), 2u);
    // Numbers with the decimal point, although the program writes the comma everywhere
    // else.
    const std::vector<std::string> v = LinesOf(dir / "scene.obj", "v");
    ASSERT_FALSE(v.empty());
    for (const std::string& line : v) ASSERT_FALSE(Contains(line, ",")) << line;
    EXPECT_TRUE(Contains(v.front(), ".")) << v.front();
    EXPECT_FALSE(LinesOf(dir / "scene.obj", "f").empty());

    // Without --conductors every conductor of the project, in list order.
    const auto all = RunQuiet({"obj", kProject, "--out", dir / "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(LinesOf(dir / "all.obj", "g").size(), 5u);
    EXPECT_TRUE(fs::exists(dir / "all.mtl"));
}

// Argument errors exit with 2 and a failed write with 1; the regular "file" makes any path under
// file/sub unwritable.
TEST(CliObj, WrongArgumentsAndUnwritableFile) {
    TempFolder dir("cliobjbad");
    fs::create_directories(dir.path());
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"obj", kProject, "--conductors", "5", "--out", dir / "a.obj"}, 2, "is no conductor"},
        {{"obj", kProject, "--conductors", "0 x", "--out", dir / "a.obj"},
         2,
         "'x' is not a whole number"},
        {{"obj", kProject, "--conductors", " ", "--out", dir / "a.obj"},
         2,
         "at least one conductor"},
        {{"obj", kProject}, 2, "needs --out"},
        {{"obj", "--out", dir / "a.obj"}, 2, "needs a project"},
        {{"obj", kProject, "--out", dir / "file/sub/a.obj"}, 1, "cannot write file"},
    };
    for (const Case& c : cases) {
        const auto r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << '\n' << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    // Nothing but the file put there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// Each subcommand's --help succeeds with its own usage line, and the program help lists it
// indented by two blanks.
TEST(CliFilesHelp, EachCommandExplainsItself) {
    for (const char* command : {"obj", "register", "unregister"}) {
        SCOPED_TRACE(command);
        const auto r = test::RunCli({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(r.out, std::string("usage: orbweave-cli ") + command)) << r.out;
        EXPECT_TRUE(Contains(orbweave::cli::kProgramHelp, std::string("  ") + command + " "));
    }
}

// Register and unregister in a data folder of the test's own (XDG_DATA_HOME).
TEST(CliRegister, RegisterThenUnregister) {
    TempFolder dir("cliregister");
    fs::create_directories(dir.path());
    std::ofstream(dir / "orbweave") << "#!/bin/sh\n";
    // The old XDG_DATA_HOME is kept, with its absence kept as nullopt, so that it can be restored
    // or unset at the end; meanwhile registration goes below dir/data.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional(std::string(old)) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

    // Registering writes a MIME package and a desktop entry whose Exec quotes the program path,
    // followed by %f for the opened file.
    const auto reg = RunQuiet({"register", "--program", dir / "orbweave"});
    EXPECT_EQ(reg.status, 0) << reg.err;
    EXPECT_TRUE(Contains(reg.out, "registered .cnl")) << reg.out;
    EXPECT_TRUE(fs::exists(dir / "data/mime/packages/orbweave.xml"));
    const std::string entry = ReadFileBytes(dir / "data/applications/orbweave.desktop");
    EXPECT_TRUE(Contains(entry, "Exec=\"" + (dir / "orbweave") + "\" %f")) << entry;

    // A program path that does not exist is refused with status 1.
    const auto missing = RunQuiet({"register", "--program", dir / "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "does not exist")) << missing.err;

    // Unregistering removes both files that registering wrote.
    const auto unreg = RunQuiet({"unregister"});
    EXPECT_EQ(unreg.status, 0) << unreg.err;
    EXPECT_TRUE(Contains(unreg.out, "removed")) << unreg.out;
    EXPECT_FALSE(fs::exists(dir / "data/mime/packages/orbweave.xml"));
    EXPECT_FALSE(fs::exists(dir / "data/applications/orbweave.desktop"));

    // Restores the environment so that later tests see the caller's value, or no value if there
    // was none.
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace orbweave
