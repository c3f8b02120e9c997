/*
 * Checks the STL reader against files written by the test helpers. It covers which slots the
 * corners of a facet land in and which normal is computed for each format and keep flag, how the
 * format is chosen, what the ASCII parser accepts and refuses, and how damaged binary files fail.
 * Each test writes bytes into a temporary folder with Put and reads them with ReadSTLFile into a
 * fresh TSTLData; the failure tests first put marker values into the target, to show that a failed
 * read leaves it untouched. The decimal-point parser used for ASCII numbers is checked beside the
 * comma-based StrToFloat.
 */
#include "geometry/stl_reader.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "stl_test_meshes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orbweave {
namespace {

using test::AsciiSTL;
using test::BinarySTL;
using test::Facet;
using test::TempFolder;

// Binary mode writes the bytes as given, CR LF pairs and zero bytes included.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One facet whose corners make every slot order and every normal formula tell apart.
const Facet kFacet{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 0, 0}};

// Corner slots and normals of every reader path, for the facet above.
TEST(STLReader, CornerOrderAndComputedNormalsPerFormatAndWinding) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    const TPoint3D A = kFacet.a, B = kFacet.b, C = kFacet.c;
    struct Case {
        const char* what;
        bool binary, keep;
        TPoint3D s0, s1, s2, normal;
    };
    // With A = (1,0,0), B = (0,2,0) and C = (0,0,3), (B−C)×(A−B) and (A−B)×(C−A) both give
    // (−6,−3,−2), of length 7, while (B−A)×(C−B) gives (6,3,2); so only binary without keep points
    // the other way.
    const Case cases[] = {
        {"ascii", false, false, C, B, A, Normalize(CrossProduct(B - C, A - B))},
        {"ascii keep", false, true, B, C, A, Normalize(CrossProduct(B - C, A - B))},
        {"binary", true, false, C, B, A, Normalize(CrossProduct(B - A, C - B))},
        {"binary keep", true, true, B, C, A, Normalize(CrossProduct(A - B, C - A))},
    };
    for (const Case& c : cases) {
        const std::string path = dir / (std::string(c.what) + ".stl");
        // The stored normal of kFacet is zero, so every case reads a computed normal.
        Put(path, c.binary ? BinarySTL({kFacet}) : AsciiSTL({kFacet}, "Part"));
        TSTLData m;
        // Without keep the corners land as C, B, A; with keep they land as B, C, A.
        ReadSTLFile(m, path, c.keep);
        ASSERT_EQ(m.count, 1u) << c.what;
        ASSERT_EQ(m.vertex.size(), 3u) << c.what;
        test::ExpectPointNear(m.vertex[0], c.s0, 1e-12, std::string(c.what) + " slot 0");
        test::ExpectPointNear(m.vertex[1], c.s1, 1e-12, std::string(c.what) + " slot 1");
        test::ExpectPointNear(m.vertex[2], c.s2, 1e-12, std::string(c.what) + " slot 2");
        // All three slots of a facet carry the same normal.
        for (const TPoint3D& n : m.Normals) test::ExpectPointNear(n, c.normal, 1e-6, c.what);
        EXPECT_NEAR(Length(m.Normals[0]), 1, 1e-6) << c.what;
        if (!c.binary) {
            // The name after solid is stored upper-cased.
            EXPECT_EQ(m.name, "PART");
        }
    }
}

TEST(STLReader, GivenNormalIsKeptEvenIfNotUnitAndDegenerateFacetKeepsZero) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    // A stored normal of length 5 is kept as it is, not made unit.
    const Facet given{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 0, 5}};
    // Three points on one line: the computed cross product is zero, and the reader leaves that
    // zero normal.
    const Facet flat{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0}};
    for (const bool binary : {false, true}) {
        const std::string path = dir / "n.stl";
        Put(path, binary ? BinarySTL({given, flat}) : AsciiSTL({given, flat}));
        TSTLData m;
        ReadSTLFile(m, path, false);
        ASSERT_EQ(m.count, 2u);
        for (int k = 0; k < 3; ++k) {
            // Zero tolerance: the values must match exactly, which 5 and 0 still do after the
            // binary path's float conversion.
            test::ExpectPointNear(m.Normals[k], {0, 0, 5}, 0, "given");
            test::ExpectPointNear(m.Normals[3 + k], {0, 0, 0}, 0, "degenerate");
        }
    }
}

// A file of exactly 84 + 50·n bytes (n its triangle count) is binary, also when its header
// starts with "solid" as many binary writers make it; otherwise "solid" marks ASCII.
TEST(STLReader, FormatIsChosenByTheBinarySizeThenByTheFirstFiveBytes) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    const std::string path = dir / "format.stl";
    const auto box = test::BoxFacets({0, 0, 0}, {1, 2, 3});
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t count;
    };
    // A binary file takes 84 + 50·n bytes: 134 for one facet, 684 for the box, 84 for none.
    const Case cases[] = {
        {"binary, header starting with solid", BinarySTL({kFacet}, "solid but binary"), 1},
        {"binary box, header solid", BinarySTL(box, "solid box"), 12},
        {"binary, no triangles, header solid", BinarySTL({}, "solid"), 0},
        {"binary, upper-case SOLID", BinarySTL({kFacet}, "SOLID"), 1},
        {"ascii", AsciiSTL(box), 12},
        // Bytes after the records: the size no longer decides, "solid" does (one long
        // first line, no facet).
        {"solid header and trailing bytes", BinarySTL({kFacet}, "solid but binary") + "x", 0},
    };
    for (const Case& c : cases) {
        Put(path, c.bytes);
        TSTLData m;
        ReadSTLFile(m, path, false);
        EXPECT_EQ(m.count, c.count) << c.what;
        // Slots are only checked when the single facet was read; in both formats slot 0 holds C
        // and slot 2 holds A.
        if (c.count == 1 && m.vertex.size() == 3) {
            test::ExpectPointNear(m.vertex[0], kFacet.c, 0, c.what);
            test::ExpectPointNear(m.vertex[2], kFacet.a, 0, c.what);
        }
    }
}

TEST(STLReader, AsciiEndsAtEndOfFileWithoutEndsolidAndSkipsBlankLines) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    const auto box = test::BoxFacets({0, 0, 0}, {1, 2, 3});
    const std::string path = dir / "open.stl";
    // The false leaves out the endsolid line, so the reader has to stop at the end of the file.
    std::string text = AsciiSTL(box, "box", false);
    // CR LF line ends, tabs and a blank line inside.
    std::string crlf;
    for (const char c : text) {
        if (c == '\n')
            crlf += "\r\n";
        else
            crlf += c == ' ' ? '\t' : c;
    }
    // A second CR LF after the first line leaves a blank line after the solid line.
    Put(path, crlf.insert(crlf.find("\r\n") + 2, "\r\n"));
    TSTLData m;
    ReadSTLFile(m, path, false);
    EXPECT_EQ(m.count, 12u);
    EXPECT_EQ(m.vertex.size(), 36u);
    // Everything after ENDSOLID is left alone.
    Put(path, AsciiSTL(box) + "this is not a facet\n");
    // Reading into the same mesh again gives 12 triangles, not 24: the earlier triangles are
    // replaced.
    ReadSTLFile(m, path, false);
    EXPECT_EQ(m.count, 12u);
}

TEST(STLReader, AsciiLayoutsItCannotReadAreRefusedNamingTheLine) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    const std::string good = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                             "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    struct Case {
        std::string text;
        std::string message; // part of the message
    };
    // Numbers are echoed upper-cased in the messages, as 'NAN' and '1E39' show, and an unfinished
    // facet is reported by the line where it began.
    const Case cases[] = {
        {"solid x\nfacet 0 0 1\n", "line 2 is not a facet normal line"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n", "line 4 is not a vertex line"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n",
         "ends inside the facet that starts in line 2"},
        {good + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n",
         "ends inside the facet that starts in line 9"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0,5\n",
         "'0,5' is not a valid floating point value (line 4)"},
        {"solid x\nfacet normal 0 nan 1\n", "'NAN' is not a valid floating point value (line 2)"},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1e39\n",
         "'1E39' is out of the range of STL coordinates (line 4)"},
    };
    const std::string path = dir / "bad.stl";
    for (const Case& c : cases) {
        Put(path, c.text);
        TSTLData m;
        m.count = 7; // left as it was
        try {
            ReadSTLFile(m, path, false);
            // Reached only if the bad text was accepted.
            ADD_FAILURE() << "no error for:\n" << c.text;
        } catch (const OrbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what() << "\nexpected: " << c.message;
            // Every message names the file it is about.
            EXPECT_EQ(std::string(e.what()).rfind("STL file " + path, 0), 0u) << e.what();
        }
        // A failed read leaves the target's count as it was.
        EXPECT_EQ(m.count, 7u);
    }
}

TEST(STLReader, AsciiReadsDecimalPointsAndLeavesTheCommaFormatAlone) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    const std::string path = dir / "point.stl";
    Put(path, "solid x\nfacet normal 0 0 1.5\nouter loop\nvertex 0.25 -1.5e1 +2.\n"
              "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n");
    TSTLData m;
    // Keep is set, so slot 2 holds corner A, the first vertex line.
    ReadSTLFile(m, path, true);
    // '+2.' reads as 2 and '-1.5e1' as -15.
    test::ExpectPointNear(m.vertex[2], {0.25, -15, 2}, 0, "A");
    test::ExpectPointNear(m.Normals[0], {0, 0, 1.5}, 0, "normal");
    // StrToFloat works the other way round, taking a comma and refusing a point, and FloatToStr
    // writes a comma; the ASCII reader above still read points.
    EXPECT_DOUBLE_EQ(StrToFloat("0,5"), 0.5);
    EXPECT_THROW(StrToFloat("0.5"), ConversionError);
    EXPECT_EQ(FloatToStr(2.5), "2,5");
}

TEST(STLReader, PointNumbers) {
    const std::pair<const char*, double> good[] = {{"1.5", 1.5}, {"-2e-3", -2e-3}, {"+4.", 4},
                                                   {".5", 0.5},  {" 7 ", 7},       {"1E2", 100}};
    // Spaces around the number, a leading plus, a leading or trailing point and an upper-case E
    // are all accepted.
    for (const auto& [text, value] : good) EXPECT_DOUBLE_EQ(StrToFloatPoint(text), value) << text;
    // Refused: empty text, a comma, inf, nan, hex, overflow, two signs, two points, an exponent
    // with no digits before it, and a lone point.
    for (const char* bad : {"", "1,5", "inf", "nan", "0x10", "1e999", "--1", "1.5.2", "e5", "."})
        EXPECT_THROW(StrToFloatPoint(bad), ConversionError) << bad;
}

TEST(STLReader, ALargeBinaryFileWithTrailingBytes) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    // 2000 records (100 KB) and bytes after the last record.
    std::vector<Facet> facets;
    // Every coordinate is a whole number or ends in .5, which a float holds exactly, so the
    // comparisons below use zero tolerance.
    for (int k = 0; k < 2000; ++k)
        facets.push_back(
            {{double(k), 0, 0}, {0, double(k), 1}, {0, 0, double(k) + 0.5}, {0, 0, 1}});
    const std::string path = dir / "many.stl";
    // The header is all zeros and does not start with solid, so the trailing bytes do not make the
    // file ASCII; they are skipped.
    Put(path, BinarySTL(facets) + "trailing bytes are ignored");
    TSTLData m;
    ReadSTLFile(m, path, false);
    ASSERT_EQ(m.count, 2000u);
    // Samples across the file, the first and last records included.
    for (const int k : {0, 655, 656, 1310, 1999}) {
        test::ExpectPointNear(m.vertex[3 * k], facets[k].c, 0, "C");
        test::ExpectPointNear(m.vertex[3 * k + 2], facets[k].a, 0, "A");
    }
    // The memory reader agrees.
    TSTLData from_bytes;
    // The in-memory reader gets the same bytes, with a name in place of a path.
    ReadSTLBytes(from_bytes, ReadFileBytes(path), false, "many");
    EXPECT_EQ(from_bytes.vertex, m.vertex);
    EXPECT_EQ(from_bytes.Normals, m.Normals);
}

TEST(STLReader, DamagedBinaryFilesAreRefusedAndChangeNothing) {
    TempFolder dir("stl_reader");
    std::filesystem::create_directories(dir.path());
    // Two records: 84 + 100 bytes.
    const std::string whole = BinarySTL({kFacet, kFacet});
    std::string nan_facet = BinarySTL({kFacet});
    // Bytes 96 to 99 hold the X of corner A (the record starts at 84, after its 12-byte normal);
    // the case below expects them to be refused as not finite.
    nan_facet[84 + 12] = nan_facet[84 + 13] = '\xFF';
    nan_facet[84 + 14] = '\xC0', nan_facet[84 + 15] = '\x7F';
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Under 84 bytes no count can be read, so those files are too short; one byte short of two
    // records, and a count of 0xFFFFFFFF with only one record, are refused by size.
    const Case cases[] = {
        {"empty", "", "too short"},
        {"head cut", whole.substr(0, 60), "too short"},
        {"record cut", whole.substr(0, whole.size() - 1), "says it holds 2 triangles"},
        {"count far too large", BinarySTL({kFacet}, "", 0xFFFFFFFF), "says it holds 4294967295"},
        {"not finite", nan_facet, "not a finite number"},
    };
    const std::string path = dir / "damaged.stl";
    for (const Case& c : cases) {
        Put(path, c.bytes);
        TSTLData m;
        m.name = "kept";
        try {
            ReadSTLFile(m, path, false);
            ADD_FAILURE() << c.what;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        // A refused file leaves the name and the corners as they were.
        EXPECT_EQ(m.name, "kept") << c.what;
        EXPECT_TRUE(m.vertex.empty()) << c.what;
    }
    TSTLData m;
    // A missing file and a folder given as a file both throw.
    EXPECT_THROW(ReadSTLFile(m, dir / "missing.stl", false), OrbError);
    EXPECT_THROW(ReadSTLFile(m, dir.path().string(), false), OrbError);
}

} // namespace
} // namespace orbweave
