// The "MNP" tab: the particle-ensemble list with its distribution line, flags, grid loop
// order, ensemble type and placement; the particle and spin parameters with their
// "accept" buttons; the motion controls; "load 3dv/nii" and "save 3dv". Every control
// calls one engine operation on the selected ensemble (or, for "used" and "visible", on
// all selected ensembles).
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace orbweave {
struct Workspace;
struct EnsembleParticleSettings;
}

namespace orbweave::gui {

class DecimalSpinBox;

class MNPTab : public QWidget {
    Q_OBJECT

public:
    explicit MNPTab(orbweave::Workspace& ws, QWidget* parent = nullptr);
    ~MNPTab() override;

    // Rebuilds the rows from the ensemble list. With `select` a valid index that row alone
    // is selected; otherwise the selected rows that still exist stay selected. The editors
    // are filled from the first selected ensemble and selectionChanged is emitted.
    void refreshList(int select = -1);
    // Rebuilds the rows with nothing selected (after a project was loaded).
    void refreshListUnselected();
    // The selected ensembles in list order.
    std::vector<int> selectedIndices() const;
    // "spinbox inc": the step of the translation and rotation boxes and of the particle
    // parameter boxes.
    void setSpinboxIncrement(double step);

    // The file asked for by "load 3dv/nii" and "save 3dv" (empty: cancelled). They get the
    // dialog's filter; by default they open the platform's file dialogs.
    std::function<QString(const QString& filter)> ask_open_file;
    std::function<QString(const QString& filter)> ask_save_file;

signals:
    // The first selected ensemble, -1 when none: after a change of the selection and
    // after refreshList.
    void selectionChanged(int first);
    // After every action that changed the scene.
    void sceneChanged();

protected:
    // The space key in the list toggles "visible".

private:
    void buildUi();
    QWidget* buildParameterTabs();
    QWidget* buildMotionGroup();
    void connectEditors();
    void rebuildRows(const std::vector<int>& keep, int select);
    // Updates the text, check mark and colour of every row in place.
    void updateRows();
    void onSelectionChanged();
    // Fills every editor from the first selected ensemble with their signals blocked.
    void fillEditors();
    void showUsage(const QString& line);
    int first() const;

    template <class Fn>
    bool run(Fn&& action);
    void changed();

    void addNew();
    void deleteSelected();
    void deleteAll();
    void acceptLine();
    void placementEdited();
    void toggleVisible();
    void acceptParameters();
    EnsembleParticleSettings parameterBoxes() const;
    void setStepText();
    void setPathSpeed();
    void showInfo();
    void loadFile();
    void saveFile();

    orbweave::Workspace& ws_;

    QListWidget* list_ = nullptr;
    QPushButton* addNew_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* delAll_ = nullptr;
    QComboBox* settings_ = nullptr;
    QPushButton* accept_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* count_ = nullptr;
    QCheckBox* used_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* autoupdate_ = nullptr;
    QComboBox* ordering_ = nullptr;
    QComboBox* type_ = nullptr;
    std::array<DecimalSpinBox*, 9> placement_{};
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;

    QTabWidget* parameters_ = nullptr;
    // conc, Msat, size, T, relax, relax2c, PPI align, PPI dipole, dir x, dir y, dir z,
    // g, T1, T2, zetainv/1000, brown (the order of EnsembleParticleSettings).
    std::array<DecimalSpinBox*, 16> param_{};
    QCheckBox* random_ = nullptr;
    QPushButton* acceptParticle_ = nullptr;
    QPushButton* acceptSpin_ = nullptr;

    QCheckBox* moving_ = nullptr;
    QLineEdit* stepText_ = nullptr;
    QPushButton* setStep_ = nullptr;
    QCheckBox* pathMoving_ = nullptr;
    QLineEdit* pathSpeed_ = nullptr;
    QPushButton* setPath_ = nullptr;
    QPushButton* info_ = nullptr;
};

} // namespace orbweave::gui
