/*
 * Checks conductor-list (.cnl) files with GoogleTest. Saving writes a count line, then a position
 * line and a direction line for each element. Loading reads them into a new or an existing
 * conductor, and the "cnl" generator keyword builds conductors from them. Loading stores a "cnl"
 * line made from the file's stem, and create_conductorlist later rebuilds the same elements from
 * that line, also with a modifier after it. Conversion errors name the file and the line, and what
 * they leave differs: a new conductor keeps what was read, while an existing one stays as it was.
 * Each fixture test works in its own temporary folder.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/shape_builders.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/conductor_list_file.h"
#include "model/workspace.h"
#include "test_shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orbweave;
using namespace orbweave::test;
namespace fs = std::filesystem;

namespace {

// What the host receives when a "cnl" line names no file; the conductor is then left alone.
constexpr const char* kNotEnough = "error: not enough settings [create_conductorlist]";

class ConductorListFileTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    fs::path dir;

    // The process id and test name keep the folder apart from other runs and tests; remove_all
    // first clears anything an earlier run left behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("orbweave_cnl_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Binary mode keeps the CR LF line ends, so the expected bytes compare exactly.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A conductor of two elements with values that survive 15 digits.
    int TwoElements() {
        const int c = AddPath(ws, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false);
        TElement_Type& el = C(c).elements;
        el[0].pos = {0.5, -1e-6, 12345.678};
        el[0].dir = {1e-6, 0.5, -2.5};
        el[1].pos = {1, 2, 3};
        el[1].dir = {-0.25, 0, 7e20};
        return c;
    }
};

// Numbers are written with a decimal comma and an upper-case E without sign or padding, so 1e-6
// becomes "1E-6" and 7e20 becomes "7E20". Two elements give 1 + 2·2 = 5 lines, each ended by CR
// LF.
TEST_F(ConductorListFileTest, SaveWritesCountThenPosAndDirLines) {
    const int c = TwoElements();
    const std::string written = SaveConductorList(ws, c, Path("sub/two.txt"));
    EXPECT_EQ(written, Path("sub/two.cnl")) << "the extension is replaced, folders created";
    EXPECT_EQ(Bytes(written), "2\r\n"
                              "0,5 -1E-6 12345,678\r\n"
                              "1E-6 0,5 -2,5\r\n"
                              "1 2 3\r\n"
                              "-0,25 0 7E20\r\n");
    EXPECT_EQ(ReadTextLines(written).size(), 5u);
    // Without an extension, ".cnl" is appended; a conductor index out of range throws InputError.
    EXPECT_EQ(SaveConductorList(ws, c, Path("noext")), Path("noext.cnl"));
    EXPECT_THROW(SaveConductorList(ws, 5, Path("x.cnl")), InputError);
}

// Blanks are removed only from the last path component, with either separator. "my files" keeps
// its blank while "my coil .cnl" becomes "mycoil.cnl".
TEST_F(ConductorListFileTest, BlanksLeaveOnlyTheFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"my coil.cnl", "mycoil.cnl"},
        {"/tmp/my files/my coil .cnl", "/tmp/my files/mycoil.cnl"},
        {"C:\\my files\\a b c.cnl", "C:\\my files\\abc.cnl"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RemoveBlanksFromFileName(in), out) << in;

    const int c = TwoElements();
    SaveConductorList(ws, c, RemoveBlanksFromFileName(Path("my coil.cnl")));
    EXPECT_TRUE(fs::exists(dir / "mycoil.cnl"));
    EXPECT_FALSE(fs::exists(dir / "my coil.cnl"));
}

TEST_F(ConductorListFileTest, RoundTripIsExactAndSetsTheLine) {
    const int c = TwoElements();
    SaveConductorList(ws, c, Path("ring.cnl"));
    // A sample set is marked unchanged so the test can see that loading marks it changed.
    ws.mfas.push_back({});
    ws.mfas[0].changed = false;

    // Index −1 appends a new conductor, here right after the saved one. Its line is "cnl" plus the
    // file stem, and its name is "conductor" plus its index.
    const int n = LoadConductorList(ws, Path("ring.cnl"), -1);
    EXPECT_EQ(n, c + 1);
    EXPECT_EQ(C(n).elementsetting, "cnl ring");
    EXPECT_EQ(C(n).name, "conductor" + std::to_string(n));
    ASSERT_EQ(C(n).elements.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(C(n).elements[i].pos, C(c).elements[i].pos) << i;
        EXPECT_EQ(C(n).elements[i].dir, C(c).elements[i].dir) << i;
        EXPECT_EQ(C(n).elements[i].ppos, C(n).elements[i].pos) << "placed at once";
        EXPECT_EQ(C(n).elements[i].pdir, C(n).elements[i].dir);
    }
    EXPECT_TRUE(ws.mfas[0].changed) << "sample sets are marked changed";
    EXPECT_TRUE(C(n).changed);

    // Into an existing conductor: same index, elements and line replaced.
    const int w = AddPath(ws, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, false);
    EXPECT_EQ(LoadConductorList(ws, Path("ring.cnl"), w), w);
    EXPECT_EQ(C(w).elementsetting, "cnl ring");
    ASSERT_EQ(C(w).elements.size(), 2u);
    EXPECT_EQ(C(w).elements[1].dir, C(c).elements[1].dir);
    EXPECT_EQ(ws.conductors.size(), 3u);
}

TEST_F(ConductorListFileTest, ConversionErrors) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::size_t read_before_error; // elements a new conductor keeps
        const char* message;           // after "<file>, "
    };
    const Case cases[] = {
        {"count 3, two elements",
         {"3", "0 0 0", "1 0 0", "1 0 0", "1 0 0"},
         2,
         "line 6: '' is not a valid floating point value"},
        {"point as separator",
         {"1", "0.5 0 0", "1 0 0"},
         0,
         "line 2: '0.5' is not a valid floating point value"},
        {"missing value",
         {"2", "0 0 0", "1 0 0", "1 0", "1 0 0"},
         1,
         "line 4: '' is not a valid floating point value"},
        {"bad dir line",
         {"1", "0 0 0", "1 x 0"},
         0,
         "line 3: 'x' is not a valid floating point value"},
        {"count not whole",
         {"2,0", "0 0 0", "1 0 0"},
         0,
         "line 1: '2,0' is not a valid integer value"},
        {"negative count", {"-1"}, 0, "line 1: '-1' is not a valid element count"},
        {"empty file", {}, 0, "line 1: '' is not a valid integer value"},
    };
    // Two points make the one element this conductor must keep through every failing load into it.
    const int existing = AddPath(ws, {{0, 0, 0}, {5, 0, 0}}, false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriteTextLines(Path("bad.cnl"), k.lines);
        const std::string message = Path("bad.cnl") + ", " + k.message;
        // Taken for each case, since every failing load as a new conductor still appends one.
        const std::size_t count = ws.conductors.size();
        try {
            LoadConductorList(ws, Path("bad.cnl"), -1);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.what(), message);
        }
        ASSERT_EQ(ws.conductors.size(), count + 1);
        EXPECT_EQ(ws.conductors.back().elements.size(), k.read_before_error);
        EXPECT_EQ(ws.conductors.back().elementsetting, "cnl bad");

        try {
            LoadConductorList(ws, Path("bad.cnl"), existing);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(C(existing).elements.size(), 1u) << "an existing conductor stays as it was";
        EXPECT_EQ(C(existing).elementsetting, "test path");
    }
    // Blanks around and between the values are allowed.
    WriteTextLines(Path("loose.cnl"), {" 1 ", "  1,5   2  3 ", "1 0 0 9"});
    const int n = LoadConductorList(ws, Path("loose.cnl"), -1);
    EXPECT_EQ(C(n).elements[0].pos, (TPoint3D{1.5, 2, 3}));
}

// Unlike a conversion error, a file that cannot be found appends no conductor, and the message
// holds the path.
TEST_F(ConductorListFileTest, MissingFileNamesItAndAddsNothing) {
    const std::string missing = Path("nowhere.cnl");
    try {
        LoadConductorList(ws, missing, -1);
        FAIL() << "no error";
    } catch (const OrbError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ws.conductors.empty());
}

// The "cnl" keyword looks in the conductor-list folder first, then in the project folder.
TEST_F(ConductorListFileTest, GeneratorKeywordSearchesBothFolders) {
    ws.folders.cnl = (dir / "cnl").string() + "/";
    // a.cnl exists in both folders with different counts, and b.cnl only in the project folder.
    // Each lookup therefore shows which folder was used, and that the missing separator is added.
    ws.folders.project = (dir / "project").string(); // without the separator at the end
    WriteTextLines(ws.folders.cnl + "a.cnl", {"1", "1 0 0", "0 1 0"});
    WriteTextLines(ws.folders.project + "/a.cnl", {"2", "0 0 0", "1 0 0", "1 0 0", "1 0 0"});
    WriteTextLines(ws.folders.project + "/b.cnl", {"2", "0 0 0", "0 0 1", "0 0 1", "0 0 1"});

    // The keyword is also matched in capitals, while the line is stored as written.
    const int c = AddConductor(ws, "CNL a");
    EXPECT_EQ(C(c).elementsetting, "CNL a") << "the line as written";
    ASSERT_EQ(C(c).elements.size(), 1u) << "the conductor-list folder comes first";
    EXPECT_EQ(C(c).elements[0].pos, (TPoint3D{1, 0, 0}));

    create_conductorlist(ws, c, "cnl b");
    EXPECT_EQ(C(c).elementsetting, "cnl b");
    ASSERT_EQ(C(c).elements.size(), 2u);
    EXPECT_EQ(C(c).elements[1].ppos, (TPoint3D{0, 0, 1})) << "placed by the dispatcher";

    // A name found in neither folder empties the elements and sends no message, unlike the cases
    // in GeneratorKeywordErrors.
    create_conductorlist(ws, c, "cnl missing");
    EXPECT_TRUE(C(c).elements.empty()) << "a file found nowhere leaves no elements";
    EXPECT_EQ(C(c).elementsetting, "cnl missing");
    EXPECT_TRUE(host.messages.empty());
}

// A line without a usable name sends kNotEnough and changes nothing. A file with a bad number
// throws and keeps the old elements, but the new line is already stored.
TEST_F(ConductorListFileTest, GeneratorKeywordErrors) {
    ws.folders.cnl = dir.string() + "/";
    WriteTextLines(Path("a.cnl"), {"1", "1 0 0", "0 1 0"});
    WriteTextLines(Path("bad.cnl"), {"1", "1.0 0 0", "0 1 0"});
    const int c = AddConductor(ws, "cnl a");

    create_conductorlist(ws, c, "cnl");
    EXPECT_EQ(host.messages, std::vector<std::string>{kNotEnough});
    EXPECT_EQ(C(c).elementsetting, "cnl a");
    EXPECT_EQ(C(c).elements.size(), 1u);

    host.messages.clear();
    create_conductorlist(ws, c, "cnl \"\"");
    EXPECT_EQ(host.messages, std::vector<std::string>{kNotEnough}) << "an empty quoted name";
    EXPECT_EQ(C(c).elementsetting, "cnl a");

    try {
        create_conductorlist(ws, c, "cnl bad");
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.what(),
                  Path("bad.cnl") + ", line 2: '1.0' is not a valid floating point value");
    }
    EXPECT_EQ(C(c).elements.size(), 1u) << "the elements stay as they were";
    EXPECT_EQ(C(c).elementsetting, "cnl bad");
}

// The expected elements come from parsing the file and applying "sz:90" directly, so the keyword
// line must give the same positions and directions.
TEST_F(ConductorListFileTest, GeneratorKeywordAppliesTheModifier) {
    ws.folders.cnl = dir.string() + "/";
    WriteTextLines(Path("a.cnl"), {"2", "10 0 0", "0 1 0", "10 1 0", "0 1 0"});
    TElement_Type expected;
    ParseConductorList(ReadTextLines(Path("a.cnl")), expected);
    ApplyModifier(expected, "sz:90");

    const int c = AddConductor(ws, "cnl a sz:90");
    EXPECT_EQ(C(c).elementsetting, "cnl a sz:90");
    ASSERT_EQ(C(c).elements.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(C(c).elements[i].pos, expected[i].pos) << i;
        EXPECT_EQ(C(c).elements[i].dir, expected[i].dir) << i;
    }
}

// Loading a file stores a "cnl" line that rebuilds the same conductor, also when the
// name holds blanks or double quotes; a modifier after a quoted name still applies.
TEST_F(ConductorListFileTest, StoredLineRebuildsTheConductor) {
    ws.folders.cnl = dir.string() + "/";
    const std::vector<std::string> content = {"2", "10 0 0", "0 1 0", "10 1 0", "0 1 0"};
    TElement_Type loaded;
    ParseConductorList(content, loaded);
    // Plain names stay bare. A name with blanks or quotes is wrapped in double quotes, and each
    // quote inside it is doubled.
    const std::pair<const char*, const char*> cases[] = {
        {"ring", "cnl ring"},
        {"my coil", "cnl \"my coil\""},
        {"two  blanks ", "cnl \"two  blanks \""},
        {"say \"hi\" now", "cnl \"say \"\"hi\"\" now\""},
        {"\"odd", "cnl \"\"\"odd\""},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        WriteTextLines(Path(std::string(name) + ".cnl"), content);
        const int c = LoadConductorList(ws, Path(std::string(name) + ".cnl"), -1);
        EXPECT_EQ(C(c).elementsetting, line);

        // Emptied first, so matching elements can only come from reading the file again.
        C(c).elements.clear();
        create_conductorlist(ws, c, C(c).elementsetting);
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        EXPECT_EQ(C(c).elementsetting, line);
        ASSERT_EQ(C(c).elements.size(), loaded.size()) << "rebuilt from the file";
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(C(c).elements[i].pos, loaded[i].pos) << i;
            EXPECT_EQ(C(c).elements[i].dir, loaded[i].dir) << i;
        }

        TElement_Type turned = loaded;
        ApplyModifier(turned, "sz:90");
        // Two blanks before the modifier, after the closing quote, still separate it from the
        // name.
        create_conductorlist(ws, c, std::string(line) + "  sz:90");
        ASSERT_EQ(C(c).elements.size(), turned.size());
        for (std::size_t i = 0; i < turned.size(); ++i) {
            EXPECT_EQ(C(c).elements[i].pos, turned[i].pos) << i;
            EXPECT_EQ(C(c).elements[i].dir, turned[i].dir) << i;
        }
    }
}

// The stem is the last component after either separator, with its last extension cut off.
// "my.coil.cnl" keeps "my.coil", a dot in a folder name is ignored, and ".cnl" alone stays whole.
TEST(ConductorListFileNames, Stem) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/ring.cnl", "ring"}, {"C:\\x\\my.coil.cnl", "my.coil"},
        {"ring", "ring"},          {"/a.b/ring", "ring"},
        {".cnl", ".cnl"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(FileNameStem(in), out) << in;
}

} // namespace
