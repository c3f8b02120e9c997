// The plot series of the graph window as the script memory keeps them: what plotting
// commands added since the graph was last cleared, so that a script can save the graph.
#pragma once

#include "model/host.h"

#include <string>

namespace orbweave {

struct Workspace;

// Keeps the series and shows it in the graph window.
void AddScriptPlot(Workspace& ws, PlotSeries series);
// "clear_plot", "clear all": forgets every series and clears the graph window, unless
// "keep all plots" is on (then both keep them).
void ClearScriptPlots(Workspace& ws);
// "Plot_savedata": the kept series as an SVG picture (.svg) or a CSV table (.csv, columns
// series,x,y); other extensions are refused. Returns the path written.
std::string SaveScriptPlots(const Workspace& ws, const std::string& file_name);

} // namespace orbweave
