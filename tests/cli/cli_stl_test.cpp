// orbweave-cli stl: the example phantom's triangles and extent, particles from it, and the
// exit status of wrong arguments and damaged files.
#include "cli_run.h"

#include "io/points_3dv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace orbweave::test;
const std::string kPhantom = ORBWEAVE_SOURCE_DIR "/examples/phantom.stl";

TEST(CliSTL, PrintsTrianglesExtentAndParticles) {
    TempFolder dir("cli_stl");
    std::filesystem::create_directories(dir.path());
    const CliRun r = RunQuiet({"stl", kPhantom, "--particles", "10 6 4 1 1 1", "--save-3dv",
                               dir / "p.3dv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "triangles: 440\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "min [mm]: -10,000 -6,000 -4,000\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "max [mm]: 10,000 6,000 4,000\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "particles: 971\n")) << r.out;
    EXPECT_EQ(orbweave::ReadPoints3dvFile(dir / "p.3dv").size(), 971u);

    const CliRun normalized = RunQuiet({"stl", kPhantom, "--normalize"});
    EXPECT_TRUE(Contains(normalized.out, "max [mm]: 0,500 0,300 0,200\n")) << normalized.out;
}

TEST(CliSTL, WrongArgumentsAndDamagedFiles) {
    TempFolder dir("cli_stl");
    std::filesystem::create_directories(dir.path());
    std::ofstream(dir / "cut.stl", std::ios::binary) << std::string(90, 'x');
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"stl", kPhantom, "--particles", "5 5"}, 2, "3 to 13 numbers"},
        {{"stl", kPhantom, "--particles", "5 5 5 0.5 1 1"}, 2, "'0.5' is not a number"},
        {{"stl", kPhantom, "--particles", "5 5 5 1 1 1 0 0 0"}, 2, "slicing direction"},
        {{"stl", kPhantom, "--particles", "5 5 5 1 1 1 0 0 1 0 1 0 2"}, 2, "tube semi-axes"},
        {{"stl", kPhantom, "--save-3dv", "x.3dv"}, 2, "needs --particles"},
        {{"stl", dir / "missing.stl"}, 1, "cannot find STL-file [missing.stl]"},
        {{"stl", dir / "cut.stl"}, 1, "says it holds"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

} // namespace
