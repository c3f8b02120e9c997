// The "MNP" tab: the particle-ensemble list with its distribution line, flags, grid loop
// order, ensemble type and placement; the particle and spin parameters with their
// "accept" buttons; the motion controls; "load 3dv/nii" and "save 3dv". Every control
// calls one engine operation on the selected ensemble (or, for "used" and "visible", on
// all selected ensembles).
#pragma once

#include "gui/record_list_tab.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orbweave {
struct EnsembleParticleSettings;
}

namespace orbweave::gui {

class DecimalSpinBox;

// The list, its buttons, the distribution line (it acts on the first selected ensemble) and
// the placement come from RecordListTab.
class MNPTab : public RecordListTab {
    Q_OBJECT

public:
    explicit MNPTab(orbweave::Workspace& ws, QWidget* parent = nullptr);
    ~MNPTab() override;

    // "spinbox inc": the step of the translation and rotation boxes and of the particle
    // parameter boxes.
    void setSpinboxIncrement(double step) override;

    // The file asked for by "load 3dv/nii" and "save 3dv" (empty: cancelled). They get the
    // dialog's filter; by default they open the platform's file dialogs.
    std::function<QString(const QString& filter)> ask_open_file;
    std::function<QString(const QString& filter)> ask_save_file;

private:
    void buildUi();
    QWidget* buildParameterTabs();
    QWidget* buildMotionGroup();
    QWidget* buildRelaxationPage(QWidget* parent);
    void fillRelaxation(int index);
    void acceptRelaxation();
    void connectEditors();
    void showUsage(const QString& line);

    void fillEditors() override;
    void acceptLine() override;
    void placementEdited(int which) override;

    void acceptParameters();
    EnsembleParticleSettings parameterBoxes() const;
    void setStepText();
    void setPathSpeed();
    void showInfo();
    void loadFile();
    void saveFile();

    QLabel* count_ = nullptr;
    QCheckBox* used_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* autoupdate_ = nullptr;
    QComboBox* ordering_ = nullptr;
    QComboBox* type_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;

    QTabWidget* parameters_ = nullptr;
    // conc, Msat, size, T, relax, relax2c, PPI align, PPI dipole, dir x, dir y, dir z,
    // g, T1, T2, zetainv/1000, brown (the order of EnsembleParticleSettings).
    std::array<DecimalSpinBox*, 16> param_{};
    QCheckBox* random_ = nullptr;
    QPushButton* acceptParticle_ = nullptr;
    QPushButton* acceptSpin_ = nullptr;
    // The relaxation page (Fokker–Planck): off / Brownian / Néel, then hydrodynamic
    // diameter, viscosity, degree, K, damping, easy axis x, y, z.
    QComboBox* relaxModel_ = nullptr;
    std::array<DecimalSpinBox*, 8> relax_{};
    QCheckBox* relaxRandom_ = nullptr;
    QPushButton* acceptRelax_ = nullptr;

    QCheckBox* moving_ = nullptr;
    QLineEdit* stepText_ = nullptr;
    QPushButton* setStep_ = nullptr;
    QCheckBox* pathMoving_ = nullptr;
    QLineEdit* pathSpeed_ = nullptr;
    QPushButton* setPath_ = nullptr;
    QPushButton* info_ = nullptr;
};

} // namespace orbweave::gui
