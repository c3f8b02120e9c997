// The "Graph" window's tools and the Qt host's way into it and into the image preview,
// on the offscreen platform: scripts plot through the host, "keep all plots", the
// logarithmic axes, "(un)check all", the legend and the pseudo-3D view.
#include "app/host.h"
#include "gui/graph_window.h"
#include "gui/qt_host.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::Graph3DView;
using orbweave::gui::GraphWindow;
using orbweave::gui::ImagePreview;
using orbweave::gui::QtHost;

namespace {

// A workspace whose Qt host draws into a graph window and an image preview.
struct Fixture {
    QtHost host;
    Workspace ws{host};
    std::unique_ptr<GraphWindow> graph = std::make_unique<GraphWindow>();
    std::unique_ptr<ImagePreview> image = std::make_unique<ImagePreview>();

    Fixture() {
        QtHost::Sinks sinks;
        sinks.graph = graph.get();
        sinks.image_preview = image.get();
        host.Attach(&ws, sinks);
        host.answer_questions = [](const std::string&) { return true; };
        graph->hide();
    }
    template <class W> W* find(const char* name) {
        W* w = graph->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    void run(const std::vector<std::string>& lines) {
        QCOMPARE(RunScriptLines(ws, lines), ScriptEnd::Finished);
    }
    QLineSeries* line(int i) const {
        return static_cast<QLineSeries*>(graph->Chart()->series().at(i));
    }
};

} // namespace

class GraphWindowTest : public QObject {
    Q_OBJECT

private slots:
    void threeDAxisValuesUseTheDecimalComma();
    void scriptPlotsReachTheGraph();
    void keepAllPlotsKeepsSeriesOnScriptClears();
    void logarithmicAxes_data();
    void logarithmicAxes();
    void uncheckAllAndLegendEntries();
    void legendSwitch();
    void projection_data();
    void projection();
    void threeDViewAndItsControls();
    void imagePreviewShowsPictures();
    void axisValueTextFollowsThePattern_data();
    void axisValueTextFollowsThePattern();
    void valueAxisLabelsAreWrittenInThePattern();
};

void GraphWindowTest::axisValueTextFollowsThePattern_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const QString sci = "#.###### E-0";
    QTest::newRow("small") << sci << 1.5e-5 << "1,5 E-5";
    QTest::newRow("whole mantissa") << sci << 2e-5 << "2 E-5";
    QTest::newRow("positive exponent, no sign") << sci << 250.0 << "2,5 E2";
    QTest::newRow("exponent 0") << sci << 3.25 << "3,25 E0";
    QTest::newRow("negative value") << sci << -4.5e-12 << "-4,5 E-12";
    QTest::newRow("zero") << sci << 0.0 << "0 E0";
    QTest::newRow("six places, rounded") << sci << 1.23456789e7 << "1,234568 E7";
    QTest::newRow("rounds up to the next power") << sci << 9.9999999e-3 << "1 E-2";
    QTest::newRow("sign always, two digits") << "0.00E+00" << 1.5e-5 << "1,50E-05";
    QTest::newRow("fixed pattern") << "0.000" << 1.5 << "1,500";
}

void GraphWindowTest::axisValueTextFollowsThePattern() {
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(gui::AxisValueText(pattern, value), text);
}

void GraphWindowTest::valueAxisLabelsAreWrittenInThePattern() {
    // A series between 0 and 3e-5: the left axis is labelled at whole steps of 1e-5 in
    // "#.###### E-0", with the decimal comma and no point anywhere.
    Fixture f;
    PlotSeries series{"s", {0, 1, 2, 3}, {0, 1e-5, 2e-5, 3e-5}};
    f.host.AddPlotSeries(series);
    auto* left = qobject_cast<QCategoryAxis*>(f.graph->Chart()->axes(Qt::Vertical).value(0));
    QVERIFY(left);
    const QStringList labels = left->categoriesLabels();
    QVERIFY2(labels.contains("1 E-5") && labels.contains("2 E-5") && labels.contains("0 E0"),
             qPrintable(labels.join(" | ")));
    for (const QString& label : labels) QVERIFY2(!label.contains('.'), qPrintable(label));
    const std::vector<double> ticks = gui::AxisTickValues(0, 3e-5);
    QCOMPARE(ticks.size(), std::size_t{4});
    for (std::size_t k = 0; k < ticks.size(); ++k)
        QVERIFY(std::abs(ticks[k] - static_cast<double>(k) * 1e-5) < 1e-15);
    // "set format" writes them again.
    f.graph->SetValueFormat("0.000000");
    QVERIFY(left->categoriesLabels().contains("0,000010"));
}

void GraphWindowTest::scriptPlotsReachTheGraph() {
    Fixture f;
    f.run({"Data t 4 x*2", "Data v 4 x*x", "Plot_data_XY t v"});
    QVERIFY(f.graph->isVisible());
    QCOMPARE(f.graph->SeriesCount(), 1);
    const std::vector<std::pair<double, double>> expected{{0, 0}, {2, 1}, {4, 4}, {6, 9}};
    QCOMPARE(f.graph->SeriesPoints("V"), expected);
    // A second plot of the same data set is a further series.
    f.run({"Plot_data v"});
    QCOMPARE(f.graph->SeriesCount(), 2);
    QCOMPARE(f.graph->SeriesTitles(), (std::vector<std::string>{"V", "V"}));
    QCOMPARE(f.graph->SeriesPoints("V").size(), std::size_t{8});
}

void GraphWindowTest::keepAllPlotsKeepsSeriesOnScriptClears() {
    Fixture f;
    f.run({"Data a 3 x", "Plot_data a", "Plot_data a"});
    QCOMPARE(f.graph->SeriesCount(), 2);
    QCheckBox* keep = f.find<QCheckBox>("keepAllPlots");
    QVERIFY(!keep->isChecked());
    keep->setChecked(true);
    QVERIFY(f.graph->KeepAllPlots());
    f.run({"clear_plot"});
    QCOMPARE(f.graph->SeriesCount(), 2);
    f.host.ClearPlots(); // "clear all" asks the same way
    QCOMPARE(f.graph->SeriesCount(), 2);
    // "clear graph" is the user's own wish and always clears.
    QTest::mouseClick(f.find<QPushButton>("clearGraph"), Qt::LeftButton);
    QCOMPARE(f.graph->SeriesCount(), 0);

    f.run({"Plot_data a"});
    keep->setChecked(false);
    f.run({"clear_plot"});
    QCOMPARE(f.graph->SeriesCount(), 0);
}

void GraphWindowTest::logarithmicAxes_data() {
    QTest::addColumn<bool>("log_x");
    QTest::addColumn<bool>("log_y");
    QTest::addColumn<int>("shown"); // points left of (x, y) = (-1, 4), (0, 0), (1, 0,5), (10, 100)
    QTest::newRow("linear") << false << false << 4;
    QTest::newRow("log X") << true << false << 2;
    QTest::newRow("log Y") << false << true << 3;
    QTest::newRow("log X and Y") << true << true << 2;
}

void GraphWindowTest::logarithmicAxes() {
    QFETCH(bool, log_x);
    QFETCH(bool, log_y);
    QFETCH(int, shown);
    Fixture f;
    f.graph->AddPlotSeries({"s", {-1, 0, 1, 10}, {4, 0, 0.5, 100}});
    f.find<QCheckBox>("logX")->setChecked(log_x);
    f.find<QCheckBox>("logY")->setChecked(log_y);
    QCOMPARE(f.graph->LogarithmicX(), log_x);
    QCOMPARE(f.graph->Logarithmic(), log_y);
    QChart* chart = f.graph->Chart();
    QAbstractAxis* bottom = chart->axes(Qt::Horizontal).value(0);
    QAbstractAxis* left = chart->axes(Qt::Vertical).value(0);
    QCOMPARE(qobject_cast<QLogValueAxis*>(bottom) != nullptr, log_x);
    QCOMPARE(qobject_cast<QLogValueAxis*>(left) != nullptr, log_y);
    QCOMPARE(static_cast<int>(f.graph->SeriesPoints("s").size()), shown);
    // The series stays attached to the new axes, and the axes take in its points.
    QCOMPARE(f.line(0)->attachedAxes().size(), 2);
    if (log_x) QCOMPARE(static_cast<QLogValueAxis*>(bottom)->max(), 10.0);
    if (log_y) QVERIFY(static_cast<QLogValueAxis*>(left)->min() <= 0.5);

    // Back to linear axes: every point is there again.
    f.find<QCheckBox>("logX")->setChecked(false);
    f.find<QCheckBox>("logY")->setChecked(false);
    QCOMPARE(f.graph->SeriesPoints("s").size(), std::size_t{4});
    QVERIFY(qobject_cast<QValueAxis*>(f.graph->Chart()->axes(Qt::Horizontal).value(0)));
    // Axis numbers with the decimal comma, whatever the process locale.
    QCOMPARE(chart->locale().decimalPoint(), QString(","));
    QVERIFY(chart->localizeNumbers());
}

void GraphWindowTest::uncheckAllAndLegendEntries() {
    Fixture f;
    f.run({"Data a 3 x", "Data b 3 2*x", "Plot_data a", "Plot_data b", "Plot_data a"});
    QCheckBox* all = f.find<QCheckBox>("checkAll");
    QVERIFY(all->isChecked());
    all->setChecked(false);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!f.graph->SeriesActive(i));
        QVERIFY(!f.line(i)->isVisible());
    }
    // Inactive series keep their legend entries, so they can be switched on one by one.
    // (The legend lays its entries out when the window has processed its events.)
    QLegendMarker* marker = f.graph->Chart()->legend()->markers(f.line(1)).value(0);
    QVERIFY(marker);
    QTest::qWait(50);
    QVERIFY(marker->isVisible());
    emit marker->clicked();
    QVERIFY(f.graph->SeriesActive(1));
    QVERIFY(f.line(1)->isVisible());
    QVERIFY(!f.graph->SeriesActive(0));
    emit marker->clicked();
    QVERIFY(!f.graph->SeriesActive(1));

    all->setChecked(true);
    for (int i = 0; i < 3; ++i) QVERIFY(f.line(i)->isVisible());
    // A switch to logarithmic axes keeps what is active.
    f.graph->SetSeriesActive(2, false);
    f.graph->SetLogarithmic(true);
    QVERIFY(f.graph->SeriesActive(0));
    QVERIFY(!f.graph->SeriesActive(2));
    QVERIFY(!f.line(2)->isVisible());
}

void GraphWindowTest::legendSwitch() {
    Fixture f;
    f.graph->AddPlot({1, 2}, "a");
    QCheckBox* legend = f.find<QCheckBox>("legend");
    QVERIFY(legend->isChecked());
    QVERIFY(f.graph->Chart()->legend()->isVisible());
    legend->setChecked(false);
    QVERIFY(!f.graph->Chart()->legend()->isVisible());
    legend->setChecked(true);
    QVERIFY(f.graph->Chart()->legend()->isVisible());
}

void GraphWindowTest::projection_data() {
    // The picture of (x, y) of series `index` among `count`, seen with `view`.
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("elevation");
    QTest::addColumn<bool>("ortho");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("px");
    QTest::addColumn<double>("py");
    // Head-on and parallel: the depth does not show, every plane falls on the first.
    QTest::newRow("head-on, front") << 0 << 0 << true << 0.5 << -0.3 << 0 << 0.5 << -0.3;
    QTest::newRow("head-on, back") << 0 << 0 << true << 0.5 << -0.3 << 3 << 0.5 << -0.3;
    QTest::newRow("full turn") << 360 << 360 << true << 0.5 << -0.3 << 3 << 0.5 << -0.3;
    // Turned by 90 degrees the depth lies across: 4 planes 0,3 deep stand at
    // z = 0,45, 0,15, -0,15, -0,45 (the first in front), x vanishes.
    QTest::newRow("side view, front") << 90 << 0 << true << 0.5 << 0.2 << 0 << 0.45 << 0.2;
    QTest::newRow("side view, back") << 90 << 0 << true << -0.5 << 0.2 << 3 << -0.45 << 0.2;
    // Seen from above, the front plane drops and the back one rises.
    QTest::newRow("from above, front") << 0 << 270 << true << 0.0 << 0.0 << 0 << 0.0 << -0.45;
    QTest::newRow("from above, back") << 0 << 270 << true << 0.0 << 0.0 << 3 << 0.0 << 0.45;
    // With perspective a point in front of the centre plane is drawn larger: the eye
    // stands at 4, so z = 0,45 scales by 4 / 3,55.
    QTest::newRow("perspective, front")
        << 0 << 0 << false << 1.0 << 0.5 << 0 << 4 / 3.55 << 2 / 3.55;
    QTest::newRow("perspective, back")
        << 0 << 0 << false << 1.0 << 0.5 << 3 << 4 / 4.45 << 2 / 4.45;
}

void GraphWindowTest::projection() {
    QFETCH(int, rotation);
    QFETCH(int, elevation);
    QFETCH(bool, ortho);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, index);
    QFETCH(double, px);
    QFETCH(double, py);
    Graph3DView view;
    view.depth_percent = 15;
    view.rotation = rotation;
    view.elevation = elevation;
    view.ortho = ortho;
    const auto [rx, ry] = orbweave::gui::ProjectGraphPoint(view, x, y, index, 4);
    QVERIFY2(std::abs(rx - px) < 1e-9, qPrintable(QString::number(rx)));
    QVERIFY2(std::abs(ry - py) < 1e-9, qPrintable(QString::number(ry)));
}

void GraphWindowTest::threeDViewAndItsControls() {
    Fixture f;
    f.graph->show();
    f.run({"Data a 50 sin(x/5)", "Data b 50 cos(x/5)", "Plot_data a", "Plot_data b"});
    QChartView* chart_view = f.graph->findChild<QChartView*>();
    QSpinBox* depth = f.find<QSpinBox>("depthPercent");
    QSlider* rotation = f.find<QSlider>("rotation");
    QSlider* elevation = f.find<QSlider>("elevation");
    QCheckBox* ortho = f.find<QCheckBox>("ortho");
    QVERIFY(!depth->isVisible() && !rotation->isVisible() && !ortho->isVisible());
    QCOMPARE(depth->value(), 15);
    for (QSlider* s : {rotation, elevation}) {
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), 360);
    }

    f.find<QCheckBox>("threeD")->setChecked(true);
    QVERIFY(f.graph->Is3D());
    QVERIFY(!chart_view->isVisible());
    QVERIFY(depth->isVisible() && rotation->isVisible() && elevation->isVisible() &&
            ortho->isVisible());
    QCOMPARE(rotation->value(), f.graph->View3D().rotation);

    // Every control changes the picture.
    const auto picture = [&] { return f.graph->grab().toImage(); };
    QImage before = picture();
    rotation->setValue(300);
    QCOMPARE(f.graph->View3D().rotation, 300);
    QImage after = picture();
    QVERIFY(before != after);
    before = after;
    elevation->setValue(320);
    after = picture();
    QVERIFY(before != after);
    before = after;
    depth->setValue(40);
    QCOMPARE(f.graph->View3D().depth_percent, 40);
    after = picture();
    QVERIFY(before != after);
    before = after;
    ortho->setChecked(true);
    QVERIFY(f.graph->View3D().ortho);
    after = picture();
    QVERIFY(before != after);
    // An inactive series leaves the 3D picture too.
    before = after;
    f.graph->SetSeriesActive(1, false);
    QVERIFY(before != picture());

    // "save" writes what is shown, as a .PNG file.
    const QString file = QDir::temp().filePath("graph_window_test_3d");
    QCOMPARE(f.graph->SaveChart(file.toStdString() + ".png"), std::string());
    const QImage saved(file + ".PNG");
    QFile::remove(file + ".PNG");
    QCOMPARE(saved.size(), f.graph->findChild<QWidget*>("graph3d")->size());

    f.find<QCheckBox>("threeD")->setChecked(false);
    QVERIFY(chart_view->isVisible());
    QVERIFY(!depth->isVisible());
}

void GraphWindowTest::imagePreviewShowsPictures() {
    Fixture f;
    QVERIFY(f.image->isHidden());
    QCOMPARE(f.image->windowTitle(), QString("image preview"));
    // A 3 x 2 picture, rows from the top.
    const std::vector<std::uint32_t> pixels{0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                            0xFF000000, 0xFFFFFFFF, 0xFF808080};
    f.host.ShowImage("field 0", pixels, 3, 2);
    QVERIFY(f.image->isVisible());
    QCOMPARE(f.image->Title(), QString("field 0"));
    QCOMPARE(f.image->Image().size(), QSize(3, 2));
    QCOMPARE(f.image->Image().pixel(2, 0), 0xFF0000FFu);
    QCOMPARE(f.image->Image().pixel(1, 1), 0xFFFFFFFFu);
    QVERIFY(f.image->Interpolation());
    f.image->findChild<QCheckBox*>("disableInterpolation")->setChecked(true);
    QVERIFY(!f.image->Interpolation());

    // A script's 2D plot arrives the same way.
    f.run({"Data d 6 x", "2DPlot_data d 3 2"});
    QCOMPARE(f.image->Image().size(), QSize(3, 2));
    // Grey from black (the smallest value, first) to white (the largest, last).
    QCOMPARE(f.image->Image().pixel(0, 0), 0xFF000000u);
    QCOMPARE(f.image->Image().pixel(2, 1), 0xFFFFFFFFu);
}

void GraphWindowTest::threeDAxisValuesUseTheDecimalComma() {
    using orbweave::gui::Graph3DAxisLabel;
    QCOMPARE(Graph3DAxisLabel(0.0125, false), QString("0,0125"));
    QCOMPARE(Graph3DAxisLabel(-2.5, false), QString("-2,5"));
    QCOMPARE(Graph3DAxisLabel(100, false), QString("100"));
    QCOMPARE(Graph3DAxisLabel(1234567, false), QString("1,235e+06"));
    QCOMPARE(Graph3DAxisLabel(-3, true), QString("0,001"));
}

QTEST_MAIN(GraphWindowTest)
#include "graph_window_test.moc"
