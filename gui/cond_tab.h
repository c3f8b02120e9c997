// The "Cond" tab: the conductor list with its generator line, placement, display and
// current editors. Every action goes through the engine's conductor-tab functions and
// applies to all selected conductors.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DataGenerationGroup;

class CondTab : public QWidget {
    Q_OBJECT

public:
    explicit CondTab(orbweave::Workspace& ws, QWidget* parent = nullptr);

    // Rebuilds the rows from the conductor list. With `select` a valid index that row
    // alone is selected; otherwise the selected rows that still exist stay selected.
    // The editors are filled from the first selected conductor and selectionChanged is
    // emitted.
    void refreshList(int select = -1);
    // Rebuilds the rows with nothing selected (after a project was loaded).
    void refreshListUnselected();
    // The selected conductors in list order.
    std::vector<int> selectedIndices() const;
    // "spinbox inc": the step of the translation and rotation editors.
    void setSpinboxIncrement(double step);
    // The group "data generation/receive coil".
    DataGenerationGroup* DataGeneration() const { return data_; }

signals:
    // The first selected conductor, -1 when none: after a change of the selection, after
    // refreshList and after an accepted generator line.
    void selectionChanged(int first);
    // After every action that changed the scene.
    void sceneChanged();

private:
    void buildUi();
    void connectEditors();
    // Rebuilds the rows without touching the editors and without signals.
    void rebuildRows(const std::vector<int>& keep, int select);
    // Updates the text, check mark and colour of every row in place.
    void updateRows();
    void onSelectionChanged();
    // Fills every editor from the first selected conductor with their signals blocked.
    void fillEditors();
    void showColour(std::uint32_t argb);

    // Runs one user action; an engine error is shown as a notice and the editors show
    // the engine's state again. Returns whether the action ran through.
    template <class Fn>
    bool run(Fn&& action);
    // After a change: repaint when idle and tell the window.
    void changed();

    void addNew();
    void deleteSelected();
    void deleteAll();
    void acceptLine();
    void rename();
    void placementEdited(int which);
    void toggleVisible();
    void pickColour();
    void go();
    void preview();

    orbweave::Workspace& ws_;

    QListWidget* list_ = nullptr;
    QPushButton* addNew_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* delAll_ = nullptr;
    QComboBox* settings_ = nullptr;
    QPushButton* accept_ = nullptr;
    QLabel* hint_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* used_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* pause_ = nullptr;
    std::array<QDoubleSpinBox*, 9> placement_{};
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
