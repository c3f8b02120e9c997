// "Magnetic field preview": the chart of a slice's centre column (series "B-Field",
// "dB/dr", "dB/dt", fed by the slice that has "show center line (y-axis)") with its own
// tools: "save bmp" (the chart as a PNG picture), "save raw" (one field component of the
// selected slice's centre column as a .dbl file or as lines in the data2text preview),
// and the caption read-out of the value under the mouse pointer.
#pragma once

#include "gui/graph_window.h"
#include "model/host.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class TextPreview;

class FieldPreviewWindow : public GraphWindow {
    Q_OBJECT
public:
    // Outputs of "save raw", in the order of the output choice.
    enum RawOutput { kDblFile = 0, kTextOut = 1 };

    explicit FieldPreviewWindow(Workspace& ws, QWidget* parent = nullptr);

    // The host's field-preview sink: replaces the three series and shows the window when
    // it is hidden.
    void ShowSeries(const std::vector<PlotSeries>& series);

    // The index of the slice selected in the slice list, -1 for none; "save raw" does
    // nothing without a selected slice.
    std::function<int()> selected_slice;
    // The "data2text preview" that "save raw" shows, clears and, with "text-out", fills.
    void SetTextPreview(TextPreview* text) { text_ = text; }

    // "save raw" with the component (0 x, 1 y, 2 z, 3 abs) and output chosen. The dbl
    // file name comes from ask_save_file with the filter "dbl-file (*.dbl)".
    void SaveRaw();
    QComboBox* ComponentChoice() const { return component_; }
    QComboBox* OutputChoice() const { return output_; }

    // The caption read-out for a mouse position on the chart (viewport pixels): for the
    // position x under the pointer, each series' sample nearest to it (see
    // NearestSamplesCaption). Without a series the caption stays.
    void ShowValueAt(const QPointF& viewport_position);
    // "B-Field [12,00 mm]: 20,03 µT | dB/dr [12,50 mm]: 0,3125 µT/mm | ...": per series
    // its sample nearest to x, position and value with their units.
    std::string NearestSamplesCaption(double x) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Workspace& ws_;
    TextPreview* text_ = nullptr;
    QComboBox* component_ = nullptr;
    QComboBox* output_ = nullptr;
};

} // namespace orbweave::gui
