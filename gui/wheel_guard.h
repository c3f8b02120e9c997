#pragma once

#include <QObject>

namespace orbweave::gui {

// Keeps the mouse wheel from changing a number box, a choice box or a slider that merely
// passes under the pointer while the user scrolls the side panel: such a box takes the
// wheel only while it has the keyboard focus (after a click or Tab); otherwise the wheel
// goes on to what holds it, and the panel scrolls. The boxes no longer take the focus
// from the wheel either.
//
// Installed on the application by the main window, so it covers the tool windows and
// the boxes a tab makes later as well.
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orbweave::gui
