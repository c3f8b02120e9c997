/*
 * Provides the base of the side panel's record tabs. Subclasses build their parts with the make…
 * methods, which store the widgets, while the RecordOps callbacks read and change the engine's
 * records by index. Every selection change runs onSelectionChanged: the editors are filled first,
 * then selectionMoved runs, then selectionChanged is emitted. Add, delete and toggle run inside
 * run(), and only when that succeeds do they refresh the rows and call changed() for a repaint and
 * sceneChanged. selectionMoved, acceptLine and placementEdited do nothing here.
 */
#include "gui/record_list_tab.h"

#include "gui/decimal_spin_box.h"
#include "gui/panel_widgets.h"
#include "model/workspace.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace orbweave::gui {

namespace {

// Runs `action` for the key presses `takes` accepts, which then go no further.
class KeyAction : public QObject {
public:
    // The filter's parent is the target, so it lives as long as the target and is deleted with it.
    KeyAction(QObject* target, std::function<bool(const QKeyEvent&)> takes,
              std::function<void()> action)
        : QObject(target), takes_(std::move(takes)), action_(std::move(action)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses are tested; releases and all other events pass on unchanged.
        if (event->type() == QEvent::KeyPress && takes_(*static_cast<QKeyEvent*>(event))) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QKeyEvent&)> takes_;
    std::function<void()> action_;
};

// Shows `row` in `item`, touching only what differs (a selection switch in a long list
// then repaints little).
void ShowRecordRow(QListWidgetItem* item, const RecordRow& row) {
    // A non-empty detail follows the caption after three blanks.
    const QString text = row.detail.isEmpty() ? row.text : row.text + "   " + row.detail;
    if (item->text() != text) item->setText(text);
    if (row.checked >= 0) {
        const Qt::CheckState state = row.checked ? Qt::Checked : Qt::Unchecked;
        if (item->data(Qt::CheckStateRole) != QVariant(state))
            item->setData(Qt::CheckStateRole, state);
    }
    const QColor colour = QColor::fromRgba(row.colour);
    if (item->foreground().color() != colour) item->setForeground(colour);
}

} // namespace

// Only stores the engine and the callbacks. list_ stays null until makeRecordList runs, and the
// row and selection methods dereference it without a check.
RecordListTab::RecordListTab(Workspace& ws, RecordOps records, QWidget* parent)
    : QWidget(parent), ws_(ws), records_(std::move(records)) {}

// --- parts -------------------------------------------------------------------------------

QVBoxLayout* RecordListTab::makeColumn() {
    // The column is installed as the tab's own layout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    return column;
}

QListWidget* RecordListTab::makeRecordList(const char* object) {
    list_ = new QListWidget(this);
    list_->setObjectName(object);
    // Extended selection allows Shift and Ctrl ranges, so delete and "visible" can act on several
    // rows at once.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setMinimumHeight(90);
    list_->setMaximumHeight(140);
    // Ctrl+Space is left to the list for toggling a row's selection.
    new KeyAction(
        list_,
        [](const QKeyEvent& key) {
            return key.key() == Qt::Key_Space && !(key.modifiers() & Qt::ControlModifier);
        },
        [this] { toggleVisible(); });
    // Rebuilds block this signal, so refreshList and refreshListUnselected call onSelectionChanged
    // themselves.
    connect(list_, &QListWidget::itemSelectionChanged, this, &RecordListTab::onSelectionChanged);
    return list_;
}

QHBoxLayout* RecordListTab::makeListButtons(const char* add_caption, const char* add_object,
                                            const char* del_caption, const char* del_all_caption) {
    auto* row = new QHBoxLayout;
    add_ = Button(add_caption, add_object, this);
    // The delete buttons always get the object names "del" and "delAll"; only the add button's
    // name comes from the caller.
    del_ = Button(del_caption, "del", this);
    delAll_ = Button(del_all_caption, "delAll", this);
    for (QPushButton* b : {add_, del_, delAll_}) row->addWidget(b);
    connect(add_, &QPushButton::clicked, this, [this] { addNew(); });
    connect(del_, &QPushButton::clicked, this, &RecordListTab::deleteSelected);
    connect(delAll_, &QPushButton::clicked, this, &RecordListTab::deleteAll);
    return row;
}

QHBoxLayout* RecordListTab::makeSettingsLine(const QStringList& presets, const QString& tooltip,
                                             const char* accept_caption,
                                             const char* accept_object) {
    auto* line = new QHBoxLayout;
    settings_ = new QComboBox(this);
    settings_->setObjectName("settingsLine");
    settings_->setEditable(true);
    settings_->setCompleter(nullptr); // Enter must accept what is shown, nothing completed
    // NoInsert keeps the typed text out of the drop-down list when Enter is pressed.
    settings_->setInsertPolicy(QComboBox::NoInsert);
    settings_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    settings_->setMinimumContentsLength(12);
    settings_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Index 0 is the caption "<presets>"; the presets follow from index 1.
    settings_->addItem(QStringLiteral("<presets>"));
    settings_->addItems(presets);
    settings_->setCurrentIndex(0);
    settings_->setToolTip(tooltip);
    accept_ = Button(accept_caption, accept_object, this);
    line->addWidget(settings_, 1);
    line->addWidget(accept_);
    connect(accept_, &QPushButton::clicked, this, [this] { acceptLine(); });
    // Enter in the line: connected to the line's returnPressed, "accept" would run twice
    // (the combo box hands the key to its line a second time), and the combo box would
    // add the text to its list. A key pressed by the user reaches the combo box (its line
    // has the box as focus proxy), which hands it to the line's event() past the line's
    // filters: the box is watched for it. The line is watched as well, for a key sent to
    // it alone; a key taken by either goes no further, so "accept" runs once.
    const auto enter = [](const QKeyEvent& key) {
        return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    };
    new KeyAction(settings_, enter, [this] { acceptLine(); });
    new KeyAction(settings_->lineEdit(), enter, [this] { acceptLine(); });
    return line;
}

QLabel* RecordListTab::makeUsageHint() {
    hint_ = new QLabel(this);
    hint_->setObjectName("usageHint");
    hint_->setWordWrap(true);
    // The hint can be selected and copied but not edited.
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return hint_;
}

QGridLayout* RecordListTab::makePlacementGrid() {
    QGridLayout* grid = CompactGrid();
    // Zero margins, because the grid sits inside the column, which already has its own margins.
    grid->setContentsMargins(0, 0, 0, 0);
    placement_ = AddPlacementEditors(grid, this);
    // valueChanged also fires when code calls setValue unless signals are blocked, so filling the
    // editors can reach placementEdited too. k runs 0 … 8 in the order tx … sz.
    for (int k = 0; k < 9; ++k)
        connect(placement_[static_cast<std::size_t>(k)], &QDoubleSpinBox::valueChanged, this,
                [this, k](double) { placementEdited(k); });
    return grid;
}

std::array<double, 9> RecordListTab::placementValues() const {
    std::array<double, 9> values{};
    for (std::size_t k = 0; k < 9; ++k) values[k] = placement_[k]->value();
    return values;
}

void RecordListTab::setSpinboxIncrement(double step) {
    // Only the first six boxes, translation and rotation, take the new step; the scale boxes keep
    // 0.1. Entries that were never set are skipped.
    for (std::size_t k = 0; k < 6; ++k)
        if (placement_[k]) placement_[k]->setSingleStep(step);
}

// --- rows and selection ------------------------------------------------------------------

std::vector<int> RecordListTab::selectedIndices() const {
    std::vector<int> out;
    // The selection model lists rows in selection order; sorting gives list order, so front() is
    // the topmost row.
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

int RecordListTab::firstSelected() const {
    const std::vector<int> sel = selectedIndices();
    return sel.empty() ? -1 : sel.front();
}

void RecordListTab::rebuildRows(const std::vector<int>& keep, int select) {
    // The row count is read from the engine on every rebuild.
    const int count = records_.count(ws_);
    const QSignalBlocker block(list_);
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        ShowRecordRow(item, records_.row(ws_, i));
    }
    list_->setUpdatesEnabled(true);
    // A valid `select` becomes the only selected and current row.
    if (select >= 0 && select < count) {
        list_->setCurrentRow(select, QItemSelectionModel::ClearAndSelect);
        return;
    }
    int current = -1;
    for (int i : keep) {
        // Kept indices past the new count are skipped.
        if (i < 0 || i >= count) continue;
        list_->item(i)->setSelected(true);
        if (current < 0) current = i;
    }
    if (current >= 0)
        list_->selectionModel()->setCurrentIndex(list_->model()->index(current, 0),
                                                 QItemSelectionModel::NoUpdate);
}

void RecordListTab::updateRows() {
    const int count = records_.count(ws_);
    // A changed row count forces a rebuild, with the selection kept by index.
    if (list_->count() != count) {
        rebuildRows(selectedIndices(), -1);
        return;
    }
    const QSignalBlocker block(list_);
    for (int i = 0; i < count; ++i) ShowRecordRow(list_->item(i), records_.row(ws_, i));
}

void RecordListTab::updateRow(int index) {
    // Indices outside the list are ignored.
    if (index < 0 || index >= list_->count()) return;
    const QSignalBlocker block(list_);
    ShowRecordRow(list_->item(index), records_.row(ws_, index));
}

void RecordListTab::refreshList(int select) {
    // Without `select` the old selection is restored by index.
    rebuildRows(selectedIndices(), select);
    onSelectionChanged();
}

void RecordListTab::refreshListUnselected() {
    // The selection is cleared, since old indices would now point at other records.
    rebuildRows({}, -1);
    onSelectionChanged();
}

void RecordListTab::onSelectionChanged() {
    fillEditors();
    const int first = firstSelected();
    selectionMoved(first);
    emit selectionChanged(first);
}

// --- actions -----------------------------------------------------------------------------

void RecordListTab::selectionMoved(int) {}

void RecordListTab::showEngineState() {
    updateRows();
    fillEditors();
}

// Empty here; both the accept button and Enter in the settings line end up here.
void RecordListTab::acceptLine() {}

// Empty here; it receives the index (0 … 8) of the editor that changed.
void RecordListTab::placementEdited(int) {}

void RecordListTab::changed() {
    // Asks for a repaint through RepaintIfIdle, then tells listeners that the scene changed.
    RepaintIfIdle(ws_);
    emit sceneChanged();
}

void RecordListTab::addNew() {
    int index = -1;
    if (!run([&] { index = records_.add(ws_); })) {
        // A record made before the refusal may remain: the list shows the engine's.
        refreshList();
        return;
    }
    // An index below 0 means nothing was added, so the list and scene stay as they are.
    if (index < 0) return;
    // The new record's row becomes the only selected row.
    refreshList(index);
    changed();
}

void RecordListTab::deleteSelected() {
    bool deleted = false;
    const std::vector<int> sel = selectedIndices();
    // Nothing is refreshed when run refuses the removal or nothing was deleted.
    if (!run([&] { deleted = records_.remove(ws_, sel); }) || !deleted) return;
    refreshListUnselected();
    changed();
}

void RecordListTab::deleteAll() {
    bool deleted = false;
    if (!run([&] { deleted = records_.remove_all(ws_); }) || !deleted) return;
    refreshListUnselected();
    changed();
}

void RecordListTab::toggleVisible() {
    const std::vector<int> sel = selectedIndices();
    // With no row selected, space does nothing.
    if (sel.empty()) return;
    if (run([&] { records_.toggle_visible(ws_, sel); })) {
        // The row count normally stays the same, so the rows update in place and the selection
        // survives.
        updateRows();
        fillEditors();
        changed();
    }
}

} // namespace orbweave::gui
