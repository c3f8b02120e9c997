// Drives widgets the way a person does: the mouse acts on whatever is visible under the
// pointer (the innermost widget there, as the window system finds it), and the keys go to
// whatever widget then has the keyboard focus. A test that sends an event straight to an
// inner widget of its own choice proves nothing about what a real key press does.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>

namespace person {

// Shows the window and makes it the active one, as a click on its frame does.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Scrolls every scroll area around `target` until it is in view, as a person scrolls to a
// control before reaching for it.
inline void ScrollTo(QWidget* target) {
    for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(target, 0, 0);
}

// The innermost visible widget of `target`'s window at `target`'s point `at` (its centre
// when not given).
inline QWidget* WidgetAt(QWidget* target, QPoint at = QPoint(-1, -1)) {
    QWidget* top = target->window();
    if (at == QPoint(-1, -1)) at = target->rect().center();
    const QPoint p = target->mapTo(top, at);
    QWidget* hit = top->childAt(p);
    return hit ? hit : top;
}

// A mouse click on what the window shows at `target`'s centre; returns the widget clicked.
inline QWidget* Click(QWidget* target, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = {}) {
    ScrollTo(target);
    // A click into another window makes it the active one, as the window manager does.
    if (!target->window()->isActiveWindow()) {
        target->window()->raise();
        QApplication::setActiveWindow(target->window());
    }
    QWidget* hit = WidgetAt(target);
    const QPoint p =
        hit->mapFrom(target->window(), target->mapTo(target->window(), target->rect().center()));
    QTest::mouseClick(hit, button, modifiers, p);
    return hit;
}

// Keys to the widget that has the focus now.
inline void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus, "no widget has the keyboard focus");
    QTest::keyClick(focus, key, modifiers);
}
inline void Type(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus, "no widget has the keyboard focus");
    QTest::keyClicks(focus, text);
}

// Clicks into a text or number box, selects all it shows and types `text` over it.
inline void ClickAndType(QWidget* box, const QString& text) {
    Click(box);
    Key(Qt::Key_A, Qt::ControlModifier);
    Type(text);
}

// One notch of the mouse wheel (up for a positive `notches`) over `target`'s centre,
// delivered to the innermost widget there, as the window system does.
inline void Wheel(QWidget* target, int notches) {
    QWidget* hit = WidgetAt(target);
    const QPoint local =
        hit->mapFrom(target->window(), target->mapTo(target->window(), target->rect().center()));
    const QPoint global = hit->mapToGlobal(local);
    QWheelEvent wheel(QPointF(local), QPointF(global), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the window system delivers it: spontaneous, so that Qt hands a turn the widget
    // under the pointer ignores on to its parents (QApplication::sendEvent would not).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(hit, &wheel);
}

} // namespace person
