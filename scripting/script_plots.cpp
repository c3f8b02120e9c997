/*
 * Keeps the script's copy of the graph in step with the host's graph window. Each added series
 * goes to both, and clearing clears both unless keep-all-plots is on. Saving writes the kept copy
 * in the format its extension selects.
 */
#include "scripting/script_plots.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_split.h"
#include "io/plot_files.h"
#include "io/svg_plot.h"
#include "model/workspace.h"

#include <filesystem>
#include <utility>

namespace orbweave {

// The host is given the series before it is moved into the kept list; after the move its contents
// are unspecified.
void AddScriptPlot(Workspace& ws, PlotSeries series) {
    ws.host.AddPlotSeries(series);
    ws.scripting.graph.push_back(std::move(series));
}

void ClearScriptPlots(Workspace& ws) {
    if (ws.scripting.keep_all_plots) return;
    ws.scripting.graph.clear();
    ws.host.ClearPlots();
}

std::string SaveScriptPlots(const Workspace& ws, const std::string& file_name) {
    const std::string ext = AsciiUpper(std::filesystem::path(file_name).extension().string());
    // The extension is compared upper-cased, so ".svg" and ".SVG" both match.
    if (ext == ".SVG") {
        WriteChartSvg(file_name, SeriesChart(ws.scripting.graph, "graph"));
    } else if (ext == ".CSV") {
        WritePlotCsv(file_name, ws.scripting.graph);
    } else {
        throw InputError("Plot_savedata: the graph is written as .svg or .csv, not as [" +
                         std::filesystem::path(file_name).filename().string() + "]");
    }
    return file_name;
}

} // namespace orbweave
