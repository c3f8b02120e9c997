/*
 * Builds the "Conductor Wizard" window, in which a list mirrors the workspace's conductors, one
 * row per conductor in index order. Its four groups each read their controls when their button is
 * clicked and run one wizard operation through RunUserAction. Only when that succeeds does
 * afterChange refill the list, repaint and call the changed handler. Creating actions leave the
 * list unselected, and placing actions keep the selection. Each activation of the window refills
 * the list and takes the generator line from the line source. OpenConductorWizard reuses one
 * window per parent and workspace.
 */
#include "gui/wizard_dialog.h"

#include "conductors/generator.h"
#include "conductors/wizard.h"
#include "gui/decimal_spin_box.h"
#include "gui/panel_widgets.h"
#include "gui/user_action.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>

namespace orbweave::gui {

namespace {

// The window's texts.
constexpr const char* kCaption = "Conductor Wizard";
constexpr const char* kSeriesHint = "use % for formula";
constexpr const char* kRankHint = "x=counter | y=#sel | z=1/#sel*counter";

} // namespace

ConductorWizard::ConductorWizard(orbweave::Workspace& ws, QWidget* parent)
    : QWidget(parent, Qt::Window), ws_(ws) {
    setObjectName("conductorWizard");
    setWindowTitle(QString::fromUtf8(kCaption));
    buildUi();
    // Starts with every conductor listed and none selected.
    refill({});
}

void ConductorWizard::buildUi() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);

    list_ = new QListWidget(this);
    list_->setObjectName("wizardList");
    // Several rows can be selected with Shift and Ctrl, since the placing actions work on the
    // whole selection.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMinimumHeight(110);
    root->addWidget(list_);
    selectAll_ = Button("select all", "selectAll", this);
    root->addWidget(selectAll_);

    // "create multiple": a generator line whose "%" words are formulas of the counter.
    auto* series = new QGroupBox(QStringLiteral("create multiple"), this);
    auto* sg = new QGridLayout(series);
    sg->addWidget(Label("type", series), 0, 0);
    type_ = new QComboBox(series);
    type_->setObjectName("type");
    // Editable, so a generator line can be typed or copied in. NoInsert keeps typed lines out of
    // the preset items, and without a completer, typing is not replaced by a preset.
    type_->setEditable(true);
    type_->setCompleter(nullptr);
    type_->setInsertPolicy(QComboBox::NoInsert);
    type_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    type_->setMinimumContentsLength(24);
    for (const std::string& preset : GeneratorPresets()) type_->addItem(Q(preset));
    type_->setCurrentIndex(0);
    sg->addWidget(type_, 0, 1, 1, 3);
    sg->addWidget(Label("amount", series), 1, 0);
    amount_ = new QSpinBox(series);
    amount_->setObjectName("amount");
    amount_->setRange(1, kSeriesAmountMax);
    amount_->setValue(kSeriesAmountDefault);
    sg->addWidget(amount_, 1, 1);
    auto* seriesHint = Label(kSeriesHint, series);
    seriesHint->setObjectName("seriesHint");
    sg->addWidget(seriesHint, 1, 2);
    createMultiple_ = Button("create multiple", "createMultiple", series);
    sg->addWidget(createMultiple_, 1, 3);
    root->addWidget(series);

    // "manipulate selected": six switched formulas of the rank in the selection.
    auto* rank = new QGroupBox(QStringLiteral("manipulate selected"), this);
    auto* rg = new QGridLayout(rank);
    for (std::size_t k = 0; k < 6; ++k) {
        const QString name = QString::fromUtf8(kRankFormulaNames[k]);
        use_[k] = new QCheckBox(name, rank);
        use_[k]->setObjectName("use_" + name);
        formula_[k] = new QLineEdit(rank);
        formula_[k]->setObjectName("formula_" + name);
        // Two columns of three check-box and formula pairs: k = 0..2 fill columns 0/1 and k = 3..5
        // fill columns 2/3. For example, k = 4 lands in row 1, column 2, with its formula in
        // column 3.
        const int row = static_cast<int>(k % 3), col = static_cast<int>(k / 3) * 2;
        rg->addWidget(use_[k], row, col);
        rg->addWidget(formula_[k], row, col + 1);
    }
    auto* rankHint = Label(kRankHint, rank);
    rankHint->setObjectName("rankHint");
    rg->addWidget(rankHint, 3, 0, 1, 3);
    manipulate_ = Button("manipulate selected", "manipulateFormulas", rank);
    rg->addWidget(manipulate_, 3, 3);
    root->addWidget(rank);

    // "equally distributed on a sphere".
    auto* sphere = new QGroupBox(QStringLiteral("equally distributed on a sphere"), this);
    auto* ph = new QHBoxLayout(sphere);
    ph->addWidget(Label("radius", sphere));
    radius_ = new DecimalSpinBox(0, kSphereRadiusMax, 3, kSphereRadiusDefault, sphere);
    radius_->setObjectName("radius");
    radius_->setSingleStep(0.1);
    radius_->setSuffix(" mm");
    ph->addWidget(radius_);
    setDir_ = new QCheckBox(QStringLiteral("set dir"), sphere);
    setDir_->setObjectName("setDir");
    ph->addWidget(setDir_);
    ph->addStretch(1);
    sphere_ = Button("manipulate selected", "manipulateSphere", sphere);
    ph->addWidget(sphere_);
    root->addWidget(sphere);

    // "Dodecahedron": twelve rings on its faces.
    auto* dodeca = new QGroupBox(QStringLiteral("Dodecahedron"), this);
    auto* dh = new QHBoxLayout(dodeca);
    dh->addWidget(Label("sidelength", dodeca));
    side_ = new DecimalSpinBox(0, kDodecahedronLengthMax, 3, kDodecahedronSideDefault, dodeca);
    side_->setObjectName("sidelength");
    side_->setSingleStep(0.1);
    side_->setSuffix(" mm");
    dh->addWidget(side_);
    dh->addWidget(Label("offset", dodeca));
    offset_ = new DecimalSpinBox(-kDodecahedronLengthMax, kDodecahedronLengthMax, 3,
                                 kDodecahedronOffsetDefault, dodeca);
    offset_->setObjectName("offset");
    offset_->setSingleStep(0.1);
    offset_->setSuffix(" mm");
    dh->addWidget(offset_);
    dh->addStretch(1);
    create_ = Button("create", "createDodecahedron", dodeca);
    dh->addWidget(create_);
    root->addWidget(dodeca);

    connect(selectAll_, &QPushButton::clicked, this, &ConductorWizard::selectAll);
    connect(createMultiple_, &QPushButton::clicked, this, &ConductorWizard::createMultiple);
    connect(manipulate_, &QPushButton::clicked, this, &ConductorWizard::manipulateByFormulas);
    connect(sphere_, &QPushButton::clicked, this, &ConductorWizard::spreadOnSphere);
    connect(create_, &QPushButton::clicked, this, &ConductorWizard::createDodecahedron);
}

void ConductorWizard::refill(const std::vector<int>& select) {
    // Clearing and re-selecting would otherwise emit a selection signal for every row.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const TConductor& c : ws_.conductors) list_->addItem(Q(c.name));
    for (int i : select)
        if (QListWidgetItem* item = list_->item(i)) item->setSelected(true);
}

std::vector<int> ConductorWizard::selection() const {
    // Rows match conductor indices because refill adds one row per conductor in order.
    std::vector<int> out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) out.push_back(i);
    return out;
}

void ConductorWizard::activated() {
    // The selection is kept by row number, so after the conductors changed elsewhere, the same
    // rows, not the same conductors, stay selected.
    refill(selection());
    // Without a source, "type" keeps its own text.
    if (!lineSource_) return;
    const QString line = lineSource_();
    // The tab's placeholder ("<presets>") is no generator line.
    if (!line.trimmed().isEmpty() && !line.startsWith('<')) type_->setEditText(line);
}

void ConductorWizard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Runs only when the window gains activation, not when it loses it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) activated();
}

void ConductorWizard::selectAll() {
    list_->selectAll();
}

void ConductorWizard::afterChange(bool list_changed) {
    // New conductors come unselected; a placement keeps the selection for the next step.
    refill(list_changed ? std::vector<int>{} : selection());
    // RepaintIfIdle is given the workspace and runs after the list is refilled, before the main
    // window hears of the change.
    RepaintIfIdle(ws_);
    if (changed_) changed_();
}

void ConductorWizard::createMultiple() {
    const std::string type = type_->currentText().toStdString();
    amount_->interpretText(); // a number typed but not yet entered counts as shown
    const double amount = amount_->value();
    // The spin box's int value is passed as a double. Nothing else happens when RunUserAction
    // reports that the action did not run through.
    if (RunUserAction(ws_, [&] { CreateConductorSeries(ws_, type, amount); })) afterChange(true);
}

void ConductorWizard::manipulateByFormulas() {
    RankFormulas f;
    for (std::size_t k = 0; k < 6; ++k) {
        f.use[k] = use_[k]->isChecked();
        f.text[k] = formula_[k]->text().toStdString();
    }
    // Taken before the action, so the operation gets the rows as they stood when the button was
    // clicked.
    const std::vector<int> sel = selection();
    if (RunUserAction(ws_, [&] { PlaceByRank(ws_, sel, f); })) afterChange(false);
}

void ConductorWizard::spreadOnSphere() {
    const std::vector<int> sel = selection();
    radius_->interpretText();
    const double radius = radius_->value();
    const bool dir = setDir_->isChecked();
    // The radius is read after interpretText, so a value typed but not yet confirmed is used.
    if (RunUserAction(ws_, [&] { SpreadOnSphere(ws_, sel, radius, dir); })) afterChange(false);
}

void ConductorWizard::createDodecahedron() {
    side_->interpretText();
    offset_->interpretText();
    const double s = side_->value(), o = offset_->value();
    // Adds new conductors, so afterChange clears the selection.
    if (RunUserAction(ws_, [&] { CreateDodecahedronCoils(ws_, s, o); })) afterChange(true);
}

void OpenConductorWizard(QWidget* parent, orbweave::Workspace& ws, const std::vector<int>& selected,
                         std::function<void()> changed, std::function<QString()> line_source) {
    ConductorWizard* wizard = nullptr;
    // Looks for an existing wizard among the direct children for the same workspace. With several
    // matches, the last one found is used.
    if (parent) {
        for (ConductorWizard* w :
             parent->findChildren<ConductorWizard*>(QString(), Qt::FindDirectChildrenOnly))
            if (&w->workspace() == &ws) wizard = w;
    }
    if (!wizard) {
        wizard = new ConductorWizard(ws, parent);
        // A parentless window is made anew on every call and frees itself when closed. A window
        // with a parent stays as a child for reuse.
        if (!parent) wizard->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Set before activated(), so the first refill and line copy already use this call's source and
    // handler.
    wizard->setGeneratorLineSource(std::move(line_source));
    wizard->setChangedHandler(std::move(changed));
    wizard->activated();
    // Overrides the selection that activated() kept with the caller's. The activation that
    // activateWindow causes runs activated() again, and that call keeps this selection.
    wizard->refill(selected);
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
}

} // namespace orbweave::gui
