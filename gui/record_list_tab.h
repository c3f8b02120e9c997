// The base of the side panel's list tabs (Cond, Slice, MFA, MNP and the model list of the
// 3D tab): the record list, one row per record rebuilt or updated in place from the
// engine's captions with the selection kept across rebuilds; "add", "del" and "del all";
// the space key that switches "visible" of the selection; the settings line with its
// "accept" and usage hint; the placement editors; and the frame of every user action (an
// engine error becomes a notice and the tab shows the engine's state again). Each tab
// places these parts in its own layout, adds its own editors and says how its records are
// shown, added, deleted and made visible.
#pragma once

#include "gui/user_action.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DecimalSpinBox;

// What one row of a record list shows.
struct RecordRow {
    QString text; // caption; a detail text follows it after three blanks
    QString detail;
    int checked = -1;                  // the row's check mark: -1 none, 0 off, 1 on
    std::uint32_t colour = 0xFF000000; // ARGB of the text
};

// The engine's operations on the records of one tab.
struct RecordOps {
    std::function<int(const Workspace& ws)> count;
    std::function<RecordRow(const Workspace& ws, int index)> row;
    // "add": the index of the new record, -1 when none was made (a cancelled file dialog).
    std::function<int(Workspace& ws)> add;
    // "del" and "del all" with their question: whether records went.
    std::function<bool(Workspace& ws, const std::vector<int>& selected)> remove;
    std::function<bool(Workspace& ws)> remove_all;
    // The space key: switches "visible" of the selected records.
    std::function<void(Workspace& ws, const std::vector<int>& selected)> toggle_visible;
};

class RecordListTab : public QWidget {
    Q_OBJECT

public:
    // Rebuilds the rows from the records. With `select` a valid index that row alone is
    // selected; otherwise the selected rows that still exist stay selected. The editors are
    // filled from the first selected record and selectionChanged is emitted.
    void refreshList(int select = -1);
    // Rebuilds the rows with nothing selected (after a project was loaded).
    void refreshListUnselected();
    // The selected records in list order, and the first of them (-1 for none).
    std::vector<int> selectedIndices() const;
    int firstSelected() const;
    QListWidget* recordList() const { return list_; }
    // "spinbox inc": the step of the translation and rotation editors; tabs with more
    // boxes that follow it add theirs.
    virtual void setSpinboxIncrement(double step);

signals:
    // The first selected record, -1 when none: after a change of the selection and after
    // refreshList.
    void selectionChanged(int first);
    // After every action that changed the scene.
    void sceneChanged();

protected:
    RecordListTab(Workspace& ws, RecordOps records, QWidget* parent);

    // --- What each tab does itself.
    // Fills the tab's editors from the first selected record without running their actions.
    virtual void fillEditors() = 0;
    // After fillEditors on a change of the selection, before selectionChanged.
    virtual void selectionMoved(int first);
    // After a refused action: the rows and the editors show the engine's state again.
    virtual void showEngineState();
    // "accept" of the settings line (and Enter in it).
    virtual void acceptLine();
    // An edit of placement box `which` (0 … 8: tx ty tz rx ry rz sx sy sz).
    virtual void placementEdited(int which);

    // --- The parts, each placed by the tab where its layout wants it.
    // The tab's column with the panel's margins.
    QVBoxLayout* makeColumn();
    // The list, named `object`: several rows selectable, the space key switches "visible"
    // (Ctrl+Space still toggles the selection of a row).
    QListWidget* makeRecordList(const char* object);
    // "add" (caption and object name given), "del" and "del all" in a row: "add" selects
    // the new record alone, "del" deletes the selection; after a deletion nothing is
    // selected.
    QHBoxLayout* makeListButtons(const char* add_caption, const char* add_object,
                                 const char* del_caption = "del",
                                 const char* del_all_caption = "del all");
    // The settings line: an editable box "settingsLine" offering "<presets>" and the
    // presets, with `tooltip`, and its button, wired to acceptLine.
    QHBoxLayout* makeSettingsLine(const QStringList& presets, const QString& tooltip,
                                  const char* accept_caption, const char* accept_object);
    // The usage hint under the settings line ("usageHint").
    QLabel* makeUsageHint();
    // The placement editors (panel_widgets.h), wired to placementEdited.
    QGridLayout* makePlacementGrid();
    std::array<double, 9> placementValues() const;

    // Runs one user action; an engine error is shown as a notice and the tab shows the
    // engine's state again. Returns whether the action ran through.
    template <class Fn> bool run(Fn&& action) {
        if (RunUserAction(ws_, action)) return true;
        showEngineState();
        return false;
    }
    // After a change: repaint when idle and tell the window.
    void changed();
    // Updates every row in place (a list of another length is rebuilt, selection kept).
    void updateRows();
    void updateRow(int index);

    Workspace& ws_;
    const RecordOps records_;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* delAll_ = nullptr;
    QComboBox* settings_ = nullptr;
    QPushButton* accept_ = nullptr;
    QLabel* hint_ = nullptr;
    std::array<DecimalSpinBox*, 9> placement_{};

private:
    void addNew();
    void deleteSelected();
    void deleteAll();
    void toggleVisible();
    void onSelectionChanged();
    void rebuildRows(const std::vector<int>& keep, int select);
};

} // namespace orbweave::gui
