// The "data generation/receive coil" group of the "Cond" tab: the receive-coil settings
// of the selected conductor, the workspace's data-set settings and switches, and
// "generate data set".
#pragma once

#include "app/data_runs.h"
#include "systemmatrix/sm_settings.h"

#include <functional>

#include <QGroupBox>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class DataGenerationGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit DataGenerationGroup(Workspace& ws, QWidget* parent = nullptr);

    // The conductor the receive-coil controls act on (-1: none; they are disabled).
    void setCoil(int index);
    int coil() const { return coil_; }
    // Fills every control from the workspace (after a project was loaded, say).
    void refresh();
    // The window's previews and save dialog for the runs.
    void setViews(DataRunViews views) { views_ = std::move(views); }

    // "generate data set" for the conductor shown; the time label shows the run's time.
    void generateDataSet();
    // "calc SF/SM" for the conductor shown with the kind of the list: "SystemMatrix" asks
    // the "SM Settings" dialog first (through `ask_settings`, the dialog by default).
    void calcSystemMatrix();
    std::function<SMDialogState()> ask_settings;

signals:
    // "is receive coil" changed conductor `index` (the list shows receive coils apart).
    void receiveCoilChanged(int index, bool on);
    // A data-set run ended (also when it was refused).
    void dataGenerated();
    // A system-matrix run starts (it can be cancelled between voxels) and has ended.
    void longRunStarted();
    void longRunFinished();

private:
    void buildUi();
    void connectControls();
    void fillCoil();
    // "init MMF" is enabled while no block is open, "destroy MMF" while one is.
    void fillMMF();
    // Runs one user action; on an error the controls show the workspace's values again.
    template <class Fn> bool run(Fn&& action);

    Workspace& ws_;
    int coil_ = -1;
    DataRunViews views_;

    QCheckBox* isReceive_ = nullptr;
    QComboBox* rxNumber_ = nullptr;
    QCheckBox* livePreview_ = nullptr;
    QComboBox* dataMode_ = nullptr;
    QComboBox* component_ = nullptr;
    QComboBox* ppi_ = nullptr;
    QComboBox* sensMap_ = nullptr;

    QButtonGroup* derivative_ = nullptr;
    QSpinBox* dataSize_ = nullptr;
    QSpinBox* delay_ = nullptr;
    QLineEdit* scaling_ = nullptr;
    QCheckBox* particleEngine_ = nullptr;
    QCheckBox* parallelSamples_ = nullptr;
    QComboBox* noise_ = nullptr;
    QLineEdit* noiseLevel_ = nullptr;
    QPushButton* noiseAccept_ = nullptr;
    QCheckBox* previewTime_ = nullptr;
    QCheckBox* previewSpectrum_ = nullptr;
    QComboBox* spectrumPart_ = nullptr;
    QSpinBox* spectrumRange_ = nullptr;
    QCheckBox* save_ = nullptr;
    QCheckBox* askFileName_ = nullptr;
    QPushButton* folder_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QCheckBox* reset_ = nullptr;
    QCheckBox* sendMMF_ = nullptr;
    QLineEdit* mmfName_ = nullptr;
    QPushButton* initMMF_ = nullptr;
    QPushButton* destroyMMF_ = nullptr;
    QPushButton* generate_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QComboBox* smKind_ = nullptr;
    QPushButton* calcSM_ = nullptr;
    QPushButton* clearMem_ = nullptr;
    QLabel* clearMemLabel_ = nullptr;
    class SMSettingsDialog* smDialog_ = nullptr;
};

} // namespace orbweave::gui
