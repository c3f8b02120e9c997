// The "3D" tab: the STL model list with its placement and look ("STL settings", "load STL"),
// the particle generator that fills an ensemble from a model ("MNP generator"), and the
// voxel-volume export of the last conversion ("save nifti").
#pragma once

#include "geometry/mesh_particles.h"
#include "gui/record_list_tab.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QVBoxLayout;

namespace orbweave::gui {

class DecimalSpinBox;

// The model list and its buttons ("load STL", "del sel" for the first selected model, "clear
// all") come from RecordListTab; the placement boxes are the tab's own.
class STLTab : public RecordListTab {
    Q_OBJECT
public:
    explicit STLTab(Workspace& ws, QWidget* parent = nullptr);

    // Shows the model list again (selection kept where it still exists), the ensembles the
    // generator can fill and the values of the selected model.
    void Refresh();
    // "spinbox inc": the step of the scale, rotate and translate boxes and of the mesh
    // generator's distance and direction boxes.
    void setSpinboxIncrement(double step) override;
    // The same actions as the buttons, without dialogs. Return whether they worked.
    bool LoadFile(const std::string& file);
    bool ReplaceFile(const std::string& file);
    bool Generate();

    // The voxel grid of the last conversion.
    const STLVoxelGrid& voxel_grid() const { return grid_; }

signals:
    // "generate" (the particle fill) started and ended: the window offers "cancel" in
    // between, which stops the fill at its next plane.
    void longRunStarted();
    void longRunFinished();

public:
    // The STL file asked for by "load STL" and "replace" (empty: cancelled); it gets the
    // dialog's caption. By default it opens the platform's file dialog.
    std::function<QString(const QString& caption)> ask_open_file;

    // Controls, for tests.
    QPushButton* replace_button = nullptr;
    QCheckBox* visible_box = nullptr;
    QCheckBox* normalize_box = nullptr;
    DecimalSpinBox* scale = nullptr;
    DecimalSpinBox* rotate[3] = {};
    DecimalSpinBox* translate[3] = {};
    QCheckBox* flip_normals = nullptr;
    QScrollBar* opacity = nullptr;
    QPushButton* colour_button = nullptr;
    QLabel* vertices_label = nullptr;

    QSpinBox* count[3] = {};
    DecimalSpinBox* dist[3] = {};
    DecimalSpinBox* dir[3] = {};
    QCheckBox* gen_invert = nullptr;
    QComboBox* shape = nullptr;
    DecimalSpinBox* tube[2] = {};
    QComboBox* target = nullptr; // "new ensemble" or an existing ensemble
    QPushButton* generate_button = nullptr;
    QLabel* size_label = nullptr;
    QLabel* range_label = nullptr;

    QCheckBox* border_layers = nullptr;
    QSpinBox* borders[6] = {};
    QCheckBox* nifti_invert = nullptr;
    QPushButton* save_nifti_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildSettingsGroup(QVBoxLayout* layout);
    void BuildGeneratorGroup(QVBoxLayout* layout);
    void BuildNiftiGroup(QVBoxLayout* layout);
    void ApplyPlacement();
    void ApplyVisible();
    void ApplyOpacity();
    void ChooseColour();
    void RefreshTargets();
    void ShowColour(std::uint32_t argb);
    // LoadSTLModel with the "normalize" switch: the model's index, -1 for none.
    int LoadModel(const std::string& file, int replace);

    void fillEditors() override;

    STLVoxelGrid grid_;
    bool filling_ = false; // the panel is being filled from a model: no actions
};

} // namespace orbweave::gui
