// A graph's line series as files that any other tool reads: a CSV table (columns x,y, C
// number format) and an SVG picture with linear axes.
#pragma once

#include "model/host.h"

#include <string>
#include <vector>

namespace orbweave {

void WritePlotCsv(const std::string& path, const PlotSeries& series);
// Several series in one table: columns series,x,y (the series' title, quoted).
void WritePlotCsv(const std::string& path, const std::vector<PlotSeries>& series);
// The series over their common x range, the y axis fitted to their finite values, each
// in its own colour with its title in a legend (one series: its title above instead).
// Each pixel column draws the span from its smallest to its largest value, so a series of
// a million points draws every peak and stays small.
std::string PlotSvg(const std::vector<PlotSeries>& series, const std::string& title);
void WritePlotSvg(const std::string& path, const PlotSeries& series);
void WritePlotSvg(const std::string& path, const std::vector<PlotSeries>& series,
                  const std::string& title);

} // namespace orbweave
