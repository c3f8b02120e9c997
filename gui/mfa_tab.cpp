/*
 * Edits the workspace's MFA arrays as a record-list tab, with the list, a typed settings line with
 * presets, a per-array display group, the shared field-line and iso-surface groups, and an
 * apply-field matrix. The per-array editors write to every selected array through the workspace's
 * setters. The shared editors write to the settings that display_ points at, which
 * setDisplaySettings may redirect to another owner's settings. fillEditors loads the per-array
 * editors from the first selected array and fillShared loads the shared editors, both with signals
 * blocked so that loading never writes back. Each action runs inside run and calls changed only
 * when run reports success.
 */
#include "gui/mfa_tab.h"

#include "field/mfa.h"
#include "gui/decimal_spin_box.h"
#include "gui/panel_widgets.h"
#include "gui/qt_pictures.h"
#include "model/workspace.h"
#include "visual/mfa_panel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace orbweave::gui {

namespace {

// A choice list that may be narrower than its longest caption.
QComboBox* Choice(const char* object, QWidget* parent) {
    // Sized for five characters rather than the longest caption, and allowed to grow into spare
    // width, so a long mode or mesher caption cannot widen the narrow panel.
    auto* box = new QComboBox(parent);
    box->setObjectName(object);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// Keyboard tracking is off, so valueChanged fires when the user presses Enter or leaves the box,
// not on every keystroke. Typing "100" therefore sends one value rather than 1, 10 and 100.
QSpinBox* IntBox(int minimum, int maximum, int value, const char* unit, const char* object,
                 QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(QString::fromUtf8(unit));
    box->setObjectName(object);
    box->setKeyboardTracking(false);
    return box;
}

// Object names in row-major order, matching the index k = r * 3 + c used by buildApplyGroup and
// applyMatrix. For example, k = 5 is row 1, column 2, which is "m23".
constexpr const char* kMatrixObjects[9] = {"m11", "m12", "m13", "m21", "m22",
                                           "m23", "m31", "m32", "m33"};
constexpr const char* kOffsetObjects[3] = {"offsetX", "offsetY", "offsetZ"};

// Supplies the base list with the record count, each row built from MFARow (its text, detail and
// colour), and the add, delete, delete-all and visibility operations for the arrays.
RecordOps ArrayRecords() {
    return {[](const Workspace& ws) { return static_cast<int>(ws.mfas.size()); },
            [](const Workspace& ws, int i) {
                const MFARowView row = MFARow(ws, i);
                return RecordRow{Q(row.text), Q(row.detail), -1, row.colour};
            },
            AddDefaultMFA,
            AskDeleteMFAs,
            AskDeleteAllMFAs,
            ToggleMFAsVisible};
}

} // namespace

// The order matters: every editor must exist before connectEditors connects to it. The shared
// values are loaded only once their handlers are in place, and they are loaded with signals
// blocked, so construction writes nothing back.
MFATab::MFATab(orbweave::Workspace& ws, QWidget* parent)
    : RecordListTab(ws, ArrayRecords(), parent) {
    buildUi();
    connectEditors();
    fillShared();
    refreshList();
}

// Stacks, top to bottom: the list, the add/delete buttons with the element count at the right, the
// settings line and its usage hint, the three groups, and a stretch that keeps them at the top.
void MFATab::buildUi() {
    QVBoxLayout* root = makeColumn();
    root->addWidget(makeRecordList("mfaList"));
    QHBoxLayout* buttons = makeListButtons("add MFA", "addMFA");
    count_ = new QLabel(this);
    count_->setObjectName("elementCount");
    count_->setToolTip(QStringLiteral("number of elements of the selected array"));
    buttons->addWidget(count_, 1, Qt::AlignRight);
    root->addLayout(buttons);

    // The settings line: typed, or picked from the presets; the usage lines as tooltip.
    QStringList presets;
    for (const std::string& preset : MFASettingsPresets()) presets << Q(preset);
    root->addLayout(makeSettingsLine(presets, Q(MFASettingsHint()), "change", "change"));
    root->addWidget(makeUsageHint());

    buildDisplayGroup(root);
    buildSharedGroups(root);
    buildApplyGroup(root);
    root->addStretch(1);
}

// A grid with seven rows. Columns 1 and 3 share the spare width, and the buttons and labels in
// columns 0 and 2 keep their natural width.
void MFATab::buildDisplayGroup(QVBoxLayout* root) {
    auto* group = new QGroupBox(QStringLiteral("display"), this);
    group->setObjectName("displayGroup");
    auto* g = CompactGrid(group);

    visible_ = Check("visible", "visible", group);
    auto_ = Check("autoupdate", "autoupdate", group);
    update_ = Button("update", "update", group);
    normalize_ = Button("normalize", "normalize", group);
    g->addWidget(visible_, 0, 0);
    g->addWidget(auto_, 0, 1);
    g->addWidget(update_, 0, 2);
    g->addWidget(normalize_, 0, 3);

    mode_ = Choice("mode", group);
    // The mode list has no handler of its own. Picking a mode takes effect only when "accept" is
    // pressed or the threshold changes, and both of those go through storeMode.
    mode_->setToolTip(QStringLiteral("mode (stored with \"accept\" or the threshold)"));
    for (const char* caption : MFADisplayModeCaptions()) mode_->addItem(QString::fromUtf8(caption));
    threshold_ = UnitBox(-1e9, 1e9, 3, 0, " µT", "threshold", group);
    threshold_->setToolTip(QStringLiteral("threshold"));
    acceptMode_ = Button("accept", "acceptMode", group);
    g->addWidget(Label("mode", group), 1, 0);
    g->addWidget(mode_, 1, 1);
    g->addWidget(threshold_, 1, 2);
    g->addWidget(acceptMode_, 1, 3);

    kind_ = Choice("displayKind", group);
    for (const char* caption : MFADisplayKindCaptions()) kind_->addItem(QString::fromUtf8(caption));
    kind_->setCurrentIndex(kMFAArrows); // the kind of a new array
    colour_ = Button("", "colour", group);
    colour_->setFixedSize(40, 20);
    colour_->setToolTip(QStringLiteral("colour"));
    g->addWidget(kind_, 2, 0, 1, 2);
    g->addWidget(Label("colour", group), 2, 2, Qt::AlignRight);
    g->addWidget(colour_, 2, 3, Qt::AlignLeft);

    // Range 0 to 1e6 with six decimals. The step of 0.001 holds only until the View tab's "spinbox
    // inc" calls setSpinboxIncrement.
    scale_ = UnitBox(0, 1e6, 6, 0.001, " mm/µT", "scale", group);
    scale_->setSingleStep(0.001);
    g->addWidget(Label("scale", group), 3, 0);
    g->addWidget(scale_, 3, 1, 1, 2);

    diameter_ = UnitBox(0, 1000, 3, 0.5, " mm", "diameter", group);
    diameter_->setSingleStep(0.1);
    gradient_ = Choice("gradientView", group);
    gradient_->setToolTip(QStringLiteral("gradient view of arrays made by a G keyword"));
    for (const char* caption : MFAGradientCaptions())
        gradient_->addItem(QString::fromUtf8(caption));
    g->addWidget(Label("diameter", group), 4, 0);
    g->addWidget(diameter_, 4, 1);
    g->addWidget(Label("gradient", group), 4, 2, Qt::AlignRight);
    g->addWidget(gradient_, 4, 3);

    // Opacity in whole percent, 0 to 100. One handler updates the percent label and another
    // applies the value to the selection.
    opacity_ = new QSlider(Qt::Horizontal, group);
    opacity_->setObjectName("opacity");
    opacity_->setRange(0, 100);
    opacity_->setValue(100);
    opacityText_ = new QLabel(QStringLiteral("100 %"), group);
    opacityText_->setObjectName("opacityText");
    g->addWidget(Label("opacity", group), 5, 0);
    g->addWidget(opacity_, 5, 1, 1, 2);
    g->addWidget(opacityText_, 5, 3);

    resetKept_ = Button("reset kept voxels", "resetKept", group);
    getKept_ = Button("get #kept", "getKept", group);
    kept_ = new QLabel(group);
    kept_->setObjectName("keptCount");
    g->addWidget(resetKept_, 6, 0, 1, 2);
    g->addWidget(getKept_, 6, 2);
    g->addWidget(kept_, 6, 3);

    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    root->addWidget(group);
}

// The field-line and iso-surface values are not stored per array. They go to the display settings
// shared by every array and take effect at an array's next rebuild.
void MFATab::buildSharedGroups(QVBoxLayout* root) {
    auto* lines = new QGroupBox(QStringLiteral("field lines"), this);
    lines->setObjectName("fieldLinesGroup");
    auto* l = CompactGrid(lines);
    mlines_ = IntBox(1, 10000, 100, "", "mlines", lines);
    calcMT_ = Check("calc mt", "calcMT", lines);
    cap_ = IntBox(0, 1000000, 5, " µT", "fieldLineCap", lines);
    cap_->setToolTip(QStringLiteral("longest field a tracer steps with (0 = no cap)"));
    l->addWidget(Label("mlines", lines), 0, 0);
    l->addWidget(mlines_, 0, 1);
    l->addWidget(calcMT_, 0, 2);
    l->addWidget(Label("cap", lines), 0, 3, Qt::AlignRight);
    l->addWidget(cap_, 0, 4);
    l->setColumnStretch(1, 1);
    l->setColumnStretch(4, 1);
    root->addWidget(lines);

    auto* iso = new QGroupBox(QStringLiteral("iso-surface"), this);
    iso->setObjectName("isoGroup");
    auto* g = CompactGrid(iso);
    mcube_ = Check("Marching Cube", "marchingCube", iso);
    mesher_ = Choice("mesher", iso);
    for (const char* caption : IsoMesherCaptions()) mesher_->addItem(QString::fromUtf8(caption));
    smoothed_ = Check("smoothed", "smoothed", iso);
    g->addWidget(mcube_, 0, 0, 1, 2);
    g->addWidget(mesher_, 0, 2);
    g->addWidget(smoothed_, 0, 3);

    // The slider position is the iso level times 100, rounded, as fillShared shows. A level of
    // 0.37 sits at position 37, and the full range covers levels 0 to 1.5 in steps of 0.01.
    isoLevel_ = new QSlider(Qt::Horizontal, iso);
    isoLevel_->setObjectName("isoLevel");
    isoLevel_->setRange(0, 150);
    isoLevel_->setSingleStep(1);
    isoLevelText_ = new QLabel(iso);
    isoLevelText_->setObjectName("isoLevelText");
    isoLevelText_->setMinimumWidth(36);
    g->addWidget(Label("fValue", iso), 1, 0);
    g->addWidget(isoLevel_, 1, 1, 1, 2);
    g->addWidget(isoLevelText_, 1, 3);

    realData_ = Check("use real data", "useRealData", iso);
    isoMin_ = UnitBox(-1e9, 1e9, 3, 0, "", "isoMin", iso);
    isoMin_->setPrefix(QStringLiteral("min "));
    isoMax_ = UnitBox(-1e9, 1e9, 3, 1, "", "isoMax", iso);
    isoMax_->setPrefix(QStringLiteral("max "));
    g->addWidget(realData_, 2, 0, 1, 2);
    g->addWidget(isoMin_, 2, 2);
    g->addWidget(isoMax_, 2, 3);

    invert_ = Check("invert data", "invertData", iso);
    flip_ = Check("flip normals", "flipNormals", iso);
    multiThreading_ = Check("multi-threading", "multiThreading", iso);
    g->addWidget(invert_, 3, 0, 1, 2);
    g->addWidget(flip_, 3, 2);
    g->addWidget(multiThreading_, 3, 3);
    g->setColumnStretch(2, 1);
    g->setColumnStretch(3, 1);
    root->addWidget(iso);
}

// The linear field entered as a 3 x 3 matrix M in µT/mm plus an offset o in µT. Both are kept in
// the boxes, and the arrays change only when "apply matrix" is pressed.
void MFATab::buildApplyGroup(QVBoxLayout* root) {
    auto* group = new QGroupBox(QStringLiteral("apply field"), this);
    group->setObjectName("applyFieldGroup");
    auto* g = CompactGrid(group);
    for (int r = 0; r < 3; ++r) {
        g->addWidget(Label(r == 0 ? "M" : "", group), r, 0);
        for (int c = 0; c < 3; ++c) {
            // Row-major index. For example, r = 2 and c = 0 give k = 6, which is "m31".
            const std::size_t k = static_cast<std::size_t>(r * 3 + c);
            matrix_[k] = UnitBox(-1e4, 1e4, 3, kApplyFieldDefaultMatrix[k], " µT/mm",
                                 kMatrixObjects[k], group);
            g->addWidget(matrix_[k], r, c + 1);
        }
    }
    g->addWidget(Label("o", group), 3, 0);
    for (int c = 0; c < 3; ++c) {
        offset_[static_cast<std::size_t>(c)] =
            UnitBox(-1e4, 1e4, 3, 0, " µT", kOffsetObjects[c], group);
        g->addWidget(offset_[static_cast<std::size_t>(c)], 3, c + 1);
    }
    zero_ = Button("zero", "zero", group);
    fit_ = Button("fit", "fit", group);
    fit_->setToolTip(QStringLiteral("the linear field closest to the selected array's field"));
    apply_ = Button("apply matrix", "applyMatrix", group);
    g->addWidget(zero_, 4, 1);
    g->addWidget(fit_, 4, 2);
    g->addWidget(apply_, 4, 3);
    for (int c = 1; c <= 3; ++c) g->setColumnStretch(c, 1);
    root->addWidget(group);
}

void MFATab::connectEditors() {
    // Only a line that has usage text replaces the hint. For any other text the previous hint
    // stays.
    connect(settings_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        const std::string usage = MFASettingsUsage(text.toStdString());
        if (!usage.empty()) hint_->setText(Q(usage));
    });

    // Each array editor applies to the whole selection.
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
    connect(
        visible_, &QCheckBox::toggled, this,
        bulk([](Workspace& w, const std::vector<int>& s, bool on) { SetMFAsVisible(w, s, on); }));
    connect(auto_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) {
                SetMFAsAutoupdate(w, s, on);
            }));
    connect(
        kind_, &QComboBox::currentIndexChanged, this,
        bulk([](Workspace& w, const std::vector<int>& s, int k) { SetMFAsDisplayKind(w, s, k); }));
    connect(scale_, &QDoubleSpinBox::valueChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, double v) { SetMFAsScale(w, s, v); }));
    connect(
        diameter_, &QDoubleSpinBox::valueChanged, this,
        bulk([](Workspace& w, const std::vector<int>& s, double v) { SetMFAsDiameter(w, s, v); }));
    // This label handler is connected before the bulk setter and runs even with nothing selected,
    // so the percent text always follows the slider.
    connect(opacity_, &QSlider::valueChanged, this, [this](int percent) {
        opacityText_->setText(QString::number(percent) + QStringLiteral(" %"));
    });
    connect(opacity_, &QSlider::valueChanged, this,
            bulk([](Workspace& w, const std::vector<int>& s, int p) { SetMFAsOpacity(w, s, p); }));
    connect(mcube_, &QCheckBox::toggled, this,
            bulk([](Workspace& w, const std::vector<int>& s, bool on) { SetMFAsMCube(w, s, on); }));
    connect(
        gradient_, &QComboBox::currentIndexChanged, this,
        bulk([](Workspace& w, const std::vector<int>& s, int v) { SetMFAsGradientView(w, s, v); }));
    connect(colour_, &QPushButton::clicked, this, &MFATab::pickColour);
    // A threshold change stores the mode list's current choice together with the threshold,
    // through the same path as "accept".
    connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double) { storeMode(); });
    connect(acceptMode_, &QPushButton::clicked, this, &MFATab::storeMode);
    connect(update_, &QPushButton::clicked, this, &MFATab::updateArrays);
    connect(normalize_, &QPushButton::clicked, this, [this] {
        const std::vector<int> sel = selectedIndices();
        if (run([&] { NormalizeMFAs(ws_, sel); })) changed();
    });
    // The kept count that was shown no longer applies after a reset, so the label is cleared.
    connect(resetKept_, &QPushButton::clicked, this, [this] {
        const std::vector<int> sel = selectedIndices();
        if (run([&] { ResetMFAsKept(ws_, sel); })) {
            kept_->clear();
            changed();
        }
    });
    // Only the first selected array is counted.
    connect(getKept_, &QPushButton::clicked, this, [this] {
        const std::vector<int> sel = selectedIndices();
        if (sel.empty()) return;
        std::string text;
        if (run([&] { text = MFAKeptCountText(ws_, sel.front()); })) kept_->setText(Q(text));
    });

    // The shared display settings: stored at once, shown by the next rebuild of an array.
    auto shared = [this](auto setter) {
        return [this, setter](auto value) {
            if (run([&] { setter(*display_, value); })) changed();
        };
    };
    connect(mlines_, &QSpinBox::valueChanged, this,
            shared([](MFADisplaySettings& d, int v) { SetMFALineSteps(d, v); }));
    connect(calcMT_, &QCheckBox::toggled, this,
            shared([](MFADisplaySettings& d, bool on) { d.calc_mt = on; }));
    connect(cap_, &QSpinBox::valueChanged, this,
            shared([](MFADisplaySettings& d, int v) { SetFieldLineCap(d, v); }));
    connect(mesher_, &QComboBox::currentIndexChanged, this,
            shared([](MFADisplaySettings& d, int v) { SetIsoMesher(d.iso, v); }));
    connect(isoLevel_, &QSlider::valueChanged, this,
            shared([](MFADisplaySettings& d, int v) { SetIsoLevelPosition(d.iso, v); }));
    // Qt calls the slots in the order they were connected, so the setter above has already stored
    // the level by the time this label reads display_->iso.level. If the setter failed, the label
    // shows the stored level rather than the slider position.
    connect(isoLevel_, &QSlider::valueChanged, this,
            [this](int) { isoLevelText_->setText(Q(IsoLevelText(display_->iso.level))); });
    connect(realData_, &QCheckBox::toggled, this,
            shared([](MFADisplaySettings& d, bool on) { d.iso.use_real_data = on; }));
    // Both boxes are read on every change, so a change to either bound sends the min and max as a
    // pair.
    const auto range = [this](double) {
        const double lo = isoMin_->value(), hi = isoMax_->value();
        if (run([&] { SetIsoRange(display_->iso, lo, hi); })) changed();
    };
    connect(isoMin_, &QDoubleSpinBox::valueChanged, this, range);
    connect(isoMax_, &QDoubleSpinBox::valueChanged, this, range);
    connect(invert_, &QCheckBox::toggled, this,
            shared([](MFADisplaySettings& d, bool on) { d.iso.invert = on; }));
    connect(flip_, &QCheckBox::toggled, this,
            shared([](MFADisplaySettings& d, bool on) { d.iso.flip_normals = on; }));
    connect(multiThreading_, &QCheckBox::toggled, this,
            shared([](MFADisplaySettings& d, bool on) { d.iso.multi_threading = on; }));
    // This flag lives on the workspace rather than in the shared display settings.
    connect(smoothed_, &QCheckBox::toggled, this, [this](bool on) {
        ws_.mcube_smooth = on;
        changed();
    });

    // Only the matrix is zeroed, and the offset keeps its values. Nothing is applied until "apply
    // matrix" is pressed.
    connect(zero_, &QPushButton::clicked, this, [this] {
        for (QDoubleSpinBox* box : matrix_) box->setValue(0);
    });
    connect(fit_, &QPushButton::clicked, this, &MFATab::fit);
    connect(apply_, &QPushButton::clicked, this, &MFATab::applyMatrix);
}

// --- list --------------------------------------------------------------------------------

void MFATab::fillEditors() {
    const std::vector<int> sel = selectedIndices();
    // With nothing selected, only the two count labels are cleared and the editors keep their last
    // values.
    if (sel.empty()) {
        count_->clear();
        kept_->clear();
        return;
    }
    const MFAEditorState s = MFAEditorValues(ws_, sel.front());

    // Blocked so that loading the first array's values does not fire the bulk setters and copy
    // them onto the rest of the selection. Each QSignalBlocker releases its editor when the vector
    // goes out of scope at the end of the method.
    QObject* const editors[] = {settings_, visible_,  auto_,    mode_,     threshold_, kind_,
                                scale_,    diameter_, opacity_, gradient_, mcube_};
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(std::size(editors));
    for (QObject* o : editors) blockers.emplace_back(o);

    settings_->setEditText(Q(s.settings));
    const std::string usage = MFASettingsUsage(s.settings);
    if (!usage.empty()) hint_->setText(Q(usage));
    count_->setText(Q(MFAElementCountText(ws_, sel.front())));
    kept_->clear();
    visible_->setChecked(s.visible);
    auto_->setChecked(s.autoupdate);
    // An out-of-range stored index leaves the list at its previous choice instead of setting an
    // invalid one.
    if (s.vis_mode >= 0 && s.vis_mode < mode_->count()) mode_->setCurrentIndex(s.vis_mode);
    threshold_->setValue(s.threshold);
    if (s.kind >= 0 && s.kind < kind_->count()) kind_->setCurrentIndex(s.kind);
    scale_->setValue(s.scale);
    diameter_->setValue(s.diameter);
    opacity_->setValue(s.opacity_percent);
    opacityText_->setText(QString::number(s.opacity_percent) + QStringLiteral(" %"));
    showColour(s.colour);
    mcube_->setChecked(s.mcube);
    // A stored index past the end shows the last caption. The list is disabled whenever the stored
    // value is 0.
    gradient_->setCurrentIndex(std::min<int>(s.gradientview, gradient_->count() - 1));
    gradient_->setEnabled(s.gradientview != 0);
}

void MFATab::fillShared() {
    QObject* const editors[] = {mlines_, calcMT_, cap_,    mesher_,         isoLevel_, realData_,
                                isoMin_, isoMax_, invert_, multiThreading_, flip_,     smoothed_};
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(std::size(editors));
    for (QObject* o : editors) blockers.emplace_back(o);
    const MFADisplaySettings& d = *display_;
    mlines_->setValue(d.mlines);
    calcMT_->setChecked(d.calc_mt);
    cap_->setValue(d.fieldline_cap);
    // Clamped into the list's range, so a stored mesher index outside it shows the first or last
    // entry.
    mesher_->setCurrentIndex(std::clamp(d.iso.mesher, 0, mesher_->count() - 1));
    isoLevel_->setValue(static_cast<int>(std::lround(d.iso.level * 100)));
    isoLevelText_->setText(Q(IsoLevelText(d.iso.level)));
    realData_->setChecked(d.iso.use_real_data);
    isoMin_->setValue(d.iso.min);
    isoMax_->setValue(d.iso.max);
    invert_->setChecked(d.iso.invert);
    multiThreading_->setChecked(d.iso.multi_threading);
    flip_->setChecked(d.iso.flip_normals);
    smoothed_->setChecked(ws_.mcube_smooth);
}

void MFATab::setDisplaySettings(MFADisplaySettings* settings) {
    // A null pointer falls back to the tab's own settings, so display_ is never left null by this
    // call.
    display_ = settings ? settings : &own_display_;
    fillShared();
}

void MFATab::showColour(std::uint32_t argb) {
    // Kept so that pickColour can open the dialog on the colour currently shown.
    shownColour_ = argb;
    ShowColourOnButton(colour_, argb);
}

// --- actions -----------------------------------------------------------------------------

void MFATab::showEngineState() {
    // After the base tab has shown the engine's state, the shared values are reloaded too, since
    // they may have changed with it.
    RecordListTab::showEngineState();
    fillShared();
}

// The increment applies only to the scale and threshold boxes. The other boxes keep their own
// steps.
void MFATab::setSpinboxIncrement(double step) {
    scale_->setSingleStep(step);
    threshold_->setSingleStep(step);
}

void MFATab::acceptLine() {
    const QString typed = settings_->currentText();
    const std::vector<int> sel = selectedIndices();
    int index = -1;
    // With nothing selected, the line adds an array and AcceptMFALine returns its index. For
    // example, with three arrays an accepted line makes index 3, and refreshList(3) selects it.
    const bool ok = run([&] { index = AcceptMFALine(ws_, sel, typed.toStdString()); });
    // A new array becomes the selection; otherwise the selection stays.
    refreshList(ok && sel.empty() ? index : -1);
    {
        // The line stays in the box, so a refused one can be corrected.
        const QSignalBlocker block(settings_);
        // Blocked so the restored text does not fire currentTextChanged and re-run the usage
        // lookup.
        settings_->setEditText(typed);
    }
    if (ok) changed();
}

void MFATab::storeMode() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    // The mode list and the threshold box are stored together, so either one triggering this call
    // stores both.
    const int mode = mode_->currentIndex();
    const double threshold = threshold_->value();
    if (run([&] { SetMFAsDisplayMode(ws_, sel, mode, threshold); })) changed();
}

void MFATab::setColourOfSelection(std::uint32_t argb) {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    if (run([&] { SetMFAsColour(ws_, sel, argb); })) {
        showColour(argb);
        changed();
    }
}

// Nothing happens with an empty selection. Cancelling the dialog returns an invalid colour, which
// is ignored, and the alpha channel is offered so transparency can be set.
void MFATab::pickColour() {
    if (selectedIndices().empty()) return;
    const QColor picked =
        QColorDialog::getColor(QColor::fromRgba(shownColour_), this, QStringLiteral("colour"),
                               QColorDialog::ShowAlphaChannel);
    if (picked.isValid()) setColourOfSelection(picked.rgba());
}

void MFATab::updateArrays() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    if (run([&] { UpdateMFAs(ws_, sel); })) {
        count_->setText(Q(MFAElementCountText(ws_, sel.front())));
        changed();
    }
}

void MFATab::applyMatrix() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    std::array<double, 9> m{};
    // Copied in the same row-major order as matrix_, with m[k] taken from box k.
    for (std::size_t k = 0; k < 9; ++k) m[k] = matrix_[k]->value();
    const TPoint3D o{offset_[0]->value(), offset_[1]->value(), offset_[2]->value()};
    if (run([&] { ApplyMFAFieldTo(ws_, sel, m, o); })) {
        // The editors are reloaded from the first selected array, so they show the mode and scale
        // the apply step set.
        fillEditors(); // the arrays are now in the "custom" mode with scale 1
        changed();
    }
}

void MFATab::fit() {
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    MFAFitBoxes boxes{};
    if (!run([&] { boxes = FitMFABoxes(ws_, sel.front()); })) return;
    // Blocked while the fitted values fill the boxes. The fit only fills them; the arrays change
    // only when "apply matrix" is pressed.
    std::vector<QSignalBlocker> blockers;
    for (QDoubleSpinBox* box : matrix_) blockers.emplace_back(box);
    for (QDoubleSpinBox* box : offset_) blockers.emplace_back(box);
    for (std::size_t k = 0; k < 9; ++k) matrix_[k]->setValue(boxes.matrix[k]);
    offset_[0]->setValue(boxes.offset.X);
    offset_[1]->setValue(boxes.offset.Y);
    offset_[2]->setValue(boxes.offset.Z);
}

} // namespace orbweave::gui
