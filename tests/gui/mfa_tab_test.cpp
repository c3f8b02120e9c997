// The field-arrow array tab driven through its widgets, on the offscreen platform.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/number_format.h"
#include "field/mfa.h"
#include "gui/mfa_tab.h"
#include "model/workspace.h"
#include "visual/mfa_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::MFATab;

namespace {

// Every field of an array the tab may touch, as text, so that two states compare at once
// and a difference names its field.
QStringList Snapshot(const TMFA& m) {
    // Doubles go through FloatToStr, so the expected lines in the data tables carry the same
    // decimal comma, as in "scale=0,125".
    auto n = [](double v) { return QString::fromStdString(FloatToStr(v)); };
    QStringList s;
    // Each line starts with a unique "key=" prefix, which editorChangesExactlyTheSelectedArray
    // uses to find the one line an edit may change. The colour is written in base 16 so an ARGB
    // value reads as it is written in the tests.
    s << "name=" + QString::fromStdString(m.name)
      << "settings=" + QString::fromStdString(m.settings)
      << "visible=" + QString::number(m.isVisible) << "auto=" + QString::number(m.autoupdate)
      << "mode=" + QString::number(m.vis_mode) << "threshold=" + n(m.vis_threshold)
      << "kind=" + QString::number(m.use3Dmodel) << "scale=" + n(m.scale)
      << "diameter=" + n(m.Mesh_diameter) << "opacity=" + n(m.Mesh_Opacity)
      << "colour=" + QString::number(m.color, 16) << "mcube=" + QString::number(m.MCube)
      << "gradient=" + QString::number(m.gradientview)
      << "elements=" + QString::number(m.data.size()) << "kept=" + QString::number(m._data.size());
    // One line per element with position, then direction. A regenerated or recomputed element list
    // fails the comparison even when the count stays the same.
    for (const TMFAelement& e : m.data)
        s << QStringLiteral("e %1 %2 %3 / %4 %5 %6")
                 .arg(n(e.pos.X), n(e.pos.Y), n(e.pos.Z), n(e.dir.X), n(e.dir.Y), n(e.dir.Z));
    return s;
}

// One snapshot per array in workspace order, so entry i always belongs to ws.mfas[i] and tests can
// compare the selected and unselected arrays one by one.
QList<QStringList> Snapshots(const Workspace& ws) {
    QList<QStringList> all;
    for (const TMFA& m : ws.mfas) all << Snapshot(m);
    return all;
}

// A workspace with a recording host, `arrays` gradient arrays (so that every editor has
// something to act on) and the tab on it.
struct Fixture {
    // The host collects repaints, notices and progress entries for the tests to read. It is
    // declared before ws because ws is built from it and members are initialised in declaration
    // order.
    RecordingHost host;
    Workspace ws{host};
    // The tab is made in the constructor body, after the arrays exist, so its first list already
    // holds them. As the last member it is also destroyed first, before ws and host.
    std::unique_ptr<MFATab> tab;

    // With the default line "GCuboid 3 1 1 1 1 1", the element count label reads "#21" in
    // selectionFillsEditorsWithoutSideEffects.
    explicit Fixture(int arrays = 0, const char* settings = "GCuboid 3 1 1 1 1 1") {
        for (int i = 0; i < arrays; ++i) AddMFA(ws, settings);
        tab = std::make_unique<MFATab>(ws);
        // The width is fixed and only the height follows the size hint. fitsTheSidePanel checks
        // the minimum width on its own.
        tab->resize(410, tab->sizeHint().height());
    }
    // Converts to size_t for the vector; the index is not checked here.
    TMFA& M(int i) { return ws.mfas[static_cast<std::size_t>(i)]; }
    // Looks widgets up by objectName anywhere below the tab. qFatal stops the whole run and names
    // the widget, rather than failing one test with a null pointer.
    template <class W> W* find(const char* name) {
        W* w = tab->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QListWidget* list() { return find<QListWidget>("mfaList"); }
    // All rows go into one QItemSelection applied with ClearAndSelect, so the tab sees a single
    // selection change rather than one per row.
    void select(std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list()->model()->index(r, 0);
            selection.select(i, i);
        }
        list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
};

} // namespace

// QTest runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class MFATabTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowTheArrays();
    void selectionFillsEditorsWithoutSideEffects();
    void editorChangesExactlyTheSelectedArray_data();
    void editorChangesExactlyTheSelectedArray();
    void modeIsStoredByAcceptOrThreshold();
    void addAndChangeTheSettingsLine();
    void refusedLineIsANoticeAndChangesNothing_data();
    void refusedLineIsANoticeAndChangesNothing();
    void presetsAndHints();
    void updateNormalizeAndKeptVoxels();
    void applyFieldZeroAndFit();
    void sharedSettingsReachTheViewSettings();
    void boxesShowUnitsAndFollowTheIncrement();
    void fitsTheSidePanel();
};

// Rows read "[index] name", with "   auto" appended for an autoupdate array. Visible and hidden
// arrays differ in foreground colour.
void MFATabTest::rowsShowTheArrays() {
    Fixture f(3);
    f.M(1).autoupdate = true;
    f.M(2).isVisible = false;
    // The fields were written straight into the workspace after the tab built its rows, so the
    // list is rebuilt before its texts are read.
    f.tab->refreshList();
    QListWidget* list = f.list();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QString("[0] MFA0"));
    QCOMPARE(list->item(1)->text(), QString("[1] MFA1   auto"));
    QCOMPARE(list->item(0)->foreground().color().rgba(), 0xFF00FFFFu);
    QCOMPARE(list->item(2)->foreground().color().rgba(), 0xFF000000u);
}

// With rows 0 and 2 selected, the editors show row 0. Filling them must write nothing to any array
// and emit no sceneChanged.
void MFATabTest::selectionFillsEditorsWithoutSideEffects() {
    Fixture f(3);
    TMFA& m = f.M(0);
    m.settings = "GCuboid 3 1 1 1 1 1 ";
    m.autoupdate = true;
    m.vis_mode = kMFABelowThresholdHold;
    m.vis_threshold = 2.5;
    m.use3Dmodel = kMFACones;
    m.scale = 0.02;
    m.Mesh_diameter = 1.25;
    m.Mesh_Opacity = 0.4;
    m.color = 0xFF123456;
    m.MCube = true;
    m.gradientview = 2;
    // Row 1 is selected first, so select({0, 2}) below is a real change of selection that refills
    // every editor.
    f.tab->refreshList(1);
    // Taken after all direct writes, so a later difference can only come from the editors writing
    // back while they are filled.
    const QList<QStringList> before = Snapshots(f.ws);
    QSignalSpy scene(f.tab.get(), &MFATab::sceneChanged);
    QSignalSpy selection(f.tab.get(), &MFATab::selectionChanged);

    f.select({0, 2});
    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("GCuboid 3 1 1 1 1 1 "));
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString::fromUtf8(kMFAUsage[0].data()));
    QCOMPARE(f.find<QLabel>("elementCount")->text(), QString("#21"));
    QVERIFY(f.find<QCheckBox>("autoupdate")->isChecked());
    QCOMPARE(f.find<QComboBox>("mode")->currentText(), QString("<threshold+hold"));
    QCOMPARE(f.find<QDoubleSpinBox>("threshold")->value(), 2.5);
    QCOMPARE(f.find<QComboBox>("displayKind")->currentText(), QString("3D-cone"));
    QCOMPARE(f.find<QDoubleSpinBox>("scale")->value(), 0.02);
    QCOMPARE(f.find<QDoubleSpinBox>("diameter")->value(), 1.25);
    // Opacity 0.4 appears as slider position 40. The editor table checks the reverse: slider 35
    // stores 0,35.
    QCOMPARE(f.find<QSlider>("opacity")->value(), 40);
    QCOMPARE(f.find<QLabel>("opacityText")->text(), QString("40 %"));
    QCOMPARE(f.find<QPushButton>("colour")->property("argb").toUInt(), 0xFF123456u);
    QVERIFY(f.find<QCheckBox>("marchingCube")->isChecked());
    // gradientview 2 shows "dB/dy" and leaves the box usable. Below, gradientview 0 shows "plain"
    // and disables it.
    QCOMPARE(f.find<QComboBox>("gradientView")->currentText(), QString("dB/dy"));
    QVERIFY(f.find<QComboBox>("gradientView")->isEnabled());

    QCOMPARE(Snapshots(f.ws), before);
    QCOMPARE(scene.count(), 0);
    // last() is used because one selection step may emit more than once. The signal carries the
    // first selected row.
    QCOMPARE(selection.last().at(0).toInt(), 0);

    // A plain array: the gradient choice says so and cannot be used.
    f.M(2).gradientview = 0;
    f.select({2});
    QCOMPARE(f.find<QComboBox>("gradientView")->currentText(), QString("plain"));
    QVERIFY(!f.find<QComboBox>("gradientView")->isEnabled());
    // With nothing selected the signal carries -1 and the count label is blanked.
    f.list()->clearSelection();
    QCOMPARE(selection.last().at(0).toInt(), -1);
    QCOMPARE(f.find<QLabel>("elementCount")->text(), QString());
}

// Each row names an editor by objectName, the value to put into it, and the one snapshot line that
// may differ afterwards. The text before '=' picks which line that is. For example, "display kind"
// sets combo index 3 and expects "kind=3", so the index is stored as is.
void MFATabTest::editorChangesExactlyTheSelectedArray_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field"); // the snapshot line expected afterwards
    QTest::newRow("visible") << "visible" << QVariant(false) << "visible=0";
    QTest::newRow("autoupdate") << "autoupdate" << QVariant(true) << "auto=1";
    QTest::newRow("display kind") << "displayKind" << QVariant(3) << "kind=3";
    QTest::newRow("scale") << "scale" << QVariant(0.125) << "scale=0,125";
    QTest::newRow("diameter") << "diameter" << QVariant(2.5) << "diameter=2,5";
    QTest::newRow("opacity") << "opacity" << QVariant(35) << "opacity=0,35";
    QTest::newRow("marching cube") << "marchingCube" << QVariant(true) << "mcube=1";
    QTest::newRow("gradient") << "gradientView" << QVariant(1) << "gradient=1";
    QTest::newRow("threshold") << "threshold" << QVariant(7.5) << "threshold=7,5";
}

void MFATabTest::editorChangesExactlyTheSelectedArray() {
    QFETCH(QString, editor);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    Fixture f(3);
    f.tab->refreshList(1);
    const QList<QStringList> before = Snapshots(f.ws);
    QSignalSpy scene(f.tab.get(), &MFATab::sceneChanged);
    const int repaints = f.host.repaints;

    // The editor is found as a plain QWidget and cast to learn its kind. Each value must differ
    // from the array's current one, because Qt emits no change signal when a widget is set to the
    // value it already holds, and one sceneChanged is expected.
    QWidget* w = f.find<QWidget>(editor.toUtf8().constData());
    if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(value.toBool());
    else if (auto* b = qobject_cast<QComboBox*>(w))
        b->setCurrentIndex(value.toInt());
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setValue(value.toDouble());
    else if (auto* s = qobject_cast<QSlider*>(w))
        s->setValue(value.toInt());
    else
        QFAIL("unknown editor kind");

    const QList<QStringList> after = Snapshots(f.ws);
    // Rows 0 and 2 are unselected and must match exactly.
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[2], before[2]);
    // For "scale=0,125" the key is "scale=". Only that line of row 1's old snapshot is replaced,
    // so any other field changing, including element data, fails the comparison.
    const QString key = field.section('=', 0, 0) + "=";
    QStringList expected = before[1];
    for (QString& line : expected)
        if (line.startsWith(key)) line = field;
    QCOMPARE(after[1], expected);
    // Each edit emits exactly one sceneChanged and causes at least one repaint on the host.
    QCOMPARE(scene.count(), 1);
    QVERIFY(f.host.repaints > repaints);
}

// Picking a mode stores nothing. The choice is stored by the accept button, or together with a
// threshold edit: after picking kMFARotation, setting the threshold to 3 stores both. Row 1 is
// never selected and keeps kMFAVector and 0.
void MFATabTest::modeIsStoredByAcceptOrThreshold() {
    Fixture f(2);
    f.tab->refreshList(0);
    f.find<QComboBox>("mode")->setCurrentIndex(kMFAAboveThreshold);
    QCOMPARE(f.M(0).vis_mode, kMFAVector); // picking alone stores nothing
    f.find<QPushButton>("acceptMode")->click();
    QCOMPARE(f.M(0).vis_mode, kMFAAboveThreshold);
    f.find<QComboBox>("mode")->setCurrentIndex(kMFARotation);
    f.find<QDoubleSpinBox>("threshold")->setValue(3);
    QCOMPARE(f.M(0).vis_mode, kMFARotation);
    QCOMPARE(f.M(0).vis_threshold, 3.0);
    QCOMPARE(f.M(1).vis_mode, kMFAVector);
    QCOMPARE(f.M(1).vis_threshold, 0.0);
}

void MFATabTest::addAndChangeTheSettingsLine() {
    Fixture f(0);
    QSignalSpy selection(f.tab.get(), &MFATab::selectionChanged);
    // On an empty workspace, "addMFA" creates an array from "Cuboid 11 1 11 1 1 1" with 121
    // elements and selects it as row 0.
    f.find<QPushButton>("addMFA")->click();
    QCOMPARE(f.ws.mfas.size(), std::size_t{1});
    QCOMPARE(f.M(0).settings, std::string("Cuboid 11 1 11 1 1 1"));
    QCOMPARE(f.M(0).data.size(), std::size_t{121});
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{0});
    QCOMPARE(f.find<QLabel>("elementCount")->text(), QString("#121"));
    QCOMPARE(selection.last().at(0).toInt(), 0);

    // "change" regenerates the selected array from the box.
    auto* line = f.find<QComboBox>("settingsLine");
    // "change" regenerates the selected array from the box text. The usage hint switches to the
    // entry for the new keyword.
    line->setEditText("Ellipsoid 3 3 3 1 1 1 1 1 1");
    f.find<QPushButton>("change")->click();
    QCOMPARE(f.M(0).data.size(), std::size_t{7});
    QCOMPARE(f.find<QLabel>("elementCount")->text(), QString("#7"));
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString::fromUtf8(kMFAUsage[1].data()));

    // Enter without a selection makes a new array from the line.
    f.list()->clearSelection();
    // selectAll makes the typed line replace the old one. Return with no selection adds array 1
    // instead of changing one, and the new array becomes the selection.
    line->lineEdit()->selectAll();
    QTest::keyClicks(line->lineEdit(), "Custom 2 x 0 0");
    QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.ws.mfas.size(), std::size_t{2});
    QCOMPARE(f.M(1).data.size(), std::size_t{2});
    QCOMPARE(f.M(1).data[1].pos.X, 1.0);
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{1});
}

// The same line is refused both when changing row 1 and when adding. A blank line is tried only on
// the adding path.
void MFATabTest::refusedLineIsANoticeAndChangesNothing_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("notice");
    QTest::newRow("point in a number") << true << "Cuboid 3 1 1 1.5 1 1"
                                       << "'1.5' is not a valid floating point value";
    QTest::newRow("new array, point") << false << "Cuboid 3 1 1 1.5 1 1"
                                      << "'1.5' is not a valid floating point value";
    QTest::newRow("new array, blank") << false << "   "
                                      << "no MFA settings given";
}

void MFATabTest::refusedLineIsANoticeAndChangesNothing() {
    QFETCH(bool, selected);
    QFETCH(QString, line);
    QFETCH(QString, notice);
    Fixture f(2);
    AddConductor(f.ws, "Wire 2 20");
    // Both arrays are updated before the snapshot, so a refused line must also leave the computed
    // element data as it is.
    update_MFA(f.ws, 0);
    update_MFA(f.ws, 1);
    // refreshListUnselected shows the rows with none selected, so "change" takes the new-array
    // path.
    if (selected)
        f.tab->refreshList(1);
    else
        f.tab->refreshListUnselected();
    const QList<QStringList> before = Snapshots(f.ws);
    QSignalSpy scene(f.tab.get(), &MFATab::sceneChanged);
    auto* box = f.find<QComboBox>("settingsLine");
    box->setEditText(line);
    f.find<QPushButton>("change")->click();
    // Exactly one notice with the parser's text. The workspace, the row count and the scene stay
    // as they were.
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(f.host.notices.back()), notice);
    QCOMPARE(Snapshots(f.ws), before);
    QCOMPARE(f.list()->count(), 2);
    QCOMPARE(scene.count(), 0);
    // The refused text stays in the box so it can be corrected.
    QCOMPARE(box->currentText(), line); // kept to be corrected
}

void MFATabTest::presetsAndHints() {
    Fixture f(0);
    auto* line = f.find<QComboBox>("settingsLine");
    const std::vector<std::string>& presets = MFASettingsPresets();
    // Index 0 holds the "<presets>" placeholder, so preset i sits at index i + 1 and the count is
    // one more than the preset list.
    QCOMPARE(line->count(), static_cast<int>(presets.size()) + 1);
    QCOMPARE(line->itemText(0), QString("<presets>"));
    QCOMPARE(line->itemText(1), QString("Cuboid 11 1 11 1 1 1"));
    QCOMPARE(line->toolTip(), QString::fromStdString(MFASettingsHint()));
    QVERIFY(line->toolTip().contains("!!requires RX conductor!!"));
    // Picking a preset shows the usage line of its keyword.
    for (int i = 1; i < line->count(); ++i) {
        line->setCurrentIndex(i);
        QCOMPARE(f.find<QLabel>("usageHint")->text(),
                 QString::fromStdString(MFASettingsUsage(line->itemText(i).toStdString())));
    }
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString::fromUtf8(kMFAUsage[4].data()));

    // Tests elsewhere pass constants such as kMFAAboveThreshold and kIsoMTetra as combo indices,
    // so these item orders must match those constants.
    QStringList modes, kinds, meshers;
    for (int i = 0; i < f.find<QComboBox>("mode")->count(); ++i)
        modes << f.find<QComboBox>("mode")->itemText(i);
    for (int i = 0; i < f.find<QComboBox>("displayKind")->count(); ++i)
        kinds << f.find<QComboBox>("displayKind")->itemText(i);
    for (int i = 0; i < f.find<QComboBox>("mesher")->count(); ++i)
        meshers << f.find<QComboBox>("mesher")->itemText(i);
    QCOMPARE(modes, (QStringList{"vector", "<threshold", ">threshold", "unit vector", "custom",
                                 "<threshold+hold", ">threshold+hold", "rotation"}));
    QCOMPARE(kinds, (QStringList{"1D-lines", "3D-cone", "3D-arrow", "fieldlines"}));
    QCOMPARE(meshers, (QStringList{"MCube-V1", "MCube-V2", "MTetra"}));
    // With no array, the display kind starts at index 2, "3D-arrow", and the mesher at "MCube-V2".
    QCOMPARE(f.find<QComboBox>("displayKind")->currentIndex(), 2);
    QCOMPARE(f.find<QComboBox>("mesher")->currentText(), QString("MCube-V2"));
}

void MFATabTest::updateNormalizeAndKeptVoxels() {
    // The conductor carries current 1 so that an update gives nonzero directions. Progress is
    // cleared so only the update's entries remain.
    Fixture f(2, "Cuboid 3 3 3 5 5 5");
    AddConductor(f.ws, "Wire 2 20");
    f.ws.conductors[0].current = 1;
    f.tab->refreshList(1);
    f.host.progress.clear();
    f.find<QPushButton>("update")->click();
    QVERIFY(!f.M(1).changed);
    // Only the selected row 1 is recomputed. Row 0 still has its changed flag set.
    QVERIFY(f.M(0).changed); // not selected: not updated
    QVERIFY(std::any_of(f.M(1).data.begin(), f.M(1).data.end(),
                        [](const TMFAelement& e) { return Length(e.dir) > 0; }));
    QVERIFY(!f.host.progress.empty());
    // The first progress entry names the array by its index.
    QCOMPARE(f.host.progress.front().text, std::string("MFA [1]"));

    // Normalising scales the directions so the longest has length 1. QCOMPARE on doubles compares
    // fuzzily, so rounding in the division passes.
    f.find<QPushButton>("normalize")->click();
    double largest = 0;
    for (const TMFAelement& e : f.M(1).data) largest = std::max(largest, Length(e.dir));
    QCOMPARE(largest, 1.0);

    // _data is resized directly. "getKept" shows its size as "#5", and "resetKept" empties it and
    // blanks the label.
    f.M(1)._data.resize(5);
    f.find<QPushButton>("getKept")->click();
    QCOMPARE(f.find<QLabel>("keptCount")->text(), QString("#5"));
    f.find<QPushButton>("resetKept")->click();
    QVERIFY(f.M(1)._data.empty());
    QCOMPARE(f.find<QLabel>("keptCount")->text(), QString());

    // Only the selected array takes the colour, and the colour button's "argb" property follows
    // it.
    f.tab->setColourOfSelection(0xFF00FF00);
    QCOMPARE(f.M(1).color, 0xFF00FF00u);
    QCOMPARE(f.M(0).color, 0xFF00008Bu);
    QCOMPARE(f.find<QPushButton>("colour")->property("argb").toUInt(), 0xFF00FF00u);
}

void MFATabTest::applyFieldZeroAndFit() {
    Fixture f(2, "Cuboid 3 3 3 1 1 1");
    f.tab->refreshList(1);
    // The boxes start with rows 0,5 0 0 / 0 0,5 0 / 0 0 -1 and offset 0.
    const char* names[9] = {"m11", "m12", "m13", "m21", "m22", "m23", "m31", "m32", "m33"};
    const double defaults[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, -1};
    for (int k = 0; k < 9; ++k) QCOMPARE(f.find<QDoubleSpinBox>(names[k])->value(), defaults[k]);
    // Matrix boxes show three decimals, the decimal comma and the unit suffix.
    QCOMPARE(f.find<QDoubleSpinBox>("m11")->text(), QString("0,500 µT/mm"));

    f.find<QDoubleSpinBox>("offsetX")->setValue(1);
    // Applying the matrix to row 1 sets its mode to custom and its scale to 1. The mode combo and
    // scale box follow, and row 0 keeps kMFAVector.
    f.find<QPushButton>("applyMatrix")->click();
    QCOMPARE(f.M(1).vis_mode, kMFACustom);
    QCOMPARE(f.M(1).scale, 1.0);
    QCOMPARE(f.M(0).vis_mode, kMFAVector);
    QCOMPARE(f.find<QComboBox>("mode")->currentText(), QString("custom"));
    QCOMPARE(f.find<QDoubleSpinBox>("scale")->value(), 1.0);
    // pos (1, 1, 1): o + pos·M = (1,5; 0,5; -1) before normalising.
    const TMFAelement& corner = f.M(1).data.back();
    QCOMPARE(corner.pos, (TPoint3D{1, 1, 1}));
    QVERIFY(std::abs(corner.dir.X / corner.dir.Z + 1.5) < 1e-12);

    // "zero" clears all nine matrix boxes.
    f.find<QPushButton>("zero")->click();
    for (const char* n : names) QCOMPARE(f.find<QDoubleSpinBox>(n)->value(), 0.0);

    // "fit" fills the boxes with the field's linear form: the matrix up to the normalising
    // factor, which the offset's x (1 before normalising) shows.
    f.find<QPushButton>("fit")->click();
    const double k = f.find<QDoubleSpinBox>("offsetX")->value();
    QVERIFY(k > 0);
    // (The boxes show three places, so k itself is rounded.)
    QVERIFY(std::abs(f.find<QDoubleSpinBox>("m11")->value() - 0.5 * k) <= 0.0011);
    QVERIFY(std::abs(f.find<QDoubleSpinBox>("m33")->value() + k) <= 0.0011);
    QCOMPARE(f.find<QDoubleSpinBox>("m12")->value(), 0.0);

    // An array without elements cannot be fitted: a notice, the boxes stay.
    f.M(0).data.clear();
    f.tab->refreshList(0);
    f.find<QPushButton>("fit")->click();
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(f.find<QDoubleSpinBox>("offsetX")->value(), k);
}

void MFATabTest::sharedSettingsReachTheViewSettings() {
    Fixture f(1);
    MFADisplaySettings view;
    view.mlines = 250;
    view.iso.level = 0.75;
    // The tab is handed a pointer to settings owned here. The later reads of view show that edits
    // are written straight into it.
    f.tab->setDisplaySettings(&view);
    QCOMPARE(f.find<QSpinBox>("mlines")->value(), 250);
    // The iso level is shown in hundredths: 0.75 gives slider 75, and slider 120 below gives 1.2
    // with text "1,2".
    QCOMPARE(f.find<QSlider>("isoLevel")->value(), 75);
    QCOMPARE(f.find<QLabel>("isoLevelText")->text(), QString("0,75"));

    QSignalSpy scene(f.tab.get(), &MFATab::sceneChanged);
    f.find<QSpinBox>("mlines")->setValue(40);
    f.find<QCheckBox>("calcMT")->setChecked(true);
    f.find<QSpinBox>("fieldLineCap")->setValue(0);
    f.find<QComboBox>("mesher")->setCurrentIndex(kIsoMTetra);
    f.find<QSlider>("isoLevel")->setValue(120);
    f.find<QCheckBox>("useRealData")->setChecked(true);
    auto* max = f.find<QDoubleSpinBox>("isoMax");
    // "max " is the box's caption. QAbstractSpinBox::selectAll leaves the prefix and suffix
    // unselected, so typing "4" replaces only the number and Return commits 4.0.
    QCOMPARE(max->text(), QString("max 1,000"));
    max->selectAll(); // typed between the caption and nothing
    QTest::keyClicks(max, "4");
    QTest::keyClick(max, Qt::Key_Return);
    f.find<QCheckBox>("invertData")->setChecked(true);
    f.find<QCheckBox>("flipNormals")->setChecked(true);
    f.find<QCheckBox>("multiThreading")->setChecked(true);
    f.find<QCheckBox>("smoothed")->setChecked(true);
    QCOMPARE(view.mlines, 40);
    QVERIFY(view.calc_mt);
    QCOMPARE(view.fieldline_cap, 0);
    QCOMPARE(view.iso.mesher, kIsoMTetra);
    QCOMPARE(view.iso.level, 1.2);
    QCOMPARE(f.find<QLabel>("isoLevelText")->text(), QString("1,2"));
    QVERIFY(view.iso.use_real_data && view.iso.invert && view.iso.flip_normals &&
            view.iso.multi_threading);
    QCOMPARE(view.iso.max, 4.0);
    // "smoothed" writes to the workspace's mcube_smooth, not to view.
    QVERIFY(f.ws.mcube_smooth);
    // Eleven edits above, one sceneChanged each.
    QCOMPARE(scene.count(), 11);

    // A minimum above the maximum is refused with the engine's text; the box shows the
    // setting again.
    f.find<QDoubleSpinBox>("isoMin")->setValue(5);
    // A minimum of 5 above the maximum of 4 is the first and only notice. view.iso.min stays 0 and
    // the box shows 0 again.
    QCOMPARE(f.host.notices, std::vector<std::string>{"min must not be larger than max"});
    QCOMPARE(view.iso.min, 0.0);
    QCOMPARE(f.find<QDoubleSpinBox>("isoMin")->value(), 0.0);
}

void MFATabTest::boxesShowUnitsAndFollowTheIncrement() {
    Fixture f(2);
    f.tab->refreshList(0);
    const struct {
        const char* box;
        const char* suffix;
    } units[] = {{"threshold", " µT"},
                 {"scale", " mm/µT"},
                 {"diameter", " mm"},
                 {"offsetY", " µT"},
                 {"m22", " µT/mm"}};
    for (const auto& u : units)
        QCOMPARE(f.find<QDoubleSpinBox>(u.box)->suffix(), QString::fromUtf8(u.suffix));
    QCOMPARE(f.find<QSpinBox>("fieldLineCap")->suffix(), QString(" µT"));
    QCOMPARE(f.find<QSpinBox>("mlines")->minimum(), 1);
    QCOMPARE(f.find<QSpinBox>("mlines")->maximum(), 10000);
    auto* scale = f.find<QDoubleSpinBox>("scale");
    // The scale box shows six decimals with the unit.
    QCOMPARE(scale->text(), QString("0,001000 mm/µT"));

    // Typed with the unit in place and the decimal comma, the value reaches the array.
    scale->selectAll();
    // selectAll spares the suffix, so "0,25" with its decimal comma replaces only the number.
    // Selected row 0 stores 0.25, and row 1 keeps 0.001.
    QTest::keyClicks(scale, "0,25");
    QTest::keyClick(scale, Qt::Key_Return);
    QCOMPARE(f.M(0).scale, 0.25);
    QCOMPARE(f.M(1).scale, 0.001);

    // The increment reaches the scale and threshold boxes. The diameter box is expected to keep a
    // step of 0.1.
    f.tab->setSpinboxIncrement(0.01);
    QCOMPARE(scale->singleStep(), 0.01);
    QCOMPARE(f.find<QDoubleSpinBox>("threshold")->singleStep(), 0.01);
    QCOMPARE(f.find<QDoubleSpinBox>("diameter")->singleStep(), 0.1);
}

void MFATabTest::fitsTheSidePanel() {
    Fixture f(0);
    // Three shapes, one autoupdate row and one hidden row, so the list holds each kind of row text
    // while the width is measured.
    AddMFA(f.ws, "Cuboid 11 1 11 1 1 1");
    AddMFA(f.ws, "GCuboid 5 5 5 2 2 2");
    AddMFA(f.ws, "Ellipsoid 11 11 11 1 1 1 5 5 5");
    f.M(1).autoupdate = true;
    f.M(2).isVisible = false;
    f.tab->refreshList(1);
    // Shown so the layout is computed before the grab and the size hint.
    f.tab->show();
    // Set ORBWEAVE_MFA_TAB_PNG to a file name to look at the tab.
    const QString png = qEnvironmentVariable("ORBWEAVE_MFA_TAB_PNG");
    if (!png.isEmpty()) QVERIFY(f.tab->grab().save(png));
    // The minimum width must stay at or below 385 for the tab to fit the side panel.
    QVERIFY(f.tab->minimumSizeHint().width() <= 385);
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MFATabTest)
#include "mfa_tab_test.moc"
