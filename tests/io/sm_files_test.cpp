// The system-matrix files byte for byte.
#include "io/sm_files.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "file_limit.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orbweave;
using orbweave::test::TempFolder;

template <class T> void Put(std::string& s, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

TEST(SMFiles, MatrixInfoAndPositionsLayouts) {
    TempFolder dir("sm_files");
    // Two voxels, four rows: 8 + 64 bytes, row after row.
    TReal2DArray m(4, 2);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 2; ++c) m[r][c] = double(r) * 10 + double(c) + 0.5;
    // A period in the file infos: the matrix loses it and what follows, the others keep it.
    const std::string sm = WriteSystemMatrix(dir / "ARSMrun.1", m);
    EXPECT_EQ(sm, dir / "ARSMrun.sm");
    std::string want;
    Put<std::int32_t>(want, 4);
    Put<std::int32_t>(want, 2);
    for (double v : {0.5, 1.5, 10.5, 11.5, 20.5, 21.5, 30.5, 31.5}) Put(want, v);
    EXPECT_EQ(ReadFileBytes(sm), want);

    TSMSettings info;
    info._type = "GWSM";
    info.img_X = 15, info.img_Y = 35, info.SM_m = 6, info.SM_n = 2, info.mx = 2, info.my = 3;
    info.ND = 1050, info.delta_f = 0.25, info.SR = 0, info.f1 = 1.5, info.f2 = -2;
    info._note = "15 35 2 3 1050 0,25", info._MNPnote = "MNP0", info._addnote = "a;b";
    EXPECT_EQ(WriteSMInfo(dir / "GWSMrun.1.txt", info), dir / "GWSMrun.1.txt");
    EXPECT_EQ(ReadFileBytes(dir / "GWSMrun.1.txt"),
              "type=GWSM\r\nimg_x=15\r\nimg_y=35\r\nSM_m=6\r\nSM_n=2\r\nmx=2\r\nmy=3\r\n"
              "ND=1050,000000\r\ndelta_f=0,250000\r\nSR=0\r\nf1=1,500000\r\nf2=-2,000000\r\n"
              "note=15 35 2 3 1050 0,25\r\nMNPnote=MNP0\r\nADDnote=a;b\r\n");

    const std::string p = WriteVoxelPositions(dir / "x.3dt", {{1, 2, 3}, {-4, 5.5, 0}});
    std::string pw;
    Put<std::int32_t>(pw, 2);
    for (double v : {1.0, 2.0, 3.0, -4.0, 5.5, 0.0}) Put(pw, v);
    EXPECT_EQ(ReadFileBytes(p), pw);

    EXPECT_THROW(WriteSystemMatrix(dir / "x.3dt/inside", m), OrbError) << "a file as folder";
}

// The files of the folder, sorted.
std::vector<std::string> Names(const TempFolder& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A matrix that cannot be written says why (here a full disk), and leaves nothing.
TEST(SMFiles, AFailedMatrixWriteGivesTheCause) {
    TempFolder dir("sm_files");
    std::filesystem::create_directories(dir.path());
    const std::string base = dir / "FTSM";
    const int status = test::WithFileSizeLimit(64 << 10, [&] {
        try {
            WriteSystemMatrix(base, TReal2DArray(256, 256));
        } catch (const OrbError& e) {
            return std::string(e.what()) == "cannot write file: " + base + ".sm (File too large)"
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "1: no error, 2: another message";
    EXPECT_TRUE(Names(dir).empty());
}

// Two runs writing the same matrix files into one folder at once: both succeed, and what
// is left is one whole matrix of one of them with that run's info beside it, and no
// temporary file. (A temporary name shared by both runs fails here: one run renames the
// other's half-written file, or finds its own gone.)
TEST(SMFiles, ConcurrentRunsIntoOneFolderKeepTheirFilesApart) {
    TempFolder dir("sm_files");
    std::filesystem::create_directories(dir.path());
    const std::string base = dir / "FTSM";
    std::string errors[2];
    auto run = [&](int id, bool as_set) {
        TReal2DArray m(128, 256);
        for (double& v : m.flat()) v = id;
        TSMSettings info;
        info._type = "FTSM";
        info.SM_m = 128 + id;
        try {
            for (int k = 0; k < 25; ++k) {
                if (as_set) {
                    FileSet set;
                    WriteSystemMatrix(base, m, &set);
                    WriteSMInfo(base + ".txt", info, &set);
                    set.Commit();
                } else {
                    WriteSystemMatrix(base, m);
                }
            }
        } catch (const std::exception& e) {
            errors[id] = e.what();
        }
    };
    for (const bool as_set : {false, true}) {
        SCOPED_TRACE(as_set ? "matrix and info as one set" : "the matrix alone");
        std::thread a(run, 0, as_set), b(run, 1, as_set);
        a.join();
        b.join();
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "");
        const TReal2DArray m = ReadSystemMatrix(base + ".sm");
        ASSERT_EQ(m.rows(), 128u);
        const double id = m[0][0];
        EXPECT_EQ(std::count(m.flat().begin(), m.flat().end(), id), 128 * 256)
            << "one run's matrix";
        if (as_set) {
            EXPECT_EQ(ReadTextLines(base + ".txt").at(3), "SM_m=" + std::to_string(128 + int(id)))
                << "the info of the run whose matrix it is";
            EXPECT_EQ(Names(dir), (std::vector<std::string>{"FTSM.sm", "FTSM.txt"}));
        } else {
            EXPECT_EQ(Names(dir), std::vector<std::string>{"FTSM.sm"});
        }
    }
}

} // namespace
