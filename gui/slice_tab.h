// The "Slice" tab: the slice list with each slice's placement, grid size, display range
// and plot settings, the buttons that compute, show and reset its image, and the group
// that saves slice images ("save images from all used slices"). Every control calls the
// engine's slice operations; "visible" applies to all selected slices, every other
// control to the first selected one.
#pragma once

#include "gui/record_list_tab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace orbweave::gui {

// The list, its buttons and the placement come from RecordListTab; "del" is enabled with a
// selection only, and the z scale of a slice (a plane) is never.
class SliceTab : public RecordListTab {
    Q_OBJECT

public:
    explicit SliceTab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // Writes the selected slice's range into the range label (the window calls it after
    // every tick while the tab is shown).
    void refreshRangeLabel();

signals:
    // "show image": the slice preview window should show a copy of this slice's texture.
    void showImageRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void connectEditors();
    void enableEditors(bool on);

    void fillEditors() override;
    // The tick writes the range of the slice selected while this tab is shown.
    void selectionMoved(int first) override;
    void placementEdited(int which) override;

    void applyVisible(bool on);
    void sizeEdited();
    void accept();
    void generate();
    void reset();
    void saveNow();
    void chooseFolder();

    QCheckBox* visible_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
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
    QPushButton* acceptView_ = nullptr;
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
