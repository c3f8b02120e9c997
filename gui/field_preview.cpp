/*
 * Builds the field preview on top of GraphWindow. It adds the "save raw" controls to the control
 * row, shows a pointer read-out in the window title, and exports a slice's centre column. The
 * constructor turns on mouse tracking and filters the viewport's events, so every mouse move
 * reaches ShowValueAt. ShowValueAt maps the pointer to a chart x, and NearestSamplesCaption builds
 * the title from it.
 */
#include "gui/field_preview.h"

#include "core/number_format.h"
#include "gui/text_preview.h"
#include "gui/user_action.h"
#include "io/data_files.h"
#include "model/workspace.h"
#include "visual/slice_column.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>

namespace orbweave::gui {

namespace {

// The clear control is left out. The legend gets no switch, and the constructor makes it visible.
GraphWindow::Controls FieldPreviewControls() {
    GraphWindow::Controls c;
    c.clear = false;
    c.legend = false; // no switch: the legend is always shown
    c.save_caption = "save bmp";
    return c;
}

} // namespace

FieldPreviewWindow::FieldPreviewWindow(Workspace& ws, QWidget* parent)
    : GraphWindow(parent, "Magnetic field preview", FieldPreviewControls()), ws_(ws) {
    Chart()->legend()->setVisible(true);
    SetValueFormat("0.00");
    SetAxisTitles("position [mm]", QString::fromUtf8("B [µT] | dB/dr [µT/mm] | dB/dt [µT/ms]"));

    auto* save_raw = new QPushButton("save raw");
    save_raw->setObjectName("saveRaw");
    component_ = new QComboBox;
    component_->setObjectName("rawComponent");
    for (const char* caption : kSliceColumnComponentCaptions) component_->addItem(caption);
    output_ = new QComboBox;
    output_->setObjectName("rawOutput");
    output_->addItems({"dbl-file", "text-out"});
    connect(save_raw, &QPushButton::clicked, this, &FieldPreviewWindow::SaveRaw);
    // The row ends in a stretch; the new controls go before it.
    QHBoxLayout* row = ControlRow();
    // at is the index of the final stretch. Inserting at at, at + 1 and at + 2 keeps the three
    // widgets in order ahead of it.
    const int at = row->count() - 1;
    row->insertWidget(at, save_raw);
    row->insertWidget(at + 1, component_);
    row->insertWidget(at + 2, output_);

    // Tracking is turned on for both the view and its viewport; without it, move events arrive
    // only while a mouse button is held.
    ChartView()->setMouseTracking(true);
    ChartView()->viewport()->setMouseTracking(true);
    ChartView()->viewport()->installEventFilter(this);
}

void FieldPreviewWindow::ShowSeries(const std::vector<PlotSeries>& series) {
    if (isHidden()) show();
    SetSeries(series);
}

void FieldPreviewWindow::SaveRaw() {
    // Without a selected_slice callback the index is -1, and nothing happens.
    const int index = selected_slice ? selected_slice() : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= ws_.slices.size()) return;
    if (text_) {
        text_->show();
        text_->raise();
        text_->Clear();
    }
    // The list index is cast straight to SliceColumnComponent, so the list must stay in the order
    // of kSliceColumnComponentCaptions.
    const auto component = static_cast<SliceColumnComponent>(component_->currentIndex());
    const bool to_file = output_->currentIndex() == kDblFile;
    // Computing the column, asking for the file and writing run as one user action. An empty file
    // name writes nothing, and with text-out each value becomes one line with six places.
    RunUserAction(ws_, [&] {
        const TReal1DArray values = SliceCentreColumn(ws_, index, component);
        if (to_file) {
            const std::string name = AskSaveFile("save raw", "dbl-file (*.dbl)");
            if (!name.empty()) WriteReals(name, values);
        } else if (text_) {
            for (double v : values) text_->AppendLine(FormatFloat("0.000000", v));
        }
    });
}

void FieldPreviewWindow::ShowValueAt(const QPointF& viewport_position) {
    const auto series = Chart()->series();
    if (series.isEmpty()) return;
    // Only the position along the column is taken from the pointer: the height of the
    // pointer is no value of any series. Each series then shows its sample nearest to it.
    const QPointF scene = ChartView()->mapToScene(viewport_position.toPoint());
    // The pointer goes from viewport to scene to chart to value coordinates, against the axes of
    // the first series; only x is used.
    const double x = Chart()->mapToValue(Chart()->mapFromScene(scene), series.first()).x();
    setWindowTitle(QString::fromStdString(NearestSamplesCaption(x)));
}

std::string FieldPreviewWindow::NearestSamplesCaption(double x) const {
    std::string caption;
    for (const std::string& title : SeriesTitles()) {
        const std::vector<std::pair<double, double>> points = SeriesPoints(title);
        if (points.empty()) continue;
        // The nearest sample is found by absolute distance; on a tie, min_element keeps the
        // earlier sample.
        const auto nearest =
            std::min_element(points.begin(), points.end(), [x](const auto& a, const auto& b) {
                return std::abs(a.first - x) < std::abs(b.first - x);
            });
        // The unit of each series of the preview, as the left axis' title gives them.
        const char* unit = title == "B-Field" ? " µT"
                           : title == "dB/dr" ? " µT/mm"
                           : title == "dB/dt" ? " µT/ms"
                                              : "";
        // A series without points was skipped above, so the " | " separator goes only between
        // series that are shown.
        if (!caption.empty()) caption += " | ";
        caption += title + " [" + FormatFloat("0.00", nearest->first) +
                   " mm]: " + FormatFloat("0.00##", nearest->second) + unit;
    }
    return caption;
}

bool FieldPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is then passed on to GraphWindow, so this filter only reads move events and never
    // consumes them.
    if (watched == ChartView()->viewport() && event->type() == QEvent::MouseMove)
        ShowValueAt(static_cast<QMouseEvent*>(event)->position());
    return GraphWindow::eventFilter(watched, event);
}

} // namespace orbweave::gui
