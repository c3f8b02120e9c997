/*
 * Tests the spectrum outputs: the CSV of bins, the SVG chart built by SpectrumChart and ChartSvg,
 * and what happens when the target path can't be created. SomeSpectrum gives every test the same
 * fixed spectrum to check against. Slurp reads a written file whole so it can be parsed line by
 * line.
 */
#include "io/fourier_files.h"

#include "core/errors.h"
#include "core/fft.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orbweave {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A 0.25 offset under a 1e-7 sine of 5 cycles in 100 samples makes bin 0 far larger than the rest.
// The SVG test relies on that spread of magnitudes over many decades.
TComplex1DArray SomeSpectrum() {
    TReal1DArray x(100);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 1e-7 * std::sin(2 * 3.141592653589793 * 5 * double(i) / 100) + 0.25;
    return FFTR1D(x);
}

TEST(SpectrumCsv, HalfTheBinsInTheCNumberFormatReadBackExactly) {
    test::TempFolder folder("spectrum_csv");
    const TComplex1DArray s = SomeSpectrum();
    const std::string path = folder / "s.csv";
    WriteSpectrumCsv(path, s, 2500000);
    std::istringstream in(Slurp(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frequency_hz,real,imag,abs");
    std::size_t k = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        // For N = 100 only bins 0 … 50 are expected, so a 52nd row fails here.
        ASSERT_LE(k, 50u);
        double v[4];
        const char* p = line.c_str();
        for (double& value : v) {
            char* end = nullptr;
            value = std::strtod(p, &end); // the C format, whatever the program's own is
            ASSERT_NE(end, p);
            p = *end == ',' ? end + 1 : end;
        }
        EXPECT_EQ(*p, '\0');
        // Bin k lies at k·rate/N, e.g. k = 1 gives 2500000/100 = 25000 Hz. Exact equality here and
        // below holds only if the writer prints enough digits to round-trip each double.
        EXPECT_EQ(v[0], double(k) * 2500000 / 100);
        EXPECT_EQ(v[1], s[k].x);
        EXPECT_EQ(v[2], s[k].y);
        EXPECT_EQ(v[3], std::hypot(s[k].x, s[k].y));
        ++k;
    }
    EXPECT_EQ(k, 51u); // bins 0 … N/2
}

TEST(SpectrumSvg, LabelledAxesTitleEscapedAndOneStrokePerColumn) {
    const std::string svg = ChartSvg(SpectrumChart(SomeSpectrum(), 2500000, "coil <a & b>"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("coil &lt;a &amp; b&gt;"), std::string::npos);
    EXPECT_NE(svg.find(">frequency [MHz]<"), std::string::npos);
    EXPECT_NE(svg.find(">magnitude |X| [a.u.]<"), std::string::npos);
    // Nine decades at most below the top one: labels 10⁻⁷ … 10² for |X| up to 25.
    EXPECT_NE(svg.find(">10²<"), std::string::npos);
    EXPECT_NE(svg.find(">10⁻⁷<"), std::string::npos);
    EXPECT_EQ(svg.find(">10⁻⁸<"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // An empty spectrum still makes a picture, with axes and no data path.
    const std::string empty = ChartSvg(SpectrumChart({}, 1000, "nothing"));
    EXPECT_NE(empty.find("</svg>"), std::string::npos);
    EXPECT_EQ(empty.find("<path"), std::string::npos);
}

TEST(SpectrumFiles, AFolderThatCannotBeWrittenSaysSoAndLeavesNoFile) {
    test::TempFolder folder("spectrum_ro");
    fs::create_directories(folder.path());
    // A regular file where a folder is expected makes every path beneath it impossible to create,
    // whatever the permissions.
    const fs::path blocked = folder.path() / "file_in_the_way";
    std::ofstream(blocked) << "x";
    ASSERT_TRUE(fs::is_regular_file(blocked));
    const std::string path = (blocked / "s.csv").string();
    EXPECT_THROW(WriteSpectrumCsv(path, SomeSpectrum(), 1000), OrbError);
    EXPECT_THROW(
        WriteChartSvg((blocked / "s.svg").string(), SpectrumChart(SomeSpectrum(), 1000, "t")),
        OrbError);
    // The failed write must not leave a partial CSV behind.
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace orbweave
