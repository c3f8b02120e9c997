/*
 * A chart window that shows named x/y series with QtCharts, plus a QPainter pseudo-3D view of the
 * same data, and a separate image preview window. GraphWindow keeps each series' full values in
 * series_ next to its QLineSeries, which holds only the drawable points. A change of axis scale
 * (Redraw) rebuilds the axes and adds every series again from those kept values. FitAxes sets
 * ranges from the line series' points, while AppendPoint grows a cached range point by point.
 * Graph3DArea reads series_, view3d_ and the log flags on each paint, and Refresh3D repaints it
 * only while 3D is on.
 */
#include "gui/graph_window.h"

#include "core/number_format.h"
#include "gui/qt_pictures.h"
#include "visual/image_writer.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orbweave::gui {

// Counts the '#' or '0' characters right after the first '.', and chooses E if an E appears
// anywhere. For example, the default "#.###### E-0" has six decimals and an E, giving "%.6E";
// "0.00" gives "%.2f"; a pattern without '.' gives zero decimals.
QString AxisLabelFormat(const QString& typed) {
    const qsizetype point = typed.indexOf('.');
    int decimals = 0;
    if (point >= 0)
        for (qsizetype i = point + 1; i < typed.size() && (typed[i] == '#' || typed[i] == '0'); ++i)
            ++decimals;
    const bool scientific = typed.contains('E', Qt::CaseInsensitive);
    return QStringLiteral("%.%1%2").arg(decimals).arg(scientific ? 'E' : 'f');
}

// Without an E, the whole trimmed pattern formats the value. With one, the text before E (minus
// trailing spaces, which become gap) formats the mantissa. The count of '0' after E sets the
// exponent's minimum digits (at least 1), and a '+' right after E forces a sign on exponents that
// are not negative.
QString AxisValueText(const QString& typed, double value) {
    const qsizetype e = typed.indexOf('E', 0, Qt::CaseInsensitive);
    if (e < 0) return QString::fromStdString(FormatFloat(typed.trimmed().toStdString(), value));
    // The mantissa's pattern and what follows it up to the 'E'.
    qsizetype end = e;
    while (end > 0 && typed[end - 1] == ' ') --end;
    const std::string mantissa_pattern = typed.left(end).toStdString();
    const QString gap = typed.mid(end, e - end);
    const bool sign_always = e + 1 < typed.size() && typed[e + 1] == '+';
    qsizetype digits = 0;
    for (qsizetype i = e + 1; i < typed.size(); ++i)
        if (typed[i] == '0') ++digits;
    if (!std::isfinite(value)) return QString::fromStdString(FormatFloat(mantissa_pattern, value));
    // The exponent is the floor of the decimal logarithm: 0.00123 gives log10 ≈ −2.91, so exponent
    // −3 and a mantissa of 1.23. Zero takes exponent 0 rather than log10(0).
    int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::abs(value))));
    std::string m = FormatFloat(mantissa_pattern, value / std::pow(10.0, exponent));
    // A mantissa that rounds up to 10 moves to the next power.
    if (m == "10" || m == "-10")
        m = FormatFloat(mantissa_pattern, value / std::pow(10.0, ++exponent));
    // An empty or lone-minus mantissa gets a 0, so the label never has a bare sign before the E.
    if (m.empty() || m == "-") m += "0";
    // For example, exponent −3 with "E-0" (one digit) gives "3" and then "-3"; exponent 5 with
    // "E+00" gives "05" and then "+05".
    QString power = QString::number(std::abs(exponent))
                        .rightJustified(static_cast<int>(std::max<qsizetype>(digits, 1)), '0');
    if (exponent < 0) {
        power.prepend('-');
    } else if (sign_always) {
        power.prepend('+');
    }
    return QString::fromStdString(m) + gap + typed[e].toUpper() + power;
}

// Aims at about five ticks on a 1-2-5 step: raw = span / 5, power = the decade at or below raw,
// and step = the first of 1, 2, 5 × power that reaches raw, else 10 × power. For example, 0…7
// gives raw 1.4, step 2 and ticks 0, 2, 4, 6. Non-finite, empty or reversed ranges give no ticks,
// and there are never more than 100.
std::vector<double> AxisTickValues(double lo, double hi) {
    std::vector<double> out;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return out;
    const double raw = (hi - lo) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * power;
    for (const double f : {1.0, 2.0, 5.0})
        if (f * power >= raw) {
            step = f * power;
            break;
        }
    // The 1e-9 tolerances keep a range end that equals a tick up to rounding as a tick, at both
    // the low and the high end.
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9 && out.size() < 100; ++k) {
        const double v = k * step;
        // A product that is zero up to rounding becomes exactly 0, so the label reads 0 rather
        // than a tiny remainder.
        out.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return out;
}

// On a log axis the coordinate is in decades, so the label shows 10^v. It uses four significant
// digits with the decimal comma: v = 2 on a log axis gives "100", and 0.5 on a linear axis gives
// "0,5".
QString Graph3DAxisLabel(double v, bool log) {
    return QString::number(log ? std::pow(10.0, v) : v, 'g', 4).replace('.', ',');
}

std::pair<double, double> ProjectGraphPoint(const Graph3DView& view, double x, double y, int index,
                                            int count) {
    // The planes stand across the depth of count · depth, the first series in front
    // (towards the viewer, +z); the box is 2 wide, so "3D%" of the width is 0.02 · percent.
    const double step = 0.02 * view.depth_percent;
    // The planes are spaced step apart and centred on z = 0: with count 3 and depth 10 %, step is
    // 0.2, and indices 0, 1, 2 stand at z 0.2, 0 and −0.2.
    const double z = step * (0.5 * count - index - 0.5);
    constexpr double kDegree = std::numbers::pi / 180;
    // Turn about the vertical axis, then tilt about the horizontal one; below 360 the
    // angles turn the back planes to the right and upwards, as a view from above.
    const double a = view.rotation * kDegree, b = view.elevation * kDegree;
    const double x1 = x * std::cos(a) + z * std::sin(a);
    const double z1 = -x * std::sin(a) + z * std::cos(a);
    const double y2 = y * std::cos(b) + z1 * std::sin(b);
    const double z2 = -y * std::sin(b) + z1 * std::cos(b);
    // Orthographic drops z2. Perspective scales by kEye / (kEye − z2), so points nearer the viewer
    // (z2 > 0) grow, and the 0.25 floor keeps the divisor positive.
    if (view.ortho) return {x1, y2};
    // The eye stands four box half-widths in front of the centre.
    constexpr double kEye = 4;
    const double s = kEye / std::max(kEye - z2, 0.25);
    return {x1 * s, y2 * s};
}

// The pseudo-3D picture of the graph's series, drawn with QPainter from the window's
// kept values, so that the chart's axes (linear or logarithmic) apply alike.
class Graph3DArea : public QWidget {
public:
    // Fills its background white itself. As a child of the graph window it is destroyed with it,
    // so graph_ stays valid for its whole life.
    explicit Graph3DArea(GraphWindow* graph) : QWidget(graph), graph_(graph) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The owning window, whose series, 3D view and axis flags each paint reads afresh.
    GraphWindow* graph_;
};

void Graph3DArea::paintEvent(QPaintEvent*) {
    const auto& series = graph_->series_;
    const Graph3DView& view = graph_->view3d_;
    const bool log_x = graph_->logarithmic_x_, log_y = graph_->logarithmic_;
    const auto axis = [](double v, bool log) { return log ? std::log10(v) : v; };
    // The range of every drawable point, on the axes' scales.
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    // This range includes inactive series, so switching a series on or off does not rescale the
    // box.
    for (const auto& s : series) {
        for (std::size_t k = 0; k < s.values.x.size(); ++k) {
            const double x = s.values.x[k], y = s.values.y[k];
            if (!graph_->Drawable(x, y)) continue;
            x0 = std::min(x0, axis(x, log_x)), x1 = std::max(x1, axis(x, log_x));
            y0 = std::min(y0, axis(y, log_y)), y1 = std::max(y1, axis(y, log_y));
        }
    }
    // With no drawable point the range is 0…1 on both axes. A single value is widened by 1 on each
    // side, so the divisions in unit never divide by zero.
    if (x0 > x1) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (x0 == x1) x0 -= 1, x1 += 1;
    if (y0 == y1) y0 -= 1, y1 += 1;
    constexpr double kHalfHeight = 0.7; // the box is 2 wide and 1.4 high
    const int count = std::max<int>(1, static_cast<int>(series.size()));
    // Maps a data point into the box: x to −1…1 and y to −0.7…0.7. For example, with x0 0 and x1
    // 10, x = 2.5 maps to −0.5.
    const auto unit = [&](double x, double y) {
        return std::pair{2 * (axis(x, log_x) - x0) / (x1 - x0) - 1,
                         kHalfHeight * (2 * (axis(y, log_y) - y0) / (y1 - y0) - 1)};
    };

    // Fit the projected box (all planes) into the widget.
    double px0 = std::numeric_limits<double>::max(), px1 = -px0, py0 = px0, py1 = -px0;
    // The eight corners of the front and back planes bound the projected box.
    for (int k : {0, count - 1})
        for (double ux : {-1.0, 1.0})
            for (double uy : {-kHalfHeight, kHalfHeight}) {
                const auto [px, py] = ProjectGraphPoint(view, ux, uy, k, count);
                px0 = std::min(px0, px), px1 = std::max(px1, px);
                py0 = std::min(py0, py), py1 = std::max(py1, py);
            }
    // The margins (60 left, 30 top, 30 right, 40 bottom) leave room for the value labels drawn
    // beside the front corners.
    const QRectF room = QRectF(rect()).adjusted(60, 30, -30, -40);
    // One scale for both directions keeps the box's proportions; the 1e-9 floor avoids dividing by
    // a zero extent.
    const double scale = std::min(room.width() / std::max(px1 - px0, 1e-9),
                                  room.height() / std::max(py1 - py0, 1e-9));
    const QPointF centre = room.center();
    const double mx = 0.5 * (px0 + px1), my = 0.5 * (py0 + py1);
    const auto screen = [&](std::pair<double, double> p) {
        // Centres the projected box in room, and negates y because screen y grows downward.
        return QPointF(centre.x() + (p.first - mx) * scale, centre.y() - (p.second - my) * scale);
    };
    const auto at = [&](double ux, double uy, int k) {
        return screen(ProjectGraphPoint(view, ux, uy, k, count));
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The floor and the back wall of the box, then the axis values at the front corners.
    const int back = count - 1;
    painter.setPen(QPen(QColor(160, 160, 160), 1));
    painter.setBrush(QColor(240, 240, 240));
    painter.drawPolygon(QPolygonF({at(-1, -kHalfHeight, 0), at(1, -kHalfHeight, 0),
                                   at(1, -kHalfHeight, back), at(-1, -kHalfHeight, back)}));
    painter.drawPolygon(QPolygonF({at(-1, -kHalfHeight, back), at(1, -kHalfHeight, back),
                                   at(1, kHalfHeight, back), at(-1, kHalfHeight, back)}));
    painter.setPen(QColor(80, 80, 80));
    const auto label = [](double v, bool log) { return Graph3DAxisLabel(v, log); };
    const QPointF bottom_left = at(-1, -kHalfHeight, 0), top_left = at(-1, kHalfHeight, 0);
    painter.drawText(QRectF(bottom_left.x() - 58, bottom_left.y() - 8, 54, 16),
                     Qt::AlignRight | Qt::AlignVCenter, label(y0, log_y));
    painter.drawText(QRectF(top_left.x() - 58, top_left.y() - 8, 54, 16),
                     Qt::AlignRight | Qt::AlignVCenter, label(y1, log_y));
    painter.drawText(QRectF(bottom_left.x() - 40, bottom_left.y() + 4, 80, 16), Qt::AlignCenter,
                     label(x0, log_x));
    const QPointF bottom_right = at(1, -kHalfHeight, 0);
    painter.drawText(QRectF(bottom_right.x() - 40, bottom_right.y() + 4, 80, 16), Qt::AlignCenter,
                     label(x1, log_x));

    // The series from the back to the front, each on its own plane: the line over a
    // light band down to the floor, so that a nearer series covers the ones behind it.
    for (int k = static_cast<int>(series.size()) - 1; k >= 0; --k) {
        const auto& s = series[static_cast<std::size_t>(k)];
        if (!s.active) continue;
        QPolygonF line;
        for (std::size_t i = 0; i < s.values.x.size(); ++i) {
            if (!graph_->Drawable(s.values.x[i], s.values.y[i])) continue;
            const auto [ux, uy] = unit(s.values.x[i], s.values.y[i]);
            line.append(at(ux, uy, k));
        }
        if (line.isEmpty()) continue;
        // Takes the line series' pen colour so the 3D picture matches the chart; blue is used only
        // without a line series.
        const QColor colour = s.line ? s.line->pen().color() : QColor(Qt::blue);
        QPolygonF band = line;
        // The band closes down to the floor at the series' first and last x values, clamped into
        // the box.
        const double first = 2 * (axis(s.values.x.front(), log_x) - x0) / (x1 - x0) - 1;
        const double last = 2 * (axis(s.values.x.back(), log_x) - x0) / (x1 - x0) - 1;
        band.append(at(std::clamp(last, -1.0, 1.0), -kHalfHeight, k));
        band.append(at(std::clamp(first, -1.0, 1.0), -kHalfHeight, k));
        QColor fill = colour;
        fill.setAlpha(60);
        painter.setPen(Qt::NoPen);
        // The opaque white pass first hides the series behind, then the translucent colour tints
        // the band.
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawPolygon(band);
        painter.setBrush(fill);
        painter.drawPolygon(band);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
    }

    // The legend: one entry per active series.
    if (graph_->LegendVisible()) {
        // Legend entries stack 16 pixels apart from the top, 150 pixels in from the right edge.
        int y = 8;
        for (const auto& s : series) {
            if (!s.active) continue;
            const QColor colour = s.line ? s.line->pen().color() : QColor(Qt::blue);
            painter.fillRect(QRect(width() - 150, y + 4, 14, 6), colour);
            painter.setPen(Qt::black);
            painter.drawText(QRect(width() - 130, y, 125, 14), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(s.values.title));
            y += 16;
        }
    }
}

GraphWindow::GraphWindow(QWidget* parent, const QString& title)
    : GraphWindow(parent, title, GraphControls()) {}

// Builds the chart view and the 3D area in one layout, with only one shown at a time; the button
// and tool rows depend on controls. Check boxes are set checked before being connected, so their
// slots do not run here. That is why logarithmic_ is set by hand, before BuildAxes runs at the end
// and the first axes take the final flags.
GraphWindow::GraphWindow(QWidget* parent, const QString& title, const Controls& controls)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    setObjectName(title);
    resize(640, 480);
    chart_ = new QChart;
    chart_->legend()->setVisible(controls.legend);
    // The axis labels with the decimal comma, as every number of the program.
    QLocale comma(QLocale::German);
    comma.setNumberOptions(QLocale::OmitGroupSeparator);
    chart_->setLocale(comma);
    chart_->setLocalizeNumbers(true);
    view_ = new QChartView(chart_);
    view_->setRenderHint(QPainter::Antialiasing);
    // Drag a rectangle to zoom in, right-click to zoom out.
    view_->setRubberBand(QChartView::RectangleRubberBand);
    area3d_ = new Graph3DArea(this);
    area3d_->setObjectName("graph3d");
    area3d_->hide();

    auto* buttons = buttons_ = new QHBoxLayout;
    auto* save = new QPushButton(controls.save_caption);
    save->setObjectName("save");
    // The caption is captured by value for the dialog and the warning. An empty name (cancelled)
    // saves nothing, and a failed save shows the returned error text.
    connect(save, &QPushButton::clicked, this, [this, caption = controls.save_caption] {
        const std::string name = AskSaveFile(caption, "png-files (*.png)");
        if (name.empty()) return;
        const std::string error = SaveChart(name);
        if (!error.empty()) QMessageBox::warning(this, caption, QString::fromStdString(error));
    });
    buttons->addWidget(save);
    if (controls.clear) {
        auto* clear = new QPushButton("clear graph");
        clear->setObjectName("clearGraph");
        // Clears first, then emits graphCleared, so listeners see an empty graph.
        connect(clear, &QPushButton::clicked, this, [this] {
            ClearGraph();
            emit graphCleared();
        });
        buttons->addWidget(clear);
    }
    if (controls.legend) {
        legend_ = new QCheckBox("legend");
        legend_->setObjectName("legend");
        legend_->setChecked(true);
        connect(legend_, &QCheckBox::toggled, this, &GraphWindow::SetLegendVisible);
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
        value_pattern_ = format_->text();
    }
    QHBoxLayout* tools = nullptr;
    if (controls.graph_tools) {
        keep_ = new QCheckBox("keep all plots");
        keep_->setObjectName("keepAllPlots");
        connect(keep_, &QCheckBox::toggled, this, &GraphWindow::SetKeepAllPlots);
        check_all_ = new QCheckBox("(un)check all");
        check_all_->setObjectName("checkAll");
        // Starts checked, matching the series, which are added active by default.
        check_all_->setChecked(true);
        connect(check_all_, &QCheckBox::toggled, this, &GraphWindow::SetAllActive);
        log_x_ = new QCheckBox("log X-axis");
        log_x_->setObjectName("logX");
        connect(log_x_, &QCheckBox::toggled, this, &GraphWindow::SetLogarithmicX);
        log_y_ = new QCheckBox("log Y-axis");
        log_y_->setObjectName("logY");
        connect(log_y_, &QCheckBox::toggled, this, &GraphWindow::SetLogarithmic);
        buttons->addWidget(keep_);
        buttons->addWidget(check_all_);

        tools = new QHBoxLayout;
        three_d_box_ = new QCheckBox("3D");
        three_d_box_->setObjectName("threeD");
        connect(three_d_box_, &QCheckBox::toggled, this, &GraphWindow::Set3D);
        tools->addWidget(log_x_);
        tools->addWidget(log_y_);
        tools->addWidget(three_d_box_);
        // The 3D settings, shown only in 3D.
        tools3d_ = new QWidget;
        auto* t = new QHBoxLayout(tools3d_);
        t->setContentsMargins(0, 0, 0, 0);
        depth_ = new QSpinBox;
        depth_->setObjectName("depthPercent");
        depth_->setRange(1, 100);
        rotation_ = new QSlider(Qt::Horizontal);
        rotation_->setObjectName("rotation");
        elevation_ = new QSlider(Qt::Horizontal);
        elevation_->setObjectName("elevation");
        for (QSlider* s : {rotation_, elevation_}) {
            s->setRange(0, 360);
            s->setMinimumWidth(70);
        }
        ortho_ = new QCheckBox("ortho");
        ortho_->setObjectName("ortho");
        t->addWidget(new QLabel("3D%"));
        t->addWidget(depth_);
        t->addWidget(new QLabel("rot"));
        t->addWidget(rotation_, 1);
        t->addWidget(new QLabel("elev"));
        t->addWidget(elevation_, 1);
        t->addWidget(ortho_);
        tools->addWidget(tools3d_, 1);
        tools->addStretch();
        tools3d_->hide();
        // Writes the default view3d_ into the new controls before their signals are connected.
        SetView3D(view3d_);
        // Each control change rebuilds a whole Graph3DView from all four controls. SetView3D
        // clamps it and writes it back under signal blockers, so no loop arises.
        const auto apply = [this] {
            Graph3DView v;
            v.depth_percent = depth_->value();
            v.rotation = rotation_->value();
            v.elevation = elevation_->value();
            v.ortho = ortho_->isChecked();
            SetView3D(v);
        };
        connect(depth_, &QSpinBox::valueChanged, this, apply);
        connect(rotation_, &QSlider::valueChanged, this, apply);
        connect(elevation_, &QSlider::valueChanged, this, apply);
        connect(ortho_, &QCheckBox::toggled, this, apply);
    }
    buttons->addStretch();
    BuildAxes();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    if (tools) layout->addLayout(tools);
    layout->addWidget(view_, 1);
    // Both get the stretch, and Set3D shows only one of them.
    layout->addWidget(area3d_, 1);
}

// Uses ask_save_file in place of the dialog when it is set, and save_folder, when set, as the
// dialog's start folder. An empty result means no file was chosen.
std::string GraphWindow::AskSaveFile(const QString& caption, const std::string& filter) {
    if (ask_save_file) return ask_save_file(filter);
    const QString folder = save_folder ? QString::fromStdString(save_folder()) : QString();
    return QFileDialog::getSaveFileName(this, caption, folder, QString::fromStdString(filter))
        .toStdString();
}

// The titles are kept so that BuildAxes can give them to axes it rebuilds.
void GraphWindow::SetAxisTitles(const QString& bottom, const QString& left) {
    bottom_title_ = bottom;
    left_title_ = left;
    if (QAbstractAxis* horizontal = HorizontalAxis()) horizontal->setTitleText(bottom_title_);
    if (QAbstractAxis* vertical = VerticalAxis()) vertical->setTitleText(left_title_);
}

// Returns the first vertical axis, or null while the chart has none.
QAbstractAxis* GraphWindow::VerticalAxis() const {
    const auto vertical = chart_->axes(Qt::Vertical);
    return vertical.isEmpty() ? nullptr : vertical.first();
}

QAbstractAxis* GraphWindow::HorizontalAxis() const {
    const auto horizontal = chart_->axes(Qt::Horizontal);
    return horizontal.isEmpty() ? nullptr : horizontal.first();
}

// Deletes every axis, then makes a bottom axis and a left one, each log base 10 or linear by its
// flag. Series attached to the old axes must be added again afterwards, as Redraw does.
void GraphWindow::BuildAxes() {
    for (QAbstractAxis* old : chart_->axes()) {
        chart_->removeAxis(old);
        delete old;
    }
    const auto make = [](bool log) -> QAbstractAxis* {
        if (log) {
            auto* axis = new QLogValueAxis;
            axis->setBase(10);
            return axis;
        }
        return new QValueAxis;
    };
    QAbstractAxis* bottom = make(logarithmic_x_);
    QAbstractAxis* left = nullptr;
    if (logarithmic_) {
        left = make(true);
    } else {
        // A linear left axis shows its values in the typed pattern: a category axis whose
        // labels stand on the tick values, written again whenever its range changes.
        auto* values = new QCategoryAxis;
        values->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Connecting through QValueAxis works because QCategoryAxis derives from it. Every range
        // change, from FitAxes, AppendPoint or a zoom, rewrites the labels.
        connect(values, &QValueAxis::rangeChanged, this,
                [this, values](qreal lo, qreal hi) { LabelValues(values, lo, hi); });
        left = values;
    }
    if (auto* log = qobject_cast<QLogValueAxis*>(left)) log->setLabelFormat(label_format_);
    // This cast also matches the category axis, since it is a QValueAxis.
    if (auto* linear = qobject_cast<QValueAxis*>(left)) linear->setLabelFormat(label_format_);
    bottom->setTitleText(bottom_title_);
    left->setTitleText(left_title_);
    chart_->addAxis(bottom, Qt::AlignBottom);
    chart_->addAxis(left, Qt::AlignLeft);
}

// Non-finite points, and points at or below zero on a log axis, are kept out of the line series
// and the 3D picture but stay in series_ values.
bool GraphWindow::Drawable(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    return !(logarithmic_ && y <= 0) && !(logarithmic_x_ && x <= 0);
}

// x is the sample index: values {5, 7} plot at (0, 5) and (1, 7).
void GraphWindow::AddPlot(const std::vector<double>& values, const std::string& title) {
    std::vector<double> x(values.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    AddSeries(x, values, title);
}

void GraphWindow::AddPlotSeries(const PlotSeries& series) {
    AddSeries(series.x, series.y, series.title);
}

void GraphWindow::SetSeries(const std::vector<PlotSeries>& series) {
    chart_->removeAllSeries();
    series_.clear();
    // Clearing have_range_ makes the next AppendPoint start its range afresh.
    have_range_ = false;
    for (const PlotSeries& s : series) AddSeries(s.x, s.y, s.title);
    FitAxes();
    Refresh3D();
}

// Removes every series with this title, then adds the new one at the end of the order.
void GraphWindow::ReplaceSeries(const PlotSeries& series) {
    RemoveSeries(series.title);
    AddSeries(series.x, series.y, series.title);
}

void GraphWindow::RemoveSeries(const std::string& title) {
    // Walks backwards so that erasing does not skip the next entry; every series with the title
    // goes.
    for (std::size_t i = series_.size(); i-- > 0;) {
        if (series_[i].values.title != title) continue;
        chart_->removeSeries(series_[i].line);
        delete series_[i].line;
        series_.erase(series_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    have_range_ = false;
    FitAxes();
    Refresh3D();
}

void GraphWindow::AddSeries(const std::vector<double>& x, const std::vector<double>& y,
                            const std::string& title, bool active) {
    auto* line = new QLineSeries;
    line->setName(QString::fromStdString(title));
    QList<QPointF> points;
    // Extra values in the longer of x and y are ignored. Only drawable pairs go to the line
    // series, but all n pairs are kept in series_.
    const std::size_t n = std::min(x.size(), y.size());
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        if (Drawable(x[i], y[i])) points.append(QPointF(x[i], y[i]));
    line->replace(points);
    line->setUseOpenGL(false);
    chart_->addSeries(line);
    // Attaches the series to every current axis, the bottom one and the left one.
    for (QAbstractAxis* axis : chart_->axes()) line->attachAxis(axis);
    // The automatic colour is assigned when the series is added; keep it with width 3.
    QPen pen = line->pen();
    pen.setWidth(3);
    line->setPen(pen);
    Shown shown;
    shown.values.title = title;
    shown.values.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    shown.values.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    shown.line = line;
    shown.active = active;
    series_.push_back(std::move(shown));
    // ConnectLegendMarkers reads series_.back(), so it must follow the push_back.
    ConnectLegendMarkers();
    ShowActivity(series_.size() - 1);
    FitAxes();
    Refresh3D();
}

void GraphWindow::ConnectLegendMarkers() {
    // A click on a legend entry switches its series on or off.
    QLineSeries* line = series_.back().line;
    for (QLegendMarker* marker : chart_->legend()->markers(line)) {
        // Looks the series up by its line pointer at click time, because indices shift when series
        // are removed.
        connect(marker, &QLegendMarker::clicked, this, [this, line] {
            for (std::size_t i = 0; i < series_.size(); ++i)
                if (series_[i].line == line)
                    SetSeriesActive(static_cast<int>(i), !series_[i].active);
        });
    }
}

void GraphWindow::ShowActivity(std::size_t i) {
    Shown& s = series_[i];
    s.line->setVisible(s.active);
    // The legend keeps the entry of an inactive series, greyed, so it can be switched on.
    for (QLegendMarker* marker : chart_->legend()->markers(s.line)) {
        marker->setVisible(true);
        QColor colour = marker->labelBrush().color();
        // Only the label's alpha changes, so switching the series back on restores the same colour
        // at full opacity.
        colour.setAlphaF(s.active ? 1.0 : 0.4);
        marker->setLabelBrush(colour);
    }
}

// The last series with the title receives the point, and an unknown title first gets a new empty
// series. Non-finite points are dropped entirely; non-drawable ones are kept only in values.
void GraphWindow::AppendPoint(const std::string& title, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    Shown* target = nullptr;
    for (Shown& s : series_)
        if (s.values.title == title) target = &s;
    if (!target) {
        AddSeries({}, {}, title);
        // The pointer is taken after AddSeries, as push_back may move the elements.
        target = &series_.back();
    }
    target->values.x.push_back(x);
    target->values.y.push_back(y);
    if (!Drawable(x, y)) return;
    target->line->append(x, y);
    // Growing the range point by point keeps a long live preview linear in its length.
    if (!have_range_) {
        x0_ = x1_ = x;
        y0_ = y1_ = y;
        have_range_ = true;
    }
    x0_ = std::min(x0_, x), x1_ = std::max(x1_, x), y0_ = std::min(y0_, y), y1_ = std::max(y1_, y);
    // A single x spans x…x + 1, and a single y spans y − 1…y + 1.
    if (QAbstractAxis* horizontal = HorizontalAxis())
        horizontal->setRange(x0_, x1_ > x0_ ? x1_ : x0_ + 1);
    if (QAbstractAxis* vertical = VerticalAxis())
        vertical->setRange(y0_ == y1_ ? y0_ - 1 : y0_, y0_ == y1_ ? y1_ + 1 : y1_);
    if (three_d_) area3d_->update();
}

void GraphWindow::ClearGraph() {
    have_range_ = false;
    chart_->removeAllSeries();
    series_.clear();
    FitAxes();
    Refresh3D();
}

bool GraphWindow::ClearPlots() {
    // Returns false and keeps everything while "keep all plots" is on.
    if (keep_all_) return false;
    ClearGraph();
    return true;
}

int GraphWindow::SeriesCount() const {
    return static_cast<int>(series_.size());
}

std::vector<std::pair<double, double>> GraphWindow::SeriesPoints(const std::string& title) const {
    std::vector<std::pair<double, double>> out;
    for (const Shown& s : series_) {
        if (s.values.title != title) continue;
        // Reads the line series, so only drawable points are returned, merged from every series
        // with this title.
        for (const QPointF& p : s.line->points()) out.emplace_back(p.x(), p.y());
    }
    return out;
}

std::vector<std::string> GraphWindow::SeriesTitles() const {
    std::vector<std::string> out;
    for (const Shown& s : series_) out.push_back(s.values.title);
    return out;
}

// label_format_ serves the axes with printf-style labels, and value_pattern_ serves the category
// labels, which are rewritten at once for the present range.
void GraphWindow::SetValueFormat(const QString& typed) {
    label_format_ = AxisLabelFormat(typed);
    value_pattern_ = typed;
    if (QAbstractAxis* axis = VerticalAxis()) {
        if (auto* log = qobject_cast<QLogValueAxis*>(axis)) log->setLabelFormat(label_format_);
        if (auto* linear = qobject_cast<QValueAxis*>(axis)) linear->setLabelFormat(label_format_);
        if (auto* values = qobject_cast<QCategoryAxis*>(axis))
            LabelValues(values, values->min(), values->max());
    }
}

// Removes every label, then appends one per tick from AxisTickValues, starting the first category
// at lo.
void GraphWindow::LabelValues(QCategoryAxis* axis, double lo, double hi) {
    for (const QString& label : axis->categoriesLabels()) axis->remove(label);
    axis->setStartValue(lo);
    for (const double v : AxisTickValues(lo, hi)) {
        // Values the pattern writes alike get one label (a category's label is its key).
        const QString text = AxisValueText(value_pattern_, v);
        if (!axis->categoriesLabels().contains(text)) axis->append(text, v);
    }
}

// Serves both the "logarithmic" and the "log Y-axis" box. Syncing a box re-enters here, and that
// nested call sets the flag and redraws; the outer call then finds the flag already set and
// returns, so Redraw runs once.
void GraphWindow::SetLogarithmic(bool on) {
    if (log_ && log_->isChecked() != on) log_->setChecked(on);
    if (log_y_ && log_y_->isChecked() != on) log_y_->setChecked(on);
    if (on == logarithmic_) return;
    logarithmic_ = on;
    Redraw();
}

void GraphWindow::SetLogarithmicX(bool on) {
    if (log_x_ && log_x_->isChecked() != on) log_x_->setChecked(on);
    if (on == logarithmic_x_) return;
    logarithmic_x_ = on;
    Redraw();
}

void GraphWindow::SetKeepAllPlots(bool on) {
    if (keep_ && keep_->isChecked() != on) keep_->setChecked(on);
    if (on == keep_all_) return;
    keep_all_ = on;
    // Emitted only on a real change.
    emit keepAllPlotsChanged(on);
}

void GraphWindow::SetAllActive(bool on) {
    // Syncing the box re-enters through toggled, which applies the same state once more.
    if (check_all_ && check_all_->isChecked() != on) check_all_->setChecked(on);
    for (std::size_t i = 0; i < series_.size(); ++i) {
        series_[i].active = on;
        ShowActivity(i);
    }
    Refresh3D();
}

void GraphWindow::SetSeriesActive(int index, bool on) {
    if (index < 0 || static_cast<std::size_t>(index) >= series_.size()) return;
    series_[static_cast<std::size_t>(index)].active = on;
    ShowActivity(static_cast<std::size_t>(index));
    Refresh3D();
}

bool GraphWindow::SeriesActive(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < series_.size() &&
           series_[static_cast<std::size_t>(index)].active;
}

void GraphWindow::SetLegendVisible(bool on) {
    if (legend_ && legend_->isChecked() != on) legend_->setChecked(on);
    chart_->legend()->setVisible(on);
    // Showing the legend again brings the markers back; inactive ones stay greyed.
    for (std::size_t i = 0; i < series_.size(); ++i) ShowActivity(i);
    Refresh3D();
}

bool GraphWindow::LegendVisible() const {
    return chart_->legend()->isVisible();
}

// Swaps the chart view for the 3D area. The chart keeps its series while hidden, so switching back
// needs no rebuild.
void GraphWindow::Set3D(bool on) {
    three_d_ = on;
    if (three_d_box_ && three_d_box_->isChecked() != on) three_d_box_->setChecked(on);
    // The 3D settings show the view's present values when they appear.
    if (tools3d_) {
        if (on) SetView3D(view3d_);
        tools3d_->setVisible(on);
    }
    view_->setVisible(!on);
    area3d_->setVisible(on);
    Refresh3D();
}

void GraphWindow::SetView3D(const Graph3DView& view) {
    view3d_ = view;
    // Out-of-range values are clamped to the controls' ranges: depth 1…100, angles 0…360.
    view3d_.depth_percent = std::clamp(view3d_.depth_percent, 1, 100);
    view3d_.rotation = std::clamp(view3d_.rotation, 0, 360);
    view3d_.elevation = std::clamp(view3d_.elevation, 0, 360);
    if (depth_) {
        // The blockers stop apply from running and calling back in here.
        const QSignalBlocker b1(depth_), b2(rotation_), b3(elevation_), b4(ortho_);
        depth_->setValue(view3d_.depth_percent);
        rotation_->setValue(view3d_.rotation);
        elevation_->setValue(view3d_.elevation);
        ortho_->setChecked(view3d_.ortho);
    }
    Refresh3D();
}

void GraphWindow::Refresh3D() {
    if (three_d_) area3d_->update();
}

// The swap empties series_ before removeAllSeries deletes the old lines; the kept line pointers
// are not used again. Each series is added back with its active flag, and AddSeries also repaints
// the 3D view.
void GraphWindow::Redraw() {
    std::vector<Shown> kept;
    kept.swap(series_);
    chart_->removeAllSeries();
    BuildAxes();
    have_range_ = false;
    for (const Shown& s : kept) AddSeries(s.values.x, s.values.y, s.values.title, s.active);
    FitAxes();
}

// The range comes from the drawn points of every series, active or not. With no points it is 0…1
// (0.1…1 on a log axis). On a log y axis with y1 = 1, y0 is at least 1e-9.
void GraphWindow::FitAxes() {
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const Shown& s : series_) {
        for (const QPointF& p : s.line->points()) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    }
    if (x0 > x1) {
        x0 = logarithmic_x_ ? 0.1 : 0, x1 = 1;
        y0 = logarithmic_ ? 0.1 : 0, y1 = 1;
    }
    // A logarithmic axis shows at most nine decades below the largest value: a label per
    // decade stays readable, and a spectrum's rounding-level floor is not what one looks at.
    if (logarithmic_) y0 = std::max(y0, y1 * 1e-9);
    // For a single x, a log axis spans a decade on each side (5 gives 0.5…50), and a linear one
    // spans x0…x0 + 1.
    if (x0 == x1) {
        if (logarithmic_x_) {
            x0 /= 10, x1 *= 10;
        } else {
            x1 = x0 + 1;
        }
    }
    if (y0 == y1) {
        if (logarithmic_) {
            y0 /= 10, y1 *= 10;
        } else {
            y0 -= 1, y1 += 1;
        }
    }
    if (QAbstractAxis* horizontal = HorizontalAxis()) {
        horizontal->setRange(x0, x1);
        // Whole steps along x as well: 0 … 199999 µs is labelled 0, 50000, … not 49999,8.
        if (auto* linear = qobject_cast<QValueAxis*>(horizontal)) linear->applyNiceNumbers();
    }
    if (QAbstractAxis* vertical = VerticalAxis()) {
        vertical->setRange(y0, y1);
        // Round a linear value axis to whole steps: a spectrum's floor of 1e-15 would
        // otherwise label the bottom of the chart.
        if (auto* linear = qobject_cast<QValueAxis*>(vertical)) linear->applyNiceNumbers();
    }
}

// Grabs whichever of the two views is shown, so the 3D picture saves as seen. Returns the
// exception's text on failure and an empty string on success.
std::string GraphWindow::SaveChart(const std::string& file_name) {
    QWidget* shown = three_d_ ? static_cast<QWidget*>(area3d_) : static_cast<QWidget*>(view_);
    const ArgbBitmap bitmap = ToArgbBitmap(shown->grab().toImage());
    try {
        SaveBitmapToFile(bitmap.pixels, bitmap.width, bitmap.height, file_name, ".PNG", 100);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// --- image preview ----------------------------------------------------------------------

class ImagePreview::Canvas : public QWidget {
public:
    // Black background; each paint draws the owner's present image, fitted, with its smoothing
    // flag.
    explicit Canvas(ImagePreview* owner) : owner_(owner) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override { DrawFitted(this, owner_->image_, owner_->smooth_); }

private:
    ImagePreview* owner_;
};

ImagePreview::ImagePreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("image preview");
    setObjectName("image preview");
    resize(640, 480);
    title_ = new QLabel;
    title_->setObjectName("imageTitle");
    nearest_ = new QCheckBox("disable interpolation");
    nearest_->setObjectName("disableInterpolation");
    // The box holds the inverse of smooth_: checked means no interpolation.
    connect(nearest_, &QCheckBox::toggled, this, [this](bool on) { SetInterpolation(!on); });
    canvas_ = new Canvas(this);
    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(nearest_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(canvas_, 1);
}

void ImagePreview::SetImage(const std::string& title, const std::vector<std::uint32_t>& pixels,
                            int width, int height) {
    title_->setText(QString::fromStdString(title));
    // The image is converted once per SetImage, and each repaint reuses it.
    image_ = ToQImage(pixels, width, height);
    canvas_->update();
}

QString ImagePreview::Title() const {
    return title_->text();
}

// Syncing the box re-enters through toggled with the same smooth value, finds the box already
// matching and only repaints again.
void ImagePreview::SetInterpolation(bool smooth) {
    smooth_ = smooth;
    if (nearest_->isChecked() == smooth) nearest_->setChecked(!smooth);
    canvas_->update();
}

} // namespace orbweave::gui
