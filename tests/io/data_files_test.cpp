/*
 * Tests the data-file writers and readers: exact little-endian byte layouts of the headerless
 * .dbl, .int and .1dv files, the .2df field with its 32-byte header, and .mpi/.cmpi descriptors
 * that name a companion .dbl data file. Further tests cover extension replacement, round trips
 * that keep every bit, and the wording of error messages. Every test uses the DataFilesTest
 * fixture, so it runs in a fresh temporary folder that SetUp makes and TearDown deletes. Expected
 * bytes are built with LE and Cat, and doubles are compared bit by bit with SameBits.
 */
#include "core/errors.h"
#include "file_limit.h"
#include "io/data_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orbweave;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The little-endian bytes of a double.
Bytes LE(double v) {
    // bit_cast yields the raw IEEE 754 pattern, and the loop emits the lowest byte first. For
    // example, 1.0 is 0x3FF0000000000000 and becomes 00 00 00 00 00 00 F0 3F, as in the reals
    // layout case.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    Bytes b;
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    return b;
}

// Appends the parts in the order given, so an expected file can be written field by field.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Needed because == reports NaN as unequal to itself and 0.0 as equal to -0.0, so it cannot show
// that a bit pattern survived.
bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Values whose bits must survive: signed zero, extremes, a subnormal, infinities, NaN.
const TReal1DArray kAwkward{0.0,
                            -0.0,
                            1.0 / 3,
                            -2.5e-300,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};

// The folder name joins the process id and the test name, so concurrent runs and different tests
// never share files.
class DataFilesTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("orbweave_data_" + std::to_string(::getpid()) + "_" + info->name());
        // Clears anything left by an earlier run that stopped before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The name may hold subfolders, such as "sub/dir/two".
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // A missing file gives an empty vector because the stream fails at once.
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string Text(const std::string& path) {
        const Bytes b = Read(path);
        return {b.begin(), b.end()};
    }
    // Plants raw bytes, which is how the damaged-file cases are made.
    void Put(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Lists only top-level names, sorted so that comparisons do not depend on directory order. A
    // subfolder appears as its name alone.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A 3 x 2 field (3 columns, 2 rows) whose data has a spare row and column, so a writer
// that takes the data's shape instead of sx and sy is caught.
TField SmallField() {
    TField f;
    f.sx = 3;
    f.sy = 2;
    // Three rows of four, while sx = 3 and sy = 2 use only two rows of three. The spare row and
    // column are what a writer using the data's shape would write.
    f.data = TReal2DArray(3, 4);
    // Each value encodes its cell: data[1][2] = 12, so a wrong cell read shows up as a wrong
    // number.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 4; ++c) f.data[r][c] = 10.0 * r + c;
    // The extremes and their coordinates are set by hand. The writer stores them as given and does
    // not compute them from the data.
    f.max = 12;
    f.min = -0.5;
    f.maxcoords = {2, 1};
    f.mincoords = {1, 0};
    return f;
}

// ---------------------------------------------------------------------------------------
// Layouts.

struct LayoutCase {
    // Label for SCOPED_TRACE.
    const char* what;
    // Given the requested path; returns the path actually written.
    std::function<std::string(const std::string&)> write;
    const char* written; // name written for "case.txt"
    // The whole expected file content.
    Bytes bytes;
};

TEST_F(DataFilesTest, HeaderlessLayoutsAreExact) {
    // -2.5 is 0xC004000000000000, hence 04 C0 in the top two bytes. The integers are 4-byte two's
    // complement, so -2 is FE FF FF FF and 0x01020304 is 04 03 02 01.
    const LayoutCase cases[] = {
        {"reals",
         [](const std::string& n) {
             return WriteReals(n, {1.0, -2.5});
         },
         "case.dbl", Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {"no reals", [](const std::string& n) { return WriteReals(n, {}); }, "case.dbl", {}},
        {"integers",
         [](const std::string& n) {
             return WriteIntegers(n, {1, -2, 0x01020304});
         },
         "case.int", Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}},
        {"points",
         [](const std::string& n) {
             // Each point is X, Y, Z as three doubles, with no count or header.
             return WritePointList(n, {{1, 2, 3}, {-0.0, 0, 0.5}});
         },
         "case.1dv", Cat({LE(1), LE(2), LE(3), LE(-0.0), LE(0), LE(0.5)})},
        {"no points", [](const std::string& n) { return WritePointList(n, {}); }, "case.1dv", {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the whole folder shows that the writer creates a missing parent folder. It also
        // leaves Files() with only this case's output, so even an empty array must produce a
        // zero-length file.
        fs::remove_all(dir);
        const std::string written = c.write(Path("case.txt"));
        EXPECT_EQ(written, Path(c.written));
        EXPECT_EQ(Files(), std::vector<std::string>{c.written}) << "nothing else is written";
        EXPECT_EQ(Read(written), c.bytes);
    }
}

// The header is sx and sy as int32, then max and min as doubles, then maxcoords and mincoords as
// four 16-bit values: 4+4+8+8+8 = 32 bytes. After it come sy rows of sx doubles: 2*3*8 = 48 bytes.
TEST_F(DataFilesTest, FieldHasItsHeaderThenTheRows) {
    const std::string written = WriteField(Path("image.png"), SmallField());
    EXPECT_EQ(written, Path("image.2df"));
    const Bytes b = Read(written);
    ASSERT_EQ(b.size(), 32u + 48u);
    const Bytes header =
        Cat({{3, 0, 0, 0}, {2, 0, 0, 0}, LE(12), LE(-0.5), {2, 0}, {1, 0}, {1, 0}, {0, 0}});
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 32), header);
    const Bytes rows = Cat({LE(0), LE(1), LE(2), LE(10), LE(11), LE(12)});
    EXPECT_EQ(Bytes(b.begin() + 32, b.end()), rows) << "row 0 then row 1, sx values each";

    // A default field writes just the 32-byte header.
    TField empty;
    EXPECT_EQ(Read(WriteField(Path("empty"), empty)).size(), 32u);

    // A 5-column shape exceeds the 4 columns and a 4-row shape exceeds the 3 rows, and a negative
    // size is refused too.
    for (auto [sx, sy] : {std::pair{5, 2}, std::pair{3, 4}, std::pair{-1, 0}}) {
        TField bad = SmallField();
        bad.sx = sx;
        bad.sy = sy;
        EXPECT_THROW(WriteField(Path("bad"), bad), InputError) << sx << " x " << sy;
    }
    // The shape is checked before any file is opened, so a rejected field leaves nothing.
    EXPECT_FALSE(fs::exists(Path("bad.2df")));
}

TEST_F(DataFilesTest, MPIDescriptorWithItsDataFile) {
    TMPIData d = NewMPIData("Signal A", 1000000, {1.0, -2.5});
    EXPECT_TRUE(d.info.empty());
    EXPECT_EQ(WriteMPIData(Path("test.txt"), d), Path("test.mpi"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"test.dbl", "test.mpi"}));
    // Lines end in CRLF: name, sampling rate, then the data file's name without its folder.
    EXPECT_EQ(Text(Path("test.mpi")), "Signal A\r\n1000000\r\ntest.dbl\r\n")
        << "three lines without info";
    // The data file holds the same bytes as WriteReals would produce.
    EXPECT_EQ(Read(Path("test.dbl")), Read(WriteReals(Path("ref"), d.data)));

    d.info = {"gain 2,5", "", "end"};
    d.Samplingrate = -7;
    WriteMPIData(Path("sub/dir/two"), d);
    EXPECT_EQ(Text(Path("sub/dir/two.mpi")),
              "Signal A\r\n-7\r\ntwo.dbl\r\ngain 2,5\r\n\r\nend\r\n");
    EXPECT_EQ(Read(Path("sub/dir/two.dbl")).size(), 16u);
}

TEST_F(DataFilesTest, CMPIDataFileIsInterleaved) {
    TCMPIData d;
    d.Name = "Z";
    d.Samplingrate = 500;
    d.data = {{1, 2}, {-3, 0.25}};
    d.info = {"complex"};
    // The descriptor takes .cmpi. Its data file stores each complex value as x then y.
    EXPECT_EQ(WriteCMPIData(Path("z.mpi"), d), Path("z.cmpi"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"z.cmpi", "z.dbl"}));
    EXPECT_EQ(Text(Path("z.cmpi")), "Z\r\n500\r\nz.dbl\r\ncomplex\r\n");
    EXPECT_EQ(Read(Path("z.dbl")), Cat({LE(1), LE(2), LE(-3), LE(0.25)}));
}

// Only a dot in the last path component counts as an extension: "dir.v2/a" gains one, a trailing
// dot is replaced and a leading-dot name keeps its whole name. A backslash also separates
// components, and an uppercase ".DBL" is replaced.
TEST_F(DataFilesTest, EveryWriterReplacesTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.dbl"},
        {"a", "a.dbl"},
        {"a.b.c", "a.b.dbl"},
        {"a.", "a.dbl"},
        {"dir.v2/a", "dir.v2/a.dbl"},
        {"dir/.hidden", "dir/.hidden.dbl"},
        {"C:\\x.y\\z", "C:\\x.y\\z.dbl"},
        {"/p/q.DBL", "/p/q.dbl"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ReplaceFileExtension(in, ".dbl"), out) << in;
    // Each writer forces its own extension, whatever the caller passed.
    EXPECT_EQ(WriteIntegers(Path("n.dbl"), {}), Path("n.int"));
    EXPECT_EQ(WritePointList(Path("n.dbl"), {}), Path("n.1dv"));
    EXPECT_EQ(WriteField(Path("n.dbl"), TField{}), Path("n.2df"));
    EXPECT_EQ(WriteReals(Path("n.int"), {}), Path("n.dbl"));
}

// ---------------------------------------------------------------------------------------
// Round trips.

TEST_F(DataFilesTest, HeaderlessFormatsReadBack) {
    // kAwkward holds NaN, -0.0 and a subnormal, which only a bitwise comparison checks.
    const TReal1DArray reals = ReadReals(WriteReals(Path("r"), kAwkward));
    ASSERT_EQ(reals.size(), kAwkward.size());
    for (std::size_t i = 0; i < reals.size(); ++i)
        EXPECT_TRUE(SameBits(reals[i], kAwkward[i])) << i;

    // Includes both int32 extremes.
    const TInteger1DArray ints{0, -1, 2147483647, -2147483647 - 1, 65536};
    EXPECT_EQ(ReadIntegers(WriteIntegers(Path("i"), ints)), ints);

    const TPoint1DArray points{{1, -2, 3e-9}, {-0.0, 1e300, 7}};
    const TPoint1DArray back = ReadPointList(WritePointList(Path("p"), points));
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_TRUE(SameBits(back[i].X, points[i].X)) << i;
        EXPECT_TRUE(SameBits(back[i].Y, points[i].Y)) << i;
        EXPECT_TRUE(SameBits(back[i].Z, points[i].Z)) << i;
    }
    EXPECT_TRUE(ReadReals(WriteReals(Path("e"), {})).empty());
}

TEST_F(DataFilesTest, FieldReadsBack) {
    const TField f = SmallField();
    // The field is written from 3x4 storage and read back as exactly sy rows by sx columns.
    const TField g = ReadField(WriteField(Path("f"), f));
    EXPECT_EQ(g.sx, 3);
    EXPECT_EQ(g.sy, 2);
    ASSERT_EQ(g.data.rows(), 2u);
    ASSERT_EQ(g.data.cols(), 3u);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(g.data[r][c], f.data[r][c]) << r << c;
    EXPECT_EQ(g.max, 12);
    EXPECT_EQ(g.min, -0.5);
    EXPECT_EQ(g.maxcoords.x, 2);
    EXPECT_EQ(g.maxcoords.y, 1);
    // The header holds mincoords (1,0), but the reader leaves them at zero.
    EXPECT_EQ(g.mincoords.x, 0) << "not stored";
    EXPECT_EQ(g.mincoords.y, 0);
}

TEST_F(DataFilesTest, DataSetsReadBack) {
    TMPIData d = NewMPIData("name with blanks", 44100, kAwkward);
    d.info = {"first", "", "last"};
    const TMPIData m = ReadMPIData(WriteMPIData(Path("m.x"), d));
    EXPECT_EQ(m.Name, d.Name);
    EXPECT_EQ(m.Samplingrate, 44100);
    EXPECT_EQ(m.info, d.info);
    ASSERT_EQ(m.data.size(), d.data.size());
    for (std::size_t i = 0; i < m.data.size(); ++i) EXPECT_TRUE(SameBits(m.data[i], d.data[i]));

    TCMPIData c;
    c.Name = "c";
    c.Samplingrate = 1;
    c.data = {{1, -1}, {0.5, 1e-20}, {-0.0, 3}};
    // Read from another folder than the current one: the data file is found beside it.
    const TCMPIData back = ReadCMPIData(WriteCMPIData(Path("deep/c"), c));
    EXPECT_EQ(back.Name, "c");
    EXPECT_EQ(back.Samplingrate, 1);
    // A descriptor with no info lines reads back as an empty list.
    EXPECT_TRUE(back.info.empty());
    ASSERT_EQ(back.data.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(SameBits(back.data[i].x, c.data[i].x)) << i;
        EXPECT_TRUE(SameBits(back.data[i].y, c.data[i].y)) << i;
    }
}

// ---------------------------------------------------------------------------------------
// Errors.

TEST_F(DataFilesTest, UnwritableFolder) {
    Put("plain", {1});
    // Creating "plain/sub" fails with ENOTDIR because "plain" is a regular file.
    const std::string blocked = Path("plain/sub/out"); // a folder below a regular file
    try {
        WriteReals(blocked, {1});
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        // The message is a prefix, the full path with its new extension, and the system's error
        // text in parentheses.
        EXPECT_EQ(std::string(e.what()),
                  "cannot write file: " + Path("plain/sub/out.dbl") + " (Not a directory)");
    }
    EXPECT_THROW(WriteIntegers(blocked, {}), OrbError);
    EXPECT_THROW(WritePointList(blocked, {}), OrbError);
    EXPECT_THROW(WriteField(blocked, TField{}), OrbError);

    // The descriptor writers raise nothing and write no data file.
    EXPECT_EQ(WriteMPIData(blocked, NewMPIData("x", 1, {1})), "");
    EXPECT_EQ(WriteCMPIData(blocked, TCMPIData{}), "");
    // Only the planted file remains; no folder or data file was left behind.
    EXPECT_EQ(Files(), std::vector<std::string>{"plain"});
}

// A data set is its data file and the descriptor naming it: the data file is written first
// and the descriptor last, and a failure of either leaves neither. The data file's error is
// raised; the descriptor's is not, but it is given to a caller that asks for it, with the
// file and the cause.
TEST_F(DataFilesTest, DataSetsAreWrittenWholeOrNotAtAll) {
    struct Case {
        const char* what;
        // A folder at exactly the path one of the two files would take, so opening that file fails
        // with EISDIR.
        const char* folder; // made in the way of one of the two files
        const char* name;
        bool complex;
        const char* failed; // the file the error names
        const char* cause;
        // Whether the error is thrown or only returned through the out-parameter.
        bool raised;
    };
    const Case cases[] = {
        {"data file", "a.dbl", "a", false, "a.dbl", "Is a directory", true},
        {"complex data file", "c.dbl", "c", true, "c.dbl", "Is a directory", true},
        {"descriptor", "d.mpi", "d", false, "d.mpi", "Is a directory", false},
        {"complex descriptor", "e.cmpi", "e", true, "e.cmpi", "Is a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(Path(c.folder));
        std::string failure, raised;
        try {
            const std::string written =
                c.complex ? WriteCMPIData(Path(c.name), TCMPIData{"z", 1, {{1, 2}}, {}}, &failure)
                          : WriteMPIData(Path(c.name), NewMPIData("x", 1, {1, 2}), &failure);
            // Reached only when the descriptor fails; the writer then returns an empty path.
            EXPECT_EQ(written, "");
        } catch (const OrbError& e) {
            raised = e.what();
        }
        const std::string message = "cannot write file: " + Path(c.failed) + " (" + c.cause + ")";
        // A data-file failure is thrown. A descriptor failure arrives only through the failure
        // string.
        EXPECT_EQ(c.raised ? raised : failure, message);
        // After a descriptor failure, the data file already written is gone as well.
        EXPECT_EQ(Files(), std::vector<std::string>{c.folder}) << "neither file";
        fs::remove_all(Path(c.folder));
    }

    // A disk that fills while the data file is written: no descriptor pointing at nothing.
    const int status = test::WithFileSizeLimit(64 << 10, [&] {
        try {
            WriteMPIData(Path("full"), NewMPIData("x", 1, TReal1DArray(100000, 1.5)));
        } catch (const OrbError& e) {
            return std::string(e.what()) ==
                           "cannot write file: " + Path("full.dbl") + " (File too large)"
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "1: no error, 2: another message";
    // The streamed message is evaluated only when the check fails, and Files() is non-empty then,
    // so front() has an element.
    EXPECT_TRUE(Files().empty()) << Files().front();
}

struct DamagedCase {
    const char* what;
    const char* name;
    Bytes bytes;
    std::function<void(const std::string&)> read;
    // Performs the read and is expected to throw.
    const char* message;         // followed by the path named
    const char* cause = "";      // after the path
    // An empty string makes Path give the test folder with a trailing separator: the folder that
    // an empty data-file name resolves to.
    const char* named = nullptr; // the path named, when it is not the file read
};

TEST_F(DataFilesTest, DamagedFilesAreRefused) {
    auto reals = [](const std::string& p) { ReadReals(p); };
    auto field = [](const std::string& p) { ReadField(p); };
    // A 32-byte header declaring 3x2, so a complete file needs 48 more bytes. 24 bytes is too
    // short, and 56 bytes is more than that.
    const Bytes head3x2 = Cat({{3, 0, 0, 0}, {2, 0, 0, 0}, Bytes(24, 0)});
    const Bytes text2 = {'n', '\r', '\n', '1', '\r', '\n'};
    // An empty data-file line: the data file is the descriptor's own folder.
    const Bytes no_data_name = {'n', '\r', '\n', '1', '\r', '\n', '\r', '\n'};
    // Sizes that do not divide evenly (12 bytes of 8-byte doubles, 5 of 4-byte integers, 30 of
    // 24-byte points) count as truncated. A negative size counts as damaged. Sizes of 0x7FFFFFFF
    // each exceed the file and count as truncated.
    const DamagedCase cases[] = {
        {"partial double", "x.dbl", Bytes(12, 0), reals, "truncated file: "},
        {"partial integer", "x.int", Bytes(5, 0), [](const std::string& p) { ReadIntegers(p); },
         "truncated file: "},
        {"partial point", "x.1dv", Bytes(30, 0), [](const std::string& p) { ReadPointList(p); },
         "truncated file: "},
        {"short header", "x.2df", Bytes(20, 0), field, "truncated file: "},
        {"missing row", "x.2df", Cat({head3x2, Bytes(24, 0)}), field, "truncated file: "},
        {"extra bytes", "x.2df", Cat({head3x2, Bytes(56, 0)}), field, "damaged file: "},
        {"negative size", "x.2df", Cat({{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(28, 0)}), field,
         "damaged file: "},
        {"huge size", "x.2df",
         Cat({{0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0x7F}, Bytes(24, 0)}), field,
         "truncated file: "},
        {"two-line descriptor", "x.mpi", text2, [](const std::string& p) { ReadMPIData(p); },
         "truncated file: "},
        {"two-line complex descriptor", "x.cmpi", text2,
         [](const std::string& p) { ReadCMPIData(p); }, "truncated file: "},
        {"missing file",
         "none.dbl",
         {},
         reals,
         "cannot read file: ",
         " (No such file or directory)"},
        {"data file is a folder", "f.mpi", no_data_name,
         [](const std::string& p) { ReadMPIData(p); }, "cannot read file: ", " (it is a folder)",
         ""},
        {"complex data file is a folder", "f.cmpi", no_data_name,
         [](const std::string& p) { ReadCMPIData(p); }, "cannot read file: ", " (it is a folder)",
         ""},
        {"file is a folder", "folder.dbl", {}, reals, "cannot read file: ", " (it is a folder)"},
    };
    // Used by the last case, which reads a folder named like a data file.
    fs::create_directories(Path("folder.dbl"));
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty byte list means no file is planted, as in the missing-file and folder cases.
        if (!c.bytes.empty()) Put(c.name, c.bytes);
        try {
            c.read(Path(c.name));
            ADD_FAILURE() << "no error";
        } catch (const OrbError& e) {
            // A file that is not there says why; a damaged one is named as such.
            EXPECT_EQ(std::string(e.what()),
                      c.message + Path(c.named ? c.named : c.name) + c.cause);
        } catch (const std::exception& e) {
            // Any other exception type fails the test, so readers must turn library errors into
            // OrbError.
            ADD_FAILURE() << "not the engine's error: " << e.what();
        }
    }
}

TEST_F(DataFilesTest, DescriptorProblems) {
    // The data file named on line 3 is missing.
    Put("a.mpi", {'a', '\r', '\n', '5', '\r', '\n', 'g', 'o', 'n', 'e', '.', 'd', 'b', 'l'});
    try {
        ReadMPIData(Path("a.mpi"));
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read file: " + Path("gone.dbl") + " (No such file or directory)");
    }
    // A sampling rate that is not a whole number: the file and its line are named.
    Put("b.mpi", {'b', '\r', '\n', '1', ',', '5', '\r', '\n', 'b', '.', 'd', 'b', 'l'});
    WriteReals(Path("b"), {1});
    try {
        ReadMPIData(Path("b.mpi"));
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  Path("b.mpi") + ", line 2: '1,5' is not a valid integer value");
    }
    // An empty second line is refused the same way, quoted as ''.
    Put("b.cmpi", {'b', '\r', '\n', '\r', '\n', 'b', '.', 'd', 'b', 'l'});
    try {
        ReadCMPIData(Path("b.cmpi"));
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  Path("b.cmpi") + ", line 2: '' is not a valid integer value");
    }
    // A complex data file with an odd count of doubles.
    TCMPIData c;
    c.data = {{1, 2}};
    WriteCMPIData(Path("c"), c);
    // Overwrites c.dbl with three doubles, an odd count that cannot form whole x, y pairs. The
    // error names the data file, not the descriptor.
    WriteReals(Path("c"), {1, 2, 3});
    try {
        ReadCMPIData(Path("c.cmpi"));
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        EXPECT_EQ(std::string(e.what()), "truncated file: " + Path("c.dbl"));
    }
}

} // namespace
