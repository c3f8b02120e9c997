// The Host of the desktop program: messages go to the message list of the "View" tab,
// notices and progress to the panels over the 3D view, plots to the graph window,
// pictures to the image preview, questions to message boxes, repaints and screenshots to
// the 3D view.
#pragma once

#include "model/host.h"

#include <functional>

class QListWidget;
class QWidget;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class FieldPreviewWindow;
class GraphWindow;
class ImagePreview;
class NoticePanel;
class ProgressNote;
class SceneView;

class QtHost : public Host {
public:
    // The window parts the host talks to; any of them may be missing (then that sink
    // is silent), so the host can exist before the window does.
    struct Sinks {
        QListWidget* messages = nullptr;
        NoticePanel* notice = nullptr;
        ProgressNote* progress = nullptr;
        GraphWindow* graph = nullptr;
        FieldPreviewWindow* field_preview = nullptr; // "Magnetic field preview"
        GraphWindow* data_preview = nullptr;         // "data preview"
        ImagePreview* image_preview = nullptr;       // "image preview"
        SceneView* view = nullptr;
        QListWidget* event_log = nullptr; // the "Info" tab's event log
        QWidget* dialog_parent = nullptr;
    };

    void Attach(Workspace* ws, const Sinks& sinks) {
        ws_ = ws;
        sinks_ = sinks;
    }

    void AddMessage(const std::string& text) override;
    // Into the "Info" tab's event log (with the messages while there is none).
    void AddEvent(const std::string& line) override;
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowProgress(bool show, const std::string& title, const std::string& text) override;
    void AddPlot(const std::vector<double>& values, const std::string& title) override;
    void AddPlotSeries(const PlotSeries& series) override;
    // Keeps the series while the graph's "keep all plots" is on.
    void ClearPlots() override;
    void ShowImage(const std::string& title, const std::vector<std::uint32_t>& pixels, int width,
                   int height) override;
    void ShowFieldPreview(const std::vector<PlotSeries>& series) override;
    void AddReceivePoint(int coil, const std::string& title, double x, double y) override;
    void ClearReceiveSeries() override;
    bool Confirm(const std::string& question) override;
    void Repaint() override;
    bool Screenshot(std::vector<std::uint32_t>& pixels, int& width, int& height) override;
    bool SetViewSize(int width, int height) override;

    // The main window sizes itself so that the 3D view gets the size ("set size").
    std::function<void(int, int)> size_view;
    // Tests answer questions without a message box.
    std::function<bool(const std::string&)> answer_questions;

private:
    Workspace* ws_ = nullptr;
    Sinks sinks_;
};

} // namespace orbweave::gui
