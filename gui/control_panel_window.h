// The control panel window ("slider control panel"): draws the sliders and buttons that
// scripts put on it and hands the left mouse button to the engine's pointer input. The
// records and all the logic live in the engine (scripting/control_panel.h); the window
// draws the records again whenever the panel's revision changes.
#pragma once

#include <QWidget>

#include <cstdint>

class QTimer;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class ControlPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit ControlPanelWindow(Workspace& ws, QWidget* parent = nullptr);

    // "show control panel": hides the window when it is visible and shows it otherwise.
    void Toggle();
    // Draws again when the records changed since the last drawing; returns whether.
    bool Refresh();
    QTimer* RefreshTimer() const { return timer_; }

signals:
    // A pointer event ran commands of a slider or button (the scene may have changed).
    void commandsRan();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Pointer(int kind, const QPointF& at);

    Workspace& ws_;
    QTimer* timer_ = nullptr;
    std::uint64_t drawn_ = 0;
};

} // namespace orbweave::gui
