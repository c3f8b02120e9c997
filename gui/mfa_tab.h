// The "MFA" tab: the field-arrow array list with its settings line, the display of the
// selected arrays (mode, kind, scale, colour, …), the shared field-line and iso-surface
// settings, and "apply field". Every action goes through the engine's panel functions
// (visual/mfa_panel.h) and applies to all selected arrays.
#pragma once

#include "gui/record_list_tab.h"
#include "visual/mfa_display.h"

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace orbweave::gui {

// The list, its buttons and the settings line ("change" makes a new array when none is
// selected) come from RecordListTab.
class MFATab : public RecordListTab {
    Q_OBJECT

public:
    explicit MFATab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // "spinbox inc": the step of the scale and threshold boxes.
    void setSpinboxIncrement(double step) override;

    // The display settings shared by all arrays that the 3D view renders with (the view's
    // mfaDisplaySettings()). Until one is given the tab edits a copy of its own. The
    // editors show the given settings at once.
    void setDisplaySettings(MFADisplaySettings* settings);
    MFADisplaySettings& displaySettings() { return *display_; }

    // The colour box's action without the dialog: the colour of every selected array.
    void setColourOfSelection(std::uint32_t argb);

private:
    void buildUi();
    void buildDisplayGroup(QVBoxLayout* root);
    void buildSharedGroups(QVBoxLayout* root);
    void buildApplyGroup(QVBoxLayout* root);
    void connectEditors();
    // Fills the shared-settings editors from the display settings, signals blocked.
    void fillShared();
    void showColour(std::uint32_t argb);

    // The array editors, from the first selected array.
    void fillEditors() override;
    // The shared settings are shown again as well.
    void showEngineState() override;
    void acceptLine() override;

    void storeMode();
    void pickColour();
    void updateArrays();
    void applyMatrix();
    void fit();

    MFADisplaySettings own_display_;
    MFADisplaySettings* display_ = &own_display_;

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
