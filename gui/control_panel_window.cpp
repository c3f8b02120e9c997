/*
 * Shows the script-driven slider control panel in a fixed-size window of its own. paintEvent draws
 * every slider and button from the workspace's ControlPanel records and remembers their revision.
 * A timer that runs only while the window is shown repaints whenever that revision has moved.
 * Left-button mouse input becomes touch events passed to PanelPointer through RunUserAction.
 * commandsRan is emitted when a touch changed the panel or added to the script memory log.
 */
#include "gui/control_panel_window.h"

#include "gui/user_action.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/control_panel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace orbweave::gui {

namespace {

// How often the window looks for changed records (a script run changes them without
// telling the window).
constexpr int kRefreshMs = 50;

QColor Argb(std::uint32_t c) {
    return QColor::fromRgba(c);
}
QRectF Rect(const PanelRect& r) {
    return {r.x, r.y, r.w, r.h};
}

// Draws `text` centred in `box` with a font of `size` pixels, smaller when the text would
// not fit the box's width.
void FittedText(QPainter& p, const QRectF& box, double size, const QString& text,
                const QColor& colour) {
    // Empty text or a box with no area draws nothing.
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0) return;
    QFont font = p.font();
    // The size is capped at the box height and is at least one pixel.
    size = std::max(1.0, std::min(size, box.height()));
    font.setPixelSize(static_cast<int>(size));
    const double wide = QFontMetricsF(font).horizontalAdvance(text);
    // Example: at size 20, text 200 pixels wide in a box 100 wide gets pixel size 20 × 100 / 200 =
    // 10.
    if (wide > box.width())
        font.setPixelSize(std::max(1, static_cast<int>(size * box.width() / wide)));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

const QColor kFrameFill(0xF0, 0xF0, 0xF0);
const QColor kFrameLine(0xA0, 0xA0, 0xA0);
const QColor kTitle(0xB0, 0xB0, 0xB0);
const QColor kTrack(0x70, 0x70, 0x70);
const QColor kKnob(0x4A, 0x6F, 0xA5);
const QColor kKnobText(0xFF, 0xFF, 0xFF);

void DrawSlider(QPainter& p, const TSlider& s) {
    const SliderGeometry& g = s.geometry;
    const double W = s.width, H = s.height;
    p.save();
    // The frame's own coordinates; a horizontal slider is the frame turned about its centre.
    p.translate(s.pos[0] + W / 2, s.pos[1] + H / 2);
    p.rotate(g.turn);
    p.translate(-W / 2, -H / 2);
    p.setPen(kFrameLine);
    p.setBrush(kFrameFill);
    p.drawRect(QRectF(0, 0, W, H));
    // The title runs along the track, turned by -90° about its top-left corner.
    p.save();
    p.translate(g.title.x, g.title.y);
    p.rotate(-90);
    FittedText(p, QRectF(0, 0, g.title.w, g.title.h), g.title_font, QString::fromStdString(s.text),
               kTitle);
    p.restore();
    p.setPen(QPen(kTrack, 3));
    // A vertical 3-pixel line in frame coordinates; the frame's turn makes it horizontal where
    // needed.
    p.drawLine(QPointF(g.track.x, g.track.y), QPointF(g.track.x, g.track.y + g.track.h));
    p.setPen(Qt::NoPen);
    p.setBrush(kKnob);
    p.drawRoundedRect(Rect(g.knob), 3, 3);
    p.save();
    p.translate(g.knob.x + g.knob.w / 2, g.knob.y + g.knob.h / 2);
    p.rotate(g.value_turn);
    const bool turned = g.value_turn == 90 || g.value_turn == 270;
    // At a turn of 90 or 270 degrees the knob's width and height swap, so a 40×16 knob gets a
    // 16×40 text box that lines up with the knob once turned.
    const double tw = turned ? g.knob.h : g.knob.w, th = turned ? g.knob.w : g.knob.h;
    FittedText(p, QRectF(-tw / 2, -th / 2, tw, th), g.value_font,
               QString::fromStdString(g.value_text), kKnobText);
    p.restore();
    // Every save has its restore, so the next slider starts untransformed.
    p.restore();
}

void DrawButton(QPainter& p, const TSButton& b) {
    const ButtonGeometry& g = b.geometry;
    p.save();
    p.translate(b.pos[0], b.pos[1]);
    p.setPen(kTrack);
    // The face colour is ARGB from the button's geometry.
    p.setBrush(Argb(g.face_colour));
    p.drawRect(QRectF(0, 0, b.width, b.height));
    FittedText(p, Rect(g.caption), g.caption_font, QString::fromStdString(b.text),
               Argb(g.caption_colour));
    p.restore();
}

} // namespace

ControlPanelWindow::ControlPanelWindow(Workspace& ws, QWidget* parent)
    : QWidget(parent, Qt::Window), ws_(ws) {
    setObjectName("controlPanel");
    setWindowTitle("slider control panel");
    setFixedSize(kControlPanelWidth, kControlPanelHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ControlPanelWindow::Refresh);
}

void ControlPanelWindow::Toggle() {
    // Shows a hidden window and hides a shown one; a window just shown is brought to the front.
    setVisible(!isVisible());
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

bool ControlPanelWindow::Refresh() {
    // Returns whether a repaint was requested; an unchanged revision gives false.
    if (ws_.scripting.panel.revision == drawn_) return false;
    update();
    return true;
}

void ControlPanelWindow::paintEvent(QPaintEvent*) {
    const ControlPanel& panel = ws_.scripting.panel;
    // The revision is stored at paint time, so Refresh skips repaints until a script changes the
    // records.
    drawn_ = panel.revision;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const TSlider& s : panel.SliderList) DrawSlider(p, s);
    for (const TSButton& b : panel.ButtonList) DrawButton(p, b);
}

void ControlPanelWindow::Pointer(int kind, const QPointF& at) {
    // The log size and the revision before the touch show afterwards whether it had any effect.
    const std::size_t logged = ws_.memory.log.size();
    const std::uint64_t before = ws_.scripting.panel.revision;
    RunUserAction(ws_, [&] { PanelPointer(ws_, static_cast<PanelTouch>(kind), at.x(), at.y()); });
    // Repainting at once shows the result without waiting for the timer.
    Refresh();
    if (ws_.scripting.panel.revision != before || ws_.memory.log.size() != logged)
        emit commandsRan();
}

// Mouse events as single-point touches: the left button down and moves with it held;
// every release ends the touch. Other buttons do nothing.
void ControlPanelWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Pointer(static_cast<int>(PanelTouch::Down), event->position());
}

void ControlPanelWindow::mouseMoveEvent(QMouseEvent* event) {
    // During a move, button() is NoButton, so the set of held buttons is checked instead.
    if (!(event->buttons() & Qt::LeftButton)) return;
    Pointer(static_cast<int>(PanelTouch::Move), event->position());
}

void ControlPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    Pointer(static_cast<int>(PanelTouch::Up), event->position());
}

void ControlPanelWindow::showEvent(QShowEvent* event) {
    // The panel record mirrors the window's visibility, and the timer runs only while the window
    // is shown.
    ws_.scripting.panel.visible = true;
    timer_->start();
    QWidget::showEvent(event);
}

void ControlPanelWindow::hideEvent(QHideEvent* event) {
    ws_.scripting.panel.visible = false;
    timer_->stop();
    QWidget::hideEvent(event);
}

} // namespace orbweave::gui
