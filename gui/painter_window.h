// The conductor painter window ("paint your conductor", 640 × 480): a white drawing area
// where paths are drawn freehand, their points moved and deleted, and a column of controls
// that turn the selected path into a conductor or a particle ensemble. The path logic is
// the engine's (conductors/painter.h); the window turns pointer input into its operations
// and draws the paths.
#pragma once

#include "conductors/painter.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DecimalSpinBox;
class PainterWindow;

// Opens the painter (made on first use as a tool window of `parent`, kept afterwards with
// its paths) and brings it to the front. `changed` runs after a conductor or ensemble was
// added, for the main window to refresh its lists.
void OpenConductorPainter(QWidget* parent, Workspace& ws, std::function<void()> changed);

// The painter window of `parent` that OpenConductorPainter made, or nullptr.
PainterWindow* FindConductorPainter(QWidget* parent);

// The palette of the paths, indexed modulo 6: blue, red, green, cyan, yellow, magenta.
QRgb PaintColour(int i);

// The drawing area: the pointer goes to the engine; the paths are drawn into an
// off-screen image of the area's size over a grid layer.
class PaintCanvas : public QWidget {
    Q_OBJECT
public:
    PaintCanvas(PainterState& state, QWidget* parent = nullptr);

    // Draws the grid layer again (size, spacing or "snap to grid" changed) and the paths.
    void RedrawGrid();
    // Draws the paths over the grid layer again.
    void Redraw();
    const QImage& Image() const { return image_; }

signals:
    // A press or release changed the paths (the list shows their point counts).
    void pathsChanged();
    // The picked point changed or may have.
    void pickChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PainterState& state_;
    QImage grid_;
    QImage image_;
};

class PainterWindow : public QWidget {
    Q_OBJECT
public:
    PainterWindow(Workspace& ws, std::function<void()> changed, QWidget* parent = nullptr);

    PainterState& State() { return state_; }
    PaintCanvas* Canvas() const { return canvas_; }
    void SetChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // The path selected in the list, -1 none.
    int SelectedPath() const;
    void SelectPath(int index);

    // "new one", "clear all".
    void NewPath();
    void ClearAll();
    // "create conductor" and "create MNP" on the selected path: the new index, or -1 when
    // no path is selected or the path was refused (the refusal is shown as a notice).
    int CreateConductor();
    int CreateMNP();

    // The list shows one line per path. The selection is kept; with none, or when a
    // path was added since, the current path is selected.
    void RefreshList();

private:
    void ReadSettings();
    void ShowPick();

    Workspace& ws_;
    std::function<void()> changed_;
    PainterState state_;
    PaintCanvas* canvas_ = nullptr;
    QListWidget* list_ = nullptr;
    DecimalSpinBox* scaling_ = nullptr;
    DecimalSpinBox* distance_ = nullptr;
    QSpinBox* subelements_ = nullptr;
    QCheckBox* snap_ = nullptr;
    QCheckBox* concat_ = nullptr;
    QCheckBox* jumps_ = nullptr;
    QCheckBox* centre_ = nullptr;
    QCheckBox* close_ = nullptr;
    QLabel* pick_ = nullptr;
};

} // namespace orbweave::gui
