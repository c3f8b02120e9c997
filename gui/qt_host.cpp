/*
 * Carries out the engine's Host calls on whichever window parts Attach supplied, and checks each
 * sink for null before it uses it. A missing sink turns its call into a no-op or a false return.
 * The one exception is AddEvent, which falls back to the message list. Questions and messages go
 * to the answer_questions hook when it is set and to message boxes otherwise. The progress note is
 * left alone while a workspace script runs.
 */
#include "gui/qt_host.h"

#include "gui/field_preview.h"
#include "gui/graph_window.h"
#include "gui/overlay_panels.h"
#include "gui/qt_pictures.h"
#include "gui/scene/scene_view.h"
#include "model/workspace.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>

namespace orbweave::gui {

void QtHost::AddMessage(const std::string& text) {
    // Empty text adds no row; without a message list the text is dropped.
    if (text.empty() || !sinks_.messages) return;
    sinks_.messages->addItem(QString::fromStdString(text));
    // Keeps the newest line in sight.
    sinks_.messages->scrollToBottom();
}

void QtHost::AddEvent(const std::string& line) {
    // The fallback goes through AddMessage, so an empty line or a missing message list drops it
    // there as well.
    if (!sinks_.event_log) {
        AddMessage(line);
        return;
    }
    sinks_.event_log->addItem(QString::fromStdString(line));
    sinks_.event_log->scrollToBottom();
}

void QtHost::ShowNotice(const std::string& text) {
    if (sinks_.notice) sinks_.notice->Show(QString::fromStdString(text));
}

void QtHost::ShowMessage(const std::string& text) {
    // With the hook set, the hook receives the message, its return value is ignored and no box
    // opens.
    if (answer_questions) {
        answer_questions(text);
        return;
    }
    QMessageBox::information(sinks_.dialog_parent, "Orbweave", QString::fromStdString(text));
}

void QtHost::ShowProgress(bool show, const std::string& title, const std::string& text) {
    // While a script runs, the note is neither shown nor hidden and keeps whatever state it had
    // before.
    if (!sinks_.progress || (ws_ && ws_->ScriptRunning)) return;
    if (show) sinks_.progress->Centre();
    sinks_.progress->setVisible(show);
    sinks_.progress->SetLines(QString::fromStdString(title), QString::fromStdString(text));
    if (show) {
        // Centred a second time once the lines are set, then raised above its sibling widgets.
        sinks_.progress->Centre();
        sinks_.progress->raise();
    }
    // Let the note appear at once; user actions may arrive meanwhile (the tick guards
    // against starting again).
    QApplication::processEvents();
}

void QtHost::AddPlot(const std::vector<double>& values, const std::string& title) {
    if (!sinks_.graph) return;
    // A graph window the user has closed comes back with each new plot.
    if (sinks_.graph->isHidden()) sinks_.graph->show();
    sinks_.graph->AddPlot(values, title);
}

void QtHost::AddPlotSeries(const PlotSeries& series) {
    if (!sinks_.graph) return;
    if (sinks_.graph->isHidden()) sinks_.graph->show();
    sinks_.graph->AddPlotSeries(series);
}

void QtHost::ClearPlots() {
    if (sinks_.graph) sinks_.graph->ClearPlots();
}

void QtHost::ShowImage(const std::string& title, const std::vector<std::uint32_t>& pixels,
                       int width, int height) {
    if (!sinks_.image_preview) return;
    if (sinks_.image_preview->isHidden()) sinks_.image_preview->show();
    sinks_.image_preview->SetImage(title, pixels, width, height);
}

void QtHost::ShowFieldPreview(const std::vector<PlotSeries>& series) {
    if (sinks_.field_preview) sinks_.field_preview->ShowSeries(series);
}

void QtHost::AddReceivePoint(int coil, const std::string& title, double x, double y) {
    (void)coil; // a coil's series is known by its title, the conductor's unique name
    if (!sinks_.data_preview) return;
    if (sinks_.data_preview->isHidden()) sinks_.data_preview->show();
    sinks_.data_preview->AppendPoint(title, x, y);
}

void QtHost::ClearReceiveSeries() {
    if (sinks_.data_preview) sinks_.data_preview->ClearGraph();
}

bool QtHost::Confirm(const std::string& question) {
    if (answer_questions) return answer_questions(question);
    // No is the default button, so pressing Enter without choosing declines.
    return QMessageBox::question(sinks_.dialog_parent, "Confirm", QString::fromStdString(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtHost::Repaint() {
    // update() only schedules a repaint; the view paints later in the event loop.
    if (sinks_.view) sinks_.view->update();
}

bool QtHost::SetViewSize(int width, int height) {
    // False tells the caller that no size was applied because the main window has not installed
    // size_view.
    if (!size_view) return false;
    size_view(width, height);
    return true;
}

bool QtHost::Screenshot(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!sinks_.view) return false;
    // The picture shows the scene, not the progress note over it.
    const bool progress_shown = sinks_.progress && sinks_.progress->isVisible();
    // Hiding the note and processing events before the grab lets the view repaint without it; the
    // note is shown again afterwards.
    if (progress_shown) sinks_.progress->hide();
    QApplication::processEvents();
    const QImage grabbed = sinks_.view->grabScene();
    if (progress_shown) sinks_.progress->show();
    QApplication::processEvents();
    ArgbBitmap bitmap = ToArgbBitmap(grabbed);
    // An empty bitmap, for example from a null grab, returns false and leaves the out parameters
    // untouched.
    if (bitmap.pixels.empty()) return false;
    width = bitmap.width;
    height = bitmap.height;
    pixels = std::move(bitmap.pixels);
    return true;
}

} // namespace orbweave::gui
