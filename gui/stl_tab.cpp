/*
 * Builds the "3D" tab on RecordListTab. The constructor gives the base callbacks for the row
 * count, row text and colour, loading, deleting, clearing and toggling visibility, then builds
 * three groups of controls and fills them. When a model is selected, fillEditors copies its values
 * into the controls under the filling_ flag, so the change handlers don't write those values back.
 * Edits to the controls go through the Apply methods, which pass them to the workspace functions
 * for every selected model inside run. Generate stores its settings in the first selected model,
 * fills an ensemble and keeps the voxel grid in grid_, which "save nifti" writes later.
 */
#include "gui/stl_tab.h"

#include "gui/panel_widgets.h"
#include "io/volume_files.h"

#include "geometry/stl_models.h"
#include "gui/decimal_spin_box.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orbweave::gui {

namespace {

constexpr std::uint32_t kVisibleRow = 0xFF00FFFF; // cyan
constexpr const char* kSTLFilter = "STL data (*.stl)";

QLabel* Small(const QString& text) {
    return new QLabel(text);
}

// A row "caption  box box box".
void AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* a, QWidget* b = nullptr,
            QWidget* c = nullptr) {
    // The caption goes in column 0 and the boxes in columns 1 to 3; cells for a null b or c stay
    // empty.
    grid->addWidget(Small(caption), row, 0);
    grid->addWidget(a, row, 1);
    if (b) grid->addWidget(b, row, 2);
    if (c) grid->addWidget(c, row, 3);
}

} // namespace

STLTab::STLTab(Workspace& ws, QWidget* parent)
    : RecordListTab(ws,
                    {[](const Workspace& w) { return static_cast<int>(w.stls.size()); },
                     [](const Workspace& w, int i) {
                         // The row colour follows the model's visibility, so toggling it must be
                         // followed by a row update.
                         const bool visible = w.stls[static_cast<std::size_t>(i)]._visible;
                         return RecordRow{Q(STLModelRow(w, i)), QString(), -1,
                                          visible ? kVisibleRow : 0xFF000000};
                     },
                     // The file asked for, as a new model.
                     [this](Workspace&) {
                         const QString file = ask_open_file(QStringLiteral("load STL"));
                         // Passing -1 as the replace index appends a new model; an empty file name
                         // means the dialog was cancelled, and -1 is returned.
                         return file.isEmpty() ? -1 : LoadModel(file.toStdString(), -1);
                     },
                     // "del sel" deletes the first selected model.
                     [](Workspace& w, const std::vector<int>& selected) {
                         // Only the first selected model is deleted; an empty selection gives
                         // false.
                         return !selected.empty() && AskDeleteSTLModel(w, selected.front());
                     },
                     AskDeleteAllSTLModels,
                     [](Workspace& w, const std::vector<int>& selected) {
                         // Every selected model gets the opposite of the first one's visibility,
                         // so a mixed selection becomes uniform: with the first visible and the
                         // second hidden, both end up hidden.
                         SetSTLVisible(
                             w, selected,
                             !w.stls[static_cast<std::size_t>(selected.front())]._visible);
                     }},
                    parent) {
    // Set after the base is built; the load callback reads ask_open_file only when clicked, so
    // tests can replace it before then.
    ask_open_file = [this](const QString& caption) {
        return QFileDialog::getOpenFileName(this, caption, Q(ws_.folders.project), kSTLFilter);
    };
    auto* layout = new QVBoxLayout(this);
    BuildSettingsGroup(layout);
    BuildGeneratorGroup(layout);
    BuildNiftiGroup(layout);
    layout->addStretch();
    // Fills the target list and the rows once every control exists.
    Refresh();
}

void STLTab::BuildSettingsGroup(QVBoxLayout* layout) {
    auto* group = new QGroupBox("STL settings");
    auto* v = new QVBoxLayout(group);
    v->addWidget(makeRecordList("modelList"));
    list_->setMaximumHeight(QWIDGETSIZE_MAX); // the model list may be taller than the others
    QHBoxLayout* buttons = makeListButtons("load STL", "loadSTL", "del sel", "clear all");
    replace_button = new QPushButton("replace");
    // Index 1 puts "replace" right after the first button of the row.
    buttons->insertWidget(1, replace_button);
    v->addLayout(buttons);

    auto* boxes = new QHBoxLayout;
    visible_box = new QCheckBox("visible");
    visible_box->setObjectName("visible");
    visible_box->setChecked(true);
    normalize_box = new QCheckBox("normalize");
    flip_normals = new QCheckBox("flip normals");
    boxes->addWidget(visible_box);
    boxes->addWidget(normalize_box);
    boxes->addWidget(flip_normals);
    v->addLayout(boxes);

    auto* grid = new QGridLayout;
    scale = new DecimalSpinBox(0.01, 1000, 2, 10);
    AddRow(grid, 0, "scale", scale);
    for (int k = 0; k < 3; ++k) {
        rotate[k] = new DecimalSpinBox(-360, 360, 2, 0);
        rotate[k]->setSuffix(" °");
        translate[k] = new DecimalSpinBox(-1000, 1000, 2, 0);
        translate[k]->setSuffix(" mm");
    }
    AddRow(grid, 1, "rotate", rotate[0], rotate[1], rotate[2]);
    AddRow(grid, 2, "translate", translate[0], translate[1], translate[2]);
    opacity = new QScrollBar(Qt::Horizontal);
    opacity->setRange(0, 100);
    opacity->setValue(50);
    AddRow(grid, 3, "opacity", opacity);
    grid->addWidget(opacity, 3, 1, 1, 3);
    colour_button = new QPushButton("colour");
    vertices_label = new QLabel("#vertices=");
    grid->addWidget(colour_button, 4, 0);
    grid->addWidget(vertices_label, 4, 1, 1, 3);
    v->addLayout(grid);
    layout->addWidget(group);

    connect(replace_button, &QPushButton::clicked, this, [this] {
        // Without a selection, or when the dialog is cancelled, nothing happens.
        if (firstSelected() < 0) return;
        const QString file = ask_open_file(QStringLiteral("replace"));
        if (!file.isEmpty()) ReplaceFile(file.toStdString());
    });
    connect(visible_box, &QCheckBox::toggled, this, &STLTab::ApplyVisible);
    connect(flip_normals, &QCheckBox::toggled, this, &STLTab::ApplyPlacement);
    // Every placement box and the flip switch go through ApplyPlacement, so any change sends the
    // whole placement to all selected models.
    for (DecimalSpinBox* box :
         {scale, rotate[0], rotate[1], rotate[2], translate[0], translate[1], translate[2]})
        connect(box, &QDoubleSpinBox::valueChanged, this, &STLTab::ApplyPlacement);
    connect(opacity, &QScrollBar::valueChanged, this, &STLTab::ApplyOpacity);
    connect(colour_button, &QPushButton::clicked, this, &STLTab::ChooseColour);
}

void STLTab::BuildGeneratorGroup(QVBoxLayout* layout) {
    auto* group = new QGroupBox("MNP generator");
    auto* grid = new QGridLayout(group);
    for (int k = 0; k < 3; ++k) {
        count[k] = new QSpinBox;
        count[k]->setRange(0, 1000);
        count[k]->setValue(5);
        dist[k] = new DecimalSpinBox(-1000, 1000, 3, 0.5);
        dist[k]->setSuffix(" mm");
        // The default direction is (0, 0, 1).
        dir[k] = new DecimalSpinBox(-1000, 1000, 3, k == 2 ? 1 : 0);
    }
    AddRow(grid, 0, "count", count[0], count[1], count[2]);
    AddRow(grid, 1, "dist", dist[0], dist[1], dist[2]);
    AddRow(grid, 2, "dir", dir[0], dir[1], dir[2]);
    gen_invert = new QCheckBox("invert");
    shape = new QComboBox;
    shape->addItems({"cuboid", "tube  (2 vars)"});
    grid->addWidget(gen_invert, 3, 0);
    grid->addWidget(shape, 3, 1, 1, 3);
    tube[0] = new DecimalSpinBox(-1000, 1000, 2, 0);
    tube[1] = new DecimalSpinBox(-1000, 1000, 2, 0);
    // The tube's semi-axes a, b of its cross-section a²/A² + b²/B² <= 1 count grid steps
    // of the particle grid, not millimetres.
    for (int k = 0; k < 2; ++k) {
        tube[k]->setSuffix(" steps");
        tube[k]->setObjectName(k == 0 ? "tubeA" : "tubeB");
        tube[k]->setToolTip(QString("tube semi-axis %1 in grid steps (a²/A² + b²/B² <= 1)")
                                .arg(k == 0 ? "A" : "B"));
    }
    AddRow(grid, 4, "tube", tube[0], tube[1]);
    // Filled by RefreshTargets: row 0 is "new ensemble" and row i+1 is ensemble i.
    target = new QComboBox;
    AddRow(grid, 5, "into", target);
    grid->addWidget(target, 5, 1, 1, 3);
    generate_button = new QPushButton("generate");
    grid->addWidget(generate_button, 6, 0, 1, 4);
    size_label = new QLabel("nifti-size:");
    range_label = new QLabel;
    grid->addWidget(size_label, 7, 0, 1, 2);
    grid->addWidget(range_label, 7, 2, 1, 2);
    layout->addWidget(group);
    connect(generate_button, &QPushButton::clicked, this, [this] { Generate(); });
}

void STLTab::BuildNiftiGroup(QVBoxLayout* layout) {
    auto* group = new QGroupBox("save nifti");
    auto* grid = new QGridLayout(group);
    border_layers = new QCheckBox("add empty border layers");
    grid->addWidget(border_layers, 0, 0, 1, 4);
    const char* captions[3] = {"x-min/max", "y-min/max", "z-min/max"};
    for (int k = 0; k < 3; ++k) {
        borders[2 * k] = new QSpinBox;
        borders[2 * k + 1] = new QSpinBox;
        for (QSpinBox* b : {borders[2 * k], borders[2 * k + 1]}) b->setRange(0, 1000);
        AddRow(grid, 1 + k, captions[k], borders[2 * k], borders[2 * k + 1]);
    }
    nifti_invert = new QCheckBox("invert");
    save_nifti_button = new QPushButton("save nifti");
    save_nifti_button->setObjectName("saveNifti");
    // The voxel grid of the last "MNP generator" run, with the border layers and the
    // inversion chosen here, as an 8-bit .nii.gz.
    connect(save_nifti_button, &QPushButton::clicked, this, [this] {
        // grid_ stays empty until a Generate run fills it.
        if (grid_.voxels.size() == 0) {
            ws_.host.ShowNotice("no voxel grid yet: make particles with the MNP generator first");
            return;
        }
        const QString file = QFileDialog::getSaveFileName(
            this, "save nifti", Q(ws_.folders.project), "NIfTI volumes (*.nii.gz)");
        if (file.isEmpty()) return;
        // The six boxes are the min and max layers per axis, in pairs; they are passed only while
        // "add empty border layers" is checked, and null otherwise.
        VoxelBorders b;
        b.x_min = borders[0]->value(), b.x_max = borders[1]->value();
        b.y_min = borders[2]->value(), b.y_max = borders[3]->value();
        b.z_min = borders[4]->value(), b.z_max = borders[5]->value();
        const bool with_borders = border_layers->isChecked();
        run([&] {
            SaveNifti(ws_, grid_, with_borders ? &b : nullptr, nifti_invert->isChecked(),
                      file.toStdString());
        });
    });
    grid->addWidget(nifti_invert, 4, 0);
    grid->addWidget(save_nifti_button, 4, 1, 1, 3);
    layout->addWidget(group);
}

// Refreshes on every show, so the rows and the target list follow changes made while the tab was
// hidden.
void STLTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

int STLTab::LoadModel(const std::string& file, int replace) {
    return LoadSTLModel(ws_, file, replace, normalize_box->isChecked());
}

void STLTab::Refresh() {
    RefreshTargets();
    refreshList();
}

void STLTab::RefreshTargets() {
    // The previous row is kept if it still exists, or else row 0 ("new ensemble"). The blocker
    // keeps clear and addItem from emitting index changes.
    const int chosen = target->currentIndex();
    const QSignalBlocker block(target);
    target->clear();
    target->addItem("new ensemble");
    for (std::size_t i = 0; i < ws_.ensembles.size(); ++i)
        target->addItem(Q(EnsembleRow(ws_, static_cast<int>(i))));
    target->setCurrentIndex(chosen >= 0 && chosen < target->count() ? chosen : 0);
}

void STLTab::ShowColour(std::uint32_t argb) {
    const QColor c = QColor::fromRgba(argb);
    // QColor::name gives #RRGGBB, so the button shows the colour without its alpha.
    colour_button->setStyleSheet(QString("background-color: %1").arg(c.name()));
}

void STLTab::fillEditors() {
    // The buttons are enabled only with a selection; the vertex label is set even for -1.
    const int m = firstSelected();
    const bool any = m >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{replace_button, del_, generate_button})
        w->setEnabled(any);
    vertices_label->setText(Q(STLVertexCountLabel(ws_, m)));
    if (!any) return;
    const TSTLlist& s = ws_.stls[static_cast<std::size_t>(m)];
    // Guards every setValue below: without it, each one would run an Apply handler and write the
    // half-filled panel back to the selected models.
    filling_ = true;
    // The model stores radians and the boxes show degrees: 0.5 rad shows as about 28.65°.
    const double deg = 180 / kPi;
    visible_box->setChecked(s._visible);
    scale->setValue(s._scale);
    rotate[0]->setValue(s._rx * deg);
    rotate[1]->setValue(s._ry * deg);
    rotate[2]->setValue(s._rz * deg);
    translate[0]->setValue(s._tx);
    translate[1]->setValue(s._ty);
    translate[2]->setValue(s._tz);
    flip_normals->setChecked(s._dir == -1);
    // The stored opacity is scaled to the bar's 0 to 100 range and rounded: 0.374 shows as 37.
    opacity->setValue(static_cast<int>(std::lround(s._opacity * 100)));
    ShowColour(s._color);
    const std::int32_t c[3] = {s._gen_cx, s._gen_cy, s._gen_cz};
    const double d[3] = {s._gen_dx, s._gen_dy, s._gen_dz};
    const double n[3] = {s._gen_dir.X, s._gen_dir.Y, s._gen_dir.Z};
    for (int k = 0; k < 3; ++k) {
        count[k]->setValue(c[k]);
        dist[k]->setValue(d[k]);
        dir[k]->setValue(n[k]);
    }
    gen_invert->setChecked(s._gen_invert);
    // Stored types outside 0..1 show as the nearest shape entry.
    shape->setCurrentIndex(std::clamp(s._gen_type, 0, 1));
    tube[0]->setValue(s._gen_par1);
    tube[1]->setValue(s._gen_par2);
    filling_ = false;
}

bool STLTab::LoadFile(const std::string& file) {
    int m = -1;
    // The new model's index goes to refreshList; true only if run succeeded and a model index came
    // back.
    const bool ok = run([&] { m = LoadModel(file, -1); });
    refreshList(m);
    return ok && m >= 0;
}

// Loads the file in place of the first selected model; without a selection it returns false and
// loads nothing.
bool STLTab::ReplaceFile(const std::string& file) {
    const int selected = firstSelected();
    if (selected < 0) return false;
    int m = -1;
    const bool ok = run([&] { m = LoadModel(file, selected); });
    refreshList();
    return ok && m >= 0;
}

void STLTab::ApplyPlacement() {
    if (filling_) return;
    const std::vector<int> models = selectedIndices();
    if (models.empty()) return;
    STLPlacement p;
    p.scale = scale->value();
    // The rotation is passed in degrees, as the boxes show it.
    p.rx_deg = rotate[0]->value(), p.ry_deg = rotate[1]->value(), p.rz_deg = rotate[2]->value();
    p.tx = translate[0]->value(), p.ty = translate[1]->value(), p.tz = translate[2]->value();
    p.flip_normals = flip_normals->isChecked();
    run([&] { SetSTLPlacement(ws_, models, p); });
}

void STLTab::ApplyVisible() {
    if (filling_) return;
    const std::vector<int> models = selectedIndices();
    if (models.empty()) return;
    run([&] { SetSTLVisible(ws_, models, visible_box->isChecked()); });
    // Updates the rows so their colour follows the new visibility.
    updateRows();
}

void STLTab::ApplyOpacity() {
    if (filling_) return;
    const std::vector<int> models = selectedIndices();
    if (models.empty()) return;
    // Passes the bar's integer value, 0 to 100, for all selected models.
    run([&] { SetSTLOpacity(ws_, models, opacity->value()); });
}

void STLTab::ChooseColour() {
    const std::vector<int> models = selectedIndices();
    if (models.empty()) return;
    // The dialog starts from the first selected model's colour, alpha included; cancelling returns
    // an invalid colour, and then nothing changes.
    const QColor chosen = QColorDialog::getColor(
        QColor::fromRgba(ws_.stls[static_cast<std::size_t>(models.front())]._color), this, "colour",
        QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid()) return;
    run([&] { SetSTLColor(ws_, models, chosen.rgba()); });
    ShowColour(chosen.rgba());
}

bool STLTab::Generate() {
    const int m = firstSelected();
    if (m < 0) return false;
    // Target row 0 gives -1 (a new ensemble); row k gives ensemble k-1.
    const int e = target->currentIndex() - 1; // "new ensemble" is −1
    // These signals bracket the run, so the window's "cancel" is offered only during the fill.
    emit longRunStarted();
    const bool ok = run([&] {
        TSTLlist& s = ws_.stls[static_cast<std::size_t>(m)];
        // The settings are stored with the model even when the generator refuses them.
        s._gen_cx = count[0]->value(), s._gen_cy = count[1]->value(), s._gen_cz = count[2]->value();
        s._gen_dx = dist[0]->value(), s._gen_dy = dist[1]->value(), s._gen_dz = dist[2]->value();
        s._gen_dir = {dir[0]->value(), dir[1]->value(), dir[2]->value()};
        s._gen_invert = gen_invert->isChecked();
        s._gen_type = shape->currentIndex();
        s._gen_par1 = tube[0]->value(), s._gen_par2 = tube[1]->value();
        const int made = GenerateParticlesFromSTL(ws_, m, e, grid_);
        size_label->setText(Q(grid_.size_label));
        range_label->setText(Q(grid_.range_label));
        // Rebuilds the targets, since a new ensemble may exist now, and selects the row of the
        // returned index (made + 1); a return of -1 selects "new ensemble".
        RefreshTargets();
        target->setCurrentIndex(made + 1);
    });
    emit longRunFinished();
    RepaintIfIdle(ws_);
    return ok;
}

// The count, tube and border boxes keep their own steps.
void STLTab::setSpinboxIncrement(double step) {
    scale->setSingleStep(step);
    for (int k = 0; k < 3; ++k)
        for (DecimalSpinBox* box : {rotate[k], translate[k], dist[k], dir[k]})
            box->setSingleStep(step);
}

} // namespace orbweave::gui
