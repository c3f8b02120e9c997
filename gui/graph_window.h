// The chart tool windows: "Graph" (runs, the "preview" actions and scripts add series),
// "data preview" (the receive coils' live values), "FFT preview" (the spectrum of a
// data-set run) and "Magnetic field preview". One class with the controls each needs.
// Also the "image preview" window that shows a script's pictures.
#pragma once

#include "model/host.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractAxis;
class QCategoryAxis;
class QChart;
class QChartView;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QLineSeries;
class QSlider;
class QSpinBox;

namespace orbweave::gui {

// The left axis's value format typed by the user ("#.###### E-0", "0.000") as the
// printf format the chart's axes take: the decimals are the '#' and '0' after the point,
// an 'E' asks for the scientific form.
QString AxisLabelFormat(const QString& typed);

// A value written by the typed pattern as the left axis shows it, with the decimal comma.
// Without 'E' the pattern is a fixed one ("0.000", "#.##"). With it, the part before the
// 'E' formats the mantissa (1 <= |m| < 10; '#' places are left out when zero), what stands
// between that part and the 'E' is kept (the blank of "#.###### E-0"), "E-" writes the
// exponent's sign only when negative and "E+" always, and the '0's after it are the
// exponent's least digits: 1,5e-5 by "#.###### E-0" is "1,5 E-5", 250 is "2,5 E2", 0 is
// "0 E0".
QString AxisValueText(const QString& typed, double value);

// The values a linear axis from `lo` to `hi` is labelled at: whole multiples of a step of
// 1, 2 or 5 times a power of ten that gives about five of them within the range.
std::vector<double> AxisTickValues(double lo, double hi);

// How the "3D" view of a graph looks at its series: each series is a line in its own
// plane, one behind the other.
struct Graph3DView {
    int depth_percent = 15; // "3D%": the depth of one series' plane in % of the width
    int rotation = 345;     // degrees about the vertical axis (0 … 360)
    int elevation = 345;    // degrees about the horizontal axis (0 … 360)
    bool ortho = false;     // parallel projection instead of the perspective one
};

// An axis value of the 3D view, 4 significant digits with the decimal comma as every
// other chart writes it ("0,0125", "1,5e+06"); `log`: v is the base-10 exponent.
QString Graph3DAxisLabel(double v, bool log);

// Where the point (x, y) of series `index` of `count` appears in the 3D view: x and y
// are given in the unit box (-1 … 1 each), the series planes stand one behind the other
// along the depth, centred on the box. The result is in the same units, y upwards; the
// perspective makes nearer points larger.
std::pair<double, double> ProjectGraphPoint(const Graph3DView& view, double x, double y, int index,
                                            int count);

class Graph3DArea;

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    // Which controls the window carries besides "save".
    struct Controls {
        bool clear = true;        // "clear graph"
        bool legend = true;       // "legend" switch (on); without it no legend is shown
        bool format = false;      // a format box with "set format"
        bool logarithmic = false; // "logarithmic" switch of the left axis (on)
        // The graph window's own tools: "keep all plots", "(un)check all", "log X-axis",
        // "log Y-axis", "3D" with "3D%", rotation, elevation and "ortho".
        bool graph_tools = false;
        // The caption of the "save" button ("save bmp" in the field preview).
        QString save_caption = "save";
    };
    // The "Graph" window's controls.
    static Controls GraphControls() {
        Controls c;
        c.graph_tools = true;
        return c;
    }

    explicit GraphWindow(QWidget* parent = nullptr, const QString& title = "Graph");
    GraphWindow(QWidget* parent, const QString& title, const Controls& controls);

    // A line series titled `title` with the points (i, values[i]), pen width 3, automatic
    // colour; the axes are fitted to every series shown.
    void AddPlot(const std::vector<double>& values, const std::string& title);
    // A further series drawn at its own x values (a script's plot); an earlier series of
    // the same title stays.
    void AddPlotSeries(const PlotSeries& series);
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
    // Clearing asked for by a script or "clear all": removes every series unless "keep
    // all plots" is on. Returns whether it cleared.
    bool ClearPlots();
    int SeriesCount() const;
    // The points shown of the series titled `title` (empty when there is none).
    std::vector<std::pair<double, double>> SeriesPoints(const std::string& title) const;
    // The series' titles in the order they were added.
    std::vector<std::string> SeriesTitles() const;

    // "set format": the left axis shows its values in `typed` (see AxisLabelFormat).
    void SetValueFormat(const QString& typed);
    QString ValueFormat() const { return label_format_; }
    // "logarithmic" / "log Y-axis": a base-10 left axis; values of 0 and below are left
    // out while on.
    void SetLogarithmic(bool on);
    bool Logarithmic() const { return logarithmic_; }
    // "log X-axis": the same for the bottom axis.
    void SetLogarithmicX(bool on);
    bool LogarithmicX() const { return logarithmic_x_; }

    // "keep all plots".
    void SetKeepAllPlots(bool on);
    bool KeepAllPlots() const { return keep_all_; }
    // "(un)check all": every series active (shown) or inactive. A click on a series'
    // legend entry switches that one.
    void SetAllActive(bool on);
    void SetSeriesActive(int index, bool on);
    bool SeriesActive(int index) const;
    // "legend".
    void SetLegendVisible(bool on);
    bool LegendVisible() const;

    // "3D": the series one behind the other in the pseudo-3D view of `View3D()`.
    void Set3D(bool on);
    bool Is3D() const { return three_d_; }
    // "3D%", the rotation and elevation sliders and "ortho" (also when not in 3D).
    void SetView3D(const Graph3DView& view);
    const Graph3DView& View3D() const { return view3d_; }

    // "save": the graph as shown (chart or 3D view) as a PNG picture; the error text,
    // empty on success.
    std::string SaveChart(const std::string& file_name);
    // The folder the "save" dialog opens in (the project folder); empty: the current one.
    std::function<std::string()> save_folder;
    // Asks for the name of a file to write, given the dialog's filter ("png-files
    // (*.png)"); empty when cancelled. Unset: a save dialog in `save_folder`.
    std::function<std::string(const std::string& filter)> ask_save_file;
    // The file name from `ask_save_file` or the save dialog titled `caption`.
    std::string AskSaveFile(const QString& caption, const std::string& filter);

    // Titles of the bottom and the left axis, kept when the axes are made again.
    void SetAxisTitles(const QString& bottom, const QString& left);

    QChart* Chart() const { return chart_; }
    QChartView* ChartView() const { return view_; }
    // The row of buttons above the chart, for a window's further controls.
    QHBoxLayout* ControlRow() const { return buttons_; }

signals:
    // "keep all plots" was switched (the script memory keeps its series the same way).
    void keepAllPlotsChanged(bool on);
    // "clear graph" emptied the window (the script memory forgets its series too).
    void graphCleared();

private:
    friend class Graph3DArea;
    // A series as given and the line that shows it.
    struct Shown {
        PlotSeries values;
        QLineSeries* line = nullptr;
        bool active = true;
    };

    void BuildAxes();
    // Writes the category axis's labels for the range lo … hi (AxisTickValues, in the
    // typed pattern).
    void LabelValues(QCategoryAxis* axis, double lo, double hi);
    void FitAxes();
    // Adds one line series of the finite points (x[k], y[k]) and keeps its values.
    void AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                   const std::string& title, bool active = true);
    // Draws the kept values of every series again (after an axis type changed).
    void Redraw();
    // Whether (x, y) can be shown on the present axes.
    bool Drawable(double x, double y) const;
    void ConnectLegendMarkers();
    void ShowActivity(std::size_t i);
    void Refresh3D();
    QAbstractAxis* VerticalAxis() const;
    QAbstractAxis* HorizontalAxis() const;

    std::vector<Shown> series_;
    // The range the axes show, kept while points are appended one at a time.
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    bool have_range_ = false;
    bool logarithmic_ = false;
    bool logarithmic_x_ = false;
    bool keep_all_ = false;
    bool three_d_ = false;
    Graph3DView view3d_;
    QString label_format_ = AxisLabelFormat("#.###### E-0");
    QString value_pattern_ = "#.###### E-0"; // the typed pattern the labels are written in
    QString bottom_title_, left_title_;
    QHBoxLayout* buttons_ = nullptr;

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    Graph3DArea* area3d_ = nullptr;
    QCheckBox* legend_ = nullptr;
    QCheckBox* log_ = nullptr;
    QCheckBox* log_x_ = nullptr;
    QCheckBox* log_y_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QCheckBox* check_all_ = nullptr;
    QCheckBox* three_d_box_ = nullptr;
    QWidget* tools3d_ = nullptr;
    QSpinBox* depth_ = nullptr;
    QSlider* rotation_ = nullptr;
    QSlider* elevation_ = nullptr;
    QCheckBox* ortho_ = nullptr;
    QLineEdit* format_ = nullptr;
};

// "image preview": a picture scaled to the window, its title above it.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreview(QWidget* parent = nullptr);
    // Shows ARGB pixels, row after row from the top.
    void SetImage(const std::string& title, const std::vector<std::uint32_t>& pixels, int width,
                  int height);
    const QImage& Image() const { return image_; }
    QString Title() const;
    // "disable interpolation": the picture is scaled to the nearest pixel.
    void SetInterpolation(bool smooth);
    bool Interpolation() const { return smooth_; }

private:
    class Canvas;
    QImage image_;
    bool smooth_ = true;
    QLabel* title_ = nullptr;
    Canvas* canvas_ = nullptr;
    QCheckBox* nearest_ = nullptr;
};

} // namespace orbweave::gui
