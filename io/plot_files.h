// A graph's line series as files that any other tool reads: a CSV table (columns x,y, C
// number format) and an SVG picture with linear axes.
#pragma once

#include "app/host.h"

#include <string>

namespace orbweave {

void WritePlotCsv(const std::string& path, const PlotSeries& series);
// The series over its x range, the y axis fitted to its finite values, `series.title`
// above. Each pixel column draws the span from its smallest to its largest value, so a
// series of a million points draws every peak and stays small.
std::string PlotSvg(const PlotSeries& series);
void WritePlotSvg(const std::string& path, const PlotSeries& series);

} // namespace orbweave
