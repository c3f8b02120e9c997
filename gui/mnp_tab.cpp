/*
 * Lets the user edit magnetic-particle ensembles: a record list whose row data and add, delete and
 * visibility actions come from EnsembleRecords, a distribution line with example presets and a
 * usage hint, flag boxes, ordering and type choices, placement, 3dv/nii loading and saving,
 * particle, spin and relaxation parameter pages, and motion settings. The constructor builds the
 * widgets, then connects them, then fills the list. fillEditors copies the engine's state for the
 * first selected ensemble into the editors with their signals blocked, so showing values never
 * writes them back. Each edit calls an engine function inside run(), and only a true result
 * updates rows and calls changed().
 */
#include "gui/mnp_tab.h"

#include "gui/decimal_spin_box.h"
#include "gui/panel_widgets.h"
#include "io/points_3dv.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/ensemble_panel.h"
#include "particles/motion.h"
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

namespace orbweave::gui {

namespace {

// The parameter boxes in the order of EnsembleParticleSettings (the direction's three
// boxes in the middle). `page` 0 is the particle tab, 1 the spin tab.
struct ParamBox {
    const char* caption;
    const char* object;
    // lo and hi are the box's range, decimals its shown precision, and suffix is shown after the
    // number.
    double lo, hi;
    int decimals;
    const char* suffix;
    int page;
};
// The particle page has two boxes per row: its units stand in the captions, where they do
// not take the numbers' room.
constexpr ParamBox kParamBoxes[16] = {
    {"conc (mol/l)", "conc", 0, 1e6, 3, "", 0},
    {"Msat (kA/m)", "msat", 0, 1e6, 1, "", 0},
    // Size, T, T1 and T2 admit 0 so that the engine says why it refuses them.
    {"size [nm]", "size", 0, 1e5, 3, "", 0},
    {"T [K]", "temperature", 0, 1e5, 2, "", 0},
    {"relax", "relax", -1e6, 1e6, 3, "", 0},
    {"relax2c", "relax2c", 1, 1e6, 0, "", 0},
    {"PPI (align)", "ppiAlign", -1e6, 1e6, 3, "", 0},
    {"PPI (dipole)", "ppiDipole", -1e6, 1e6, 3, "", 0},
    {"x", "dirX", -1e6, 1e6, 3, "", 0},
    {"y", "dirY", -1e6, 1e6, 3, "", 0},
    {"z", "dirZ", -1e6, 1e6, 3, "", 0},
    {"g [Hz/µT]", "gamma", -1e6, 1e6, 3, " Hz/µT", 1},
    {"T1 [ms]", "t1", 0, 1e6, 3, " ms", 1},
    {"T2 [ms]", "t2", 0, 1e6, 3, " ms", 1},
    {"zetainv/1000", "zetainv", -1e6, 1e6, 4, "", 0},
    {"brown", "brown", -1e6, 1e6, 4, "", 0},
};
// setSpinboxIncrement skips this box, which shows whole numbers from 1 (0 decimals), so a
// fractional step never reaches it.
constexpr std::size_t kRelax2cBox = 5;

// Element k is the starting value of param_[k] and of kParamBoxes[k], so the order here must match
// that table and parameterBoxes: dir fills 8..10, gamma is 11 and brown is 15. random is not
// numeric and is not included.
std::array<double, 16> FormValues(const EnsembleParticleSettings& s) {
    return {s.conc,      s.msat_kA,    s.size_nm,       s.temperature, s.relax,  s.relax2c,
            s.ppi_align, s.ppi_dipole, s.dir[0],        s.dir[1],      s.dir[2], s.gamma,
            s.T1_ms,     s.T2_ms,      s.zetainv_milli, s.brown};
}

// The usage text of the keyword the line starts with; all of them for an unknown one.
QString UsageFor(const QString& line) {
    // The keyword is the first space-separated word, trimmed and upper-cased, so "cuboid 10 10 10"
    // gives "CUBOID". The usage word is upper-cased too, so matching ignores case.
    const QString keyword = line.trimmed().section(QChar(' '), 0, 0).toUpper();
    if (!keyword.isEmpty()) {
        // The usages are tried in order and the first match is returned.
        for (std::string_view usage : kMNPUsage) {
            // "[6] Cuboid <#x> …": the keyword is the word after the count.
            const QString u = Q(usage);
            if (u.section(QChar(' '), 1, 1).toUpper() == keyword) return u;
            // The single usage whose keyword is "nii/gz" answers lines that start with NII, GZ,
            // IMG or HDR.
            if (u.section(QChar(' '), 1, 1) == QStringLiteral("nii/gz") &&
                (keyword == "NII" || keyword == "GZ" || keyword == "IMG" || keyword == "HDR"))
                return u;
        }
    }
    // An empty line or an unmatched keyword gives an empty string, which empties the hint label.
    return {};
}

// Every usage line joined by newlines; it serves as the settings line's help and as the hint's
// tooltip.
QString AllUsages() {
    QStringList lines;
    for (std::string_view usage : kMNPUsage) lines << Q(usage);
    return lines.join(QChar('\n'));
}

// Example lines of the distribution language, one per shape.
constexpr const char* kPresets[] = {
    "CUBOID 1 1 1 1 1 1",
    "CUBOID 10 10 10 1 1 1",
    "RANDOMCUBOID 10 10 10 1 1 1 0,5",
    "ELLIPSOID 11 11 11 1 1 1 5 5 5",
    "HOLLOWELLIPSOID 21 21 21 1 1 1 10 10 10 8 8 8",
    "CUSTOM 3 x*2 0 0",
    "CONDUCTOR 0 10",
};

// The record operations handed to RecordListTab, in order: count, row view, add, delete, delete
// all and the visibility toggle. Each takes the workspace as an argument and keeps no state of its
// own.
RecordOps EnsembleRecords() {
    return {[](const Workspace& ws) { return static_cast<int>(ws.ensembles.size()); },
            [](const Workspace& ws, int i) {
                const EnsembleRowView row = EnsembleRowOf(ws, i);
                // The row's checked flag becomes 1 or 0 for the list's check column.
                return RecordRow{Q(row.text), Q(row.detail), row.checked ? 1 : 0, row.colour};
            },
            AddNewEnsemble, AskDeleteEnsembles, AskDeleteAllEnsembles,
            // "visible" of all selected ensembles becomes the opposite of the first one's.
            [](Workspace& ws, const std::vector<int>& selected) {
                // Only the first selected ensemble decides the new state. If it is visible and the
                // second is hidden, both end up hidden.
                const bool on = !ws.ensembles[static_cast<std::size_t>(selected.front())].isVisible;
                SetEnsemblesVisible(ws, selected, on);
            }};
}

} // namespace

MNPTab::MNPTab(orbweave::Workspace& ws, QWidget* parent)
    : RecordListTab(ws, EnsembleRecords(), parent) {
    // The dialogs are stored in members, so loadFile and saveFile go through these rather than
    // calling QFileDialog themselves. Open dialogs start in the volume folder and save dialogs in
    // the project folder.
    ask_open_file = [this](const QString& filter) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("load 3dv/nii"),
                                            Q(ws_.folders.volume), filter);
    };
    ask_save_file = [this](const QString& filter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("save 3dv"),
                                            Q(ws_.folders.project), filter);
    };
    // buildUi must run before connectEditors, because connect needs the widget pointers it
    // creates; acceptRelax_, for instance, only exists once buildRelaxationPage has run.
    buildUi();
    connectEditors();
    // The list is filled last, once every editor exists and is connected.
    refreshList();
}

MNPTab::~MNPTab() = default;

// Widgets are added top to bottom. makeUsageHint creates hint_, so its tooltip can only be set
// after that call.
void MNPTab::buildUi() {
    QVBoxLayout* root = makeColumn();
    root->addWidget(makeRecordList("ensembleList"));
    root->addLayout(makeListButtons("add new", "addNew"));

    // The distribution line: typed, or picked from the examples.
    QStringList presets;
    for (const char* preset : kPresets) presets << QString::fromUtf8(preset);
    root->addLayout(makeSettingsLine(presets, AllUsages(), "accept", "accept"));
    root->addWidget(makeUsageHint());
    hint_->setToolTip(AllUsages());

    auto* flags = new QHBoxLayout;
    // The same placeholder that fillEditors shows when nothing is selected.
    count_ = new QLabel(QStringLiteral("# xxx"), this);
    count_->setObjectName("particleCount");
    count_->setMinimumWidth(60);
    used_ = Check("used", "used", this);
    visible_ = Check("visible", "visible", this);
    autoupdate_ = Check("autoupdate", "autoupdate", this);
    flags->addWidget(count_);
    flags->addWidget(used_);
    flags->addWidget(visible_);
    flags->addWidget(autoupdate_);
    flags->addStretch(1);
    root->addLayout(flags);

    auto* kinds = CompactGrid();
    kinds->setContentsMargins(0, 0, 0, 0);
    ordering_ = new QComboBox(this);
    ordering_->setObjectName("dataOrdering");
    // Items are added in caption order, so a combo index is itself the engine's value: fillEditors
    // sets it from data_ordering and type, and the slots pass the index straight to the engine.
    for (std::string_view caption : kDataOrderingCaptions) ordering_->addItem(Q(caption));
    type_ = new QComboBox(this);
    type_->setObjectName("ensembleType");
    for (std::string_view caption : kEnsembleTypeCaptions) type_->addItem(Q(caption));
    kinds->addWidget(new QLabel(QStringLiteral("data ordering"), this), 0, 0);
    kinds->addWidget(ordering_, 0, 1);
    kinds->addWidget(new QLabel(QStringLiteral("ensemble type"), this), 1, 0);
    kinds->addWidget(type_, 1, 1);
    kinds->setColumnStretch(1, 1);
    root->addLayout(kinds);

    // trans / rot / scale, each x y z.
    root->addLayout(makePlacementGrid());

    auto* files = new QHBoxLayout;
    load_ = Button("load 3dv/nii", "load3dv", this);
    save_ = Button("save 3dv", "save3dv", this);
    files->addWidget(load_);
    files->addWidget(save_);
    root->addLayout(files);

    root->addWidget(buildParameterTabs());
    root->addWidget(buildMotionGroup());
    root->addStretch(1);
}

QWidget* MNPTab::buildParameterTabs() {
    auto* box = new QGroupBox(QStringLiteral("ensemble settings"), this);
    box->setObjectName("ensembleSettings");
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    parameters_ = new QTabWidget(box);
    parameters_->setObjectName("parameterTabs");
    auto* particle = new QWidget(parameters_);
    particle->setObjectName("particleTab");
    auto* spin = new QWidget(parameters_);
    spin->setObjectName("spinTab");
    QGridLayout* pg = CompactGrid(particle);
    QGridLayout* sg = CompactGrid(spin);

    // Each box starts at the matching field of kParticleSettingsForm, taken through FormValues,
    // and its page decides which tab widget owns it.
    const std::array<double, 16> initial = FormValues(kParticleSettingsForm);
    for (std::size_t k = 0; k < param_.size(); ++k) {
        const ParamBox& p = kParamBoxes[k];
        QWidget* page = p.page == 0 ? particle : spin;
        param_[k] = UnitBox(p.lo, p.hi, p.decimals, initial[k], p.suffix, p.object, page);
    }
    // Particle tab: two caption/box pairs per row, the direction on a row of its own.
    auto pair = [&](std::size_t k, int row, int col) {
        pg->addWidget(new QLabel(QString::fromUtf8(kParamBoxes[k].caption), particle), row, col);
        pg->addWidget(param_[k], row, col + 1);
    };
    // Grid placement differs from index order: zetainv/1000 and brown (14 and 15) take row 4, and
    // the direction row comes after them at row 5.
    pair(0, 0, 0);  // conc
    pair(1, 0, 2);  // Msat
    pair(2, 1, 0);  // size
    pair(3, 1, 2);  // T
    pair(4, 2, 0);  // relax
    pair(5, 2, 2);  // relax2c
    pair(6, 3, 0);  // PPI align
    pair(7, 3, 2);  // PPI dipole
    pair(14, 4, 0); // zetainv/1000
    pair(15, 4, 2); // brown
    auto* dirRow = new QHBoxLayout;
    dirRow->setSpacing(4);
    dirRow->addWidget(new QLabel(QStringLiteral("set dir x,y,z"), particle));
    // The three direction boxes share the row's stretch equally, with the random box after them.
    for (std::size_t k = 8; k <= 10; ++k) dirRow->addWidget(param_[k], 1);
    random_ = Check("random", "random", particle);
    dirRow->addWidget(random_);
    pg->addLayout(dirRow, 5, 0, 1, 4);
    acceptParticle_ = Button("accept", "acceptParticle", particle);
    pg->addWidget(acceptParticle_, 6, 3);
    pg->setColumnStretch(1, 1);
    pg->setColumnStretch(3, 1);

    // On the spin page box k takes row k − 11, so gamma, T1 and T2 take rows 0 to 2, with accept
    // below them.
    for (std::size_t k = 11; k <= 13; ++k) {
        const int row = static_cast<int>(k - 11);
        sg->addWidget(new QLabel(QString::fromUtf8(kParamBoxes[k].caption), spin), row, 0);
        sg->addWidget(param_[k], row, 1);
    }
    acceptSpin_ = Button("accept", "acceptSpin", spin);
    sg->addWidget(acceptSpin_, 3, 1, Qt::AlignRight);
    sg->setColumnStretch(1, 1);
    // The stretch on the empty row 4 keeps the spin page's rows together at the top.
    sg->setRowStretch(4, 1);

    parameters_->addTab(particle, QStringLiteral("particle"));
    parameters_->addTab(spin, QStringLiteral("spin"));
    parameters_->addTab(buildRelaxationPage(parameters_), QStringLiteral("relaxation"));
    layout->addWidget(parameters_);

    QStringList help;
    for (std::string_view text : kParticleSettingsHelp) help << Q(text);
    auto* helpLabel = new QLabel(help.join(QChar('\n')), box);
    helpLabel->setObjectName("parameterHelp");
    helpLabel->setWordWrap(true);
    helpLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = helpLabel->font();
    // The help text is drawn at 85 % of the label's font size.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    helpLabel->setFont(small);
    layout->addWidget(helpLabel);
    return box;
}

QWidget* MNPTab::buildMotionGroup() {
    auto* box = new QGroupBox(QStringLiteral("motion"), this);
    box->setObjectName("motion");
    QGridLayout* g = CompactGrid(box);
    moving_ = Check("ismoving", "ismoving", box);
    // The default step text is nine space-separated numbers with a decimal comma. setStepText
    // passes it to set_moving_speed exactly as typed.
    stepText_ = new QLineEdit(QStringLiteral("0 0 0,001 0 0 0 0 0 0"), box);
    stepText_->setObjectName("stepText");
    stepText_->setToolTip(QStringLiteral("#9+1"));
    stepText_->setPlaceholderText(QStringLiteral("#9+1"));
    setStep_ = Button("set speed", "setStepSpeed", box);
    pathMoving_ = Check("moving along path [%/sample]", "pathMoving", box);
    pathSpeed_ = new QLineEdit(QStringLiteral("0,01"), box);
    pathSpeed_->setObjectName("pathSpeed");
    setPath_ = Button("set speed", "setPathSpeed", box);
    auto* units = new QLabel(QStringLiteral("units: mm/sample"), box);
    units->setObjectName("motionUnits");
    info_ = Button("info", "movementInfo", box);

    g->addWidget(moving_, 0, 0, 1, 2);
    g->addWidget(stepText_, 1, 0);
    g->addWidget(setStep_, 1, 1);
    g->addWidget(pathMoving_, 2, 0, 1, 2);
    g->addWidget(pathSpeed_, 3, 0);
    g->addWidget(setPath_, 3, 1);
    g->addWidget(units, 4, 0);
    g->addWidget(info_, 4, 1);
    g->setColumnStretch(0, 1);
    return box;
}

void MNPTab::connectEditors() {
    // The hint follows the distribution line as it is typed.
    connect(settings_, &QComboBox::editTextChanged, this, &MNPTab::showUsage);

    // "used" applies to every selected ensemble. Unlike "visible", a success also refills the
    // editors from the engine.
    connect(used_, &QCheckBox::toggled, this, [this](bool on) {
        const std::vector<int> sel = selectedIndices();
        if (sel.empty()) return;
        // A refused change leaves rows and editors untouched, although the box keeps its toggled
        // state.
        if (run([&] { SetEnsemblesUsed(ws_, sel, on); })) {
            updateRows();
            fillEditors();
            changed();
        }
    });
    connect(visible_, &QCheckBox::toggled, this, [this](bool on) {
        const std::vector<int> sel = selectedIndices();
        if (sel.empty()) return;
        if (run([&] { SetEnsemblesVisible(ws_, sel, on); })) {
            updateRows();
            changed();
        }
    });
    // The single-ensemble editors act on the first selected ensemble.
    auto single = [this](auto action, bool rebuilds) {
        return [this, action, rebuilds](auto value) {
            const int i = firstSelected();
            if (i < 0) return;
            if (run([&] { action(ws_, i, value); })) {
                updateRows();
                if (rebuilds) fillEditors();
                changed();
            }
        };
    };
    connect(autoupdate_, &QCheckBox::toggled, this,
            single([](Workspace& w, int i, bool on) { SetEnsembleAutoupdate(w, i, on); }, false));
    connect(ordering_, &QComboBox::currentIndexChanged, this,
            single([](Workspace& w, int i, int o) { SetEnsembleDataOrdering(w, i, o); }, true));
    connect(type_, &QComboBox::currentIndexChanged, this,
            single([](Workspace& w, int i, int t) { SetEnsembleType(w, i, t); }, false));
    connect(moving_, &QCheckBox::toggled, this,
            single([](Workspace& w, int i, bool on) { SetEnsembleMoving(w, i, on); }, false));
    connect(pathMoving_, &QCheckBox::toggled, this, [this](bool on) {
        const int i = firstSelected();
        if (i < 0) return;
        // If the action fails, state stays false and the box is unchecked.
        bool state = false;
        run([&] { state = SetPathMoving(ws_, i, on); });
        // Without a path conductor the switch turns itself off again.
        const QSignalBlocker block(pathMoving_);
        pathMoving_->setChecked(state);
    });

    // Both accept buttons call acceptParameters, which reads all 16 boxes, so accepting on the
    // spin page also sends the particle page's current values.
    connect(acceptParticle_, &QPushButton::clicked, this, &MNPTab::acceptParameters);
    connect(acceptSpin_, &QPushButton::clicked, this, &MNPTab::acceptParameters);
    connect(acceptRelax_, &QPushButton::clicked, this, &MNPTab::acceptRelaxation);
    connect(setStep_, &QPushButton::clicked, this, &MNPTab::setStepText);
    connect(stepText_, &QLineEdit::returnPressed, this, &MNPTab::setStepText);
    connect(setPath_, &QPushButton::clicked, this, &MNPTab::setPathSpeed);
    connect(pathSpeed_, &QLineEdit::returnPressed, this, &MNPTab::setPathSpeed);
    connect(info_, &QPushButton::clicked, this, &MNPTab::showInfo);
    connect(load_, &QPushButton::clicked, this, &MNPTab::loadFile);
    connect(save_, &QPushButton::clicked, this, &MNPTab::saveFile);
}

// --- list --------------------------------------------------------------------------------

void MNPTab::fillEditors() {
    // With no selection only the count changes; the other editors keep their last values.
    const int i = firstSelected();
    if (i < 0) {
        count_->setText(QStringLiteral("# xxx"));
        return;
    }
    const EnsembleEditorState s = EnsembleEditorValues(ws_, i);
    const EnsembleParticleSettings particle = ParticleSettingsOf(ws_, i);
    const std::array<double, 16> params = FormValues(particle);

    QObject* const editors[] = {settings_, used_,   visible_,  autoupdate_, ordering_, type_,
                                random_,   moving_, stepText_, pathMoving_, pathSpeed_};
    // The blockers live until the function returns, so none of the setters below fires a slot that
    // writes back to the engine. reserve sizes the vector once for all of them.
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(std::size(editors) + placement_.size() + param_.size());
    for (QObject* o : editors) blockers.emplace_back(o);
    for (DecimalSpinBox* box : placement_) blockers.emplace_back(box);
    for (DecimalSpinBox* box : param_) blockers.emplace_back(box);

    settings_->setEditText(Q(s.settings));
    // Called directly because editTextChanged is blocked here.
    showUsage(Q(s.settings));
    count_->setText(Q(s.count_label));
    used_->setChecked(s.used);
    visible_->setChecked(s.visible);
    autoupdate_->setChecked(s.autoupdate);
    ordering_->setCurrentIndex(s.data_ordering);
    type_->setCurrentIndex(s.type);
    // The nine placement boxes are translation, rotation and scale, each x y z.
    for (std::size_t k = 0; k < 9; ++k) placement_[k]->setValue(s.placement[k]);
    for (std::size_t k = 0; k < param_.size(); ++k) param_[k]->setValue(params[k]);
    random_->setChecked(particle.random);
    // fillRelaxation blocks its own editors, which are not in the list above.
    fillRelaxation(i);
    moving_->setChecked(s.moving);
    stepText_->setText(Q(s.moving_cmd));
    pathMoving_->setChecked(s.path_moving);
    pathSpeed_->setText(Q(s.path_speed));
}

void MNPTab::showUsage(const QString& line) {
    hint_->setText(UsageFor(line));
}

// --- actions -----------------------------------------------------------------------------

void MNPTab::setSpinboxIncrement(double step) {
    // The base class handles its own boxes first; here every parameter box except relax2c gets the
    // step, and the relaxation boxes keep theirs.
    RecordListTab::setSpinboxIncrement(step);
    for (std::size_t k = 0; k < param_.size(); ++k)
        if (k != kRelax2cBox) param_[k]->setSingleStep(step);
}

void MNPTab::acceptLine() {
    const int i = firstSelected();
    if (i < 0) return;
    const QString typed = settings_->currentText();
    // The engine receives the line as typed, converted to a std::string.
    const bool ok = run([&] { AcceptEnsembleLine(ws_, i, typed.toStdString()); });
    if (ok) {
        // fillEditors writes the engine's settings text into the box; the lines below put the
        // typed text back, so after a success the box also shows exactly what was typed.
        fillEditors();
        changed();
    }
    // The line stays in the box, so a refused one can be corrected.
    const QSignalBlocker block(settings_);
    // editTextChanged is blocked, so the hint is refreshed by the explicit showUsage call.
    settings_->setEditText(typed);
    showUsage(typed);
}

// The index of the edited box is ignored: all nine values are read and applied together.
void MNPTab::placementEdited(int) {
    const int i = firstSelected();
    if (i < 0) return;
    const std::array<double, 9> values = placementValues();
    if (run([&] { ApplyEnsemblePlacement(ws_, i, values); })) changed();
}

// The inverse of FormValues. The braces follow the field order of EnsembleParticleSettings, with
// random_ placed between the direction and gamma.
EnsembleParticleSettings MNPTab::parameterBoxes() const {
    const auto v = [this](std::size_t k) { return param_[k]->value(); };
    return {v(0),
            v(1),
            v(2),
            v(3),
            v(4),
            v(5),
            v(6),
            v(7),
            {v(8), v(9), v(10)},
            random_->isChecked(),
            v(11),
            v(12),
            v(13),
            v(14),
            v(15)};
}

// Sends both pages' boxes as one settings value to the first selected ensemble.
void MNPTab::acceptParameters() {
    const int i = firstSelected();
    if (i < 0) return;
    const EnsembleParticleSettings s = parameterBoxes();
    if (run([&] { AcceptParticleSettings(ws_, i, s); })) changed();
}

// --- relaxation (Fokker–Planck) ----------------------------------------------------------

namespace {
// Like ParamBox, but with no suffix or page, since every relaxation box sits on one page.
struct RelaxBox {
    const char* caption;
    const char* object;
    double lo, hi;
    int decimals;
};
// Entries 0 to 4 go into the two-column grid and 5 to 7 form the easy-axis row; degree takes whole
// numbers from 1 to 200.
constexpr RelaxBox kRelaxBoxes[8] = {
    {"d_h [nm]", "relaxHydro", 0, 1e5, 2}, {"η [Pa·s]", "relaxViscosity", 0, 1e3, 5},
    {"degree", "relaxDegree", 1, 200, 0},  {"K [J/m³]", "relaxK", 0, 1e8, 1},
    {"α", "relaxDamping", 0, 1e3, 4},      {"x", "relaxAxisX", -1e6, 1e6, 3},
    {"y", "relaxAxisY", -1e6, 1e6, 3},     {"z", "relaxAxisZ", -1e6, 1e6, 3},
};
} // namespace

QWidget* MNPTab::buildRelaxationPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("relaxationTab");
    QGridLayout* g = CompactGrid(page);
    relaxModel_ = new QComboBox(page);
    relaxModel_->setObjectName("relaxModel");
    relaxModel_->addItems(
        {QStringLiteral("off"), QStringLiteral("Brownian"), QStringLiteral("Néel")});
    relaxModel_->setToolTip(QStringLiteral(
        "Fokker–Planck relaxation in place of the receive coil's model (off: the coil's model); "
        "d_h 0: the core diameter 2 × size"));
    g->addWidget(relaxModel_, 0, 0, 1, 4);
    // A default TRelaxationFP supplies the starting values, listed in kRelaxBoxes order.
    const TRelaxationFP initial;
    const double values[8] = {initial.hydro_nm,    initial.viscosity,  double(initial.degree),
                              initial.anisotropy,  initial.damping,    initial.easy_axis.X,
                              initial.easy_axis.Y, initial.easy_axis.Z};
    for (std::size_t k = 0; k < relax_.size(); ++k) {
        const RelaxBox& b = kRelaxBoxes[k];
        relax_[k] = UnitBox(b.lo, b.hi, b.decimals, values[k], "", b.object, page);
    }
    // Two boxes per row from row 1: k = 0 to (1,0), 1 to (1,2), 2 to (2,0), 3 to (2,2), 4 to
    // (3,0), which leaves row 4 for the axis.
    for (std::size_t k = 0; k < 5; ++k) {
        const int row = 1 + static_cast<int>(k / 2), col = static_cast<int>(k % 2) * 2;
        g->addWidget(new QLabel(QString::fromUtf8(kRelaxBoxes[k].caption), page), row, col);
        g->addWidget(relax_[k], row, col + 1);
    }
    auto* axisRow = new QHBoxLayout;
    axisRow->setSpacing(4);
    axisRow->addWidget(new QLabel(QStringLiteral("axis"), page));
    for (std::size_t k = 5; k < 8; ++k) axisRow->addWidget(relax_[k], 1);
    relaxRandom_ = Check("random", "relaxRandom", page);
    axisRow->addWidget(relaxRandom_);
    g->addLayout(axisRow, 4, 0, 1, 4);
    acceptRelax_ = Button("accept", "acceptRelaxation", page);
    g->addWidget(acceptRelax_, 5, 3);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(6, 1);
    return page;
}

void MNPTab::fillRelaxation(int index) {
    // index must be a valid ensemble index, since it is used unchecked; fillEditors only calls
    // this after firstSelected returned one.
    const TRelaxationFP& f = ws_.ensembles[static_cast<std::size_t>(index)].relaxfp;
    std::vector<QSignalBlocker> blockers;
    blockers.emplace_back(relaxModel_);
    blockers.emplace_back(relaxRandom_);
    for (DecimalSpinBox* box : relax_) blockers.emplace_back(box);
    // The model value is used directly as the combo index: 0 off, 1 Brownian, 2 Néel, in the order
    // the items were added.
    relaxModel_->setCurrentIndex(f.model);
    const double values[8] = {f.hydro_nm, f.viscosity,   double(f.degree), f.anisotropy,
                              f.damping,  f.easy_axis.X, f.easy_axis.Y,    f.easy_axis.Z};
    for (std::size_t k = 0; k < relax_.size(); ++k) relax_[k]->setValue(values[k]);
    relaxRandom_->setChecked(f.easy_axis_random);
}

void MNPTab::acceptRelaxation() {
    const int i = firstSelected();
    if (i < 0) return;
    // A fresh TRelaxationFP is filled from the editors, so any field this page does not show keeps
    // its default.
    TRelaxationFP f;
    f.model = relaxModel_->currentIndex();
    f.hydro_nm = relax_[0]->value();
    f.viscosity = relax_[1]->value();
    // degree is rounded to the nearest integer, so a box value of 12.0 gives 12.
    f.degree = static_cast<std::int32_t>(std::lround(relax_[2]->value()));
    f.anisotropy = relax_[3]->value();
    f.damping = relax_[4]->value();
    f.easy_axis = {relax_[5]->value(), relax_[6]->value(), relax_[7]->value()};
    f.easy_axis_random = relaxRandom_->isChecked();
    if (run([&] { AcceptRelaxationSettings(ws_, i, f); })) changed();
}

void MNPTab::setStepText() {
    const int i = firstSelected();
    if (i < 0) return;
    const QString typed = stepText_->text();
    // On refusal the typed text is put back with signals blocked, so it can be corrected; on
    // success the box keeps it.
    if (!run([&] { set_moving_speed(ws_, i, typed.toStdString()); })) {
        const QSignalBlocker block(stepText_);
        stepText_->setText(typed);
    }
}

void MNPTab::setPathSpeed() {
    const int i = firstSelected();
    if (i < 0) return;
    const QString typed = pathSpeed_->text();
    // Same handling as setStepText, for the path speed.
    if (!run([&] { SetPathSpeed(ws_, i, typed.toStdString()); })) {
        const QSignalBlocker block(pathSpeed_);
        pathSpeed_->setText(typed);
    }
}

void MNPTab::showInfo() {
    // Runs even with no selection, passing i as -1, and uses both texts as typed rather than the
    // stored values.
    const int i = firstSelected();
    const std::string step = stepText_->text().toStdString();
    const std::string path = pathSpeed_->text().toStdString();
    run([&] { ShowMovementInfo(ws_, step, path, i); });
}

void MNPTab::loadFile() {
    const int i = firstSelected();
    if (i < 0) return;
    const QString file =
        ask_open_file(QStringLiteral("3dv-file or nifti (*.3dv *.nii *.img *.hdr *.gz)"));
    if (file.isEmpty()) return;
    // Point and volume files are looked for in the volume folder: the folder the file
    // was picked in becomes it, so a file from anywhere loads (and the next dialog
    // starts there).
    const std::filesystem::path picked(file.toStdString());
    // The folder keeps a trailing slash: picking "/data/a.3dv" gives "/data/". A bare file name
    // gives an empty folder, which leaves the setting unchanged.
    std::string folder = picked.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // The folder is set before loading, so it changes even when the load fails.
    if (!folder.empty()) ws_.folders.volume = folder;
    const bool ok = run([&] { LoadEnsembleFile(ws_, i, file.toStdString()); });
    // Editors are refilled whatever the outcome, to show what the engine holds now.
    fillEditors();
    // A load that succeeds but yields no particles is reported with the file name.
    if (ok && ws_.ensembles[static_cast<std::size_t>(i)].mnps.empty())
        ws_.host.ShowNotice("no particles from " + picked.filename().string());
    if (ok) changed();
}

void MNPTab::saveFile() {
    const int i = firstSelected();
    if (i < 0) return;
    const QString file = ask_save_file(QStringLiteral("3dv-file (*.3dv)"));
    if (file.isEmpty()) return;
    // A successful save refills the editors but does not call changed().
    if (run([&] { SaveEnsemble3dv(ws_, i, file.toStdString()); })) fillEditors();
}

} // namespace orbweave::gui
