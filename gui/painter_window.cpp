/*
 * Provides the conductor painter, a window where point paths are drawn on a canvas and the
 * selected path is turned into a conductor or a particle ensemble in the workspace. PainterWindow
 * owns the PainterState, and PaintCanvas holds it by reference. Mouse events on the canvas pass
 * coordinates to the Paint* functions, which edit that state, then signal the window to rebuild
 * its path list and pick label. ReadSettings copies the side controls into state.settings and
 * clamps them before each conversion. The canvas draws in two layers: a cached grid image, rebuilt
 * on resize or grid changes, and the paths painted over a copy of it.
 */
#include "gui/painter_window.h"

#include "core/errors.h"
#include "gui/decimal_spin_box.h"
#include "gui/user_action.h"
#include "model/workspace.h"
#include "particles/painted_ensemble.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orbweave::gui {

namespace {

// This object name lets FindConductorPainter find, and OpenConductorPainter reuse, the painter
// already open under a parent.
constexpr const char* kPainterName = "conductorPainter";
constexpr QRgb kGridWhite = 0xFFFFFFFF;
constexpr QRgb kGridNode = 0xFFD3D3D3;
// Below this spacing the grid nodes (radius 1) would run into one grey area, and a fine
// grid would take millions of circles; the grid is then left undrawn (snapping still works).
constexpr double kSmallestDrawnGrid = 2;

QPushButton* Button(const char* text, const char* object, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(object);
    return b;
}

QCheckBox* Check(const char* text, const char* object, bool on, QWidget* parent) {
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(object);
    c->setChecked(on);
    return c;
}

} // namespace

QRgb PaintColour(int i) {
    static constexpr QRgb palette[6] = {0xFF0000FF, 0xFFFF0000, 0xFF008000,
                                        0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF};
    // The double modulo also maps negative i into the table, e.g. i = −1 gives ((−1 % 6) + 6) % 6
    // = 5. Redraw passes i, i+1 and i+2 for a path's lines, points and dropped points, so path
    // k+1's line colour equals path k's point colour.
    return palette[((i % 6) + 6) % 6];
}

// --- the drawing area --------------------------------------------------------------------

PaintCanvas::PaintCanvas(PainterState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("paintArea");
    setMouseTracking(true); // plain moves pick points
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void PaintCanvas::RedrawGrid() {
    // expandedTo keeps the image at least 1×1 when the widget has zero size, so a null image is
    // never filled or painted on.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    grid_ = QImage(size, QImage::Format_ARGB32);
    grid_.fill(kGridWhite);
    const double g = state_.settings.min_distance;
    if (state_.settings.snap && g >= kSmallestDrawnGrid) {
        // Without smoothing: the nodes keep their exact grey.
        QPainter p(&grid_);
        p.setPen(QColor::fromRgba(kGridNode));
        p.setBrush(QColor::fromRgba(kGridNode));
        // Node counts are the widget size divided by the spacing, rounded. For example, 300 px
        // wide with g = 20 gives 15 columns at x = 0, 20, …, 280.
        const long nx = static_cast<long>(std::lround(size.width() / g));
        const long ny = static_cast<long>(std::lround(size.height() / g));
        for (long i = 0; i < nx; ++i)
            for (long j = 0; j < ny; ++j) p.drawEllipse(QPointF(i * g, j * g), 1, 1);
    }
    Redraw();
}

void PaintCanvas::Redraw() {
    // Redraw compares against the same expanded size that RedrawGrid builds, so the second pass
    // matches and the recursion stops after one step.
    if (grid_.size() != size().expandedTo(QSize(1, 1))) {
        RedrawGrid(); // comes back here with the grid in place
        return;
    }
    // Every redraw starts from a fresh copy of the grid, so moved or removed points leave no
    // trace.
    image_ = grid_.copy();
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    auto pen = [](int colour) {
        QPen pen(QColor::fromRgba(PaintColour(colour)));
        pen.setWidth(3);
        return pen;
    };
    auto at = [](const TPoint3D& q) { return QPointF(q.X, q.Y); };
    for (std::size_t i = 0; i < state_.paths.size(); ++i) {
        const TPaint& path = state_.paths[i];
        const int c = static_cast<int>(i);
        // A point index listed in path.dropped means no segment is drawn from that point to the
        // next one. This lets one path hold separate strokes.
        const auto jump = [&](std::size_t k) {
            return std::find(path.dropped.begin(), path.dropped.end(),
                             static_cast<std::int32_t>(k)) != path.dropped.end();
        };
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(c));
        for (std::size_t j = 1; j < path.points.size(); ++j)
            if (!jump(j - 1)) p.drawLine(at(path.points[j - 1]), at(path.points[j]));
        p.setPen(pen(c + 1));
        for (const auto& q : path.points) p.drawEllipse(at(q), 3, 3);
        p.setPen(pen(c + 2));
        // Entries outside the point range are skipped rather than used as indices.
        for (auto k : path.dropped)
            if (k >= 0 && k < static_cast<int>(path.points.size()))
                p.drawEllipse(at(path.points[static_cast<std::size_t>(k)]), 3, 3);
    }
    // update only schedules paintEvent, which copies image_ to the screen; all drawing happens off
    // screen here.
    update();
}

void PaintCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void PaintCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RedrawGrid();
}

void PaintCanvas::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    bool changed = false;
    if (event->button() == Qt::LeftButton) {
        PaintLeftPress(state_, at.x(), at.y());
        // A left press counts as a path change only when it leaves the state drawing. The pick
        // label and the picture refresh on every press.
        changed = state_.drawing;
    } else if (event->button() == Qt::RightButton) {
        changed = PaintRightPress(state_);
    }
    if (changed) emit pathsChanged();
    emit pickChanged();
    Redraw();
}

void PaintCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    PaintMove(state_, at.x(), at.y());
    emit pickChanged();
    Redraw();
}

void PaintCanvas::mouseReleaseEvent(QMouseEvent*) {
    PaintRelease(state_);
    // pathsChanged is sent on every release, with no test, so the list is rebuilt after every
    // press and drag.
    emit pathsChanged();
}

// --- the window --------------------------------------------------------------------------

PainterWindow::PainterWindow(Workspace& ws, std::function<void()> changed, QWidget* parent)
    : QWidget(parent, Qt::Window), ws_(ws), changed_(std::move(changed)) {
    setObjectName(kPainterName);
    setWindowTitle("paint your conductor");

    // The canvas keeps a reference to state_, which lives as long as this window, the canvas's
    // parent.
    canvas_ = new PaintCanvas(state_, this);

    auto* side = new QWidget(this);
    side->setFixedWidth(200);
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(3);

    list_ = new QListWidget(side);
    list_->setObjectName("pathList");
    col->addWidget(list_, 1);

    auto* row = new QHBoxLayout;
    auto* new_one = Button("new one", "newOne", side);
    auto* clear_all = Button("clear all", "clearAll", side);
    row->addWidget(new_one);
    row->addWidget(clear_all);
    col->addLayout(row);

    auto* make_conductor = Button("create conductor", "createConductor", side);
    auto* make_mnp = Button("create MNP", "createMNP", side);
    col->addWidget(make_conductor);
    col->addWidget(make_mnp);

    const PainterSettings defaults;
    // The caption above its box: side by side in the 200 pixels the box would cut its
    // value and unit ("0,100 mm/px").
    auto labelled = [&](const char* text, QWidget* box) {
        col->addWidget(new QLabel(QString::fromUtf8(text), side));
        col->addWidget(box);
    };
    scaling_ = new DecimalSpinBox(kPaintMinScaling, 1000000, 3, defaults.scaling, side);
    scaling_->setObjectName("structureScaling");
    scaling_->setToolTip("millimetres per pixel");
    scaling_->setSuffix(" mm/px");
    labelled("structure scaling", scaling_);
    distance_ = new DecimalSpinBox(kPaintMinDistance, 10000, 2, defaults.min_distance, side);
    distance_->setObjectName("minDistance");
    distance_->setSuffix(" px");
    distance_->setToolTip("pixels between the points of a stroke, and the grid spacing");
    labelled("min distance", distance_);
    subelements_ = new QSpinBox(side);
    subelements_->setObjectName("subelements");
    subelements_->setRange(1, kPaintMaxSubelements);
    subelements_->setValue(defaults.subelements);
    labelled("subelements", subelements_);

    snap_ = Check("snap to grid", "snapToGrid", defaults.snap, side);
    concat_ = Check("concat to project", "concatToProject", defaults.concat_to_project, side);
    jumps_ = Check("allow jumps", "allowJumps", defaults.allow_jumps, side);
    centre_ = Check("center of mass", "centerOfMass", defaults.center_of_mass, side);
    close_ = Check("concat to first", "concatToFirst", defaults.concat_to_first, side);
    for (QCheckBox* c : {snap_, concat_, jumps_, centre_, close_}) col->addWidget(c);

    pick_ = new QLabel(side);
    pick_->setObjectName("pickLabel");
    col->addWidget(pick_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_, 1);
    layout->addWidget(side);

    connect(new_one, &QPushButton::clicked, this, &PainterWindow::NewPath);
    connect(clear_all, &QPushButton::clicked, this, &PainterWindow::ClearAll);
    connect(make_conductor, &QPushButton::clicked, this, [this] { CreateConductor(); });
    connect(make_mnp, &QPushButton::clicked, this, [this] { CreateMNP(); });
    // Grid spacing and snapping change the picture; scaling, subelements and the other
    // switches only what the next stroke or conversion does.
    auto regrid = [this] {
        // ReadSettings must come first, because RedrawGrid reads the spacing and the snap flag
        // from state_.settings, not from the boxes.
        ReadSettings();
        canvas_->RedrawGrid();
    };
    connect(distance_, &QDoubleSpinBox::valueChanged, this, regrid);
    connect(snap_, &QCheckBox::toggled, this, regrid);
    connect(scaling_, &QDoubleSpinBox::valueChanged, this, &PainterWindow::ReadSettings);
    connect(subelements_, &QSpinBox::valueChanged, this, &PainterWindow::ReadSettings);
    for (QCheckBox* c : {concat_, jumps_, centre_, close_})
        connect(c, &QCheckBox::toggled, this, &PainterWindow::ReadSettings);
    connect(canvas_, &PaintCanvas::pathsChanged, this, &PainterWindow::RefreshList);
    connect(canvas_, &PaintCanvas::pickChanged, this, &PainterWindow::ShowPick);

    // The canvas reads state_.settings directly, so the boxes' starting values are copied in
    // before any mouse input.
    ReadSettings();
    ShowPick();
    resize(640, 480);
}

void PainterWindow::ReadSettings() {
    PainterSettings& s = state_.settings;
    s.scaling = scaling_->value();
    s.min_distance = distance_->value();
    s.subelements = subelements_->value();
    s.snap = snap_->isChecked();
    s.concat_to_project = concat_->isChecked();
    s.allow_jumps = jumps_->isChecked();
    s.center_of_mass = centre_->isChecked();
    s.concat_to_first = close_->isChecked();
    // Clamping changes only state_. The boxes keep what was typed, while strokes and conversions
    // use the clamped values.
    s = ClampedPainterSettings(s);
}

void PainterWindow::ShowPick() {
    pick_->setText(QString::fromStdString(PaintPickLabel(state_.picked)));
}

int PainterWindow::SelectedPath() const {
    return list_->currentRow();
}

void PainterWindow::SelectPath(int index) {
    list_->setCurrentRow(index);
}

void PainterWindow::RefreshList() {
    int selected = list_->currentRow();
    const int count = static_cast<int>(state_.paths.size());
    // A selected row past the end is dropped. With no selection, or when the list grew,
    // state_.current is chosen instead. Example: 2 rows shown with row 0 selected, then a stroke
    // adds a third path; count 3 > 2, so state_.current becomes selected.
    if (selected >= count) selected = -1;
    // A path that was just started (by "new one" or a stroke) is the one to convert next.
    if (selected < 0 || count > list_->count()) selected = state_.current;
    // clear() loses the selection, which is why it was saved above and is set again after
    // refilling.
    list_->clear();
    for (int i = 0; i < count; ++i)
        list_->addItem(QString::fromStdString(PaintPathRow(state_.paths, i)));
    list_->setCurrentRow(selected);
}

void PainterWindow::NewPath() {
    NewPaintPath(state_);
    RefreshList();
}

void PainterWindow::ClearAll() {
    ClearPaintPaths(state_);
    RefreshList();
    ShowPick();
    canvas_->RedrawGrid();
}

int PainterWindow::CreateConductor() {
    const int path = SelectedPath();
    // With no row selected there is nothing to convert; −1 comes back and the workspace is
    // untouched.
    if (path < 0) return -1;
    // The boxes are read again so the conversion uses their current values even if no change
    // signal has fired.
    ReadSettings();
    int index = -1;
    // RunUserAction wraps the workspace change. index keeps −1 unless PaintToConductor sets it,
    // and changed_ runs only for an index of 0 or more.
    RunUserAction(ws_, [&] { index = PaintToConductor(ws_, state_.paths, path, state_.settings); });
    if (index >= 0 && changed_) changed_();
    return index;
}

int PainterWindow::CreateMNP() {
    const int path = SelectedPath();
    if (path < 0) return -1;
    ReadSettings();
    int index = -1;
    // The ensemble conversion follows the same rules as CreateConductor, with the same selection,
    // settings read and callback condition.
    RunUserAction(ws_, [&] { index = PaintToEnsemble(ws_, state_.paths, path, state_.settings); });
    if (index >= 0 && changed_) changed_();
    return index;
}

// --- opening -----------------------------------------------------------------------------

PainterWindow* FindConductorPainter(QWidget* parent) {
    if (!parent) return nullptr;
    // Only direct children are searched, so a painter opened under a different widget is not found
    // here.
    return parent->findChild<PainterWindow*>(kPainterName, Qt::FindDirectChildrenOnly);
}

void OpenConductorPainter(QWidget* parent, Workspace& ws, std::function<void()> changed) {
    // Without a parent the window has no owner to live with; one is kept for the process.
    static QPointer<PainterWindow> orphan;
    PainterWindow* w = parent ? FindConductorPainter(parent) : orphan.data();
    if (!w) {
        w = new PainterWindow(ws, changed, parent);
        if (!parent) orphan = w;
    } else {
        // A reused window takes the newest callback, so conversions notify the most recent caller.
        w->SetChanged(std::move(changed));
    }
    // show, raise and activateWindow together bring a reused, possibly hidden or covered window to
    // the front.
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace orbweave::gui
