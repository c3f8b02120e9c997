// orbweave-cli sm: a system-matrix run of a project's receive coil from the command line.
#include "cli/run_cli.h"
#include "cli_run.h"
#include "core/file_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orbweave::test::CliRun;
using orbweave::test::Contains;
using orbweave::test::RunCli;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

// All sm tests use this project; coil 4 is accepted as a receive coil, while the case below shows
// coil 2 is refused.
const std::string kProject = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5";

TEST(CliSM, WritesTheMatrixFilesAndASummary) {
    TempFolder dir("cli_sm");
    const CliRun r =
        RunQuiet({"sm", kProject, "--coil", "4", "--settings", "FTSM 1 1 1 40", "--out",
                  dir.path().string(), "--sub", "m", "--infos", "_x", "--svd"});
    // Argument errors end with status 2 and before any output, so r.err explains an early failure.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "rows: 80\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "columns: 577\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "corrlength: 80\n"));
    EXPECT_TRUE(Contains(r.out, "singular values: "));
    EXPECT_TRUE(Contains(r.out, "time: "));
    // --sub m puts the files in a subfolder m, and --infos _x is appended to the base name FTSM,
    // giving m/FTSM_x.*.
    const std::string sm = orbweave::ReadFileBytes(dir / "m/FTSM_x.sm");
    // An 8-byte header followed by 8 bytes for each entry of rows × columns: 8 + 8·80·577 = 369
    // 288 bytes.
    EXPECT_EQ(sm.size(), 8u + 8u * 80 * 577);
    EXPECT_TRUE(fs::exists(dir / "m/FTSM_x.txt"));
    EXPECT_TRUE(fs::exists(dir / "m/FTSM_x.3dt"));
}

// The trajectory-image types through the whole run: one image of sx·sy pixels per voxel.
TEST(CliSM, TrajectoryImageTypesMakeOneImagePerVoxel) {
    TempFolder dir("cli_sm_twi");
    // The type is prepended to these words to form the whole --settings value, so all three types
    // get the same parameters.
    const std::string words = " 15 9 20 20 0 0 0 0 0 0 40 40 24509,8 26041,7 0,25 0,25 0 16319 "
                              "1 0 0 0 1 1 1 1";
    for (const char* type : {"TWI1", "TWI2", "TWI3"}) {
        SCOPED_TRACE(type);
        const CliRun r = RunQuiet({"sm", kProject, "--coil", "4", "--settings", type + words,
                                   "--out", dir.path().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "rows: 400\n")) << r.out;
        // Without --infos the files are named after the type alone, so the three runs can share
        // one folder without overwriting each other.
        const std::string sm = orbweave::ReadFileBytes(dir / (std::string(type) + ".sm"));
        // 400 rows × 577 columns: 8 + 8·400·577 = 1 846 408 bytes.
        EXPECT_EQ(sm.size(), 8u + 8u * 400 * 577);
        const std::string info = orbweave::ReadFileBytes(dir / (std::string(type) + ".txt"));
        // The info file uses CRLF line ends, so the expected text includes "\r\n".
        EXPECT_TRUE(Contains(info, std::string("type=") + type + "\r\n")) << info;
    }
}

TEST(CliSM, RefusesWrongArgumentsAndUndefinedSettings) {
    TempFolder dir("cli_sm");
    const std::string out = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 2 marks arguments refused by the command line, and 1 marks settings that are parsed
    // but then rejected by the run.
    const Case cases[] = {
        {{"sm", kProject, "--coil", "4", "--kind", "Bogus", "--out", out}, 2, "--kind is"},
        {{"sm", kProject, "--coil", "4", "--out", out}, 2, "needs --settings"},
        {{"sm", kProject, "--coil", "2", "--settings", "FTSM 1 1 1 4", "--out", out},
         2,
         "is not a used receive coil"},
        {{"sm", kProject, "--coil", "4", "--settings", "FT1F 1 1 0 4 1000 1", "--out", out},
         1,
         "odd harmonics"},
        {{"sm", kProject, "--coil", "4", "--settings", "NOPE 1", "--out", out},
         1,
         "unknown system-matrix type 'NOPE'"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    }
    // Every case fails before any writing, so not even the output folder is created.
    EXPECT_FALSE(fs::exists(dir.path())) << "nothing written, not even the folder";
}

// --derivative-passes: every voxel's series with forward differences a[i+1] - a[i], the
// last value repeating the one before.
TEST(CliSM, DerivativePassesOfEveryVoxelsSeries) {
    TempFolder dir("cli_sm_passes");
    const std::string grid = std::string(ORBWEAVE_SOURCE_DIR) + "/examples/mdf/grid.orb5";
    std::vector<double> series[2];
    // The 0-pass and 1-pass runs write to separate folders, p0 and p1, and then the series of
    // voxel 4 (204 values, 8 bytes each) is compared between them.
    for (int passes = 0; passes < 2; ++passes) {
        const std::string out = dir / std::string("p").append(std::to_string(passes));
        const CliRun r = RunQuiet({"sm", grid, "--coil", "4", "--kind", "Time data", "--out", out,
                                   "--derivative-passes", std::to_string(passes)});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = orbweave::ReadFileBytes(out + "/data00004.dbl");
        ASSERT_EQ(bytes.size(), 204u * 8u);
        series[passes].resize(204);
        // The bytes are copied as they are, so the file must hold doubles in the machine's own
        // layout.
        std::memcpy(series[passes].data(), bytes.data(), bytes.size());
    }
    // The comparison is exact, which requires the one-pass series to equal the difference computed
    // here bit for bit.
    for (std::size_t i = 0; i + 1 < 204; ++i)
        ASSERT_EQ(series[1][i], series[0][i + 1] - series[0][i]) << i;
    EXPECT_EQ(series[1][203], series[1][202]);
    // A series that is zero everywhere would pass the difference checks, so one value must be
    // non-zero.
    EXPECT_NE(series[1][20], 0.0);
}

TEST(CliSM, TimeDataWritesOneDataSetPerVoxel) {
    TempFolder dir("cli_sm");
    const CliRun r = RunQuiet(
        {"sm", kProject, "--coil", "4", "--kind", "Time data", "--out", dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "voxels: 577\n")) << r.out;
    // The 577 voxels are numbered 00000 to 00576; only the first .mpi file and the last .dbl file
    // are checked.
    EXPECT_TRUE(fs::exists(dir / "data00000.mpi"));
    EXPECT_TRUE(fs::exists(dir / "data00576.dbl"));
    EXPECT_TRUE(Contains(RunQuiet({"--help"}).out, "sm PROJECT.orb5 --coil N"));
}

} // namespace
