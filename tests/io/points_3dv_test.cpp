/*
 * Checks the 3dv point lists, files of raw 8-byte doubles with three per point, against the
 * ensembles they come from and go to. WritePoints3dv stores an ensemble's placed positions, and
 * ReadPoints3dv or ReadPoints3dvFile reads them back. The "3dv" distribution keyword in a settings
 * line makes create_mnplist search the volume folder, then the project folder. SaveEnsemble3dv
 * writes the file and rewrites the settings line so the ensemble reloads from it. Each test gets a
 * fresh folder whose "volume" and "project" subfolders are the workspace folders.
 */
#include "app/host.h"
#include "core/errors.h"
#include "io/points_3dv.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace orbweave;
namespace fs = std::filesystem;

namespace {

class Points3dvTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    fs::path dir;

    void SetUp() override {
        // The process id and the test's name make the folder unique to this run and this test.
        // remove_all clears anything an earlier run left, so each test starts from empty folders.
        dir = fs::temp_directory_path() /
              ("orbweave_points3dv_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "volume");
        fs::create_directories(dir / "project");
        // Stored with a trailing '/', the form the workspace folder fields are given here and in
        // the project file tests.
        ws.folders.volume = (dir / "volume").string() + "/";
        ws.folders.project = (dir / "project").string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteRaw(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Builds the bytes of a point file: each double's 8 bytes in memory order, so {4.5, 6, 7}
    // gives one point of 24 bytes.
    static std::string Points(std::initializer_list<double> values) {
        std::string bytes;
        for (double v : values) {
            char b[8];
            std::memcpy(b, &v, 8); // the test machine is little-endian
            bytes.append(b, 8);
        }
        return bytes;
    }
    TEnsemble& Add(const std::string& settings) {
        return ws.ensembles[static_cast<std::size_t>(add_mnp(ws, settings, true))];
    }
};

TEST_F(Points3dvTest, WritesPlacedPositionsAndReadsThemBack) {
    // CUBOID 2 1 1 1 1 1 makes two particles. Placed at (5, 6, 7), they sit at x = 4.5 and 5.5,
    // the values the written bytes must hold.
    Add("CUBOID 2 1 1 1 1 1");
    set_position_mnp(ws, 0, {.tx = 5, .ty = 6, .tz = 7});
    // The ".txt" of the requested name is replaced with ".3dv", and the path actually written is
    // returned.
    const std::string path = WritePoints3dv(ws, 0, (dir / "pts.txt").string());
    EXPECT_EQ(path, (dir / "pts.3dv").string());
    EXPECT_EQ(Bytes(path), Points({4.5, 6, 7, 5.5, 6, 7}));

    TEnsemble& other = Add("CUBOID 1 1 1 1 1 1");
    other.changed = false;
    // Ensemble 1 had one particle of its own and ends with the file's two points, so the read
    // replaces its particles rather than adding to them. It also marks the ensemble changed.
    ReadPoints3dv(ws, path, 1);
    ASSERT_EQ(other.mnps.size(), 2u);
    EXPECT_EQ(other.mnps[1].pos.X, 5.5);
    EXPECT_EQ(other.mnps[1].pos.Z, 7);
    EXPECT_TRUE(other.changed);
}

TEST_F(Points3dvTest, PartialTrailingPointIsIgnored) {
    const fs::path p = dir / "odd.3dv";
    // Six doubles plus two stray bytes make 50 bytes. Only whole 24-byte points are taken, so the
    // last two bytes are dropped and two points remain.
    WriteRaw(p, Points({1, 2, 3, 4, 5, 6}) + "xy");
    const TPoint1DArray pts = ReadPoints3dvFile(p.string());
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1].Y, 5);
    // An empty file gives an empty list, not an error.
    WriteRaw(p, "");
    EXPECT_TRUE(ReadPoints3dvFile(p.string()).empty());
}

TEST_F(Points3dvTest, MissingFilesAndBadIndicesThrow) {
    Add("CUBOID 1 1 1 1 1 1");
    // A missing file throws OrbError from both readers, and the ensemble keeps its one particle.
    EXPECT_THROW(ReadPoints3dvFile((dir / "none.3dv").string()), OrbError);
    EXPECT_THROW(ReadPoints3dv(ws, (dir / "none.3dv").string(), 0), OrbError);
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 1u);
    // Ensemble index 3 with only one ensemble present is refused as bad input, which is a
    // different error type from a failed file.
    EXPECT_THROW(WritePoints3dv(ws, 3, (dir / "x").string()), InputError);
    WriteRaw(dir / "afile", "x"); // a file where a folder would have to be
    EXPECT_THROW(WritePoints3dv(ws, 0, (dir / "afile" / "pts").string()), OrbError);
}

TEST_F(Points3dvTest, KeywordSearchesVolumeThenProjectFolder) {
    // Only the project folder holds cloud.3dv, so the keyword finds it there after the volume
    // folder has none.
    WriteRaw(dir / "project" / "cloud.3dv", Points({1, 1, 1, 2, 2, 2, 3, 3, 3}));
    TEnsemble& e = Add("3dv cloud");
    ASSERT_EQ(e.mnps.size(), 3u);
    EXPECT_EQ(e.mnps[2].ppos.X, 3);
    // Without weight numbers in the line, each point gets weight 1.
    EXPECT_EQ(e.weightpattern, (TReal1DArray{1, 1, 1}));

    // The volume folder wins; the typed extension is replaced; four words give weights.
    WriteRaw(dir / "volume" / "cloud.3dv", Points({9, 9, 9}));
    e.settings = "3DV cloud.nii 2 0";
    // Rebuilding from the new line takes the single point (9, 9, 9) from the volume folder, and
    // the numbers 2 and 0 give it weight 2.
    create_mnplist(ws, 0, true);
    ASSERT_EQ(e.mnps.size(), 1u);
    EXPECT_EQ(e.mnps[0].pos.X, 9);
    EXPECT_EQ(e.weightpattern, (TReal1DArray{2}));
}

TEST_F(Points3dvTest, MissingPointFileKeepsParticles) {
    TEnsemble& e = Add("RANDOMCUBOID 2 1 1 1 1 1 0 3 0");
    ASSERT_EQ(e.mnps.size(), 2u);
    // Both a name found nowhere and a bare keyword leave the two RANDOMCUBOID particles in place,
    // leave the ensemble unchanged and leave both patterns empty.
    for (const std::string line : {"3dv nothing", "3dv"}) {
        SCOPED_TRACE(line);
        e.settings = line;
        e.changed = false;
        create_mnplist(ws, 0, true);
        EXPECT_EQ(e.mnps.size(), 2u);
        EXPECT_FALSE(e.changed);
        EXPECT_TRUE(e.weightpattern.empty());
        EXPECT_TRUE(e.randompattern.empty());
    }
}

TEST_F(Points3dvTest, SaveSetsTheSettingsLineForReloading) {
    Add("CUBOID 3 1 1 1 1 1");
    // Three particles of three doubles each make 3 × 3 × 8 = 72 bytes. The settings line gets the
    // file's name without folder or extension.
    const std::string path = SaveEnsemble3dv(ws, 0, (dir / "volume" / "saved.dat").string());
    EXPECT_EQ(fs::file_size(path), 72u);
    EXPECT_EQ(ws.ensembles[0].settings, "3dv saved");
    ws.ensembles[0].settings = "CUBOID 1 1 1 1 1 1";
    // The settings line is set to CUBOID 1 1 1 1 1 1 and rebuilt, so the load must restore both
    // the line and the three particles. The first particle of the centred row of three is at x =
    // -1.
    create_mnplist(ws, 0, true);
    LoadEnsembleFile(ws, 0, path);
    EXPECT_EQ(ws.ensembles[0].settings, "3dv saved");
    ASSERT_EQ(ws.ensembles[0].mnps.size(), 3u);
    EXPECT_EQ(ws.ensembles[0].mnps[0].pos.X, -1);
}

// A point list whose name holds blanks is stored quoted in the settings line, so that the
// line reads back as that file (and not as a file "my" with the weights "cloud").
TEST_F(Points3dvTest, NamesWithBlanksSurviveTheSettingsLine) {
    Add("CUBOID 2 1 1 1 1 1");
    const std::string path = SaveEnsemble3dv(ws, 0, (dir / "volume" / "my cloud.dat").string());
    // The name is quoted because it holds a blank.
    EXPECT_EQ(ws.ensembles[0].settings, "3dv \"my cloud\"");
    ws.ensembles[0].mnps.clear();
    // After the particles are cleared, rebuilding from the quoted line finds "my cloud.3dv" again
    // and gives two particles.
    create_mnplist(ws, 0, true);
    EXPECT_EQ(ws.ensembles[0].mnps.size(), 2u);
    // Weights after a quoted name: mean 2, variance 0.
    ws.ensembles[0].settings = "3dv \"my cloud\" 2 0";
    create_mnplist(ws, 0, true);
    // The weight pattern holds one weight per point.
    ASSERT_EQ(ws.ensembles[0].weightpattern.size(), 2u);
    EXPECT_EQ(ws.ensembles[0].weightpattern[0], 2);
}

} // namespace
