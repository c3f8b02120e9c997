// The "Graph" tool window: a line chart to which runs and the "preview" actions add one
// series per result.
#pragma once

#include "app/host.h"

#include <QWidget>

#include <string>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;

namespace orbweave::gui {

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    explicit GraphWindow(QWidget* parent = nullptr, const QString& title = "Graph");

    // A line series titled `title` with the points (i, values[i]), pen width 3, automatic
    // colour; the axes are fitted to every series shown.
    void AddPlot(const std::vector<double>& values, const std::string& title);
    // Replaces every series with `series`, each drawn at its own x values.
    void SetSeries(const std::vector<PlotSeries>& series);
    // Appends (x, y) to the series titled `title`, made when there is none yet; the axes
    // grow to take the point in.
    void AppendPoint(const std::string& title, double x, double y);
    // "clear graph": removes every series.
    void ClearGraph();
    int SeriesCount() const;
    // "save": the chart as a PNG picture; the error text, empty on success.
    std::string SaveChart(const std::string& file_name);

private:
    void FitAxes();
    // Adds one line series of the finite points (x[k], y[k]).
    void AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                   const std::string& title);
    // The range the axes show, kept while points are appended one at a time.
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    bool have_range_ = false;

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QCheckBox* legend_ = nullptr;
};

} // namespace orbweave::gui
