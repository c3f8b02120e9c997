// The slice tab driven through its widgets, on the offscreen platform.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "gui/slice_tab.h"
#include "io/slice_file.h"
#include "model/workspace.h"
#include "visual/slice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::SliceTab;

namespace {

// A workspace with a recording host and the tab on it.
struct Fixture {
    // Owns the workspace the tab edits; declared before `ws` and `tab` so it is built first and
    // outlives both, and the tests read its `repaints`, `notices` and `field_previews` to see what
    // the tab sent out.
    RecordingHost host;
    Workspace ws{host};
    std::unique_ptr<SliceTab> tab;

    // Adds `slices` slices before the tab is built, so its first list already holds them; with
    // `small` each slice is cut to a 2×2 grid.
    explicit Fixture(int slices = 0, bool small = false) {
        for (int i = 0; i < slices; ++i) {
            const int s = AddSlice(ws);
            if (!small) continue;
            // Many slices for the list only: a tiny grid keeps the memory low.
            SetSliceSize(ws, s, 2, 2);
            // Shrinking the size need not free the old buffer, so the capacity is released here to
            // keep many small slices cheap.
            ws.slices[static_cast<std::size_t>(s)].MFA.data.shrink_to_fit();
        }
        // Gives the tab the same 410-pixel width that `fitsTheSidePanel` checks, with the height
        // it asks for.
        tab = std::make_unique<SliceTab>(ws);
        tab->resize(410, tab->sizeHint().height());
    }
    TSlice& S(int i) { return ws.slices[static_cast<std::size_t>(i)]; }
    // Looks widgets up by object name; `qFatal` ends the run on a missing name, so a renamed
    // widget fails loudly instead of being dereferenced as null.
    template <class W> W* find(const char* name) {
        W* w = tab->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QListWidget* list() { return find<QListWidget>("sliceList"); }
    QDoubleSpinBox* box(const char* name) { return find<QDoubleSpinBox>(name); }
    // Replaces the list's selection with the given rows through the selection model, which raises
    // the same selection signals a user's click would.
    void select(std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list()->model()->index(r, 0);
            selection.select(i, i);
        }
        list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Types into a number box and presses Enter, as the user does.
    void type(const char* name, const char* text) {
        // `selectAll` makes the typed text replace the shown value, and Return then commits it as
        // a user's edit would.
        QDoubleSpinBox* b = box(name);
        b->selectAll();
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }
};

// Everything a slice editor could change, for before/after comparisons.
struct SliceSnapshot {
    std::string name;
    std::vector<double> values;
    // The defaulted comparison lets `QCOMPARE` match snapshots field by field, including the whole
    // `values` vector.
    bool operator==(const SliceSnapshot&) const = default;
};

// Flags, enum codes and sizes are stored as doubles so one vector holds every setting; the order
// is fixed, since later code patches the `MFA.changed` entry by its position, 25.
SliceSnapshot Snapshot(const TSlice& s) {
    const T3DData& p = s._3DData;
    return {s.name,
            {p.tx,
             p.ty,
             p.tz,
             p.rx,
             p.ry,
             p.rz,
             p.sx,
             p.sy,
             p.sz,
             double(s.isVisible),
             double(s.autoupdate),
             s.opacity,
             double(s.range_auto),
             s.range_min,
             s.range_max,
             s.range_min_preview,
             s.range_max_preview,
             double(s.plottype),
             double(s.collectiontype),
             double(s.rendertype),
             double(s.rendertype_value),
             double(s.show1D),
             double(s.showline),
             double(s.sizeX),
             double(s.sizeY),
             double(s.MFA.changed),
             double(s.MFA.data.size()),
             double(s.texture_revision),
             double(s.dummy)}};
}

// One snapshot per slice, in workspace order, so element i always belongs to slice i.
std::vector<SliceSnapshot> Snapshots(const Workspace& ws) {
    std::vector<SliceSnapshot> out;
    for (const TSlice& s : ws.slices) out.push_back(Snapshot(s));
    return out;
}

// One edit of the panel made on slice 1 of three, and what it must have done there.
struct Edit {
    // Becomes the data row's name for `anEditChangesOnlyTheSelectedSlice`.
    const char* name;
    std::function<void(Fixture&)> act;
    std::function<bool(const TSlice&)> done;
};

// Built once and kept, so the `_data` function and the test index the same list; a row's number
// picks its edit.
const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"trans x", [](Fixture& f) { f.box("transX")->setValue(5); },
         [](const TSlice& s) { return s._3DData.tx == 5 && s.MFA.changed; }},
        {"trans y (negated)", [](Fixture& f) { f.type("transY", "2,5"); },
         [](const TSlice& s) { return s._3DData.ty == -2.5; }},
        {"rot z", [](Fixture& f) { f.box("rotZ")->setValue(30); },
         [](const TSlice& s) { return s._3DData.rz == 30; }},
        {"scale y", [](Fixture& f) { f.box("scaleY")->setValue(2); },
         [](const TSlice& s) { return s._3DData.sy == 2; }},
        {"size x", [](Fixture& f) { f.type("sizeX", "50"); },
         [](const TSlice& s) {
             // Only the width changes: 50 × the default height of 100 gives a grid of 5000 values.
             return s.sizeX == 50 && s.sizeY == 100 && s.MFA.data.size() == 5000;
         }},
        {"opacity", [](Fixture& f) { f.find<QScrollBar>("opacity")->setValue(40); },
         [](const TSlice& s) { return s.opacity == 0.4; }},
        {"auto update", [](Fixture& f) { f.find<QCheckBox>("autoUpdate")->setChecked(true); },
         [](const TSlice& s) { return s.autoupdate; }},
        {"visible", [](Fixture& f) { f.find<QCheckBox>("visible")->setChecked(false); },
         [](const TSlice& s) { return !s.isVisible; }},
        {"indicate line", [](Fixture& f) { f.find<QCheckBox>("indicateLine")->setChecked(true); },
         [](const TSlice& s) { return s.showline; }},
        {"accept",
         [](Fixture& f) {
             // Nothing is applied until "accept" is clicked; the check then demands all four
             // settings at once.
             f.find<QComboBox>("plotType")->setCurrentIndex(3);
             f.find<QComboBox>("collectionType")->setCurrentIndex(4);
             f.find<QComboBox>("renderType")->setCurrentIndex(1);
             f.box("renderValue")->setValue(9.6);
             f.find<QPushButton>("accept")->click();
         },
         [](const TSlice& s) {
             // The render value 9.6 arrives as 10. With the automatic range that is still on,
             // accepting sets the range to 0 … 0.001.
             return s.plottype == 3 && s.collectiontype == 4 && s.rendertype == 1 &&
                    s.rendertype_value == 10 && s.range_auto && s.range_max == 0.001;
         }},
        {"reset", [](Fixture& f) { f.find<QPushButton>("reset")->click(); },
         [](const TSlice& s) { return s.range_max == -1e99; }},
    };
    return edits;
}

} // namespace

// Every test builds its own Fixture, so no workspace or widget state passes from one test to the
// next.
class SliceTabTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowTheSlices();
    void selectionFillsEditorsWithoutSideEffects();
    void anEditChangesOnlyTheSelectedSlice_data();
    void anEditChangesOnlyTheSelectedSlice();
    void controlsCarryTheirUnitsAndRanges();
    void autoRangeEnablesTheBoxesAndEnterAccepts();
    void centreLineMovesBetweenSlices();
    void visibleAppliesToTheSelection();
    void genShowImageAndTheRangeLabel();
    void badInputIsRefusedAndChangesNothing();
    void saveGroup();
    void noSelectionDisablesTheEditors();
    void fitsTheSidePanel();
};

void SliceTabTest::rowsShowTheSlices() {
    Fixture f(3);
    f.S(1).autoupdate = true;
    f.S(2).isVisible = false;
    // Row text and colour are built when the list is refreshed, so the flags set above must come
    // before the refresh.
    f.tab->refreshList();
    QListWidget* list = f.list();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QString("[0] slice0"));
    // A slice with `autoupdate` on gets "   auto" after its name.
    QCOMPARE(list->item(1)->text(), QString("[1] slice1   auto"));
    // Row 0 is visible and row 2 hidden, so these two colours tell the two states apart.
    QCOMPARE(list->item(0)->foreground().color().rgba(), 0xFF00FFFFu);
    QCOMPARE(list->item(2)->foreground().color().rgba(), 0xFF000000u);
}

void SliceTabTest::selectionFillsEditorsWithoutSideEffects() {
    Fixture f(3);
    SetSlicePlacement(f.ws, 0,
                      {.rx = 10, .ry = 20, .rz = 30, .tx = 5, .ty = 7, .tz = 1, .sx = 2, .sy = 3});
    SetSliceSize(f.ws, 0, 40, 30);
    AcceptSliceSettings(f.ws, 0,
                        {.range_auto = false,
                         .plottype = 5,
                         .collectiontype = 2,
                         .rendertype = 1,
                         .rendertype_value = 4,
                         .range_min = -3,
                         .range_max = 8});
    f.S(0).opacity = 0.25;
    f.S(0).autoupdate = true;
    f.S(0).isVisible = false;
    SetSliceShow1D(f.ws, 0, true);
    SetSliceShowLine(f.ws, 0, true);
    f.tab->refreshList();
    f.select({1});
    // With every mark cleared, a selection that rebuilt a grid would set `MFA.changed` again and
    // make the snapshot comparison below fail.
    for (TSlice& s : f.ws.slices) s.MFA.changed = false; // so a rebuilt grid shows
    const std::vector<SliceSnapshot> before = Snapshots(f.ws);
    const int repaints = f.host.repaints;
    // The spies start after row 1 is selected, so they count only the two selections made below.
    QSignalSpy scene(f.tab.get(), &SliceTab::sceneChanged);
    QSignalSpy selection(f.tab.get(), &SliceTab::selectionChanged);

    // With two rows selected, the editors show the first one, slice 0.
    f.select({0, 2});
    QCOMPARE(f.box("transX")->value(), 5.0);
    // The y box shows the negated `ty`.
    QCOMPARE(f.box("transY")->value(), -7.0); // the y box shows the negated ty
    QCOMPARE(f.box("rotZ")->value(), 30.0);
    QCOMPARE(f.box("scaleY")->value(), 3.0);
    QCOMPARE(f.box("sizeX")->value(), 40.0);
    QCOMPARE(f.box("sizeY")->value(), 30.0);
    QCOMPARE(f.find<QScrollBar>("opacity")->value(), 25);
    QVERIFY(!f.find<QCheckBox>("autoRange")->isChecked());
    QVERIFY(f.box("rangeMin")->isEnabled());
    QCOMPARE(f.box("rangeMin")->value(), -3.0);
    QCOMPARE(f.box("rangeMax")->value(), 8.0);
    QCOMPARE(f.find<QComboBox>("plotType")->currentText(), QString("phase"));
    QCOMPARE(f.find<QComboBox>("collectionType")->currentText(), QString("hold min"));
    QCOMPARE(f.find<QComboBox>("renderType")->currentText(), QString("contour(value)"));
    QCOMPARE(f.box("renderValue")->value(), 4.0);
    QVERIFY(f.find<QCheckBox>("autoUpdate")->isChecked());
    QVERIFY(!f.find<QCheckBox>("visible")->isChecked());
    QVERIFY(f.find<QCheckBox>("showCenterLine")->isChecked());
    QVERIFY(f.find<QCheckBox>("indicateLine")->isChecked());

    // Back to a fresh slice: every editor follows, and still nothing was applied.
    f.select({1});
    QCOMPARE(f.box("transX")->value(), 0.0);
    // The text is checked, not the value: moving back to a slice at 0 must show "0,000 mm", with
    // the comma and three decimals.
    QCOMPARE(f.box("transY")->text(), QString("0,000 mm"));
    QVERIFY(f.find<QCheckBox>("autoRange")->isChecked());
    QVERIFY(!f.box("rangeMin")->isEnabled());
    QVERIFY(!f.find<QCheckBox>("showCenterLine")->isChecked());
    // Only showing values: no slice changed, no repaint and no `sceneChanged`.
    QCOMPARE(Snapshots(f.ws), before);
    QCOMPARE(f.host.repaints, repaints);
    QCOMPARE(scene.count(), 0);
    // One `selectionChanged` per selection change, carrying the first selected index: 0 for rows
    // {0, 2}, then 1.
    QCOMPARE(selection.count(), 2);
    QCOMPARE(selection.at(0).at(0).toInt(), 0);
    QCOMPARE(selection.at(1).at(0).toInt(), 1);
}

void SliceTabTest::anEditChangesOnlyTheSelectedSlice_data() {
    QTest::addColumn<int>("edit");
    for (std::size_t k = 0; k < Edits().size(); ++k)
        QTest::newRow(Edits()[k].name) << static_cast<int>(k);
}

void SliceTabTest::anEditChangesOnlyTheSelectedSlice() {
    QFETCH(int, edit);
    const Edit& e = Edits()[static_cast<std::size_t>(edit)];
    Fixture f(3);
    // Clearing the marks lets the edits that set `MFA.changed` show it as a difference in slice
    // 1's snapshot.
    for (TSlice& s : f.ws.slices) s.MFA.changed = false;
    // Refreshing with index 1 also selects row 1, which the edits act on.
    f.tab->refreshList(1);
    const std::vector<SliceSnapshot> before = Snapshots(f.ws);
    QSignalSpy scene(f.tab.get(), &SliceTab::sceneChanged);
    e.act(f);
    QVERIFY(e.done(f.S(1)));
    // Even an edit that only sets a flag must leave a trace in slice 1's snapshot.
    QVERIFY(Snapshot(f.S(1)) != before[1]);
    QCOMPARE(Snapshot(f.S(0)), before[0]);
    QCOMPARE(Snapshot(f.S(2)), before[2]);
    // At least one `sceneChanged`, since the edit in "accept" may touch several controls.
    QVERIFY(scene.count() >= 1);
    // After the edit, only row 1 is still selected.
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{1});
    QVERIFY(f.host.notices.empty());
}

void SliceTabTest::controlsCarryTheirUnitsAndRanges() {
    Fixture f(1);
    f.tab->refreshList(0);
    const struct {
        const char* box;
        const char* suffix;
        double min, max;
    } boxes[] = {{"sizeX", " px", 1, 4096},
                 {"sizeY", " px", 1, 4096},
                 {"rangeMin", " µT", -1e6, 1e6},
                 {"rangeMax", " µT", -1e6, 1e6},
                 {"renderValue", "", 0, 65535}};
    for (const auto& b : boxes) {
        QCOMPARE(f.box(b.box)->suffix(), QString::fromUtf8(b.suffix));
        QCOMPARE(f.box(b.box)->minimum(), b.min);
        QCOMPARE(f.box(b.box)->maximum(), b.max);
    }
    QCOMPARE(f.box("sizeX")->text(), QString("100 px"));
    QCOMPARE(f.find<QScrollBar>("opacity")->maximum(), 100);
    // A slice is a plane, so its z scale box stays disabled.
    QVERIFY(!f.box("scaleZ")->isEnabled()); // a plane: no z scale
    QCOMPARE(f.find<QComboBox>("plotType")->count(), 7);
    QCOMPARE(f.find<QComboBox>("plotType")->itemText(6), QString("rotation"));
    QCOMPARE(f.find<QComboBox>("collectionType")->itemText(3), QString("normal (x)"));
    QCOMPARE(f.find<QComboBox>("saveKind")->itemText(1), QString("2df-image"));

    // "spinbox inc" (the placement boxes: list_tabs_test) leaves the size in whole pixels.
    f.tab->setSpinboxIncrement(0.01);
    QCOMPARE(f.box("sizeX")->singleStep(), 1.0);
}

void SliceTabTest::autoRangeEnablesTheBoxesAndEnterAccepts() {
    Fixture f(2);
    f.tab->refreshList(0);
    auto* autoRange = f.find<QCheckBox>("autoRange");
    autoRange->setChecked(false);
    QVERIFY(f.box("rangeMin")->isEnabled() && f.box("rangeMax")->isEnabled());
    // Unchecking auto range only enables the boxes; `range_auto` changes only on accept.
    QVERIFY(f.S(0).range_auto); // the check box alone applies nothing
    f.box("rangeMin")->setValue(-2);
    // Enter in the max box accepts the typed value with the rest of the settings.
    f.type("rangeMax", "12,5");
    QVERIFY(!f.S(0).range_auto);
    QCOMPARE(f.S(0).range_min, -2.0);
    QCOMPARE(f.S(0).range_max, 12.5);
    f.find<QComboBox>("plotType")->setCurrentIndex(2);
    // Return in the render value box also accepts, so the plot type chosen above is stored with
    // it.
    f.type("renderValue", "3");
    QCOMPARE(f.S(0).plottype, std::uint8_t{2});
    QCOMPARE(f.S(0).rendertype_value, 3);
    QCOMPARE(f.S(1).plottype, std::uint8_t{0}); // the other slice is untouched
    QVERIFY(f.S(1).range_auto);

    // Back to automatic: the range becomes 0 … 0,001 and the boxes show it, disabled.
    autoRange->setChecked(true);
    // Checking the box again applies nothing until accept is clicked.
    f.find<QPushButton>("accept")->click();
    QVERIFY(f.S(0).range_auto);
    QCOMPARE(f.S(0).range_min, 0.0);
    QCOMPARE(f.S(0).range_max, 0.001);
    // The disabled boxes show the automatic range, written with a comma decimal.
    QCOMPARE(f.box("rangeMax")->text(), QString("0,001 µT"));
    QVERIFY(!f.box("rangeMax")->isEnabled());
}

void SliceTabTest::centreLineMovesBetweenSlices() {
    Fixture f(3);
    SetSliceShow1D(f.ws, 0, true);
    SetSliceShowLine(f.ws, 2, true);
    f.tab->refreshList(1);
    // Only one slice shows the centre line, so turning it on for slice 1 turns it off for slice 0.
    f.find<QCheckBox>("showCenterLine")->setChecked(true);
    QVERIFY(!f.S(0).show1D && f.S(1).show1D && !f.S(2).show1D);
    // The line mark is also held by one slice at a time: slice 2 loses it to slice 1.
    f.find<QCheckBox>("indicateLine")->setChecked(true);
    QVERIFY(f.S(1).showline && !f.S(2).showline);
    f.select({0});
    // The check box shows the newly selected slice's state, not the last one set.
    QVERIFY(!f.find<QCheckBox>("showCenterLine")->isChecked());
}

void SliceTabTest::visibleAppliesToTheSelection() {
    Fixture f(3);
    f.tab->refreshList();
    f.select({0, 2});
    QSignalSpy scene(f.tab.get(), &SliceTab::sceneChanged);
    // The visible box acts on every selected slice, here 0 and 2, and leaves slice 1 alone.
    f.find<QCheckBox>("visible")->setChecked(false);
    QVERIFY(!f.S(0).isVisible && f.S(1).isVisible && !f.S(2).isVisible);
    // The hidden row 2 turns black and the visible row 1 keeps its colour, so the list is redrawn
    // after the change.
    QCOMPARE(f.list()->item(2)->foreground().color().rgba(), 0xFF000000u);
    QCOMPARE(f.list()->item(1)->foreground().color().rgba(), 0xFF00FFFFu);
    f.find<QCheckBox>("visible")->setChecked(true);
    QVERIFY(f.S(0).isVisible && f.S(2).isVisible);
    QCOMPARE(f.tab->selectedIndices(), (std::vector<int>{0, 2})); // the selection stays
    // Each of the two toggles sends exactly one `sceneChanged`, even though each changes two
    // slices.
    QCOMPARE(scene.count(), 2);
}

void SliceTabTest::genShowImageAndTheRangeLabel() {
    Fixture f(2);
    AddConductor(f.ws, "Wire 1 2");
    // An 8×6 grid for slice 1 keeps the computed picture small and gives the sizes checked below.
    SetSliceSize(f.ws, 1, 8, 6);
    f.tab->refreshList(1);
    QSignalSpy image(f.tab.get(), &SliceTab::showImageRequested);
    auto* label = f.find<QLabel>("rangeLabel");
    // No picture yet, so no range (its start values ±1E99 would be written out in full).
    QCOMPARE(label->text(), QString());

    // "gen" computes a picture only for the selected slice: slice 1 gets an 8-pixel-wide texture
    // and slice 0 none.
    f.find<QPushButton>("gen")->click();
    QCOMPARE(f.S(1).Texture.width, 8);
    QVERIFY(f.S(0).Texture.pixels.empty());
    QVERIFY(f.S(1).range_max_preview > f.S(1).range_min_preview);
    // The label is rebuilt by `SliceRangeLabel` from the new preview range, which is now a real
    // interval.
    QCOMPARE(label->text(), QString::fromStdString(SliceRangeLabel(f.S(1))));
    QVERIFY(label->text().startsWith("min: ") && label->text().contains(" µT | max: "));
    // Without the centre line, computing the picture sends nothing to the graph.
    QVERIFY(f.host.field_previews.empty());

    // With the centre line the graph is fed.
    f.find<QCheckBox>("showCenterLine")->setChecked(true);
    f.find<QPushButton>("gen")->click();
    QCOMPARE(f.host.field_previews.size(), std::size_t{1});
    // The first series has 6 values, one per row of the grid's height of 6.
    QCOMPARE(f.host.field_previews[0][0].y.size(), std::size_t{6});
    // "show bmp-data": the graph gets pixel words, no dB/dt series.
    f.find<QCheckBox>("showBmpData")->setChecked(true);
    f.find<QPushButton>("gen")->click();
    // The third series is empty in this mode, and the first holds pixel words.
    QVERIFY(f.host.field_previews.back()[2].y.empty());
    // 4278190080 is 0xFF000000, the smallest 32-bit word whose top (alpha) byte is full, so any
    // opaque pixel word is at least this value.
    QVERIFY(f.host.field_previews.back()[0].y[0] >= 4278190080.0); // opaque ARGB

    f.find<QPushButton>("showImage")->click();
    QCOMPARE(image.count(), 1);
    // The request carries the index of the selected slice, 1.
    QCOMPARE(image.last().at(0).toInt(), 1);

    f.find<QPushButton>("reset")->click();
    QCOMPARE(label->text(), QString::fromStdString(SliceRangeLabel(f.S(1))));
    // Reset puts the preview maximum back to -1e99, and the label is rebuilt from that state.
    QCOMPARE(f.S(1).range_max_preview, -1e99);
}

void SliceTabTest::badInputIsRefusedAndChangesNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f(2);
    f.tab->refreshList(0);
    const std::vector<SliceSnapshot> before = Snapshots(f.ws);

    // A point is no decimal separator here: the box keeps what it showed.
    f.type("transX", "2.5");
    // The box refuses the point, so no '.' appears in its text.
    QVERIFY(!f.box("transX")->text().contains('.'));
    // The digits 2 and 5 are kept and read as 25.
    QCOMPARE(f.S(0)._3DData.tx, 25.0); // only the digits were taken
    // Placement goes back to the default, so the save part starts from the same state as the twin
    // below.
    SetSlicePlacement(f.ws, 0, {});
    f.tab->refreshList();

    // An engine error: the project folder lies below a plain file, so "save now" cannot
    // write. The notice is the engine's own message and no slice changed.
    const QString blocker = dir.filePath("file");
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder path below a plain file cannot be created, so writing the file fails inside the
    // engine.
    f.ws.folders.project = blocker.toStdString() + "/out/";
    f.find<QComboBox>("saveKind")->setCurrentIndex(1); // 2df: no picture computed first
    // Taken after the save kind is set, so only the save can explain any later difference.
    const std::vector<SliceSnapshot> kept = Snapshots(f.ws);
    std::string expected;
    {
        // A separate workspace runs the same save into the same folder, so its caught error text
        // is exactly what the tab must show as its notice.
        RecordingHost twinHost;
        Workspace twin(twinHost);
        AddSlice(twin);
        twin.folders.project = f.ws.folders.project;
        try {
            SaveSliceNow(twin, 0, SliceSaveKind::Field2D);
        } catch (...) {
            expected = CurrentErrorText();
        }
    }
    QVERIFY(!expected.empty());
    f.find<QPushButton>("saveNow")->click();
    QCOMPARE(f.host.notices, std::vector<std::string>{expected});
    // Computing the field for the file clears the grid's change mark: compare the rest.
    std::vector<SliceSnapshot> now = Snapshots(f.ws);
    for (std::size_t i = 0; i < now.size(); ++i) {
        // Entry 25 is `MFA.changed`, which computing the field clears; it is copied over so only
        // the other settings are compared.
        now[i].values[25] = kept[i].values[25];
        QCOMPARE(now[i], kept[i]);
    }
    QCOMPARE(before.size(), now.size());
}

void SliceTabTest::saveGroup() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f(1);
    AddConductor(f.ws, "Wire 1 2");
    SetSliceSize(f.ws, 0, 5, 4);
    f.ws.folders.project = QDir(dir.path()).absolutePath().toStdString() + "/";
    f.ws.SampleCounter = 42;
    f.tab->refreshList(0);

    // The check box writes to the workspace's tick settings at once, without an accept step.
    f.find<QCheckBox>("saveEvery")->setChecked(true);
    QVERIFY(f.ws.tick.SaveSliceImages);
    // A non-zero counter shows that setting a new interval starts the count again from 0.
    f.ws.tick.SliceImageCounter = 3;
    f.type("saveEveryX", "4");
    QCOMPARE(f.ws.tick.SliceImageEvery, 4);
    QCOMPARE(f.ws.tick.SliceImageCounter, 0);

    // "save now" as PNG computes the never-computed picture first.
    f.find<QPushButton>("saveNow")->click();
    // The expected PNG path comes from the same `SliceImageFileName` the save uses, so the test
    // does not spell the name out.
    const std::string png = SliceImageFileName(f.ws, 0, ".PNG");
    QVERIFY2(std::filesystem::exists(png), png.c_str());
    // The save computed a picture first, so the texture now has the grid's width of 5.
    QCOMPARE(f.S(0).Texture.width, 5);
    f.find<QComboBox>("saveKind")->setCurrentIndex(1);
    f.find<QPushButton>("saveNow")->click();
    // The 2df save writes the field to disk without asking for a picture first.
    QVERIFY(std::filesystem::exists(SliceImageFileName(f.ws, 0, ".2df")));
    QVERIFY(f.host.notices.empty());
}

void SliceTabTest::noSelectionDisablesTheEditors() {
    Fixture f(2);
    // With no row selected, the slice editors and "gen" are disabled; "addNew" stays enabled and
    // the range label is empty.
    f.tab->refreshListUnselected();
    QVERIFY(!f.box("transX")->isEnabled());
    QVERIFY(!f.find<QPushButton>("gen")->isEnabled());
    QVERIFY(f.find<QPushButton>("addNew")->isEnabled());
    QVERIFY(f.find<QLabel>("rangeLabel")->text().isEmpty());
    f.select({1});
    QVERIFY(f.box("transX")->isEnabled());
    QVERIFY(!f.box("scaleZ")->isEnabled());
    // Selecting a row enables the editors, but the range boxes stay disabled while auto range is
    // on.
    QVERIFY(!f.box("rangeMin")->isEnabled()); // auto range
}

void SliceTabTest::fitsTheSidePanel() {
    Fixture f(4);
    // A solenoid, a hidden slice, an auto row and a computed 60×60 picture fill every part of the
    // tab before its size is measured.
    AddConductor(f.ws, "Solenoid 30 10 10 1 2");
    f.S(1).autoupdate = true;
    f.S(2).isVisible = false;
    SetSliceSize(f.ws, 0, 60, 60);
    f.S(0).opacity = 0.6;
    f.tab->refreshList(0);
    f.find<QPushButton>("gen")->click();
    // The tab's scroll area in the side panel is 385 pixels wide.
    QVERIFY(f.tab->minimumSizeHint().width() <= 385);
    f.tab->resize(410, f.tab->sizeHint().height());
    f.tab->show();
    QCOMPARE(f.tab->width(), 410);
    // Set ORBWEAVE_SLICE_TAB_PNG to a file name to look at the tab.
    const QString png = qEnvironmentVariable("ORBWEAVE_SLICE_TAB_PNG");
    // Only when the variable names a file is the rendered tab saved there; a failed save fails the
    // test.
    if (!png.isEmpty()) QVERIFY(f.tab->grab().save(png));
}

QTEST_MAIN(SliceTabTest)
#include "slice_tab_test.moc"
