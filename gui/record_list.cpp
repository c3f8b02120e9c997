/*
 * Fills list widgets from RecordRow values that a callback supplies by index. A list is either
 * rebuilt under a signal blocker, with the selection restored by index, or updated in place when
 * its length still matches. A key filter parented to the list turns the plain space key into a
 * caller-given action.
 */
#include "gui/record_list.h"

#include <QColor>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace orbweave::gui {

namespace {

class SpaceFilter : public QObject {
public:
    // The filter's parent is the list, so the list deletes the filter with itself.
    SpaceFilter(QObject* parent, std::function<void()> toggle)
        : QObject(parent), toggle_(std::move(toggle)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl+Space falls through to the list's own handling.
            if (key->key() == Qt::Key_Space && !(key->modifiers() & Qt::ControlModifier)) {
                toggle_();
                // Returning true consumes the key, so the list does not act on it as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> toggle_;
};

} // namespace

void ShowRecordRow(QListWidgetItem* item, const RecordRow& row) {
    const QString text = row.detail.isEmpty() ? row.text : row.text + "   " + row.detail;
    if (item->text() != text) item->setText(text);
    // A row with checked −1 never sets the check role, so a new item shows no check mark; a mark
    // set earlier is not cleared.
    if (row.checked >= 0) {
        const Qt::CheckState state = row.checked ? Qt::Checked : Qt::Unchecked;
        if (item->data(Qt::CheckStateRole) != QVariant(state))
            item->setData(Qt::CheckStateRole, state);
    }
    const QColor colour = QColor::fromRgba(row.colour);
    // Setting a role only when its value differs avoids a change notice and a repaint of an
    // unchanged row.
    if (item->foreground().color() != colour) item->setForeground(colour);
}

void RebuildRecordRows(QListWidget* list, int count, const RecordRowOf& row,
                       const std::vector<int>& keep, int select) {
    // The blocker covers the selection calls below as well, so itemSelectionChanged never fires
    // here; callers must react to the new selection themselves.
    const QSignalBlocker block(list);
    list->setUpdatesEnabled(false);
    list->clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(list);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        ShowRecordRow(item, row(i));
    }
    list->setUpdatesEnabled(true);
    // A valid `select` wins, and `keep` is ignored.
    if (select >= 0 && select < count) {
        list->setCurrentRow(select, QItemSelectionModel::ClearAndSelect);
        return;
    }
    int current = -1;
    for (int i : keep) {
        // Indices past the new end, left over from removed rows, are skipped.
        if (i < 0 || i >= count) continue;
        list->item(i)->setSelected(true);
        if (current < 0) current = i;
    }
    // NoUpdate moves the current row without changing the selection made above.
    if (current >= 0)
        list->selectionModel()->setCurrentIndex(list->model()->index(current, 0),
                                                QItemSelectionModel::NoUpdate);
}

void UpdateRecordRows(QListWidget* list, int count, const RecordRowOf& row) {
    if (list->count() != count) {
        // The selection is kept by index, not by record: when row 2 is removed, a selected row 3
        // stays selected and now shows the record that was row 4.
        RebuildRecordRows(list, count, row, SelectedRows(list), -1);
        return;
    }
    const QSignalBlocker block(list);
    for (int i = 0; i < count; ++i) ShowRecordRow(list->item(i), row(i));
}

std::vector<int> SelectedRows(const QListWidget* list) {
    std::vector<int> out;
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) out.push_back(i.row());
    // The selection model gives rows in the order they were selected, so sorting puts them in list
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

void OnSpaceInList(QListWidget* list, std::function<void()> toggle) {
    list->installEventFilter(new SpaceFilter(list, std::move(toggle)));
}

} // namespace orbweave::gui
