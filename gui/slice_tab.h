// The "Slice" tab: the slice list with each slice's placement, grid size, display range
// and plot settings, the buttons that compute, show and reset its image, and the group
// that saves slice images ("save images from all used slices"). Every control calls the
// engine's slice operations; "visible" applies to all selected slices, every other
// control to the first selected one.
#pragma once

#include <QWidget>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DecimalSpinBox;

class SliceTab : public QWidget {
    Q_OBJECT

public:
    explicit SliceTab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // Rebuilds the rows from the slice list. With `select` a valid index that row alone
    // is selected; otherwise the selected rows that still exist stay selected. The
    // editors are filled from the first selected slice and selectionChanged is emitted.
    void refreshList(int select = -1);
    // Rebuilds the rows with nothing selected (after a project was loaded).
    void refreshListUnselected();
    // The selected slices in list order, and the first of them (-1 for none).
    std::vector<int> selectedIndices() const;
    int currentSlice() const;
    // "spinbox inc": the step of the translation and rotation boxes.
    void setSpinboxIncrement(double step);
    // Writes the selected slice's range into the range label (the window calls it after
    // every tick while the tab is shown).
    void refreshRangeLabel();

signals:
    // The first selected slice, -1 when none.
    void selectionChanged(int first);
    // After every action that changed the scene.
    void sceneChanged();
    // "show image": the slice preview window should show a copy of this slice's texture.
    void showImageRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void connectEditors();
    void rebuildRows(const std::vector<int>& keep, int select);
    // Updates the text and colour of every row in place.
    void updateRows();
    void updateRow(int index);
    void onSelectionChanged();
    // Fills every editor from the first selected slice with their signals blocked.
    void fillEditors();
    void enableEditors(bool on);

    // Runs one user action; an engine error is shown as a notice and the editors show the
    // engine's state again. Returns whether the action ran through.
    template <class Fn>
    bool run(Fn&& action);
    // After a change: repaint when idle and tell the window.
    void changed();

    void addNew();
    void deleteSelected();
    void deleteAll();
    void applyVisible(bool on);
    void toggleVisible();
    void placementEdited();
    void sizeEdited();
    void accept();
    void generate();
    void reset();
    void saveNow();
    void chooseFolder();

    orbweave::Workspace& ws_;

    QListWidget* list_ = nullptr;
    QPushButton* addNew_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* delAll_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
    std::array<DecimalSpinBox*, 9> placement_{};
    DecimalSpinBox* sizeX_ = nullptr;
    DecimalSpinBox* sizeY_ = nullptr;
    QScrollBar* opacity_ = nullptr;
    QCheckBox* autoRange_ = nullptr;
    DecimalSpinBox* rangeMin_ = nullptr;
    DecimalSpinBox* rangeMax_ = nullptr;
    QComboBox* plotType_ = nullptr;
    QComboBox* collectionType_ = nullptr;
    QComboBox* renderType_ = nullptr;
    DecimalSpinBox* renderValue_ = nullptr;
    QPushButton* accept_ = nullptr;
    QCheckBox* showCenterLine_ = nullptr;
    QCheckBox* indicateLine_ = nullptr;
    QCheckBox* showBmpData_ = nullptr;
    QPushButton* gen_ = nullptr;
    QPushButton* showImage_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QCheckBox* saveEvery_ = nullptr;
    DecimalSpinBox* saveEveryX_ = nullptr;
    QComboBox* saveKind_ = nullptr;
    QPushButton* saveNow_ = nullptr;
    QPushButton* folder_ = nullptr;
};

} // namespace orbweave::gui
