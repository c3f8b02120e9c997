// The "MFA" tab: the field-arrow array list with its settings line, the display of the
// selected arrays (mode, kind, scale, colour, …), the shared field-line and iso-surface
// settings, and "apply field". Every action goes through the engine's panel functions
// (visual/mfa_panel.h) and applies to all selected arrays.
#pragma once

#include "visual/mfa_display.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class MFATab : public QWidget {
    Q_OBJECT

public:
    explicit MFATab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // Rebuilds the rows from the array list. With `select` a valid index that row alone is
    // selected; otherwise the selected rows that still exist stay selected. The editors are
    // filled from the first selected array and selectionChanged is emitted.
    void refreshList(int select = -1);
    // Rebuilds the rows with nothing selected (after a project was loaded).
    void refreshListUnselected();
    // The selected arrays in list order.
    std::vector<int> selectedIndices() const;
    // "spinbox inc": the step of the scale and threshold boxes.
    void setSpinboxIncrement(double step);

    // The display settings shared by all arrays that the 3D view renders with (the view's
    // mfaDisplaySettings()). Until one is given the tab edits a copy of its own. The
    // editors show the given settings at once.
    void setDisplaySettings(MFADisplaySettings* settings);
    MFADisplaySettings& displaySettings() { return *display_; }

    // The colour box's action without the dialog: the colour of every selected array.
    void setColourOfSelection(std::uint32_t argb);

signals:
    // The first selected array, -1 when none: after a change of the selection, after
    // refreshList and after an accepted settings line.
    void selectionChanged(int first);
    // After every action that changed the scene.
    void sceneChanged();

private:
    void buildUi();
    void buildDisplayGroup(QVBoxLayout* root);
    void buildSharedGroups(QVBoxLayout* root);
    void buildApplyGroup(QVBoxLayout* root);
    void connectEditors();
    void rebuildRows(const std::vector<int>& keep, int select);
    // Updates the text and colour of every row in place.
    void updateRows();
    void onSelectionChanged();
    // Fills the array editors from the first selected array with their signals blocked.
    void fillEditors();
    // Fills the shared-settings editors from the display settings, signals blocked.
    void fillShared();
    void showColour(std::uint32_t argb);

    template <class Fn> bool run(Fn&& action);
    void changed();

    void addNew();
    void deleteSelected();
    void deleteAll();
    void acceptLine();
    void storeMode();
    void toggleVisible();
    void pickColour();
    void updateArrays();
    void applyMatrix();
    void fit();

    orbweave::Workspace& ws_;
    MFADisplaySettings own_display_;
    MFADisplaySettings* display_ = &own_display_;

    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* delAll_ = nullptr;
    QComboBox* settings_ = nullptr;
    QPushButton* change_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* count_ = nullptr;

    QCheckBox* visible_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* normalize_ = nullptr;
    QComboBox* mode_ = nullptr;
    QDoubleSpinBox* threshold_ = nullptr;
    QPushButton* acceptMode_ = nullptr;
    QComboBox* kind_ = nullptr;
    QDoubleSpinBox* scale_ = nullptr;
    QDoubleSpinBox* diameter_ = nullptr;
    QPushButton* colour_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* opacityText_ = nullptr;
    QComboBox* gradient_ = nullptr;
    QPushButton* resetKept_ = nullptr;
    QPushButton* getKept_ = nullptr;
    QLabel* kept_ = nullptr;

    QSpinBox* mlines_ = nullptr;
    QCheckBox* calcMT_ = nullptr;
    QSpinBox* cap_ = nullptr;

    QCheckBox* mcube_ = nullptr;
    QComboBox* mesher_ = nullptr;
    QSlider* isoLevel_ = nullptr;
    QLabel* isoLevelText_ = nullptr;
    QCheckBox* realData_ = nullptr;
    QDoubleSpinBox* isoMin_ = nullptr;
    QDoubleSpinBox* isoMax_ = nullptr;
    QCheckBox* invert_ = nullptr;
    QCheckBox* smoothed_ = nullptr;
    QCheckBox* multiThreading_ = nullptr;
    QCheckBox* flip_ = nullptr;

    std::array<QDoubleSpinBox*, 9> matrix_{};
    std::array<QDoubleSpinBox*, 3> offset_{};
    QPushButton* zero_ = nullptr;
    QPushButton* fit_ = nullptr;
    QPushButton* apply_ = nullptr;

    std::uint32_t shownColour_ = 0xFF00008B;
};

} // namespace orbweave::gui
