// MDF (HDF5) writing: datasets of every kind read back with the HDF5 library, chunking,
// columns streamed in any order, the temporary file, and the voxel grid of system
// matrices.
#include "io/mdf_file.h"
#include "io/mdf_scene.h"
#include "signals/receive.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "file_limit.h"
#include "mdf_read.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <regex>

namespace orbweave {
namespace {

namespace fs = std::filesystem;
using test::MdfReader;
using test::TempFolder;

// Counts only the entries directly in dir. The tests use it to notice a temporary file left beside
// the target.
std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(MdfFile, EveryKindOfDatasetReadsBackWithItsTypeAndShape) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path());
    const std::string path = (dir.path() / "a.mdf").string();
    const std::vector<double> reals = {1.5, -2, 3, 4, 5, 6};
    const std::vector<std::int64_t> wholes = {7, -8, 1LL << 40};
    const std::vector<std::int8_t> flags = {0, 1, 1, 0};
    const std::vector<Complex> complexes = {{1, -1}, {2, 0.5}};
    {
        // The scope ends before reading back, so the MdfFile's destructor has run. Commit returns
        // the path it wrote.
        MdfFile f(path);
        f.WriteString("/s", "Grüße");
        f.WriteFloat64("/g/f", 2.5);
        f.WriteInt64("/g/h/i", -3);
        f.WriteInt8("/g/flag", 1);
        f.WriteStrings("/strings", {"a", "", "ccc"}, {3});
        f.WriteFloat64s("/reals", reals, {2, 1, 3});
        f.WriteInt64s("/wholes", wholes, {3});
        f.WriteInt8s("/flags", flags, {2, 2});
        f.WriteComplexes("/complexes", complexes, {1, 2});
        EXPECT_EQ(f.Commit(), path);
    }
    MdfReader r(path);
    ASSERT_TRUE(r.ok());
    struct Case {
        const char* path;
        H5T_class_t type_class;
        std::size_t size;
        std::vector<hsize_t> shape; // empty: scalar
    };
    const Case cases[] = {
        {"/s", H5T_STRING, sizeof(char*), {}},
        {"/g/f", H5T_FLOAT, 8, {}},
        {"/g/h/i", H5T_INTEGER, 8, {}},
        {"/g/flag", H5T_INTEGER, 1, {}},
        {"/strings", H5T_STRING, sizeof(char*), {3}},
        {"/reals", H5T_FLOAT, 8, {2, 1, 3}},
        {"/wholes", H5T_INTEGER, 8, {3}},
        {"/flags", H5T_INTEGER, 1, {2, 2}},
        {"/complexes", H5T_COMPOUND, 16, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const test::MdfDatasetInfo info = r.Info(c.path);
        ASSERT_TRUE(info.exists);
        EXPECT_EQ(info.type_class, c.type_class);
        EXPECT_EQ(info.scalar, c.shape.empty());
        EXPECT_EQ(info.shape, c.shape);
        if (c.type_class == H5T_STRING) {
            EXPECT_TRUE(info.variable_string);
            EXPECT_TRUE(info.utf8);
        } else {
            EXPECT_EQ(info.size, c.size);
        }
        if (c.type_class == H5T_INTEGER || c.type_class == H5T_FLOAT) {
            EXPECT_TRUE(info.little_endian);
        }
        // A complex value is a 16-byte compound of two doubles, r at offset 0 and i at offset 8.
        if (c.type_class == H5T_COMPOUND) {
            EXPECT_EQ(info.members, (std::vector<std::string>{"r", "i"}));
            EXPECT_EQ(info.offsets, (std::vector<std::size_t>{0, 8}));
        }
    }
    EXPECT_EQ(r.String("/s"), "Grüße");
    EXPECT_EQ(r.Double("/g/f"), 2.5);
    EXPECT_EQ(r.Int64("/g/h/i"), -3);
    EXPECT_EQ(r.Int8("/g/flag"), 1);
    EXPECT_EQ(r.Strings("/strings"), (std::vector<std::string>{"a", "", "ccc"}));
    EXPECT_EQ(r.Doubles("/reals"), reals);
    EXPECT_EQ(r.Int64s("/wholes"), wholes);
    EXPECT_EQ(r.Int8s("/flags"), flags);
    const auto c = r.Complexes("/complexes");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], std::complex<double>(1, -1));
    EXPECT_EQ(c[1], std::complex<double>(2, 0.5));
    // Small datasets are contiguous.
    EXPECT_TRUE(r.Info("/reals").chunk.empty());
}

// Datasets beyond the chunk size are chunked in chunks no larger than it, and read back
// whole; columns streamed in any order land at their index of the last axis.
TEST(MdfFile, LargeAndStreamedDatasetsAreChunkedAndReadBackExactly) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path());
    struct Case {
        const char* name;
        std::vector<std::uint64_t> shape;
        bool columns; // streamed by CreateComplexColumns
    };
    // "5 MB" is 300 × 1200 = 360000 complex values × 16 bytes = 5,760,000 bytes. The fourth case
    // holds 1,800,000 values, so each of its 3 columns exceeds a chunk.
    const Case cases[] = {
        {"whole, 5 MB", {1, 1, 300, 1200}, false},
        {"columns of 3 values", {1, 1, 3, 7}, true},
        {"columns of 2x3x5 values", {1, 2, 3, 5}, true},
        {"columns larger than a chunk", {1, 2, 300000, 3}, true},
        {"columns of a quarter chunk", {1, 1, 65536, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / "m.mdf").string();
        const std::uint64_t total =
            std::accumulate(c.shape.begin(), c.shape.end(), std::uint64_t{1}, std::multiplies<>());
        // F is the last axis and column the number of values per column, e.g. {1,2,3,5}: total 30,
        // F 5, column 6.
        const std::uint64_t F = c.shape.back(), column = total / F;
        // Value of element (row, f) in C order: row * F + f, with f in the imaginary part.
        auto value = [](std::uint64_t row, std::uint64_t f) {
            return Complex{static_cast<double>(row), static_cast<double>(f)};
        };
        {
            MdfFile f(path);
            if (c.columns) {
                const int set = f.CreateComplexColumns("/m/data", c.shape);
                std::vector<std::uint64_t> order(F);
                std::iota(order.begin(), order.end(), 0);
                std::reverse(order.begin(), order.end());
                // The reversed list is rotated left by one, e.g. F = 4 gives 3,2,1,0 and then
                // 2,1,0,3. The columns thus arrive in neither forward nor plain backward order.
                std::rotate(order.begin(), order.begin() + 1, order.end());
                std::vector<Complex> col(column);
                for (std::uint64_t v : order) {
                    // Column v holds value(row, v) for every row, so each element must land at
                    // C-order index row·F + v.
                    for (std::uint64_t row = 0; row < column; ++row) col[row] = value(row, v);
                    f.WriteComplexColumn(set, v, col);
                }
            } else {
                std::vector<Complex> all(total);
                // The whole dataset is filled in C order: element i is at row i / F and column i %
                // F.
                for (std::uint64_t i = 0; i < total; ++i) all[i] = value(i / F, i % F);
                f.WriteComplexes("/m/data", all, c.shape);
            }
            f.Commit();
        }
        MdfReader r(path);
        const test::MdfDatasetInfo info = r.Info("/m/data");
        ASSERT_EQ(info.shape, std::vector<hsize_t>(c.shape.begin(), c.shape.end()));
        // Only data larger than kMdfChunkBytes must be chunked; smaller data may stay contiguous,
        // as the first test expects.
        if (total * 16 > kMdfChunkBytes) {
            ASSERT_FALSE(info.chunk.empty());
            const hsize_t chunk = std::accumulate(info.chunk.begin(), info.chunk.end(), hsize_t{1},
                                                  std::multiplies<>());
            // The chunk's element count times 16 bytes per complex value must not exceed the
            // limit.
            EXPECT_LE(chunk * 16, kMdfChunkBytes);
        }
        const auto back = r.Complexes("/m/data");
        ASSERT_EQ(back.size(), total);
        std::uint64_t wrong = 0;
        for (std::uint64_t i = 0; i < total; ++i) {
            const Complex v = value(i / F, i % F);
            // Mismatches are counted rather than asserted one by one, so a bad dataset of up to
            // 1.8 million values yields one failure.
            if (back[i] != std::complex<double>(v.x, v.y)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // Removing the file lets the next case write to the same path.
        fs::remove(path);
    }
}

TEST(MdfFile, OnlyACommittedFileAppearsAndAnOldOneStaysOtherwise) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path());
    const std::string path = (dir.path() / "keep.mdf").string();
    // The target already exists with known content, so the test can see whether an uncommitted
    // MdfFile touched it.
    WriteFileAtomically(path, "old");
    {
        MdfFile f(path);
        f.WriteFloat64("/x", 1);
        EXPECT_EQ(FilesIn(dir.path()), 2u); // the target and the temporary file
    }                                       // no Commit: an error or a cancelled run
    // Destroying the MdfFile without Commit removed the temporary file and left the target as it
    // was.
    EXPECT_EQ(FilesIn(dir.path()), 1u);
    EXPECT_EQ(ReadFileBytes(path), "old");
    {
        MdfFile f(path);
        f.WriteFloat64("/x", 1);
        f.Commit();
    }
    EXPECT_EQ(FilesIn(dir.path()), 1u);
    EXPECT_EQ(MdfReader(path).Double("/x"), 1);
    // The committed file must at least be readable by its owner.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(MdfFile, APathThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path() / "folder");
    struct Case {
        std::string path;
        const char* cause;
    };
    // A missing parent folder should yield the system's own reason; a folder at the target path
    // should yield "it is a folder".
    const Case cases[] = {
        {(dir.path() / "missing" / "a.mdf").string(), "No such file or directory"},
        {(dir.path() / "folder").string(), "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // The constructor itself must throw; reaching the next line counts as a failure.
            MdfFile f(c.path);
            ADD_FAILURE() << "no error";
        } catch (const OrbError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("cannot write file: " + c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.cause), std::string::npos) << what;
        }
    }
    EXPECT_EQ(FilesIn(dir.path()), 1u); // only "folder"
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

// A disk that fills while the file is written (here the file-size limit of a child
// process): the error names the file, nothing of it stays, and the library shuts down
// cleanly afterwards, as at the end of the program (an HDF5 object whose close failed made
// that shutdown crash). Filling in a dataset written whole, in streamed columns, and in
// columns that wait in the chunk cache until the commit.
TEST(MdfFile, AFullDiskEndsWithTheMessageAndNoCrash) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path());
    const std::string path = (dir.path() / "full.mdf").string();
    struct Case {
        const char* what;
        std::function<void(MdfFile&)> write;
    };
    const Case cases[] = {
        {"a dataset",
         [](MdfFile& f) {
             f.WriteString("/version", kMdfVersion);
             const std::vector<double> values(100000, 0.5);
             f.WriteFloat64s("/measurement/data", values, {1, 1, 1, values.size()});
         }},
        {"streamed columns",
         [](MdfFile& f) {
             const int set = f.CreateComplexColumns("/measurement/data", {1, 1, 20000, 4});
             const std::vector<Complex> column(20000, Complex{1, 2});
             for (std::uint64_t c = 0; c < 4; ++c) f.WriteComplexColumn(set, c, column);
         }},
        {"cached columns",
         [](MdfFile& f) {
             const int set = f.CreateComplexColumns("/measurement/data", {1, 1, 64, 200});
             const std::vector<Complex> column(64, Complex{1, 2});
             for (std::uint64_t c = 0; c < 200; ++c) f.WriteComplexColumn(set, c, column);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is 64 << 10 = 65536 bytes, below every case's data: 800,000 bytes of doubles,
        // 1,280,000 and 204,800 bytes of complex values. Each case must therefore fail partway
        // through.
        const int status = test::WithFileSizeLimit(64 << 10, [&] {
            int result = 1;
            try {
                MdfFile f(path);
                c.write(f);
                f.Commit();
            } catch (const OrbError& e) {
                // The message must name the file and then give its cause in parentheses. Any other
                // wording returns 2.
                result =
                    std::string(e.what()).starts_with("cannot write file: " + path + " (") ? 0 : 2;
            }
            H5close(); // the library's shutdown, as at the program's end
            return result;
        });
        EXPECT_EQ(status, 0) << "1: no error, 2: another message, negative: ended by that signal";
        // Neither the target nor a temporary file may remain after any of the three failures.
        EXPECT_EQ(FilesIn(dir.path()), 0u);
    }
}

TEST(MdfFile, TimesAndUuidsHaveTheFormatsTextForms) {
    EXPECT_TRUE(
        std::regex_match(MdfTimeNow(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})")));
    // The pattern requires a version-4 UUID in lower-case hex, with the variant digit 8, 9, a or
    // b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string a = MdfRandomUuid(), b = MdfRandomUuid();
    EXPECT_TRUE(std::regex_match(a, uuid)) << a;
    // Two calls must give different values.
    EXPECT_NE(a, b);
}

TEST(MdfFile, AMeasurementOfNoChannelsWritesNoFile) {
    TempFolder dir("mdf");
    fs::create_directories(dir.path());
    MdfScene scene;
    scene.samples = 8;
    scene.sampling_rate = 1000;
    // An empty receive list makes WriteMdfMeasurement return an empty string and create nothing.
    EXPECT_EQ(WriteMdfMeasurement((dir.path() / "m.mdf").string(), scene, {}, false), "");
    EXPECT_EQ(FilesIn(dir.path()), 0u);
}

// Drive channels read from the currents of the run's samples d … d+N−1: periodic currents
// of any kind, with the phase of A·sin(2π·s/P + φ) at stored sample s.
TEST(MdfScene, DriveChannelsAreThePeriodicCurrentsOfTheRun) {
    RecordingHost host;
    Workspace ws{host};
    ws.settings.SR = 1000000;
    constexpr std::int64_t N = 400, d = 3;
    constexpr double pi = 3.14159265358979323846;
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* text;
        std::int64_t divider; // 0: no drive channel
        double amplitude, phase;
        const char* waveform;
    };
    // With SR = 1e6, a 25 kHz sine repeats every 40 samples. Stored sample 0 is run sample d = 3,
    // so the phase is 2π·3/40 plus 30° (π/6). A cosine is a sine shifted by π/2, and a negated
    // sine is shifted by π, wrapped into [-π, π). A period of 300 exceeds half of N = 400, so that
    // current gets no channel.
    const Case cases[] = {
        {"sine kind, 25 kHz, 30 degrees", kCurrentSine, "2 25000 30", 40, 2,
         2 * pi * 3 / 40 + pi / 6, "sine"},
        {"sine formula", kCurrentFormula, "3*sin(2*pi*x/50)", 50, 3, 2 * pi * 3 / 50, "sine"},
        {"cosine formula", kCurrentFormula, "3*cos(2*pi*x/40)", 40, 3, pi / 2 + 2 * pi * 3 / 40,
         "sine"},
        {"negative sine wraps into [-pi, pi)", kCurrentFormula, "-1*sin(2*pi*x/100)", 100, 1,
         2 * pi * 3 / 100 - pi, "sine"},
        {"rectangle", kCurrentRect, "4 10 10 20 0", 40, 4, 0, "custom"},
        {"direct current", kCurrentDC, "5", 0, 0, 0, ""},
        {"a ramp never repeats", kCurrentFormula, "x", 0, 0, 0, ""},
        {"a period longer than half the run", kCurrentFormula, "sin(2*pi*x/300)", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const int i = AddConductor(ws, "Solenoid 32 20 5 0 2");
        ASSERT_TRUE(
            SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(i)], c.kind, c.text))
            << c.name;
    }
    // Neither an unused conductor nor the receive coil drives, whatever their current.
    const int unused = AddConductor(ws, "Solenoid 32 20 5 0 2");
    SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(unused)], kCurrentFormula,
                       "sin(2*pi*x/40)");
    ws.conductors[static_cast<std::size_t>(unused)].isUsed = false;
    const int rx = AddConductor(ws, "Solenoid 32 20 5 0 2");
    SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(rx)], kCurrentFormula,
                       "sin(2*pi*x/40)");
    SetReceiveCoil(ws, rx, true);

    // Only rx is passed as a receive coil, so scene.receive has one entry.
    const MdfScene scene = DescribeScene(ws, {rx}, N, d, "test");
    EXPECT_EQ(scene.samples, N);
    EXPECT_EQ(scene.delay, d);
    EXPECT_EQ(scene.receive.size(), 1u);
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A case without a channel passes if the channel list is used up or the next channel
        // belongs to a later conductor.
        if (c.divider == 0) {
            EXPECT_TRUE(next == scene.drive.size() ||
                        scene.drive[next].conductor != static_cast<int>(i));
            continue;
        }
        ASSERT_LT(next, scene.drive.size());
        // Channels are expected in conductor order, with the non-driving conductors simply absent.
        const MdfDriveChannel& ch = scene.drive[next++];
        EXPECT_EQ(ch.conductor, static_cast<int>(i));
        EXPECT_EQ(ch.divider, c.divider);
        EXPECT_EQ(ch.waveform, c.waveform);
        EXPECT_NEAR(ch.amplitude, c.amplitude, 1e-9);
        if (std::string(c.waveform) == "sine") {
            EXPECT_NEAR(ch.phase, c.phase, 1e-9);
        }
        EXPECT_GE(ch.phase, -pi);
        EXPECT_LT(ch.phase, pi);
        EXPECT_GT(ch.strength, 0);
    }
    // No channel remains, so neither the unused conductor nor rx added one despite their periodic
    // currents.
    EXPECT_EQ(next, scene.drive.size());
    // The same coil: the field at the centre scales with the amplitude.
    EXPECT_NEAR(scene.drive[1].strength / scene.drive[0].strength, 3.0 / 2.0, 1e-12);
    EXPECT_TRUE(scene.tracers.empty());
    EXPECT_NE(scene.project_text.find("[conductorlist]"), std::string::npos);
}

TEST(MdfVoxelGrid, RegularGridsGetXFastestFramesAndOthersKeepTheirOrder) {
    // A 3 x 2 x 2 grid (steps 2, 1, 0,5 mm) listed z fastest, then y, then x.
    TPoint1DArray grid;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) grid.push_back({2.0 * x - 2, 1.0 * y, 0.5 * z + 10});
    // Removing the last point (x 2, y 1, z 10.5) leaves 11 points, which can't fill a 3 × 2 × 2
    // grid.
    TPoint1DArray missing = grid;
    missing.pop_back();
    TPoint1DArray uneven = grid;
    for (TPoint3D& p : uneven)
        if (p.X > 1) p.X = 5; // x levels -2, 0, 5
    TPoint1DArray twice = grid;
    twice[1] = twice[0];
    const TPoint1DArray plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

    struct Case {
        const char* name;
        TPoint1DArray points;
        bool regular;
        std::int64_t size[3];
        double fov[3]; // m
    };
    // A regular grid's fov is count × step, e.g. x: 3 levels × 2 mm = 6e-3 m. Irregular sets give
    // max − min instead, e.g. x from -2 to 4 or to 5 mm. The positions are in mm and the fov in m.
    const Case cases[] = {
        {"grid", grid, true, {3, 2, 2}, {6e-3, 2e-3, 1e-3}},
        {"a voxel missing", missing, false, {}, {4e-3, 1e-3, 0.5e-3}},
        {"uneven steps", uneven, false, {}, {7e-3, 1e-3, 0.5e-3}},
        {"a position twice", twice, false, {}, {4e-3, 1e-3, 0.5e-3}},
        // One layer in z: its thickness is the mean step of the other axes.
        {"one layer", plane, true, {2, 2, 1}, {2e-3, 2e-3, 1e-3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MdfVoxelGrid g = VoxelGrid(c.points);
        EXPECT_EQ(g.regular, c.regular);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(g.fov[a], c.fov[a], 1e-15);
        ASSERT_EQ(g.frame.size(), c.points.size());
        // An irregular set keeps its input order: frame v is point v.
        if (!c.regular) {
            for (std::size_t v = 0; v < g.frame.size(); ++v)
                EXPECT_EQ(g.frame[v], static_cast<std::int64_t>(v));
            continue;
        }
        for (int a = 0; a < 3; ++a) EXPECT_EQ(g.size[a], c.size[a]);
        // Frame o lies at ix + Nx·(iy + Ny·iz): x advances fastest from the lowest corner.
        TPoint1DArray at(c.points.size());
        // Inverting the mapping puts each point at its frame, so neighbouring frames can be
        // compared.
        for (std::size_t v = 0; v < c.points.size(); ++v)
            at[static_cast<std::size_t>(g.frame[v])] = c.points[v];
        for (std::size_t o = 1; o < at.size(); ++o) {
            // Inside each run of Nx frames, X must rise while Y and Z stay equal. A new run starts
            // where o is a multiple of Nx.
            const bool same_row = o % static_cast<std::size_t>(c.size[0]) != 0;
            if (same_row) {
                EXPECT_GT(at[o].X, at[o - 1].X) << o;
                EXPECT_EQ(at[o].Y, at[o - 1].Y) << o;
                EXPECT_EQ(at[o].Z, at[o - 1].Z) << o;
            }
        }
    }
    // The centre is the middle of the extent in metres: x from -2 to 2 mm gives 0, and z from 10
    // to 10.5 mm gives 10.25e-3.
    EXPECT_NEAR(VoxelGrid(grid).centre[0], 0, 1e-15);
    EXPECT_NEAR(VoxelGrid(grid).centre[2], 10.25e-3, 1e-15);
}

} // namespace
} // namespace orbweave
