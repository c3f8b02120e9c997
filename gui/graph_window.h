// The chart tool windows: "Graph" (runs and the "preview" actions add one series per
// result), "data preview" (the receive coils' live values), "FFT preview" (the spectrum
// of a data-set run) and "Magnetic field preview". One class with the buttons each needs.
#pragma once

#include "app/host.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAbstractAxis;
class QChart;
class QChartView;
class QCheckBox;
class QLineEdit;

namespace orbweave::gui {

// The left axis's value format typed by the user ("#.###### E-0", "0.000") as the
// printf format the chart's axes take: the decimals are the '#' and '0' after the point,
// an 'E' asks for the scientific form.
QString AxisLabelFormat(const QString& typed);

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    // Which controls the window carries besides "save".
    struct Controls {
        bool clear = true;        // "clear graph"
        bool legend = true;       // "legend" switch (on); without it no legend is shown
        bool format = false;      // a format box with "set format"
        bool logarithmic = false; // "logarithmic" switch of the left axis (on)
    };
    static Controls GraphControls() { return {}; }

    explicit GraphWindow(QWidget* parent = nullptr, const QString& title = "Graph");
    GraphWindow(QWidget* parent, const QString& title, const Controls& controls);

    // A line series titled `title` with the points (i, values[i]), pen width 3, automatic
    // colour; the axes are fitted to every series shown.
    void AddPlot(const std::vector<double>& values, const std::string& title);
    // Replaces every series with `series`, each drawn at its own x values.
    void SetSeries(const std::vector<PlotSeries>& series);
    // Replaces the series of the same title (or adds it) and keeps the others.
    void ReplaceSeries(const PlotSeries& series);
    // Removes the series titled `title`, if there is one.
    void RemoveSeries(const std::string& title);
    // Appends (x, y) to the series titled `title`, made when there is none yet; the axes
    // grow to take the point in.
    void AppendPoint(const std::string& title, double x, double y);
    // "clear graph": removes every series.
    void ClearGraph();
    int SeriesCount() const;
    // The points shown of the series titled `title` (empty when there is none).
    std::vector<std::pair<double, double>> SeriesPoints(const std::string& title) const;

    // "set format": the left axis shows its values in `typed` (see AxisLabelFormat).
    void SetValueFormat(const QString& typed);
    QString ValueFormat() const { return label_format_; }
    // "logarithmic": a base-10 left axis; values of 0 and below are left out while on.
    void SetLogarithmic(bool on);
    bool Logarithmic() const { return logarithmic_; }

    // "save": the chart as a PNG picture; the error text, empty on success.
    std::string SaveChart(const std::string& file_name);
    // The folder the "save" dialog opens in (the project folder); empty: the current one.
    std::function<std::string()> save_folder;

private:
    void BuildAxes();
    void FitAxes();
    // Adds one line series of the finite points (x[k], y[k]) and keeps its values.
    void AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                   const std::string& title);
    // Draws the kept values of every series again (after the axis type changed).
    void Redraw();
    QAbstractAxis* VerticalAxis() const;

    // Every series' values as given, so a change of axis can draw them again.
    std::map<QString, PlotSeries> values_;
    // The range the axes show, kept while points are appended one at a time.
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    bool have_range_ = false;
    bool logarithmic_ = false;
    QString label_format_ = AxisLabelFormat("#.###### E-0");

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QCheckBox* legend_ = nullptr;
    QCheckBox* log_ = nullptr;
    QLineEdit* format_ = nullptr;
};

} // namespace orbweave::gui
