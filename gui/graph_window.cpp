#include "gui/graph_window.h"

#include "gui/qt_pictures.h"
#include "visual/image_writer.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbweave::gui {

QString AxisLabelFormat(const QString& typed) {
    const qsizetype point = typed.indexOf('.');
    int decimals = 0;
    if (point >= 0)
        for (qsizetype i = point + 1; i < typed.size() && (typed[i] == '#' || typed[i] == '0'); ++i)
            ++decimals;
    const bool scientific = typed.contains('E', Qt::CaseInsensitive);
    return QStringLiteral("%.%1%2").arg(decimals).arg(scientific ? 'E' : 'f');
}

GraphWindow::GraphWindow(QWidget* parent, const QString& title)
    : GraphWindow(parent, title, GraphControls()) {}

GraphWindow::GraphWindow(QWidget* parent, const QString& title, const Controls& controls)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    setObjectName(title);
    resize(640, 480);
    chart_ = new QChart;
    chart_->legend()->setVisible(controls.legend);
    chart_->addAxis(new QValueAxis, Qt::AlignBottom);
    view_ = new QChartView(chart_);
    view_->setRenderHint(QPainter::Antialiasing);
    // Drag a rectangle to zoom in, right-click to zoom out.
    view_->setRubberBand(QChartView::RectangleRubberBand);

    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton("save");
    save->setObjectName("save");
    connect(save, &QPushButton::clicked, this, [this] {
        const QString folder =
            save_folder ? QString::fromStdString(save_folder()) : QString();
        const QString name =
            QFileDialog::getSaveFileName(this, "save", folder, "png-files (*.png)");
        if (name.isEmpty()) return;
        const std::string error = SaveChart(name.toStdString());
        if (!error.empty()) QMessageBox::warning(this, "save", QString::fromStdString(error));
    });
    buttons->addWidget(save);
    if (controls.clear) {
        auto* clear = new QPushButton("clear graph");
        clear->setObjectName("clearGraph");
        connect(clear, &QPushButton::clicked, this, &GraphWindow::ClearGraph);
        buttons->addWidget(clear);
    }
    if (controls.legend) {
        legend_ = new QCheckBox("legend");
        legend_->setChecked(true);
        connect(legend_, &QCheckBox::toggled, this,
                [this](bool on) { chart_->legend()->setVisible(on); });
        buttons->addWidget(legend_);
    }
    if (controls.logarithmic) {
        log_ = new QCheckBox("logarithmic");
        log_->setObjectName("logarithmic");
        log_->setChecked(true);
        logarithmic_ = true;
        connect(log_, &QCheckBox::toggled, this, &GraphWindow::SetLogarithmic);
        buttons->addWidget(log_);
    }
    if (controls.format) {
        format_ = new QLineEdit("#.###### E-0");
        format_->setObjectName("format");
        format_->setMaximumWidth(120);
        auto* set = new QPushButton("set format");
        set->setObjectName("setFormat");
        connect(set, &QPushButton::clicked, this, [this] { SetValueFormat(format_->text()); });
        buttons->addWidget(format_);
        buttons->addWidget(set);
        // The box's format applies from the start.
        label_format_ = AxisLabelFormat(format_->text());
    }
    buttons->addStretch();
    BuildAxes();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(view_, 1);
}

QAbstractAxis* GraphWindow::VerticalAxis() const {
    const auto vertical = chart_->axes(Qt::Vertical);
    return vertical.isEmpty() ? nullptr : vertical.first();
}

void GraphWindow::BuildAxes() {
    if (QAbstractAxis* old = VerticalAxis()) {
        chart_->removeAxis(old);
        delete old;
    }
    if (logarithmic_) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10);
        axis->setLabelFormat(label_format_);
        chart_->addAxis(axis, Qt::AlignLeft);
    } else {
        auto* axis = new QValueAxis;
        axis->setLabelFormat(label_format_);
        chart_->addAxis(axis, Qt::AlignLeft);
    }
}

void GraphWindow::AddPlot(const std::vector<double>& values, const std::string& title) {
    std::vector<double> x(values.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    AddSeries(x, values, title);
}

void GraphWindow::SetSeries(const std::vector<PlotSeries>& series) {
    chart_->removeAllSeries();
    values_.clear();
    have_range_ = false;
    for (const PlotSeries& s : series) AddSeries(s.x, s.y, s.title);
    FitAxes();
}

void GraphWindow::ReplaceSeries(const PlotSeries& series) {
    RemoveSeries(series.title);
    AddSeries(series.x, series.y, series.title);
}

void GraphWindow::RemoveSeries(const std::string& title) {
    const QString name = QString::fromStdString(title);
    for (QAbstractSeries* s : chart_->series()) {
        if (s->name() != name) continue;
        chart_->removeSeries(s);
        delete s;
    }
    values_.erase(name);
    have_range_ = false;
    FitAxes();
}

void GraphWindow::AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                            const std::string& title) {
    const QString name = QString::fromStdString(title);
    auto* series = new QLineSeries;
    series->setName(name);
    QList<QPointF> points;
    const std::size_t n = std::min(x.size(), y.size());
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        if (logarithmic_ && y[i] <= 0) continue;
        points.append(QPointF(x[i], y[i]));
    }
    series->replace(points);
    series->setUseOpenGL(false);
    chart_->addSeries(series);
    for (QAbstractAxis* axis : chart_->axes()) series->attachAxis(axis);
    // The automatic colour is assigned when the series is added; keep it with width 3.
    QPen pen = series->pen();
    pen.setWidth(3);
    series->setPen(pen);
    PlotSeries& kept = values_[name];
    kept.title = title;
    kept.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    kept.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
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
    PlotSeries& kept = values_[name];
    kept.x.push_back(x);
    kept.y.push_back(y);
    if (logarithmic_ && y <= 0) return;
    target->append(x, y);
    // Growing the range point by point keeps a long live preview linear in its length.
    if (!have_range_) {
        x0_ = x1_ = x;
        y0_ = y1_ = y;
        have_range_ = true;
    }
    x0_ = std::min(x0_, x), x1_ = std::max(x1_, x), y0_ = std::min(y0_, y), y1_ = std::max(y1_, y);
    const auto horizontal = chart_->axes(Qt::Horizontal);
    if (!horizontal.isEmpty()) horizontal.first()->setRange(x0_, x1_ > x0_ ? x1_ : x0_ + 1);
    if (QAbstractAxis* vertical = VerticalAxis())
        vertical->setRange(y0_ == y1_ ? y0_ - 1 : y0_, y0_ == y1_ ? y1_ + 1 : y1_);
}

void GraphWindow::ClearGraph() {
    have_range_ = false;
    chart_->removeAllSeries();
    values_.clear();
    FitAxes();
}

int GraphWindow::SeriesCount() const { return static_cast<int>(chart_->series().size()); }

std::vector<std::pair<double, double>> GraphWindow::SeriesPoints(const std::string& title) const {
    std::vector<std::pair<double, double>> out;
    const QString name = QString::fromStdString(title);
    for (QAbstractSeries* s : chart_->series()) {
        if (s->name() != name) continue;
        for (const QPointF& p : static_cast<QLineSeries*>(s)->points())
            out.emplace_back(p.x(), p.y());
    }
    return out;
}

void GraphWindow::SetValueFormat(const QString& typed) {
    label_format_ = AxisLabelFormat(typed);
    if (QAbstractAxis* axis = VerticalAxis()) {
        if (auto* log = qobject_cast<QLogValueAxis*>(axis)) log->setLabelFormat(label_format_);
        if (auto* linear = qobject_cast<QValueAxis*>(axis)) linear->setLabelFormat(label_format_);
    }
}

void GraphWindow::SetLogarithmic(bool on) {
    if (on == logarithmic_) return;
    logarithmic_ = on;
    if (log_ && log_->isChecked() != on) log_->setChecked(on);
    Redraw();
}

void GraphWindow::Redraw() {
    std::map<QString, PlotSeries> kept;
    kept.swap(values_);
    chart_->removeAllSeries();
    BuildAxes();
    have_range_ = false;
    for (const auto& [name, s] : kept) AddSeries(s.x, s.y, s.title);
    FitAxes();
}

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
    if (x0 > x1) x0 = 0, x1 = 1, y0 = logarithmic_ ? 0.1 : 0, y1 = 1;
    // A logarithmic axis shows at most nine decades below the largest value: a label per
    // decade stays readable, and a spectrum's rounding-level floor is not what one looks at.
    if (logarithmic_) y0 = std::max(y0, y1 * 1e-9);
    if (x0 == x1) x1 = x0 + 1;
    if (y0 == y1) {
        if (logarithmic_) {
            y0 /= 10, y1 *= 10;
        } else {
            y0 -= 1, y1 += 1;
        }
    }
    const auto horizontal = chart_->axes(Qt::Horizontal);
    if (!horizontal.isEmpty()) horizontal.first()->setRange(x0, x1);
    if (QAbstractAxis* vertical = VerticalAxis()) vertical->setRange(y0, y1);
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
