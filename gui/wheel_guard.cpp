#include "gui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace orbweave::gui {

namespace {

// A control whose value the wheel changes (a scroll bar scrolls: it keeps the wheel).
bool TurnedByWheel(const QObject* o) {
    if (qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QComboBox*>(o)) return true;
    return qobject_cast<const QAbstractSlider*>(o) && !qobject_cast<const QScrollBar*>(o);
}

} // namespace

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Polish:
        // Focus from a click or Tab, never from the wheel: Qt gives the focus on a wheel
        // turn before the box sees it, so the policy must change before the first turn.
        if (TurnedByWheel(watched)) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (TurnedByWheel(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored and not delivered: Qt hands the turn to the parent widgets, up to
            // the scroll area.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orbweave::gui
