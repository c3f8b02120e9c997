// The modal "SM Settings" dialog of "calc SF/SM": the system-matrix type with its
// parameters, the output names and notes, the ordering, and its aids ("get SM settings",
// the "ARSM tester", the help memo). The logic is the engine's (systemmatrix/sm_settings.h);
// the dialog shows it.
#pragma once

#include "systemmatrix/sm_settings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace orbweave {
struct Workspace;
}

namespace orbweave::gui {

class SMSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SMSettingsDialog(Workspace& ws, QWidget* parent = nullptr);

    // Shows the dialog modally (caption rules of the type, settings line emptied, the
    // "MNP notes" list filled with the ensembles, `ensemble` selected) and returns what it
    // left: an empty settings line when it was cancelled.
    SMDialogState Ask(int ensemble);

    // The values of the controls, and accept/cancel without the event loop (tests).
    SMDialogValues Values() const;
    void SetValues(const SMDialogValues& v);
    void AcceptValues();
    SMDialogState Result() const { return result_; }

    // "get SM settings" and "test frequencies".
    void ProposeSettings();
    void TestFrequencies();

private:
    void ApplyLayout(int type);
    void FillEnsembles(int selected);

    Workspace& ws_;
    SMDialogState result_;

    QComboBox* type_ = nullptr;
    QLabel* imgLabel_ = nullptr;
    QSpinBox* imgX_ = nullptr;
    QSpinBox* imgY_ = nullptr;
    QLabel* captions_[6] = {};
    QSpinBox* spin1_ = nullptr;
    QSpinBox* spin2_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QComboBox* mode1_ = nullptr;
    QComboBox* mode2_ = nullptr;
    QLineEdit* subdirectory_ = nullptr;
    QLineEdit* fileInfos_ = nullptr;
    QComboBox* mnpNotes_ = nullptr;
    QLineEdit* addNotes_ = nullptr;
    QComboBox* ordering_ = nullptr;
    QLabel* orderingLabel_ = nullptr;
    QPushButton* tester_ = nullptr;
    QLabel* proposal_ = nullptr;
    QPlainTextEdit* help_ = nullptr;
    QWidget* testerPanel_ = nullptr;
    QLabel* testerResult_ = nullptr;
    QListWidget* testerList_ = nullptr;
};

} // namespace orbweave::gui
