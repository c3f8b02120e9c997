/*
 * Builds the conductor tab on top of RecordListTab and keeps the engine's conductors and the
 * editors in step. buildUi creates the widgets, and connectEditors wires each editor to an engine
 * call over the current selection. fillEditors copies the first selected conductor's values back
 * into the editors while their signals are blocked. Every engine call goes through run(). Rows are
 * redrawn and changed() is called only when run returns true. The CNL file actions, the electrics
 * window, the wizard, the painter and the OBJ export hand the workspace and the selection to
 * helpers declared elsewhere.
 */
#include "gui/cond_tab.h"

#include "gui/file_actions.h"
#include "gui/painter_window.h"
#include "gui/panel_widgets.h"
#include "gui/wizard_dialog.h"

#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "core/text_split.h"
#include "gui/coil_electrics_window.h"
#include "gui/data_generation_group.h"
#include "gui/decimal_spin_box.h"
#include "gui/qt_pictures.h"
#include "io/conductor_list_file.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace orbweave::gui {

namespace {

// Qt breaks the lines of a plain-text tooltip at line feeds only; the hints of the
// engine separate their lines by carriage returns.
QString HintText(const std::string& hint) {
    // Each carriage return becomes a line feed, so a hint that already uses "\r\n" ends up with an
    // empty line between its lines.
    return Q(hint).replace(QChar('\r'), QChar('\n'));
}

// The record operations RecordListTab calls: count, row view for index i, add, delete selected,
// delete all and toggle visible. They are given positionally, so they must stay in RecordOps'
// member order.
RecordOps ConductorRecords() {
    return {[](const Workspace& ws) { return static_cast<int>(ws.conductors.size()); },
            [](const Workspace& ws, int i) {
                const ConductorRowView row = ConductorRow(ws, i);
                // A conductor row has no second text, and its check state is 1 or 0 from
                // row.checked.
                return RecordRow{Q(row.text), QString(), row.checked ? 1 : 0, row.colour};
            },
            [](Workspace& ws) { return AddConductor(ws); },
            AskDeleteConductors,
            AskDeleteAllConductors,
            ToggleVisible};
}

} // namespace

CondTab::CondTab(orbweave::Workspace& ws, QWidget* parent)
    : RecordListTab(ws, ConductorRecords(), parent) {
    // buildUi must run first, because connectEditors connects the widgets it creates; refreshList
    // then fills the list from the workspace.
    buildUi();
    connectEditors();
    refreshList();
}

void CondTab::buildUi() {
    QVBoxLayout* root = makeColumn();
    root->addWidget(makeRecordList("conductorList"));
    root->addLayout(makeListButtons("add new", "addNew"));
    // The generator line: typed, or picked from the presets.
    QStringList presets;
    // Each preset becomes an entry in the generator line's list.
    for (const std::string& preset : GeneratorPresets()) presets << Q(preset);
    root->addLayout(
        makeSettingsLine(presets, HintText(GeneratorSettingsHint()), "accept", "accept"));
    root->addWidget(makeUsageHint());

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("name"), this));
    name_ = new QLineEdit(this);
    name_->setObjectName("name");
    nameRow->addWidget(name_, 1);
    root->addLayout(nameRow);

    auto* flags = new QHBoxLayout;
    used_ = Check("used", "used", this);
    visible_ = Check("visible", "visible", this);
    pause_ = Check("pause", "pause", this);
    flags->addWidget(used_);
    flags->addWidget(visible_);
    flags->addWidget(pause_);
    flags->addStretch(1);
    root->addLayout(flags);

    // trans / rot / scale, each x y z.
    root->addLayout(makePlacementGrid());

    auto* display = new QGroupBox(QStringLiteral("3D settings"), this);
    display->setObjectName("displaySettings");
    auto* dg = new QGridLayout(display);
    dg->setContentsMargins(4, 4, 4, 4);
    dg->setHorizontalSpacing(4);
    dg->setVerticalSpacing(2);
    useColour_ = Check("use colour", "useColour", display);
    colour_ = Button("", "colour", display);
    colour_->setFixedSize(40, 20);
    colour_->setToolTip(QStringLiteral("colour"));
    model3D_ = Check("3D", "model3D", display);
    // Diameter in millimetres; each arrow step changes it by 0.1.
    diameter_ = new DecimalSpinBox(0, 1000, 3, 0.5, display);
    diameter_->setSingleStep(0.1);
    diameter_->setSuffix(" mm");
    diameter_->setObjectName("diameter");
    resolution_ = new QSpinBox(display);
    resolution_->setObjectName("ringResolution");
    // The spin box keeps the ring resolution between 3 and 360.
    resolution_->setRange(3, 360);
    opacity_ = new QSlider(Qt::Horizontal, display);
    opacity_->setObjectName("opacity");
    // Opacity in percent, the same 0..100 range that fillEditors clamps to.
    opacity_->setRange(0, 100);
    addMesh_ = new QComboBox(display);
    addMesh_->setObjectName("additionalDisplay");
    // The order of AddMeshCaptions gives the index that SetConductorsAddMesh receives as `type`
    // and that fillEditors sets from add_mesh.
    for (const char* caption : AddMeshCaptions()) addMesh_->addItem(QString::fromUtf8(caption));

    // One row of its own each (a shared grid would give every column the widest of its
    // cells, wider than the panel).
    const auto row = [dg](int r, std::initializer_list<std::pair<QWidget*, int>> cells) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        // Cells with stretch 1 share the width left over by the stretch-0 cells of the same row.
        for (const auto& [w, stretch] : cells) line->addWidget(w, stretch);
        dg->addLayout(line, r, 0);
    };
    row(0, {{useColour_, 0}, {colour_, 0}, {model3D_, 0}, {addMesh_, 1}});
    row(1, {{new QLabel(QStringLiteral("diameter"), display), 0},
            {diameter_, 1},
            {new QLabel(QStringLiteral("ring resolution"), display), 0},
            {resolution_, 1}});
    row(2, {{new QLabel(QStringLiteral("opacity"), display), 0}, {opacity_, 1}});
    root->addWidget(display);

    auto* current = new QGroupBox(QStringLiteral("Current settings"), this);
    current->setObjectName("currentSettings");
    auto* cg = new QGridLayout(current);
    cg->setContentsMargins(4, 4, 4, 4);
    cg->setHorizontalSpacing(4);
    cg->setVerticalSpacing(2);
    currentKind_ = new QComboBox(current);
    currentKind_->setObjectName("currentKind");
    // The kind box is sized for at least 12 characters, not for its longest caption.
    currentKind_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    currentKind_->setMinimumContentsLength(12);
    for (std::string_view caption : CurrentKindCaptions())
        currentKind_->addItem(Q(std::string(caption)));
    currentKind_->setCurrentIndex(0);
    currentText_ = new QLineEdit(current);
    currentText_->setObjectName("currentText");
    currentText_->setToolTip(HintText(CurrentSettingsHint()));
    go_ = Button("go", "go", current);
    preview_ = Button("preview", "preview", current);
    cg->addWidget(currentKind_, 0, 0, 1, 3);
    cg->addWidget(currentText_, 1, 0);
    cg->addWidget(go_, 1, 1);
    cg->addWidget(preview_, 1, 2);
    // Column 0 stretches, so the text field takes the spare width and the go and preview buttons
    // keep their size.
    cg->setColumnStretch(0, 1);
    root->addWidget(current);

    // The group gets the workspace here; selectionMoved later tells it the first selected
    // conductor.
    data_ = new DataGenerationGroup(ws_, this);
    root->addWidget(data_);

    // Tools that make or export several conductors at once, each in a window of its own.
    auto* tools = new QHBoxLayout;
    auto* wizard = Button("wizard", "wizard", this);
    auto* paint = Button("coil-paint", "coilPaint", this);
    auto* obj = Button("OBJ", "obj", this);
    tools->addWidget(wizard);
    tools->addWidget(paint);
    tools->addWidget(obj);
    root->addLayout(tools);
    // Conductor list files and the coil electrics of the selection.
    auto* files = new QHBoxLayout;
    auto* save_cnl = Button("save CNL", "saveCnl", this);
    auto* load_cnl = Button("load CNL", "loadCnl", this);
    auto* info = Button("info", "electricsInfo", this);
    for (QPushButton* b : {save_cnl, load_cnl, info}) files->addWidget(b);
    root->addLayout(files);
    connect(save_cnl, &QPushButton::clicked, this, &CondTab::saveCnl);
    connect(load_cnl, &QPushButton::clicked, this, &CondTab::loadCnl);
    connect(info, &QPushButton::clicked, this, &CondTab::openElectrics);
    // After the wizard or the painter the list shows the new conductors, none selected.
    const auto refreshed = [this] {
        refreshListUnselected();
        emit sceneChanged();
    };
    connect(wizard, &QPushButton::clicked, this, [this, refreshed] {
        // "type" follows this tab's generator line (the MFA and MNP tabs have settings
        // lines of their own).
        QPointer<QComboBox> line = settings_;
        // The wizard gets the selection as it stands at the click.
        OpenConductorWizard(window(), ws_, selectedIndices(), refreshed,
                            [line] { return line ? line->currentText() : QString(); });
    });
    connect(paint, &QPushButton::clicked, this,
            [this, refreshed] { OpenConductorPainter(window(), ws_, refreshed); });
    connect(obj, &QPushButton::clicked, this,
            [this] { ExportSelectedConductorsObj(this, ws_, selectedIndices()); });

    root->addStretch(1);
}

void CondTab::connectEditors() {
    connect(name_, &QLineEdit::returnPressed, this, &CondTab::rename);

    // Each property editor applies to the whole selection.
    auto bulk = [this](auto setter) {
        return [this, setter](auto value) {
            const std::vector<int> sel = selectedIndices();
            if (sel.empty()) return;
            if (run([&] { setter(ws_, sel, value); })) {
                updateRows();
                changed();
            }
        };
    };
    connect(used_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetConductorsUsed(w, s, on);
            }));
    connect(visible_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetConductorsVisible(w, s, on);
            }));
    connect(pause_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetConductorsPaused(w, s, on);
            }));
    connect(useColour_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetConductorsUseColor(w, s, on);
            }));
    connect(model3D_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetConductors3DModel(w, s, on);
            }));
    // Each value change of the spin box, including every arrow step, makes its own engine call.
    connect(diameter_, &QDoubleSpinBox::valueChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, double mm) {
                SetConductorsDiameter(w, s, mm);
            }));
    connect(resolution_, &QSpinBox::valueChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, int n) {
                SetConductorsResolution(w, s, n);
            }));
    connect(opacity_, &QSlider::valueChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, int percent) {
                SetConductorsOpacity(w, s, percent);
            }));
    // The slot receives the index of the AddMeshCaptions entry.
    connect(addMesh_, &QComboBox::currentIndexChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, int type) {
                SetConductorsAddMesh(w, s, type);
            }));
    // The colour needs a dialog before anything is set, so it goes through pickColour rather than
    // bulk.
    connect(colour_, &QPushButton::clicked, this, &CondTab::pickColour);

    connect(go_, &QPushButton::clicked, this, &CondTab::go);
    // Return in the current text and the go button run the same action.
    connect(currentText_, &QLineEdit::returnPressed, this, &CondTab::go);
    connect(preview_, &QPushButton::clicked, this, &CondTab::preview);
    // Receive coils are marked in the list.
    connect(data_, &DataGenerationGroup::receiveCoilChanged, this, [this] { updateRows(); });
}

// --- list --------------------------------------------------------------------------------

void CondTab::selectionMoved(int first) {
    // The data-generation group follows the first selected conductor.
    data_->setCoil(first);
}

// Only the first selected conductor's values are shown. An empty selection leaves the editors as
// they are.
void CondTab::fillEditors() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    const ConductorEditorState s = ConductorEditorValues(ws_, sel.front());

    QObject* const editors[] = {settings_,  name_,    used_,        visible_,    pause_,
                                useColour_, colour_,  model3D_,     diameter_,   resolution_,
                                opacity_,   addMesh_, currentKind_, currentText_};
    // Without these blockers, each setValue and setChecked below would fire the bulk slots and
    // write the first conductor's values onto the whole selection.
    std::vector<QSignalBlocker> blockers;
    // Reserving the full count keeps the vector from reallocating while the blockers are added.
    blockers.reserve(std::size(editors) + placement_.size());
    for (QObject* o : editors) blockers.emplace_back(o);
    for (QDoubleSpinBox* box : placement_) blockers.emplace_back(box);

    // The nine placement boxes are trans, rot and scale, each x, y, z, in the order of
    // s.placement.
    for (std::size_t k = 0; k < 9; ++k) placement_[k]->setValue(s.placement[k]);
    used_->setChecked(s.used);
    visible_->setChecked(s.visible);
    pause_->setChecked(s.paused);
    settings_->setEditText(Q(s.setting));
    // The usage line of the selected conductor's shape, as after building it.
    const std::vector<std::string> words = SplitText(s.setting, " ", kTrimAllBlanks, true, false);
    if (!words.empty()) hint_->setText(Q(GeneratorUsage(words.front())));
    name_->setText(Q(s.name));
    useColour_->setChecked(s.use_colour);
    showColour(s.colour);
    model3D_->setChecked(s.model_3d);
    diameter_->setValue(s.diameter);
    resolution_->setValue(s.resolution);
    // A stored value outside the slider's range is clamped first, so 150 shows as 100.
    opacity_->setValue(std::clamp(s.opacity_percent, 0, 100));
    addMesh_->setCurrentIndex(s.add_mesh);
    // A kind outside the combo's entries leaves the box on its previous kind instead of setting an
    // invalid index.
    if (s.current_kind >= 0 && s.current_kind < kCurrentKindCount)
        currentKind_->setCurrentIndex(s.current_kind);
    currentText_->setText(Q(s.current_text));
}

void CondTab::showColour(std::uint32_t argb) {
    // pickColour opens the dialog on this stored value.
    shownColour_ = argb;
    ShowColourOnButton(colour_, argb);
}

// --- actions -----------------------------------------------------------------------------

void CondTab::saveCnl() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) {
        ws_.host.ShowNotice("no conductor selected");
        return;
    }
    const int first = sel.front();
    // The first selected conductor's name is the proposed file name, appended to the project
    // folder for the dialog.
    const std::string proposed = ws_.conductors[static_cast<std::size_t>(first)].name;
    const std::string chosen =
        ask_cnl_file ? ask_cnl_file(true, proposed)
                     : QFileDialog::getSaveFileName(
                           this, "save CNL", Q(ws_.folders.project + proposed), "cnl-file (*.cnl)")
                           .toStdString();
    if (chosen.empty()) return;
    // Blanks leave the file-name part, so that a "cnl NAME" generator line can name it.
    run([&] { SaveConductorList(ws_, first, RemoveBlanksFromFileName(chosen)); });
}

void CondTab::loadCnl() {
    const std::string chosen =
        ask_cnl_file ? ask_cnl_file(false, {})
                     : QFileDialog::getOpenFileName(this, "load CNL", Q(ws_.folders.project),
                                                    "cnl-files (*.cnl)")
                           .toStdString();
    if (chosen.empty()) return;
    // index stays -1 unless LoadConductorList returns a value.
    int index = -1;
    const std::size_t before = ws_.conductors.size();
    const bool ok = run([&] { index = LoadConductorList(ws_, chosen, -1); });
    // A file that breaks off keeps the conductor with the elements read before the error.
    if (!ok && ws_.conductors.size() > before) index = static_cast<int>(ws_.conductors.size()) - 1;
    // Example: with 4 conductors before, a file that fails after making the fifth gives index 4,
    // so the partial conductor is selected. If nothing was added, -1 keeps the selection.
    refreshList(index);
    // changed() is called even when the load failed, because a partial conductor may have been
    // added.
    changed();
}

void CondTab::openElectrics() {
    QWidget* owner = window();
    // The window is looked up by object name among the top-level window's direct children, so
    // repeated clicks reuse one window.
    auto* panel =
        owner->findChild<CoilElectricsWindow*>("coilElectrics", Qt::FindDirectChildrenOnly);
    if (!panel) {
        // The panel is owned by the top-level window, not the tab; once the tab is deleted, the
        // selection callback returns an empty list.
        QPointer<CondTab> tab = this;
        panel = new CoilElectricsWindow(
            ws_, [tab] { return tab ? tab->selectedIndices() : std::vector<int>{}; }, owner);
        // Connected only when the window is created, so each sceneChanged is forwarded once.
        connect(panel, &CoilElectricsWindow::sceneChanged, this, &CondTab::sceneChanged);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void CondTab::acceptLine() {
    const QString typed = settings_->currentText();
    const std::vector<int> sel = selectedIndices();
    // Index -1 and an empty usage remain unless the engine returns.
    AcceptedLine accepted{-1, {}};
    const bool ok = run([&] { accepted = AcceptConductorLine(ws_, sel, typed.toStdString()); });
    // The hint changes only when the line was accepted and the engine gave a usage line.
    if (ok && !accepted.usage.empty()) hint_->setText(Q(accepted.usage));
    // A new conductor becomes the selection; otherwise the selection stays.
    refreshList(ok && sel.empty() ? accepted.index : -1);
    {
        // The line stays in the box, so a rejected one can be corrected.
        const QSignalBlocker block(settings_);
        settings_->setEditText(typed);
    }
    if (ok) changed();
}

void CondTab::rename() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    // Only the first selected conductor is renamed; fillEditors then shows the name as the engine
    // stored it.
    if (run([&] { RenameConductor(ws_, sel.front(), name_->text().toStdString()); })) {
        updateRows();
        fillEditors();
    }
}

void CondTab::placementEdited(int which) {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    // All nine values go to the engine together with the box that changed, and the engine applies
    // them to every selected conductor.
    const std::array<double, 9> values = placementValues();
    if (run([&] { ApplyPlacementEditor(ws_, sel, values, which); })) changed();
}

void CondTab::pickColour() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    const QColor picked =
        QColorDialog::getColor(QColor::fromRgba(shownColour_), this, QStringLiteral("colour"),
                               QColorDialog::ShowAlphaChannel);
    if (!picked.isValid()) return;
    // rgba() gives the same 32-bit ARGB form that shownColour_ and the engine setter use.
    if (run([&] { SetConductorsColor(ws_, sel, picked.rgba()); })) {
        showColour(picked.rgba());
        changed();
    }
}

void CondTab::go() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    // The index follows the order of CurrentKindCaptions, in which the kind box was filled.
    const int kind = currentKind_->currentIndex();
    const QString typed = currentText_->text();
    if (run([&] { GoCurrent(ws_, sel, kind, typed.toStdString()); })) {
        changed();
    } else {
        // Keep the refused text to be corrected.
        const QSignalBlocker block(currentText_);
        currentText_->setText(typed);
    }
}

void CondTab::preview() {
    const std::vector<int> sel = selectedIndices();
    // Unlike go, preview calls the engine even when nothing is selected.
    run([&] { PreviewCurrent(ws_, sel); });
}

} // namespace orbweave::gui
