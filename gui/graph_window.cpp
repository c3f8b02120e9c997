#include "gui/graph_window.h"

#include "gui/qt_pictures.h"
#include "visual/image_writer.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbweave::gui {

GraphWindow::GraphWindow(QWidget* parent, const QString& title) : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    resize(640, 480);
    chart_ = new QChart;
    chart_->legend()->setVisible(true);
    auto* x_axis = new QValueAxis;
    auto* y_axis = new QValueAxis;
    y_axis->setLabelFormat("%.6g");
    chart_->addAxis(x_axis, Qt::AlignBottom);
    chart_->addAxis(y_axis, Qt::AlignLeft);
    view_ = new QChartView(chart_);
    view_->setRenderHint(QPainter::Antialiasing);

    auto* save = new QPushButton("save");
    auto* clear = new QPushButton("clear graph");
    legend_ = new QCheckBox("legend");
    legend_->setChecked(true);
    connect(clear, &QPushButton::clicked, this, &GraphWindow::ClearGraph);
    connect(legend_, &QCheckBox::toggled, this,
            [this](bool on) { chart_->legend()->setVisible(on); });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, "save", QString(),
                                                          "png-files (*.png)");
        if (!name.isEmpty()) SaveChart(name.toStdString());
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(clear);
    buttons->addWidget(legend_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(view_, 1);
}

void GraphWindow::AddPlot(const std::vector<double>& values, const std::string& title) {
    std::vector<double> x(values.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    AddSeries(x, values, title);
}

void GraphWindow::SetSeries(const std::vector<PlotSeries>& series) {
    chart_->removeAllSeries();
    for (const PlotSeries& s : series) AddSeries(s.x, s.y, s.title);
    FitAxes();
}

void GraphWindow::AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                            const std::string& title) {
    auto* series = new QLineSeries;
    series->setName(QString::fromStdString(title));
    QList<QPointF> points;
    const std::size_t n = std::min(x.size(), y.size());
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i])) points.append(QPointF(x[i], y[i]));
    series->replace(points);
    series->setUseOpenGL(false);
    QPen pen = series->pen();
    pen.setWidth(3);
    series->setPen(pen);
    chart_->addSeries(series);
    for (QAbstractAxis* axis : chart_->axes()) series->attachAxis(axis);
    // The automatic colour is assigned when the series is added; keep it with width 3.
    pen = series->pen();
    pen.setWidth(3);
    series->setPen(pen);
    FitAxes();
}

void GraphWindow::AppendPoint(const std::string& title, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const QString name = QString::fromStdString(title);
    QLineSeries* target = nullptr;
    for (QAbstractSeries* s : chart_->series())
        if (s->name() == name) target = static_cast<QLineSeries*>(s);
    if (!target) {
        AddSeries({}, {}, title);
        target = static_cast<QLineSeries*>(chart_->series().back());
    }
    target->append(x, y);
    // Growing the range point by point keeps a long live preview linear in its length.
    if (!have_range_) {
        x0_ = x1_ = x;
        y0_ = y1_ = y;
        have_range_ = true;
    }
    x0_ = std::min(x0_, x), x1_ = std::max(x1_, x), y0_ = std::min(y0_, y), y1_ = std::max(y1_, y);
    const auto horizontal = chart_->axes(Qt::Horizontal);
    const auto vertical = chart_->axes(Qt::Vertical);
    if (!horizontal.isEmpty()) horizontal.first()->setRange(x0_, x1_ > x0_ ? x1_ : x0_ + 1);
    if (!vertical.isEmpty()) vertical.first()->setRange(y0_ == y1_ ? y0_ - 1 : y0_,
                                                        y0_ == y1_ ? y1_ + 1 : y1_);
}

void GraphWindow::ClearGraph() {
    have_range_ = false;
    chart_->removeAllSeries();
    FitAxes();
}

int GraphWindow::SeriesCount() const { return static_cast<int>(chart_->series().size()); }

void GraphWindow::FitAxes() {
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (QAbstractSeries* s : chart_->series()) {
        for (const QPointF& p : static_cast<QLineSeries*>(s)->points()) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    }
    if (x0 > x1) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (x0 == x1) x1 = x0 + 1;
    if (y0 == y1) y0 -= 1, y1 += 1;
    const auto horizontal = chart_->axes(Qt::Horizontal);
    const auto vertical = chart_->axes(Qt::Vertical);
    if (!horizontal.isEmpty()) horizontal.first()->setRange(x0, x1);
    if (!vertical.isEmpty()) vertical.first()->setRange(y0, y1);
}

std::string GraphWindow::SaveChart(const std::string& file_name) {
    const ArgbBitmap bitmap = ToArgbBitmap(view_->grab().toImage());
    try {
        SaveBitmapToFile(bitmap.pixels, bitmap.width, bitmap.height, file_name, ".PNG", 100);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace orbweave::gui
