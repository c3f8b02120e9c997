/*
 * Installs a filter on an editable combo box's line edit so that Return or Enter runs the given
 * action and is consumed there. The filter is parented to the box, so it is deleted with it.
 */
#include "gui/combo_enter.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace orbweave::gui {

namespace {

class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                action_();
                // Returning true stops the key here, so neither the line edit nor the combo box
                // sees it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

} // namespace

void OnEnterInComboLine(QComboBox* box, std::function<void()> action) {
    if (!box || !box->lineEdit()) return;
    box->lineEdit()->installEventFilter(new EnterFilter(box, std::move(action)));
}

} // namespace orbweave::gui
