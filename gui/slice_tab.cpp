/*
 * Builds and runs the slice tab: a record list inherited from RecordListTab, the per-slice
 * editors, the display-range block applied by accept, the gen/show/reset buttons and the
 * image-saving group. Edits flow into the workspace through run(...) calls to slice operations,
 * each followed by a scene or change notice when run reports success. fillEditors flows the other
 * way, loading the first selected slice into the controls with their signals blocked so that
 * loading writes nothing back. The visible box acts on every selected slice and the other slice
 * editors on the first one, while the saving group and the bmp-data switch are workspace-wide.
 */
#include "gui/slice_tab.h"

#include "gui/decimal_spin_box.h"
#include "gui/panel_widgets.h"
#include "io/slice_file.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "visual/slice.h"
#include "visual/slice_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace orbweave::gui {

namespace {

// The "save now" kinds, in the order of the list.
constexpr const char* kSaveKinds[2] = {"png-image", "2df-image"};

// Gives RecordListTab the slice operations it calls: the count and row caption read from the
// workspace, then AddSlice, deletion of the selected or of all slices, and ToggleSlicesVisible.
RecordOps SliceRecords() {
    return {[](const Workspace& ws) { return static_cast<int>(ws.slices.size()); },
            [](const Workspace& ws, int i) {
                const SliceListEntry entry = SliceListCaption(ws, i);
                return RecordRow{Q(entry.text), Q(entry.detail), -1, entry.colour};
            },
            AddSlice,
            [](Workspace& ws, const std::vector<int>& selected) {
                // An empty selection returns false before DeleteSlicesAsked is called, so nothing
                // is asked.
                return !selected.empty() && DeleteSlicesAsked(ws, selected);
            },
            DeleteAllSlicesAsked,
            ToggleSlicesVisible};
}

} // namespace

SliceTab::SliceTab(orbweave::Workspace& ws, QWidget* parent)
    : RecordListTab(ws, SliceRecords(), parent) {
    // The widgets must exist before connectEditors wires them, and the list is filled last so the
    // first fillEditors finds every control.
    buildUi();
    connectEditors();
    refreshList();
}

void SliceTab::buildUi() {
    QVBoxLayout* root = makeColumn();
    root->addWidget(makeRecordList("sliceList"));
    root->addLayout(makeListButtons("add new", "addNew"));

    auto* flags = new QHBoxLayout;
    visible_ = Check("visible", "visible", this);
    autoUpdate_ = Check("auto update", "autoUpdate", this);
    flags->addWidget(visible_);
    flags->addWidget(autoUpdate_);
    flags->addStretch(1);
    root->addLayout(flags);

    // trans / rot / scale, each x y z; then the grid size and the opacity.
    QGridLayout* place = makePlacementGrid();
    // A slice is a plane: its z scale is not edited.
    placement_[8]->setEnabled(false);
    sizeX_ = UnitBox(1, 4096, 0, 100, " px", "sizeX", this);
    sizeY_ = UnitBox(1, 4096, 0, 100, " px", "sizeY", this);
    place->addWidget(Label("size (px)", this), 4, 0);
    place->addWidget(sizeX_, 4, 1);
    place->addWidget(sizeY_, 4, 2);
    // The bar holds the opacity as a percentage from 0 to 100, starting fully opaque; fillEditors
    // clamps stored values into this range.
    opacity_ = new QScrollBar(Qt::Horizontal, this);
    opacity_->setObjectName("opacity");
    opacity_->setRange(0, 100);
    opacity_->setValue(100);
    place->addWidget(Label("opacity", this), 5, 0);
    place->addWidget(opacity_, 5, 1, 1, 3);
    root->addLayout(place);

    // Display range and plot settings, applied together by "accept".
    auto* view = new QFrame(this);
    view->setObjectName("viewSettings");
    view->setFrameShape(QFrame::StyledPanel);
    auto* vg = new QGridLayout(view);
    vg->setContentsMargins(4, 4, 4, 4);
    vg->setHorizontalSpacing(4);
    vg->setVerticalSpacing(2);
    autoRange_ = Check("auto range", "autoRange", view);
    // Auto range starts on, so both range boxes start disabled to match.
    autoRange_->setChecked(true);
    vg->addWidget(autoRange_, 0, 0, 1, 3);
    rangeMin_ = UnitBox(-1e6, 1e6, 3, 0, " µT", "rangeMin", view);
    rangeMax_ = UnitBox(-1e6, 1e6, 3, 1, " µT", "rangeMax", view);
    rangeMin_->setEnabled(false);
    rangeMax_->setEnabled(false);
    vg->addWidget(Label("min/max field [µT]", view), 1, 0);
    vg->addWidget(rangeMin_, 1, 1);
    vg->addWidget(rangeMax_, 1, 2);
    // The captions parameter is auto so that all three caption arrays, whatever their lengths,
    // share one builder; the minimum contents length of 10 with the expanding policy keeps a long
    // caption from widening the panel.
    auto combo = [view](const char* object, auto captions) {
        auto* c = new QComboBox(view);
        c->setObjectName(object);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
        c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        for (const char* caption : captions) c->addItem(QString::fromUtf8(caption));
        return c;
    };
    plotType_ = combo("plotType", kSlicePlotTypeCaptions);
    collectionType_ = combo("collectionType", kSliceCollectionTypeCaptions);
    renderType_ = combo("renderType", kSliceRenderTypeCaptions);
    vg->addWidget(Label("plottype", view), 2, 0);
    vg->addWidget(plotType_, 2, 1, 1, 2);
    vg->addWidget(Label("collection type", view), 3, 0);
    vg->addWidget(collectionType_, 3, 1, 1, 2);
    vg->addWidget(Label("rendertype", view), 4, 0);
    vg->addWidget(renderType_, 4, 1, 1, 2);
    renderValue_ = UnitBox(0, 65535, 2, 1, "", "renderValue", view);
    vg->addWidget(Label("rendertype value", view), 5, 0);
    vg->addWidget(renderValue_, 5, 1);
    acceptView_ = Button("accept", "accept", view);
    vg->addWidget(acceptView_, 5, 2);
    vg->setColumnStretch(1, 1);
    vg->setColumnStretch(2, 1);
    root->addWidget(view);

    auto* lines = new QGridLayout;
    lines->setHorizontalSpacing(4);
    lines->setVerticalSpacing(2);
    showCenterLine_ = Check("show center line (y-axis)", "showCenterLine", this);
    indicateLine_ = Check("indicate line", "indicateLine", this);
    showBmpData_ = Check("show bmp-data", "showBmpData", this);
    // Seeded from the workspace before connectEditors runs, so setting it here writes nothing
    // back.
    showBmpData_->setChecked(ws_.tick.show_bmp_data);
    lines->addWidget(showCenterLine_, 0, 0);
    lines->addWidget(indicateLine_, 0, 1);
    lines->addWidget(showBmpData_, 1, 0);
    root->addLayout(lines);

    auto* actions = new QHBoxLayout;
    gen_ = Button("gen", "gen", this);
    showImage_ = Button("show image", "showImage", this);
    reset_ = Button("reset", "reset", this);
    actions->addWidget(gen_);
    actions->addWidget(showImage_);
    actions->addWidget(reset_);
    root->addLayout(actions);

    rangeLabel_ = new QLabel(this);
    rangeLabel_->setObjectName("rangeLabel");
    // Selectable so that the range text can be copied.
    rangeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long range wraps within the panel instead of widening the tab.
    rangeLabel_->setWordWrap(true);
    root->addWidget(rangeLabel_);

    auto* save = new QGroupBox(QStringLiteral("save images from all used slices"), this);
    save->setObjectName("saveImages");
    auto* sg = new QGridLayout(save);
    sg->setContentsMargins(4, 4, 4, 4);
    sg->setHorizontalSpacing(4);
    sg->setVerticalSpacing(2);
    saveEvery_ = Check("save every X image", "saveEvery", save);
    // Spans the whole positive int range so any interval can be typed; connectEditors rounds the
    // value to a whole count.
    saveEveryX_ = UnitBox(1, 2147483647, 0, 1, "", "saveEveryX", save);
    sg->addWidget(saveEvery_, 0, 0, 1, 2);
    sg->addWidget(saveEveryX_, 0, 2);
    saveKind_ = new QComboBox(save);
    saveKind_->setObjectName("saveKind");
    // The order must match kSaveKinds: saveNow treats index 0 as PNG and every other index as the
    // 2D field file.
    for (const char* kind : kSaveKinds) saveKind_->addItem(QString::fromUtf8(kind));
    saveNow_ = Button("save now", "saveNow", save);
    folder_ = Button("...", "projectFolder", save);
    folder_->setToolTip(QStringLiteral("Select a directory"));
    sg->addWidget(saveKind_, 1, 0);
    sg->addWidget(saveNow_, 1, 1);
    sg->addWidget(folder_, 1, 2);
    sg->setColumnStretch(0, 1);
    sg->setColumnStretch(1, 1);
    sg->setColumnStretch(2, 1);
    root->addWidget(save);

    root->addStretch(1);
}

void SliceTab::connectEditors() {
    connect(visible_, &QCheckBox::toggled, this, &SliceTab::applyVisible);
    // A switch of the whole program, read by "gen", "save now" and the tick alike.
    connect(showBmpData_, &QCheckBox::toggled, this,
            [this](bool on) { ws_.tick.show_bmp_data = on; });
    // Acts on the first selected slice only; after a successful change its list row is redrawn and
    // the scene notified.
    connect(autoUpdate_, &QCheckBox::toggled, this, [this](bool on) {
        const int i = firstSelected();
        if (i < 0) return;
        if (run([&] { SetSliceAutoUpdate(ws_, i, on); })) {
            updateRow(i);
            emit sceneChanged();
        }
    });
    // Both boxes report through sizeEdited, which always sends the X and Y values together.
    connect(sizeX_, &QDoubleSpinBox::valueChanged, this, [this](double) { sizeEdited(); });
    connect(sizeY_, &QDoubleSpinBox::valueChanged, this, [this](double) { sizeEdited(); });
    // Each step of the bar is written at once; while fillEditors loads a slice, the bar's signals
    // are blocked, so loading does not call SetSliceOpacity.
    connect(opacity_, &QScrollBar::valueChanged, this, [this](int percent) {
        const int i = firstSelected();
        if (i < 0) return;
        if (run([&] { SetSliceOpacity(ws_, i, percent); })) emit sceneChanged();
    });
    // "auto range" only enables the two boxes; "accept" applies it.
    connect(autoRange_, &QCheckBox::toggled, this, [this](bool on) {
        rangeMin_->setEnabled(!on);
        rangeMax_->setEnabled(!on);
    });
    connect(acceptView_, &QPushButton::clicked, this, &SliceTab::accept);
    // Enter in the range and "rendertype value" boxes accepts as well (eventFilter).
    for (DecimalSpinBox* box : {rangeMin_, rangeMax_, renderValue_}) box->installEventFilter(this);
    connect(showCenterLine_, &QCheckBox::toggled, this, [this](bool on) {
        const int i = firstSelected();
        if (i < 0) return;
        if (run([&] { SetSliceShow1D(ws_, i, on); })) emit sceneChanged();
    });
    connect(indicateLine_, &QCheckBox::toggled, this, [this](bool on) {
        const int i = firstSelected();
        if (i < 0) return;
        if (run([&] { SetSliceShowLine(ws_, i, on); })) emit sceneChanged();
    });
    connect(gen_, &QPushButton::clicked, this, &SliceTab::generate);
    // Without a selection the button does nothing.
    connect(showImage_, &QPushButton::clicked, this, [this] {
        const int i = firstSelected();
        if (i >= 0) emit showImageRequested(i);
    });
    connect(reset_, &QPushButton::clicked, this, &SliceTab::reset);
    // Both saving controls act on the workspace as a whole, so they need no selection and are left
    // out of enableEditors and fillEditors.
    connect(saveEvery_, &QCheckBox::toggled, this,
            [this](bool on) { run([&] { SetSaveSliceImages(ws_, on); }); });
    connect(saveEveryX_, &QDoubleSpinBox::valueChanged, this, [this](double every) {
        // llround turns the box value into a whole count before it is widened to int64, e.g. 2.6
        // becomes 3.
        run([&] { SetSliceImageEvery(ws_, static_cast<std::int64_t>(std::llround(every))); });
    });
    connect(saveNow_, &QPushButton::clicked, this, &SliceTab::saveNow);
    connect(folder_, &QPushButton::clicked, this, &SliceTab::chooseFolder);
}

// --- list --------------------------------------------------------------------------------

void SliceTab::selectionMoved(int first) {
    // While the tab is hidden, a selection change does not move the shown slice; showEvent catches
    // up when the tab appears.
    if (isVisible()) SetShownSlice(ws_, first);
}

void SliceTab::enableEditors(bool on) {
    QWidget* const editors[] = {visible_,     autoUpdate_, sizeX_,          sizeY_,
                                opacity_,     acceptView_, showCenterLine_, indicateLine_,
                                gen_,         showImage_,  reset_,          del_,
                                saveNow_,     plotType_,   collectionType_, renderType_,
                                renderValue_, autoRange_};
    for (QWidget* w : editors) w->setEnabled(on);
    // Only the first eight placement boxes follow the selection; box 8, the z scale, stays
    // disabled as buildUi set it.
    for (std::size_t k = 0; k < 8; ++k) placement_[k]->setEnabled(on);
    // The range boxes are editable only with a selection and with auto range off.
    rangeMin_->setEnabled(on && !autoRange_->isChecked());
    rangeMax_->setEnabled(on && !autoRange_->isChecked());
}

void SliceTab::fillEditors() {
    const int first = firstSelected();
    // With no valid selection every editor is disabled and the range label is emptied.
    if (first < 0 || first >= static_cast<int>(ws_.slices.size())) {
        enableEditors(false);
        rangeLabel_->clear();
        return;
    }
    const SliceEditorState s = SliceEditorValues(ws_, first);
    QObject* const editors[] = {visible_,        autoUpdate_,     sizeX_,      sizeY_,
                                opacity_,        autoRange_,      rangeMin_,   rangeMax_,
                                plotType_,       collectionType_, renderType_, renderValue_,
                                showCenterLine_, indicateLine_};
    // The blockers stop valueChanged and toggled from firing while values are loaded; without them
    // each setter below would write straight back into the workspace. They stay in force until the
    // function returns, so they also cover enableEditors and refreshRangeLabel.
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(std::size(editors) + placement_.size());
    for (QObject* o : editors) blockers.emplace_back(o);
    for (DecimalSpinBox* box : placement_) blockers.emplace_back(box);

    // All nine boxes get values, including the disabled z scale, so it still shows the stored
    // number.
    for (std::size_t k = 0; k < 9; ++k) placement_[k]->setValue(s.placement[k]);
    visible_->setChecked(s.visible);
    autoUpdate_->setChecked(s.autoupdate);
    sizeX_->setValue(s.size_x);
    sizeY_->setValue(s.size_y);
    // The stored percentage is clamped to the bar's range; for example, 130 shows as 100.
    opacity_->setValue(std::clamp(s.opacity_percent, 0, 100));
    autoRange_->setChecked(s.range_auto);
    rangeMin_->setValue(s.range_min);
    rangeMax_->setValue(s.range_max);
    plotType_->setCurrentIndex(s.plottype);
    collectionType_->setCurrentIndex(s.collectiontype);
    renderType_->setCurrentIndex(s.rendertype);
    renderValue_->setValue(s.rendertype_value);
    showCenterLine_->setChecked(s.show1D);
    indicateLine_->setChecked(s.showline);
    enableEditors(true);
    refreshRangeLabel();
}

void SliceTab::refreshRangeLabel() {
    const int i = firstSelected();
    // The same guard as in fillEditors: without a valid selection the label is cleared.
    if (i < 0 || i >= static_cast<int>(ws_.slices.size())) {
        rangeLabel_->clear();
        return;
    }
    // The range is that of the slice's picture: before the first "gen" there is none (the
    // range still holds its start values, ±1E99), and nothing is shown.
    const TSlice& slice = ws_.slices[static_cast<std::size_t>(i)];
    if (slice.Texture.pixels.empty()) {
        rangeLabel_->clear();
        return;
    }
    rangeLabel_->setText(Q(SliceRangeLabel(slice)));
}

bool SliceTab::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the range and "rendertype value" boxes: the typed number is taken, then
    // the settings are accepted; the box still handles the key as usual afterwards.
    if ((watched == rangeMin_ || watched == rangeMax_ || watched == renderValue_) &&
        event->type() == QEvent::KeyPress) {
        // The cast holds because a KeyPress event is always a QKeyEvent.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // interpretText commits text that is typed but not yet taken, so accept reads the new
            // number rather than the box's old value.
            static_cast<DecimalSpinBox*>(watched)->interpretText();
            accept();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SliceTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Brings the shown slice in line with this tab's selection, which selectionMoved skipped while
    // the tab was hidden.
    SetShownSlice(ws_, firstSelected());
}

// --- actions -----------------------------------------------------------------------------

void SliceTab::applyVisible(bool on) {
    // Unlike the other editors, this one applies to every selected slice, and every affected row
    // is redrawn.
    const std::vector<int> sel = selectedIndices();
    if (sel.empty()) return;
    if (run([&] { SetSlicesVisible(ws_, sel, on); })) {
        for (int i : sel) updateRow(i);
        emit sceneChanged();
    }
}

void SliceTab::placementEdited(int) {
    const int i = firstSelected();
    if (i < 0) return;
    // All nine box values are read and applied together, whichever box changed.
    const std::array<double, 9> values = placementValues();
    if (run([&] { ApplySlicePlacementBoxes(ws_, i, values); })) emit sceneChanged();
}

void SliceTab::sizeEdited() {
    const int i = firstSelected();
    if (i < 0) return;
    // Success is reported through changed() rather than sceneChanged.
    if (run([&] { SetSliceSize(ws_, i, sizeX_->value(), sizeY_->value()); })) changed();
}

void SliceTab::accept() {
    const int i = firstSelected();
    if (i < 0) return;
    const bool ok = run([&] {
        // Every field of the view block is sent; the range boxes are sent even with auto range on.
        AcceptSliceSettings(ws_, i,
                            {.range_auto = autoRange_->isChecked(),
                             .plottype = plotType_->currentIndex(),
                             .collectiontype = collectionType_->currentIndex(),
                             .rendertype = renderType_->currentIndex(),
                             .rendertype_value = renderValue_->value(),
                             .range_min = rangeMin_->value(),
                             .range_max = rangeMax_->value()});
    });
    if (!ok) return;
    // The editors are reloaded from the workspace so that they show what AcceptSliceSettings
    // stored, not only what was typed.
    fillEditors();
    emit sceneChanged();
}

void SliceTab::generate() {
    const int i = firstSelected();
    if (i < 0) return;
    if (!run([&] { GenerateSliceImage(ws_, i); })) return;
    // A new image brings a new range, so the label is refreshed; the other editors are left as
    // they are.
    refreshRangeLabel();
    emit sceneChanged();
}

void SliceTab::reset() {
    const int i = firstSelected();
    if (i < 0) return;
    if (run([&] { ResetSlice(ws_, i); })) {
        // The range label is refreshed after a reset, as it is after gen.
        refreshRangeLabel();
        emit sceneChanged();
    }
}

void SliceTab::saveNow() {
    const int i = firstSelected();
    if (i < 0) return;
    // Index 0 of saveKind_ is png-image, as kSaveKinds lists; any other index saves the field
    // file.
    const bool png = saveKind_->currentIndex() == 0;
    run([&] {
        // A slice that was never computed has no picture yet: it is computed first.
        if (png && ws_.slices[static_cast<std::size_t>(i)].Texture.pixels.empty())
            GenerateSliceImage(ws_, i);
        SaveSliceNow(ws_, i, png ? SliceSaveKind::Png : SliceSaveKind::Field2D);
    });
}

void SliceTab::chooseFolder() {
    // Opens at the current project folder; a cancelled dialog returns an empty string, which
    // leaves the folder unchanged.
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select a directory"), Q(ws_.folders.project));
    if (folder.isEmpty()) return;
    run([&] { SetProjectFolder(ws_, folder.toStdString()); });
}

} // namespace orbweave::gui
