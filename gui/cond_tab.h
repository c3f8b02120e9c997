// The "Cond" tab: the conductor list with its generator line, placement, display and
// current editors. Every action goes through the engine's conductor-tab functions and
// applies to all selected conductors.
#pragma once

#include "gui/record_list_tab.h"

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orbweave::gui {

class DataGenerationGroup;

// The list, its buttons, the generator line ("accept" adds a conductor when none is
// selected) and the placement come from RecordListTab; selectionChanged also follows an
// accepted generator line.
class CondTab : public RecordListTab {
    Q_OBJECT

public:
    explicit CondTab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // The group "data generation/receive coil".
    DataGenerationGroup* DataGeneration() const { return data_; }

    // "save CNL" / "load CNL": the first selected conductor's elements to a conductor
    // list file; a conductor list file as a new conductor.
    void saveCnl();
    void loadCnl();
    // "info": the coil-electrics window for the selected conductors.
    void openElectrics();
    // Asks for the file of "save CNL" (save = true, the conductor's name proposed) or
    // "load CNL"; empty when cancelled. Unset: a file dialog in the project folder.
    std::function<std::string(bool save, const std::string& proposed)> ask_cnl_file;

private:
    void buildUi();
    void connectEditors();
    void showColour(std::uint32_t argb);

    void fillEditors() override;
    void selectionMoved(int first) override;
    void acceptLine() override;
    void placementEdited(int which) override;

    void rename();
    void pickColour();
    void go();
    void preview();

    QLineEdit* name_ = nullptr;
    QCheckBox* used_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* pause_ = nullptr;
    QCheckBox* useColour_ = nullptr;
    QPushButton* colour_ = nullptr;
    QCheckBox* model3D_ = nullptr;
    QDoubleSpinBox* diameter_ = nullptr;
    QSpinBox* resolution_ = nullptr;
    QSlider* opacity_ = nullptr;
    QComboBox* addMesh_ = nullptr;
    QComboBox* currentKind_ = nullptr;
    QLineEdit* currentText_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* preview_ = nullptr;
    DataGenerationGroup* data_ = nullptr;

    std::uint32_t shownColour_ = 0xFFFFFF00;
};

} // namespace orbweave::gui
