/*
 * Tests ReportHtml on one small ReportPage from SmallPage. The page has a conductor name that
 * needs escaping, one slice picture, a coil with signal and spectrum charts and two strongest
 * lines, and a second coil with no data. The checks cover a page that loads nothing from outside,
 * sized images, slice extremes and numbers written with a decimal comma.
 */
#include "io/html_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace orbweave;

namespace {

ReportPage SmallPage() {
    ReportPage p;
    p.version = "Orbweave (V.1)";
    p.command_line = "orbweave-cli run 'a b.orb5' --out r";
    p.output = "r/";
    p.conductors = {{"drive <x> & co", "Solenoid 64 20 10 0 2", "0: [1] DC: 1", true, false}};
    p.ensembles = {{"MNP0", 577, true}};
    p.field_at_origin = {"B: 5,421 µT"};
    p.slices = {
        {"s0", "slice_0_s0.png", "µT", {"report_slice_0_s0.png", 680, 500}, 35.5612, 2454047.8}};
    ReportPage::Coil coil;
    coil.name = "rx";
    coil.data_file = "rx.mpi";
    coil.samples = 400;
    coil.signal = {"report_signal_rx.svg", 800, 480};
    coil.spectrum = {"report_spectrum_rx.svg", 800, 480};
    coil.strongest = {{10, 25000, 4e19}, {30, 75000, 4e17}};
    // This coil has no data file, no samples and no pictures, only its message.
    p.coils = {coil, {"quiet", "", "no signal: no particles in use", 0, {}, {}, 0, {}}};
    p.steps = {{"field at the origin", 0.01}};
    p.total_seconds = 0.5;
    p.report_lines = {"total: 0,50 s"};
    return p;
}

// The page stands alone (no scripts, nothing from the network), escapes the scene's
// names, gives every picture its size, and carries each slice's extremes as the colour
// bar writes them.
TEST(HtmlReportTest, SelfContainedPageWithSizedPicturesAndSliceRanges) {
    const std::string h = ReportHtml(SmallPage());
    EXPECT_EQ(h.find("<script"), std::string::npos);
    EXPECT_EQ(h.find("http:"), std::string::npos);
    EXPECT_EQ(h.find("https:"), std::string::npos);
    EXPECT_EQ(h.find("@import"), std::string::npos);
    EXPECT_NE(h.find("drive &lt;x&gt; &amp; co"), std::string::npos);
    EXPECT_EQ(h.find("<x>"), std::string::npos);
    EXPECT_NE(h.find("@page { size: A4"), std::string::npos);
    EXPECT_NE(h.find("@media print"), std::string::npos);
    const std::regex img(R"re(<img src="([^"]+)" width="(\d+)" height="(\d+)")re");
    int pictures = 0;
    for (auto it = std::sregex_iterator(h.begin(), h.end(), img); it != std::sregex_iterator();
         ++it)
        ++pictures;
    // Three images: the slice plus rx's signal and spectrum charts; the quiet coil adds none.
    EXPECT_EQ(pictures, 3);
    EXPECT_NE(h.find("<img src=\"report_slice_0_s0.png\" width=\"680\" height=\"500\""),
              std::string::npos);
    // The data attributes carry the full values, with a comma as decimal separator.
    EXPECT_NE(h.find("data-min=\"35,5612\" data-max=\"2454047,8\""), std::string::npos);
    EXPECT_NE(h.find("<span class=\"bar-min\">35,56</span>"), std::string::npos);
    // The colour bar keeps four significant figures: 35.5612 becomes 35,56 and 2454047.8 becomes
    // 2454000.
    EXPECT_NE(h.find("<span class=\"bar-max\">2454000</span>"), std::string::npos);
    // The second line at three times the first's frequency, 40 dB below it.
    EXPECT_NE(h.find("<td class=\"n\">-40,00</td><td class=\"n\">3,000</td>"), std::string::npos);
    EXPECT_NE(h.find("no signal: no particles in use"), std::string::npos);
    EXPECT_NE(h.find("orbweave-cli run 'a b.orb5' --out r"), std::string::npos);
}

} // namespace
