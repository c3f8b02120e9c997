// orbweave-cli stl: the example phantom's triangles and extent, particles from it, and the
// exit status of wrong arguments and damaged files.
#include "cli_run.h"

#include "geometry/stl_test_meshes.h"
#include "io/points_3dv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace orbweave::test;
const std::string kPhantom = ORBWEAVE_SOURCE_DIR "/examples/phantom.stl";

TEST(CliSTL, PrintsTrianglesExtentAndParticles) {
    TempFolder dir("cli_stl");
    std::filesystem::create_directories(dir.path());
    const CliRun r =
        RunQuiet({"stl", kPhantom, "--particles", "10 6 4 1 1 1", "--save-3dv", dir / "p.3dv"});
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

// The particle count a run printed, or -1.
long Particles(const std::string& out) {
    const std::size_t at = out.find("particles: ");
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 11, nullptr, 10);
}

// A cube of side 2,6 around the origin, stored binary with a header starting "solid" as many
// writers make it: every slicing direction of non-zero length fills it with about its volume
// over the cell volume (17,576 / 0,008 = 2197) grid nodes; along an axis exactly that many,
// since no node lies on a face. A grid turned against the faces holds a few percent more or
// less (turned 45° about x, 0 1 1, it holds 2353).
TEST(CliSTL, ABinaryCubeWithASolidHeaderFillsInEveryDirection) {
    TempFolder dir("cli_stl");
    std::filesystem::create_directories(dir.path());
    const std::string cube = dir / "cube.stl";
    std::ofstream(cube, std::ios::binary) << orbweave::test::BinarySTL(
        orbweave::test::BoxFacets({-1.3, -1.3, -1.3}, {1.3, 1.3, 1.3}), "solid cube");
    const CliRun plain = RunQuiet({"stl", cube});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(Contains(plain.out, "triangles: 12\n")) << plain.out;
    EXPECT_TRUE(Contains(plain.out, "max [mm]: 1,300 1,300 1,300\n")) << plain.out;

    for (const char* dir_text : {"0 0 1", "1 0 0", "1 1 1", "-1 -1 -1", "1 0,9 0,8", "0,6 0,6 0,6",
                                 "0 1 1", "1 2 3", "-0,2 1 -0,7"}) {
        const CliRun r =
            RunQuiet({"stl", cube, "--particles", std::string("12 12 12 0,2 0,2 0,2 ") + dir_text});
        ASSERT_EQ(r.status, 0) << dir_text << "\n" << r.err;
        const long n = Particles(r.out);
        EXPECT_NEAR(static_cast<double>(n), 2197.0, 0.08 * 2197) << dir_text;
        const std::string d = dir_text;
        if (d == "0 0 1" || d == "1 0 0") {
            EXPECT_EQ(n, 2197);
        }
        EXPECT_FALSE(Contains(r.err, "no particles")) << r.err;
    }
}

// Results without anything in them say so.
TEST(CliSTL, EmptyModelsAndEmptyResultsSaySo) {
    TempFolder dir("cli_stl");
    std::filesystem::create_directories(dir.path());
    const std::string cube = dir / "cube.stl";
    std::ofstream(cube, std::ios::binary)
        << orbweave::test::AsciiSTL(orbweave::test::BoxFacets({-2, -2, -2}, {2, 2, 2}));
    // Every node of the small grid lies inside: inverted, none is taken.
    const CliRun inverted = RunQuiet({"stl", cube, "--particles", "1 1 1 0,5 0,5 0,5 0 0 1 1"});
    ASSERT_EQ(inverted.status, 0) << inverted.err;
    EXPECT_EQ(Particles(inverted.out), 0);
    EXPECT_TRUE(
        Contains(inverted.err, "no particles, none of the 27 grid nodes lies outside the model"))
        << inverted.err;

    const std::string empty = dir / "empty.stl";
    std::ofstream(empty) << "solid nothing\nendsolid nothing\n";
    const CliRun r = RunQuiet({"stl", empty});
    EXPECT_TRUE(Contains(r.out, "triangles: 0\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "empty.stl holds no triangles")) << r.err;
}

} // namespace
