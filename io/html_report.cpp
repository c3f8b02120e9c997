/*
 * Assembles the whole report page as one string in a fixed order (the head with the inline style,
 * the run details, the scene, the field, the slices, the receive coils, the timing, then
 * report.txt) and passes it to the atomic file writer. Every string taken from the page data goes
 * through E before it lands in text or an attribute, while numbers from integer formatting and
 * FormatFloat go in unescaped. Each section carries an id, and tables and figures carry classes
 * that readers can look for.
 */
#include "io/html_report.h"

#include "core/file_io.h"
#include "core/number_format.h"
#include "io/svg_text.h"
#include "visual/annotated_picture.h"

#include <cmath>

namespace orbweave {

namespace {

// Every string from the page passes through here, so a name or path holding < or & stays text
// instead of becoming markup.
std::string E(std::string_view text) {
    return XmlEscaped(text);
}

// Screen: one readable column up to 1100 px wide, pictures scaled down to fit.
// Print: A4 portrait, sections start where they fit, no figure or table row is cut.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 15px;
       line-height: 1.45; color: #1a1a1a; background: #fafafa; margin: 0; }
main { max-width: 1100px; margin: 0 auto; padding: 16px 28px 40px; background: white; }
h1 { font-size: 24px; margin: 8px 0 4px; }
h2 { font-size: 19px; margin: 28px 0 8px; border-bottom: 2px solid #3b528b; padding-bottom: 3px; }
h3 { font-size: 16px; margin: 18px 0 6px; }
.meta { color: #555; margin: 2px 0; }
code, pre { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 13px; }
pre { background: #f4f4f4; padding: 8px 10px; overflow-x: auto; white-space: pre-wrap; }
table { border-collapse: collapse; margin: 6px 0 12px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #eef1f7; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
figure { margin: 10px 0 18px; }
figure img { max-width: 100%; height: auto; border: 1px solid #ddd; }
figcaption { color: #333; font-size: 14px; margin-top: 4px; }
.pair { display: flex; flex-wrap: wrap; gap: 12px; }
.pair figure { flex: 1 1 480px; margin: 6px 0; }
@page { size: A4 portrait; margin: 14mm 12mm; }
@media print {
  body { background: white; font-size: 10.5pt; }
  main { max-width: none; padding: 0; }
  h2 { break-after: avoid; }
  figure, tr, .pair { break-inside: avoid; }
  figure img { max-width: 100%; max-height: 120mm; width: auto; }
  .pair figure { flex: 1 1 100%; }
  pre { white-space: pre-wrap; font-size: 8pt; }
  details > summary { display: none; }
  details { display: block; }
}
)css";

// Both the file name and the alt text are escaped because either can carry a user's name, while
// the pixel sizes come straight from the picture.
std::string Img(const ReportPicture& p, const std::string& alt) {
    return "<img src=\"" + E(p.file) + "\" width=\"" + std::to_string(p.width) + "\" height=\"" +
           std::to_string(p.height) + "\" alt=\"" + E(alt) + "\">";
}

// The time is shown with two decimals and a unit, so 1.5 becomes "1.50 s".
std::string Seconds(double s) {
    return FormatFloat("0.00", s) + " s";
}

} // namespace

std::string ReportHtml(const ReportPage& p) {
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // The title falls back to the output path when the run has no project, so the tab is never
    // titled by the fixed words alone.
    h +=
        "<title>" + E("Orbweave run: " + (p.project.empty() ? p.output : p.project)) + "</title>\n";
    h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<main>\n";
    h += "<h1>Main job report</h1>\n";
    h += "<p class=\"meta version\">" + E(p.version) + "</p>\n";
    h += "<p class=\"meta\">command line: <code class=\"command\">" + E(p.command_line) +
         "</code></p>\n";
    // The project line appears only for a run with a project, while the output line always
    // appears.
    if (!p.project.empty()) h += "<p class=\"meta\">project: " + E(p.project) + "</p>\n";
    h += "<p class=\"meta\">output: " + E(p.output) + "</p>\n";

    h += "<h2 id=\"scene\">Scene</h2>\n<ul>\n";
    for (const std::string& line : p.summary) h += "<li>" + E(line) + "</li>\n";
    h += "</ul>\n";
    h += "<h3>Conductors</h3>\n<table class=\"conductors\">\n<tr><th>#</th><th>name</th>"
         "<th>generator line</th><th>current</th><th>role</th></tr>\n";
    // Rows are numbered from 0 by their place in the list. The role joins the kind (receive coil
    // or drive) with " (not used)" for a conductor whose used flag is false.
    for (std::size_t i = 0; i < p.conductors.size(); ++i) {
        const ReportPage::Conductor& c = p.conductors[i];
        h += "<tr><td class=\"n\">" + std::to_string(i) + "</td><td>" + E(c.name) +
             "</td><td><code>" + E(c.line) + "</code></td><td><code>" + E(c.current) +
             "</code></td><td>" + (c.receive ? "receive coil" : "drive") +
             (c.used ? "" : " (not used)") + "</td></tr>\n";
    }
    h += "</table>\n";
    h += "<h3>Particle ensembles</h3>\n";
    // With no ensembles, a short paragraph stands in for the table, so no header-only table is
    // printed.
    if (p.ensembles.empty()) {
        h += "<p>none</p>\n";
    } else {
        h += "<table class=\"ensembles\">\n<tr><th>name</th><th>particles</th><th>in "
             "use</th></tr>\n";
        for (const ReportPage::Ensemble& e : p.ensembles)
            h += "<tr><td>" + E(e.name) + "</td><td class=\"n\">" +
                 IntToStr(static_cast<std::int64_t>(e.particles)) + "</td><td>" +
                 (e.used ? "yes" : "no") + "</td></tr>\n";
        h += "</table>\n";
    }

    h += "<h2 id=\"field\">Field at the origin</h2>\n<pre class=\"field\">";
    for (const std::string& line : p.field_at_origin) h += E(line) + "\n";
    h += "</pre>\n";

    h += "<h2 id=\"slices\">Slices</h2>\n";
    // The flex container below is written even when there are no slices, and then it holds no
    // figure.
    if (p.slices.empty()) h += "<p>no visible slice</p>\n";
    h += "<div class=\"pair\">\n";
    // FloatToStr gives the full value for the data attributes, and BarNumber gives the short form
    // the caption shows. The grey file name is both the link target and its visible text.
    for (const ReportPage::Slice& s : p.slices) {
        h += "<figure class=\"slice\" data-min=\"" + E(FloatToStr(s.min)) + "\" data-max=\"" +
             E(FloatToStr(s.max)) + "\">\n" + Img(s.picture, "slice " + s.name) + "\n";
        h += "<figcaption>" + E(s.name) + ": colour bar from <span class=\"bar-min\">" +
             E(BarNumber(s.min)) + "</span> to <span class=\"bar-max\">" + E(BarNumber(s.max)) +
             "</span> " + E(s.unit) + "; grey image: <a href=\"" + E(s.grey_file) + "\">" +
             E(s.grey_file) + "</a></figcaption>\n</figure>\n";
    }
    h += "</div>\n";

    h += "<h2 id=\"coils\">Receive coils</h2>\n";
    if (p.coils.empty()) h += "<p>no used receive coil</p>\n";
    for (const ReportPage::Coil& c : p.coils) {
        h += "<section class=\"coil\">\n<h3>" + E(c.name) + "</h3>\n";
        // A coil with a note has no data: the note alone fills its section, which is closed here
        // because the continue skips the closing tag at the end of the loop.
        if (!c.note.empty()) {
            h += "<p>" + E(c.note) + "</p>\n</section>\n";
            continue;
        }
        h += "<p>data set: <a href=\"" + E(c.data_file) + "\">" + E(c.data_file) + "</a> (" +
             IntToStr(static_cast<std::int64_t>(c.samples)) + " samples)</p>\n";
        h += "<div class=\"pair\">\n<figure class=\"signal\">" +
             Img(c.signal, "signal of " + c.name) +
             "<figcaption>signal over time</figcaption></figure>\n";
        // The top frequency is held in Hz and shown in kHz with up to three decimals, so 12500
        // becomes 12.5.
        h += "<figure class=\"spectrum\">" + Img(c.spectrum, "spectrum of " + c.name) +
             "<figcaption>spectrum up to " + E(FormatFloat("0.###", c.spectrum_top / 1000)) +
             " kHz, the strongest lines numbered as in the table</figcaption></figure>\n</div>\n";
        // An empty list of lines gives one sentence instead of the table.
        if (c.strongest.empty()) {
            h += "<p>no spectral lines (the signal is constant)</p>\n";
        } else {
            h += "<table class=\"lines\">\n<tr><th>#</th><th>frequency [Hz]</th><th>|X|</th>"
                 "<th>level [dB]</th><th>f / f of #1</th></tr>\n";
            // Every row is measured against line #1, the first in the list. A line of half its
            // magnitude at three times its frequency shows -6.02 dB and 3.000, and row 1 itself
            // always shows 0.00 and 1.000. The row numbers start at 1 to match the caption's
            // promise that the lines in the spectrum picture are numbered as in the table.
            const SpectralLine& first = c.strongest.front();
            for (std::size_t k = 0; k < c.strongest.size(); ++k) {
                const SpectralLine& l = c.strongest[k];
                h += "<tr><td class=\"n\">" + std::to_string(k + 1) + "</td><td class=\"n\">" +
                     FormatFloat("0.###", l.frequency) + "</td><td class=\"n\">" +
                     E(BarNumber(l.magnitude)) + "</td><td class=\"n\">" +
                     FormatFloat("0.00", 20 * std::log10(l.magnitude / first.magnitude)) +
                     "</td><td class=\"n\">" + FormatFloat("0.000", l.frequency / first.frequency) +
                     "</td></tr>\n";
            }
            h += "</table>\n";
        }
        h += "</section>\n";
    }

    // The total row uses total_seconds as given, not a value computed from the step rows, and its
    // header cells set it apart from them.
    h += "<h2 id=\"timing\">Timing</h2>\n<table "
         "class=\"timing\">\n<tr><th>step</th><th>time</th></tr>\n";
    for (const ReportPage::Step& s : p.steps)
        h += "<tr><td>" + E(s.name) + "</td><td class=\"n\">" + Seconds(s.seconds) + "</td></tr>\n";
    h += "<tr><th>total</th><th class=\"n\">" + Seconds(p.total_seconds) + "</th></tr>\n</table>\n";

    // The details element starts open on screen. The print style hides its summary and forces it
    // to display, so the full text report prints at the end of the page.
    h += "<h2 id=\"report\">report.txt</h2>\n<details open><summary>the text report</summary>"
         "<pre class=\"report-text\">";
    for (const std::string& line : p.report_lines) h += E(line) + "\n";
    h += "</pre></details>\n</main>\n</body>\n</html>\n";
    return h;
}

// The page is built in memory in full and then handed to the writer in one piece.
void WriteReportHtml(const std::string& path, const ReportPage& page) {
    WriteFileAtomically(path, ReportHtml(page));
}

} // namespace orbweave
