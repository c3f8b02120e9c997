// A graph's line series as a table that any other tool reads: a CSV file (columns x,y, C
// number format). Pictures of series: io/svg_plot.h.
#pragma once

#include "model/host.h"

#include <string>
#include <vector>

namespace orbweave {

void WritePlotCsv(const std::string& path, const PlotSeries& series);
// Several series in one table: columns series,x,y (the series' title, quoted).
void WritePlotCsv(const std::string& path, const std::vector<PlotSeries>& series);

} // namespace orbweave
