// The record lists of the side panel (conductors, slices, field-arrow arrays, ensembles):
// one row per record, rebuilt or updated in place from the engine's row captions, with
// the selection kept across rebuilds; the space key switches "visible".
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace orbweave::gui {

struct RecordRow {
    QString text;                    // caption; a detail text follows it after three blanks
    QString detail;
    int checked = -1;                // the row's check mark: -1 none, 0 off, 1 on
    std::uint32_t colour = 0xFF000000; // ARGB of the text
};
using RecordRowOf = std::function<RecordRow(int index)>;

// Shows `row` in `item`, touching only what differs (a selection switch in a long list
// then repaints little).
void ShowRecordRow(QListWidgetItem* item, const RecordRow& row);

// Rebuilds rows 0 … count − 1 without selection signals. With `select` a valid index
// that row alone is selected and current; otherwise the rows of `keep` that still exist
// are selected again, the first of them current.
void RebuildRecordRows(QListWidget* list, int count, const RecordRowOf& row,
                       const std::vector<int>& keep, int select);

// Updates every row in place; a list whose length differs from `count` is rebuilt with
// its selection kept.
void UpdateRecordRows(QListWidget* list, int count, const RecordRowOf& row);

// The selected rows in list order.
std::vector<int> SelectedRows(const QListWidget* list);

// The space key in `list` runs `toggle` ("visible"); Ctrl+Space still toggles the
// selection of a row.
void OnSpaceInList(QListWidget* list, std::function<void()> toggle);

} // namespace orbweave::gui
