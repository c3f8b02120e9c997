/*
 * Builds the controls of the data-generation group, connects each one to a workspace setting or
 * command, and fills them back from the workspace. An edit goes from a control's signal through
 * run(), which hands the action to RunUserAction and, when that returns false, refills every
 * control, so no control keeps showing a value the workspace did not take. The fill helpers set
 * values under QSignalBlocker, so a refresh never fires the handlers that would write the same
 * values back. The receive-coil controls act on coil_, which setCoil sets, and they are disabled
 * while it is -1 or out of range.
 */
#include "gui/data_generation_group.h"

#include "app/system_matrix_run.h"
#include "core/number_format.h"
#include "gui/panel_widgets.h"
#include "gui/sm_settings_dialog.h"
#include "gui/user_action.h"
#include "io/shared_memory.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "signals/receive.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <string>

namespace orbweave::gui {

namespace {

// Makes a combo box with one item per caption. Each caption is first turned into a std::string, so
// a caption list may hold any type that converts to std::string. The minimum contents length of 6
// sizes the box by six characters instead of by its longest caption.
template <class Captions>
QComboBox* List(const Captions& captions, const char* object, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(object);
    for (const auto& caption : captions)
        box->addItem(QString::fromUtf8(std::string(caption).c_str()));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

// With keyboard tracking off, valueChanged fires only once the typed number is complete. Each
// connected handler then runs one user action per entered number instead of one per keystroke.
QSpinBox* Count(int minimum, int maximum, const char* object, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(object);
    box->setRange(minimum, maximum);
    box->setKeyboardTracking(false); // apply the number when typing is done
    return box;
}

// These three setters change a control with its signals blocked, so filling the controls from the
// workspace does not run the handlers from connectControls again.
void SetChecked(QCheckBox* box, bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
}

void SetIndex(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}

void SetNumber(QSpinBox* box, int value) {
    const QSignalBlocker block(box);
    box->setValue(value);
}

} // namespace

// The order matters. connectControls needs the widgets that buildUi creates, and refresh runs
// after connecting but fills the controls under signal blockers, so the workspace is left as it
// is. coil_ starts at -1, so refresh's fillCoil leaves the receive-coil controls disabled.
DataGenerationGroup::DataGenerationGroup(Workspace& ws, QWidget* parent)
    : QGroupBox(QStringLiteral("data generation/receive coil"), parent), ws_(ws) {
    setObjectName("dataGeneration");
    buildUi();
    connectControls();
    refresh();
}

void DataGenerationGroup::buildUi() {
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    // row moves on only once both columns of a grid row are placed; the two columns get equal
    // stretch at the end.
    int row = 0;

    // The selected conductor as a receive coil.
    isReceive_ = Check("is receive coil", "isReceiveCoil", this);
    rxNumber_ = List(kRXNumberCaptions, "rxNumber", this);
    g->addWidget(isReceive_, row, 0);
    g->addWidget(rxNumber_, row++, 1);
    livePreview_ = Check("live preview", "livePreview", this);
    sensMap_ = List(kSensMapCaptions, "sensMap", this);
    g->addWidget(livePreview_, row, 0);
    g->addWidget(sensMap_, row++, 1);
    dataMode_ = List(kDataModeCaptions, "dataMode", this);
    g->addWidget(dataMode_, row++, 0, 1, 2);
    component_ = List(kDataComponentCaptions, "dataComponent", this);
    ppi_ = List(kPPICaptions, "ppi", this);
    g->addWidget(component_, row, 0);
    g->addWidget(ppi_, row++, 1);

    // The data set: derivative passes, size, delay, scaling.
    derivative_ = new QButtonGroup(this);
    auto* passes = new QHBoxLayout;
    // One radio button per derivative-pass caption. Its id in the group is its index, which
    // idClicked hands to SetDerivativePasses and which refresh looks up again with
    // button(s.derivative_passes).
    for (std::size_t k = 0; k < kDerivativePassCaptions.size(); ++k) {
        auto* b = new QRadioButton(
            QString::fromUtf8(std::string(kDerivativePassCaptions[k]).c_str()), this);
        b->setObjectName(QStringLiteral("derivative%1").arg(k));
        derivative_->addButton(b, static_cast<int>(k));
        passes->addWidget(b);
    }
    passes->addStretch(1);
    g->addLayout(passes, row++, 0, 1, 2);

    dataSize_ = Count(1, 100000000, "dataSize", this);
    delay_ = Count(0, 100000000, "delay", this);
    scaling_ = new QLineEdit(this);
    scaling_->setObjectName("scaling");
    g->addWidget(new QLabel(QStringLiteral("data size"), this), row, 0);
    g->addWidget(new QLabel(QStringLiteral("delay [samples]"), this), row++, 1);
    g->addWidget(dataSize_, row, 0);
    g->addWidget(delay_, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("scaling"), this), row, 0);
    g->addWidget(scaling_, row++, 1);

    // Engines and noise.
    particleEngine_ = Check("var 2 (NO moving)", "particleEngine", this);
    parallelSamples_ = Check("mt (variante 1)", "parallelSamples", this);
    g->addWidget(particleEngine_, row, 0);
    g->addWidget(parallelSamples_, row++, 1);
    noise_ = List(kNoiseCaptions, "noise", this);
    // The level starts as the text 1e6, and refresh never rewrites this field. It reaches the
    // workspace only through "accept" or Return.
    noiseLevel_ = new QLineEdit(QStringLiteral("1e6"), this);
    noiseLevel_->setObjectName("noiseLevel");
    noiseLevel_->setToolTip(QStringLiteral("noise level"));
    noiseAccept_ = Button("accept", "noiseAccept", this);
    auto* noiseRow = new QHBoxLayout;
    noiseRow->addWidget(new QLabel(QStringLiteral("Add noise"), this));
    noiseRow->addWidget(noise_, 1);
    g->addLayout(noiseRow, row, 0);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(noiseLevel_, 1);
    levelRow->addWidget(noiseAccept_);
    g->addLayout(levelRow, row++, 1);

    // Previews.
    previewTime_ = Check("preview (time)", "previewTime", this);
    g->addWidget(previewTime_, row++, 0, 1, 2);
    previewSpectrum_ = Check("preview (spectrum)", "previewSpectrum", this);
    spectrumPart_ = List(kSpectrumPartCaptions, "spectrumPart", this);
    spectrumPart_->setMinimumContentsLength(4);
    spectrumRange_ = Count(0, 100000000, "spectrumRange", this);
    spectrumRange_->setToolTip(QStringLiteral("highest bin shown"));
    auto* spectrumRow = new QHBoxLayout;
    spectrumRow->addWidget(spectrumPart_);
    spectrumRow->addWidget(spectrumRange_, 1);
    g->addWidget(previewSpectrum_, row, 0);
    g->addLayout(spectrumRow, row++, 1);

    // Output.
    save_ = Check("save data", "saveData", this);
    folder_ = Button("...", "projectFolder", this);
    folder_->setToolTip(QStringLiteral("Select a directory"));
    folder_->setFixedWidth(32);
    askFileName_ = Check("ask for filename", "askFileName", this);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(save_);
    saveRow->addWidget(folder_);
    saveRow->addStretch(1);
    g->addLayout(saveRow, row, 0);
    g->addWidget(askFileName_, row++, 1);
    keep_ = Check("keep for script", "keepForScript", this);
    reset_ = Check("reset MNPs", "resetMNPs", this);
    g->addWidget(keep_, row, 0);
    g->addWidget(reset_, row++, 1);
    // The shared-memory exchange: the base name of the three blocks (base, base-1,
    // base-2) and the buttons that open and close them.
    sendMMF_ = Check("send MMF (Win only)", "sendMMF", this);
    mmfName_ = new QLineEdit(this);
    mmfName_->setObjectName("mmfName");
    mmfName_->setToolTip(QStringLiteral("MMF base name (pipelines: name, name-1, name-2)"));
    g->addWidget(sendMMF_, row, 0);
    g->addWidget(mmfName_, row++, 1);
    initMMF_ = Button("init MMF", "initMMF", this);
    destroyMMF_ = Button("destroy MMF", "destroyMMF", this);
    g->addWidget(initMMF_, row, 0);
    g->addWidget(destroyMMF_, row++, 1);

    generate_ = Button("generate data set", "generateDataSet", this);
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName("dataTime");
    g->addWidget(generate_, row, 0);
    g->addWidget(timeLabel_, row++, 1);

    // System functions and matrices.
    smKind_ = new QComboBox(this);
    smKind_->setObjectName("smKind");
    for (const char* kind : kSMKindCaptions) smKind_->addItem(QString::fromUtf8(kind));
    // The list opens on the system-matrix kind, the only kind for which calcSystemMatrix asks for
    // settings first.
    smKind_->setCurrentIndex(kSMSystemMatrix);
    calcSM_ = Button("calc SF/SM", "calcSFSM", this);
    clearMem_ = Button("clear mem", "clearMem", this);
    clearMemLabel_ = new QLabel(this);
    clearMemLabel_->setObjectName("clearMemLabel");
    g->addWidget(smKind_, row, 0);
    g->addWidget(calcSM_, row++, 1);
    g->addWidget(clearMem_, row, 0);
    g->addWidget(clearMemLabel_, row++, 1);
    smDialog_ = new SMSettingsDialog(ws_, this);
    // By default ask_settings opens the dialog, passing -1 as given. Because ask_settings is a
    // public std::function, it can be replaced, and calcSystemMatrix then runs without the modal
    // dialog.
    ask_settings = [this] { return smDialog_->Ask(-1); };
    for (int c = 0; c < 2; ++c) g->setColumnStretch(c, 1);
}

// Returns true when RunUserAction does. Otherwise it refreshes every control from the workspace,
// so a value the action did not apply is replaced by the workspace's value.
template <class Fn> bool DataGenerationGroup::run(Fn&& action) {
    if (RunUserAction(ws_, action)) return true;
    refresh();
    return false;
}

void DataGenerationGroup::connectControls() {
    // Receive-coil settings act on the conductor shown.
    auto onCoil = [this](auto apply) {
        return [this, apply](auto value) {
            if (coil_ < 0) return;
            run([&] { apply(value); });
            fillCoil();
        };
    };
    connect(isReceive_, &QCheckBox::toggled, this, onCoil([this](bool on) {
                SetReceiveCoil(ws_, coil_, on);
                emit receiveCoilChanged(coil_, on);
            }));
    // When SetRXNumber refuses, a notice is shown. fillCoil then puts the conductor's stored
    // number back into the list.
    connect(rxNumber_, &QComboBox::currentIndexChanged, this, onCoil([this](int number) {
                if (!SetRXNumber(ws_, coil_, number))
                    ws_.host.ShowNotice("only a receive coil takes an RX number");
            }));
    connect(livePreview_, &QCheckBox::toggled, this,
            onCoil([this](bool on) { SetLivePreview(ws_, coil_, on); }));
    connect(dataMode_, &QComboBox::currentIndexChanged, this,
            onCoil([this](int mode) { SetDataMode(ws_, coil_, mode); }));
    // Component and ppi share one setter call, which gets both lists' current indexes whichever
    // list changed. fillCoil reads them back from one value as datacomp % 10 and datacomp / 10;
    // for example, 23 shows component 3 and ppi 2.
    auto component = onCoil([this](int) {
        SetDataComponent(ws_, coil_, component_->currentIndex(), ppi_->currentIndex());
    });
    connect(component_, &QComboBox::currentIndexChanged, this, component);
    connect(ppi_, &QComboBox::currentIndexChanged, this, component);
    connect(sensMap_, &QComboBox::currentIndexChanged, this,
            onCoil([this](int mode) { SetSensMapMode(ws_, coil_, mode); }));

    // Workspace settings.
    connect(derivative_, &QButtonGroup::idClicked, this,
            [this](int passes) { run([&] { SetDerivativePasses(ws_, passes); }); });
    connect(dataSize_, &QSpinBox::valueChanged, this,
            [this](int n) { run([&] { SetDataSize(ws_, n); }); });
    connect(delay_, &QSpinBox::valueChanged, this,
            [this](int d) { run([&] { SetDataDelay(ws_, d); }); });
    // On success the field is rewritten from the stored datascale, so it shows the number as the
    // program formats it. On failure, run has already refilled the field.
    connect(scaling_, &QLineEdit::editingFinished, this, [this] {
        if (run([&] { SetDataScale(ws_, StrToFloat(scaling_->text().toStdString())); }))
            scaling_->setText(QString::fromStdString(FloatToStr(ws_.settings.datascale)));
    });
    // These two switches write the settings directly rather than through run, so no error path
    // refills them.
    connect(particleEngine_, &QCheckBox::toggled, this,
            [this](bool on) { ws_.settings.MT_useV2 = on; });
    connect(parallelSamples_, &QCheckBox::toggled, this,
            [this](bool on) { ws_.settings.MT_datacalc = on; });
    connect(noise_, &QComboBox::currentIndexChanged, this,
            [this](int type) { run([&] { SetNoiseType(ws_, type); }); });
    // The accept button and Return in the level field share this one handler.
    auto acceptLevel = [this] {
        run([&] { SetNoiseLevelText(ws_, noiseLevel_->text().toStdString()); });
    };
    connect(noiseAccept_, &QPushButton::clicked, this, acceptLevel);
    connect(noiseLevel_, &QLineEdit::returnPressed, this, acceptLevel);

    // The window's switches.
    auto flag = [this](bool DataRunSettings::*member) {
        return [this, member](bool on) { ws_.data_run.*member = on; };
    };
    connect(previewTime_, &QCheckBox::toggled, this, flag(&DataRunSettings::preview_time));
    connect(previewSpectrum_, &QCheckBox::toggled, this, flag(&DataRunSettings::preview_spectrum));
    connect(save_, &QCheckBox::toggled, this, flag(&DataRunSettings::save));
    connect(askFileName_, &QCheckBox::toggled, this, flag(&DataRunSettings::ask_file_name));
    connect(keep_, &QCheckBox::toggled, this, flag(&DataRunSettings::keep));
    connect(sendMMF_, &QCheckBox::toggled, this, flag(&DataRunSettings::send_mmf));
    // An empty name is not stored. In both cases the field is reset to the base name the workspace
    // now holds.
    connect(mmfName_, &QLineEdit::editingFinished, this, [this] {
        const std::string name = mmfName_->text().toStdString();
        if (!name.empty()) ws_.mmf.base_name = name; // takes effect with the next "init MMF"
        mmfName_->setText(QString::fromStdString(ws_.mmf.base_name));
    });
    // An empty field keeps the current base name. The buttons are switched here, and on every
    // refresh fillMMF sets them again from whether any pipeline is open.
    connect(initMMF_, &QPushButton::clicked, this, [this] {
        ws_.mmf.base_name =
            mmfName_->text().isEmpty() ? ws_.mmf.base_name : mmfName_->text().toStdString();
        OpenPipelines(ws_);
        initMMF_->setEnabled(false);
        destroyMMF_->setEnabled(true);
    });
    connect(destroyMMF_, &QPushButton::clicked, this, [this] {
        ClosePipelines(ws_.mmf);
        initMMF_->setEnabled(true);
        destroyMMF_->setEnabled(false);
    });
    connect(spectrumPart_, &QComboBox::currentIndexChanged, this,
            [this](int part) { ws_.data_run.spectrum_part = part; });
    connect(spectrumRange_, &QSpinBox::valueChanged, this,
            [this](int bins) { run([&] { SetFFTPreviewSize(ws_, bins); }); });
    connect(reset_, &QCheckBox::toggled, this, [this](bool on) { ws_.settings.resetMNP = on; });
    // An empty result means the dialog was cancelled. A chosen folder is stored with a trailing
    // "/".
    connect(folder_, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Select a directory"),
                                              QString::fromStdString(ws_.folders.project));
        if (chosen.isEmpty()) return;
        run([&] { SetProjectFolder(ws_, chosen.toStdString() + "/"); });
    });
    connect(generate_, &QPushButton::clicked, this, &DataGenerationGroup::generateDataSet);
    connect(calcSM_, &QPushButton::clicked, this, &DataGenerationGroup::calcSystemMatrix);
    // "clear mem" does not go through run. refresh then shows the memory's new enabled state and
    // label.
    connect(clearMem_, &QPushButton::clicked, this, [this] {
        ClearSystemFunctionMemory(ws_);
        refresh();
    });
}

// Only the system-matrix kind asks for settings; the other kinds run with a default SMDialogState.
// If ask_settings is empty, that default state is used for the system-matrix kind too, and the run
// goes on only when settings_line is not empty. A stop here sends neither long-run signal.
// Otherwise longRunStarted and longRunFinished enclose the run whatever run returns.
void DataGenerationGroup::calcSystemMatrix() {
    const int kind = smKind_->currentIndex();
    SMDialogState dialog;
    if (kind == kSMSystemMatrix) {
        dialog = ask_settings ? ask_settings() : SMDialogState{};
        if (dialog.settings_line.empty()) return; // cancelled
    }
    emit longRunStarted();
    run([&] { CalcSFSMCommand(ws_, kind, coil_, dialog); });
    emit longRunFinished();
    refresh();
}

// dataGenerated is emitted whatever run returned, and the time label is read from the workspace
// after the run.
void DataGenerationGroup::generateDataSet() {
    emit longRunStarted();
    run([&] { GenerateDataSetCommand(ws_, views_, coil_); });
    emit longRunFinished();
    timeLabel_->setText(QString::fromStdString(ws_.data_run_state.time_label));
    emit dataGenerated();
}

// Any index below 0 or past the last conductor becomes -1, which disables the receive-coil
// controls.
void DataGenerationGroup::setCoil(int index) {
    coil_ = index >= 0 && index < static_cast<int>(ws_.conductors.size()) ? index : -1;
    fillCoil();
}

void DataGenerationGroup::fillCoil() {
    // The index is checked again against the current conductor count rather than taken as setCoil
    // left it.
    const bool have = coil_ >= 0 && coil_ < static_cast<int>(ws_.conductors.size());
    for (QWidget* w : std::initializer_list<QWidget*>{isReceive_, rxNumber_, livePreview_,
                                                      dataMode_, component_, ppi_, sensMap_})
        w->setEnabled(have);
    if (!have) return;
    const TConductor& c = ws_.conductors[static_cast<std::size_t>(coil_)];
    SetChecked(isReceive_, c.isRX);
    SetIndex(rxNumber_, c.RXnumber);
    // The RX number list is enabled only for a receive coil, which overrides the enabling in the
    // loop above.
    rxNumber_->setEnabled(c.isRX);
    SetChecked(livePreview_, c.datapreview);
    SetIndex(dataMode_, c.datamode);
    SetIndex(component_, c.datacomp % 10);
    SetIndex(ppi_, c.datacomp / 10);
    SetIndex(sensMap_, c.use_sensmap);
}

void DataGenerationGroup::fillMMF() {
    bool open = false;
    // The exchange counts as open if any one of the kMMFPipelines blocks is open.
    for (int p = 0; p < kMMFPipelines; ++p) open = open || IsPipelineOpen(ws_.mmf, p);
    initMMF_->setEnabled(!open);
    destroyMMF_->setEnabled(open);
    // The name field is not rewritten while it has focus, so a refresh does not replace text that
    // is being typed.
    if (!mmfName_->hasFocus()) mmfName_->setText(QString::fromStdString(ws_.mmf.base_name));
}

// Every value here is set with signals blocked, so refreshing writes nothing back. A
// derivative-pass count with no matching button leaves the previous choice checked. The noise
// level field is not refilled here.
void DataGenerationGroup::refresh() {
    const Settings& s = ws_.settings;
    {
        const QSignalBlocker block(derivative_);
        if (QAbstractButton* b = derivative_->button(s.derivative_passes)) b->setChecked(true);
    }
    SetNumber(dataSize_, s.datasize);
    SetNumber(delay_, s.dataoffset);
    scaling_->setText(QString::fromStdString(FloatToStr(s.datascale)));
    SetChecked(particleEngine_, s.MT_useV2);
    SetChecked(parallelSamples_, s.MT_datacalc);
    SetIndex(noise_, s.noisetype);
    SetChecked(previewTime_, ws_.data_run.preview_time);
    SetChecked(previewSpectrum_, ws_.data_run.preview_spectrum);
    SetIndex(spectrumPart_, ws_.data_run.spectrum_part);
    SetNumber(spectrumRange_, s.FFTpreviewsize);
    SetChecked(save_, ws_.data_run.save);
    SetChecked(askFileName_, ws_.data_run.ask_file_name);
    SetChecked(keep_, ws_.data_run.keep);
    SetChecked(reset_, s.resetMNP);
    SetChecked(sendMMF_, ws_.data_run.send_mmf);
    fillMMF();
    timeLabel_->setText(QString::fromStdString(ws_.data_run_state.time_label));
    clearMem_->setEnabled(ws_.system_matrix.clear_mem_enabled);
    clearMemLabel_->setText(QString::fromStdString(ws_.system_matrix.clear_mem_label));
    fillCoil();
}

} // namespace orbweave::gui
