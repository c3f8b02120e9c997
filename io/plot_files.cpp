/*
 * Turns plot series into CSV text built whole in memory and written by one WriteFileAtomically
 * call; the one-series form writes x,y rows, while the several-series form starts each row with
 * the series title.
 */
#include "io/plot_files.h"

#include "core/file_io.h"
#include "io/svg_text.h"

#include <algorithm>
#include <vector>

namespace orbweave {

void WritePlotCsv(const std::string& path, const PlotSeries& series) {
    std::string text = "x,y\n";
    const std::size_t n = std::min(series.x.size(), series.y.size());
    for (std::size_t k = 0; k < n; ++k)
        text += CNumber(series.x[k]) + ',' + CNumber(series.y[k]) + '\n';
    WriteFileAtomically(path, text);
}

void WritePlotCsv(const std::string& path, const std::vector<PlotSeries>& series) {
    std::string text = "series,x,y\n";
    for (const PlotSeries& p : series) {
        std::string name = "\"";
        // Quotes inside a title are doubled, so a"b becomes "a""b" and commas in the title stay
        // inside one field.
        for (char c : p.title) name += c == '"' ? std::string("\"\"") : std::string(1, c);
        name += '"';
        const std::size_t n = std::min(p.x.size(), p.y.size());
        for (std::size_t k = 0; k < n; ++k)
            text += name + ',' + CNumber(p.x[k]) + ',' + CNumber(p.y[k]) + '\n';
    }
    WriteFileAtomically(path, text);
}

} // namespace orbweave
