// The conductor tab driven through its widgets, on the offscreen platform.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "gui/cond_tab.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::CondTab;

namespace {

// A workspace with a recording host and the tab on it.
struct Fixture {
    // Declared before the workspace so that it exists when `ws{host}` is built; members are built
    // in declaration order.
    RecordingHost host;
    Workspace ws{host};
    // Declared last, so it is destroyed first and never outlives the workspace it was built on.
    std::unique_ptr<CondTab> tab;

    // Conductors are added to the workspace before the tab is made, and every one gets the same
    // "Wire 2 20" line. Most tests still call refreshList before reading the rows. The 410 px
    // width is the one fitsTheSidePanel checks against.
    explicit Fixture(int conductors = 0) {
        for (int i = 0; i < conductors; ++i) AddConductor(ws, "Wire 2 20");
        tab = std::make_unique<CondTab>(ws);
        tab->resize(410, tab->sizeHint().height());
    }
    // Returns a reference, so a test can set a conductor's fields directly; the tab only sees such
    // changes after refreshList.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // findChild searches the tab's whole child tree by object name. A missing name stops the run
    // with qFatal, so a renamed widget fails loudly instead of crashing on null.
    template <class W> W* find(const char* name) {
        W* w = tab->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QListWidget* list() { return find<QListWidget>("conductorList"); }
    // One selection change, as a click with the modifier keys gives.
    void select(std::initializer_list<int> rows) {
        // All rows go into one QItemSelection and are applied in a single select call. With
        // ClearAndSelect any earlier selection is dropped, as a click with modifier keys does.
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list()->model()->index(r, 0);
            selection.select(i, i);
        }
        list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Designated initialisers set only tx and ty; every other placement field keeps its default,
    // for example a scale of 1 (see the sz check on conductor 2).
    void place(int i, double tx, double ty) { SetPlacement(ws, i, {.tx = tx, .ty = ty}); }
};

} // namespace

// QtTest runs these slots in their declared order, not in the order the definitions appear below.
class CondTabTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowTheConductors();
    void selectionFillsEditorsWithoutTheirActions();
    void placementEditReachesEverySelectedConductor();
    void propertyEditorsApplyToTheSelection();
    void acceptWithoutSelectionCreatesAConductor();
    void acceptWithSelectionRebuildsTheFirst();
    void oversizedLinesEndAsNoticesAndAddNothing();
    void presetsAndHints();
    void goSetsTheWaveformOfTheSelection();
    void engineErrorsBecomeNotices();
    void fitsTheSidePanel();
    void toolButtonsOpenTheirWindows();
};

// "wizard" and "coil-paint" open their windows as tool windows of the tab's window;
// "OBJ" without a selection only says so.
void CondTabTest::toolButtonsOpenTheirWindows() {
    Fixture f(1);
    QTest::mouseClick(f.find<QPushButton>("wizard"), Qt::LeftButton);
    // The search starts from the tab's top-level window, not from the tab itself.
    QWidget* wizard = f.tab->window()->findChild<QWidget*>("conductorWizard");
    QVERIFY(wizard);
    QVERIFY(wizard->isVisible());
    QTest::mouseClick(f.find<QPushButton>("coilPaint"), Qt::LeftButton);
    QWidget* painter = f.tab->window()->findChild<QWidget*>("conductorPainter");
    QVERIFY(painter);
    QVERIFY(painter->isVisible());
    // The fixture's conductor may be selected, so the selection is cleared first; only then does
    // "obj" give the no-selection notice.
    f.list()->clearSelection();
    QTest::mouseClick(f.find<QPushButton>("obj"), Qt::LeftButton);
    QVERIFY(!f.host.notices.empty());
    QCOMPARE(QString::fromStdString(f.host.notices.back()), QString("no conductor selected"));
    wizard->close();
    painter->close();
}

// Each row reads "[index] name", with "RXnumber<" in front for a receiver. The check box follows
// isUsed, and the unused row and the receiver row expect different text colours.
void CondTabTest::rowsShowTheConductors() {
    Fixture f(2);
    f.C(1).isRX = true;
    f.C(1).RXnumber = 1;
    f.C(0).isUsed = false;
    // The fields above were changed behind the tab's back, so the rows are rebuilt before they are
    // read.
    f.tab->refreshList();
    QListWidget* list = f.list();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("[0] conductor0"));
    QCOMPARE(list->item(1)->text(), QString("1<[1] conductor1"));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(0)->foreground().color().rgba(), 0xFF00FFFFu);
    QCOMPARE(list->item(1)->foreground().color().rgba(), 0xFF0000FFu);
}

// Selecting {0, 1} must fill the editors from the first selected conductor without any editor
// writing back to the selection.
void CondTabTest::selectionFillsEditorsWithoutTheirActions() {
    Fixture f(3);
    f.place(0, 5, 1);
    f.place(1, 7, 2);
    f.C(0).isUsed = false;
    f.C(0).isPaused = true;
    f.C(0).Mesh_Opacity = 0.4;
    f.C(0).add_Mesh_Type = 2;
    f.C(0).Mesh_resolution = 5;
    f.C(0).Mesh_diameter = 2;
    f.C(0).usecolor = true;
    RenameConductor(f.ws, 0, "drive");
    QVERIFY(SetCurrentSettings(f.ws, f.C(0), kCurrentSine, "10 1050 45"));
    f.tab->refreshList();
    // Conductor 1 is selected first so that the switch to {0, 1} really changes every editor's
    // value. If the editors already showed those values, a write-back would go unseen.
    f.select({1}); // editors now show conductor 1
    // The flags are cleared so that a write during the selection change would show up in the
    // checks below.
    f.ws.SceneChanged = false;
    for (TConductor& c : f.ws.conductors) c.changed_vis = false;

    // The spies are created after the reset, so they count only what the second selection causes.
    QSignalSpy scene(f.tab.get(), &CondTab::sceneChanged);
    QSignalSpy selection(f.tab.get(), &CondTab::selectionChanged);
    f.select({0, 1});

    QCOMPARE(f.find<QDoubleSpinBox>("transX")->value(), 5.0);
    QCOMPARE(f.find<QDoubleSpinBox>("transY")->value(), 1.0);
    QVERIFY(!f.find<QCheckBox>("used")->isChecked());
    QVERIFY(f.find<QCheckBox>("pause")->isChecked());
    QVERIFY(f.find<QCheckBox>("useColour")->isChecked());
    QCOMPARE(f.find<QSlider>("opacity")->value(), 40);
    QCOMPARE(f.find<QComboBox>("additionalDisplay")->currentText(), QString("cube2"));
    QCOMPARE(f.find<QLineEdit>("name")->text(), QString("drive"));
    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("Wire 2 20"));
    QCOMPARE(f.find<QComboBox>("currentKind")->currentIndex(), 1);
    QCOMPARE(f.find<QLineEdit>("currentText")->text(), QString("10 1050 45"));

    // Nothing was applied: conductor 1 keeps its own values, nothing was marked.
    QCOMPARE(f.C(1)._3DData.tx, 7.0);
    QCOMPARE(f.C(1)._3DData.ty, 2.0);
    QVERIFY(f.C(1).isUsed);
    QVERIFY(!f.C(1).isPaused);
    QCOMPARE(f.C(1).Mesh_Opacity, 1.0);
    // The cast matches add_Mesh_Type's type, since QCOMPARE needs both sides to have the same
    // type.
    QCOMPARE(f.C(1).add_Mesh_Type, std::uint8_t{0});
    QCOMPARE(f.C(1).Mesh_resolution, 12);
    QVERIFY(!f.C(1).usecolor);
    QVERIFY(!f.C(1).changed_vis);
    QVERIFY(!f.ws.SceneChanged);
    QCOMPARE(scene.count(), 0);
    // A selection change may be signalled more than once; the last signal carries the first
    // selected row.
    QVERIFY(selection.count() >= 1);
    QCOMPARE(selection.last().at(0).toInt(), 0);

    f.list()->clearSelection();
    // With nothing selected the signal carries -1.
    QCOMPARE(selection.last().at(0).toInt(), -1);
}

// Editing one placement field writes only that field to every selected conductor. Each conductor
// keeps its own other fields, and unselected conductors are untouched.
void CondTabTest::placementEditReachesEverySelectedConductor() {
    Fixture f(3);
    f.place(0, 5, 1);
    f.place(1, 7, 2);
    f.place(2, 9, 3);
    f.tab->refreshList();
    f.select({0, 1});
    QSignalSpy scene(f.tab.get(), &CondTab::sceneChanged);
    f.find<QDoubleSpinBox>("rotY")->setValue(30);
    QCOMPARE(f.C(0)._3DData.ry, 30.0);
    QCOMPARE(f.C(1)._3DData.ry, 30.0);
    QCOMPARE(f.C(2)._3DData.ry, 0.0);
    QCOMPARE(f.C(0)._3DData.tx, 5.0);
    QCOMPARE(f.C(1)._3DData.tx, 7.0);
    QCOMPARE(f.C(1)._3DData.ty, 2.0);
    // One setValue gives exactly one sceneChanged and a repaint request to the host.
    QCOMPARE(scene.count(), 1);
    QVERIFY(f.host.repaints > 0);

    // A second edit leaves the rotation from the first edit in place on both conductors.
    f.find<QDoubleSpinBox>("scaleZ")->setValue(2.5);
    QCOMPARE(f.C(0)._3DData.sz, 2.5);
    QCOMPARE(f.C(1)._3DData.sz, 2.5);
    QCOMPARE(f.C(1)._3DData.ry, 30.0);
    QCOMPARE(f.C(2)._3DData.sz, 1.0);
}

void CondTabTest::propertyEditorsApplyToTheSelection() {
    Fixture f(3);
    f.tab->refreshList();
    f.select({1, 2});
    QSignalSpy scene(f.tab.get(), &CondTab::sceneChanged);

    f.find<QCheckBox>("used")->setChecked(false);
    QVERIFY(f.C(0).isUsed);
    QVERIFY(!f.C(1).isUsed && !f.C(2).isUsed);
    // Unchecking "used" also sets the conductor's current to 0.
    QCOMPARE(f.C(1).current, 0.0);
    QCOMPARE(f.list()->item(1)->checkState(), Qt::Unchecked);

    f.find<QCheckBox>("visible")->setChecked(false);
    QVERIFY(!f.C(1).isVisible && !f.C(2).isVisible && f.C(0).isVisible);
    // Hiding a conductor recolours its row at once, without a refreshList call.
    QCOMPARE(f.list()->item(2)->foreground().color().rgba(), 0xFF000000u);

    f.find<QSlider>("opacity")->setValue(25);
    QCOMPARE(f.C(2).Mesh_Opacity, 0.25);
    QCOMPARE(f.C(0).Mesh_Opacity, 1.0);
    f.find<QComboBox>("additionalDisplay")->setCurrentIndex(3);
    QCOMPARE(f.C(1).add_Mesh_Type, std::uint8_t{3});
    f.find<QDoubleSpinBox>("diameter")->setValue(1.5);
    QCOMPARE(f.C(2).Mesh_diameter, 1.5);
    f.find<QCheckBox>("model3D")->setChecked(false);
    QVERIFY(!f.C(1).use3Dmodel && f.C(0).use3Dmodel);
    // Six editor changes above (used, visible, opacity, display, diameter, 3D model) give six
    // sceneChanged signals.
    QCOMPARE(scene.count(), 6);

    // The name editor renames the first selected conductor.
    auto* name = f.find<QLineEdit>("name");
    // Only the first selected conductor is renamed, and only when Enter is pressed. "3coils/x" is
    // stored as "_3coils_x": the slash becomes an underscore and an underscore is put in front of
    // the leading digit.
    name->setText("3coils/x");
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(f.C(1).name, std::string("_3coils_x"));
    QCOMPARE(f.C(2).name, std::string("conductor2"));
    QCOMPARE(f.list()->item(1)->text(), QString("[1] _3coils_x"));
}

// With no selection, accept adds a conductor built from the line and then selects it. The usage
// hint then shows the shape's usage line.
void CondTabTest::acceptWithoutSelectionCreatesAConductor() {
    Fixture f(0);
    QSignalSpy selection(f.tab.get(), &CondTab::selectionChanged);
    auto* line = f.find<QComboBox>("settingsLine");
    line->setEditText("Wire 4 20");
    f.find<QPushButton>("accept")->click();
    QCOMPARE(f.ws.conductors.size(), std::size_t{1});
    QCOMPARE(f.C(0).elementsetting, std::string("Wire 4 20"));
    QCOMPARE(f.C(0).elements.size(), std::size_t{4});
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{0});
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString("*[2] Wire <N> <length>"));
    QVERIFY(selection.count() >= 1);
    QCOMPARE(selection.last().at(0).toInt(), 0);

    // Enter on a refused line runs "accept" once: one notice.
    f.host.notices.clear();
    line->lineEdit()->selectAll();
    QTest::keyClicks(line->lineEdit(), "Wire x 20");
    QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    // Pressing Enter must not also trigger the accept button, or two notices would appear. The
    // conductor keeps its last accepted line.
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(f.C(0).elementsetting, std::string("Wire 4 20"));

    // Enter in the line does the same; with the new conductor selected it is rebuilt.
    line->lineEdit()->selectAll();
    QTest::keyClicks(line->lineEdit(), "Rect 1 20");
    QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.ws.conductors.size(), std::size_t{1});
    QCOMPARE(f.C(0).elementsetting, std::string("Rect 1 20"));
    // "Rect 1 20" gives four elements, the same count that "Wire 4 20" gave.
    QCOMPARE(f.C(0).elements.size(), std::size_t{4});
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString("*[2] Rect <N> <size>"));
}

// Accept with several conductors selected rebuilds only the first of them, and the selection stays
// as it was.
void CondTabTest::acceptWithSelectionRebuildsTheFirst() {
    Fixture f(3);
    f.tab->refreshList();
    f.select({1, 2});
    // Selecting shows the usage line of the first selected conductor's shape.
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString("*[2] Wire <N> <length>"));
    auto* line = f.find<QComboBox>("settingsLine");
    line->setEditText("Rect 2 10");
    f.find<QPushButton>("accept")->click();
    QCOMPARE(f.C(1).elementsetting, std::string("Rect 2 10"));
    QCOMPARE(f.C(2).elementsetting, std::string("Wire 2 20"));
    QCOMPARE(f.tab->selectedIndices(), (std::vector<int>{1, 2}));

    // A rejected line changes nothing, keeps the hint and stays in the box.
    line->setEditText("Solenoid 64 10 1 0");
    f.find<QPushButton>("accept")->click();
    QCOMPARE(f.C(1).elementsetting, std::string("Rect 2 10"));
    QCOMPARE(f.host.messages.back(),
             std::string("error: not enough settings [create_conductorlist]"));
    QCOMPARE(f.find<QLabel>("usageHint")->text(), QString("*[2] Rect <N> <size>"));
    QCOMPARE(line->currentText(), QString("Solenoid 64 10 1 0"));
}

// A line too large for the machine's memory is refused with a notice; the conductor made
// for it goes again and nothing escapes into the event loop.
void CondTabTest::oversizedLinesEndAsNoticesAndAddNothing() {
    Fixture f(1);
    f.tab->refreshList();
    auto* line = f.find<QComboBox>("settingsLine");
    // 64 times 1e12 gives the 64000000000000 elements named in the notice, so the line is refused
    // before any elements are built.
    line->setEditText("Solenoid 64 10 1e12 0 0");
    f.find<QPushButton>("accept")->click();
    QCOMPARE(f.ws.conductors.size(), std::size_t{1});
    QVERIFY(!f.host.notices.empty());
    QVERIFY(QString::fromStdString(f.host.notices.back())
                .startsWith("refused: the line would make 64000000000000 elements"));
    // The list still has one row, so the temporary conductor never reached the rows.
    QCOMPARE(f.list()->count(), 1);
}

void CondTabTest::presetsAndHints() {
    Fixture f(0);
    auto* line = f.find<QComboBox>("settingsLine");
    const std::vector<std::string> presets = GeneratorPresets();
    // Item 0 is the "<presets>" placeholder, so preset k sits at index k + 1: index 5 shows
    // presets[4].
    QCOMPARE(line->count(), static_cast<int>(presets.size()) + 1);
    QCOMPARE(line->itemText(0), QString("<presets>"));
    QCOMPARE(line->itemText(1), QString("Combine 0 1"));
    QCOMPARE(line->currentText(), QString("<presets>"));
    line->setCurrentIndex(5);
    QCOMPARE(line->currentText(), QString::fromStdString(presets[4]));
    // Tooltips show the engine's hint text with each '\r' turned into '\n'.
    QCOMPARE(line->toolTip(), QString::fromStdString(GeneratorSettingsHint()).replace('\r', '\n'));

    auto* kinds = f.find<QComboBox>("currentKind");
    QCOMPARE(kinds->count(), kCurrentKindCount);
    // Entries read "index: [parameters] name", one for each of the kCurrentKindCount kinds.
    QCOMPARE(kinds->itemText(0), QString("0: [1] DC"));
    QCOMPARE(kinds->itemText(8), QString("8: [SDataname] values from SData"));
    QCOMPARE(f.find<QLineEdit>("currentText")->toolTip(),
             QString::fromStdString(CurrentSettingsHint()).replace('\r', '\n'));
    auto* add = f.find<QComboBox>("additionalDisplay");
    QCOMPARE(add->count(), 4);
    QCOMPARE(add->itemText(3), QString("ind(wire)"));
}

// Go gives every selected conductor the chosen kind and text. With "x*90+1", x counts the position
// within the selection: conductor 0 gets 0·90+1 = 1, and conductor 2 (second selected) gets 1·90+1
// = 91.
void CondTabTest::goSetsTheWaveformOfTheSelection() {
    Fixture f(3);
    f.tab->refreshList();
    f.select({0, 2});
    f.find<QComboBox>("currentKind")->setCurrentIndex(kCurrentDC);
    auto* text = f.find<QLineEdit>("currentText");
    text->setText("x*90+1");
    f.find<QPushButton>("go")->click();
    QCOMPARE(f.C(0).current_settings, kCurrentDC);
    QCOMPARE(f.C(0).current, 1.0);
    QCOMPARE(f.C(2).current, 91.0);
    // The unselected conductor keeps its current of 1.
    QCOMPARE(f.C(1).current, 1.0);

    // Enter in the box: a sine on both.
    f.find<QComboBox>("currentKind")->setCurrentIndex(kCurrentSine);
    text->setText("10 1050 45");
    // Enter in the text box does the same as Go.
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(f.C(0).current_settings, kCurrentSine);
    QCOMPARE(f.C(2).current_settings, kCurrentSine);
    QCOMPARE(f.C(1).current_settings, kCurrentDC);
    QCOMPARE(CurrentDisplayText(f.C(2)), std::string("10 1050 45"));

    // Preview sends one plot to the host. It is titled after the newest memory entry and holds
    // datasize values. For "10 1050 45" the first value is 10·sin 45° = 10·√0.5.
    f.find<QPushButton>("preview")->click();
    QCOMPARE(f.host.plots.size(), std::size_t{1});
    QCOMPARE(f.host.plots[0].title, f.ws.memory.data.back().name);
    QCOMPARE(f.host.plots[0].values.size(), static_cast<std::size_t>(f.ws.settings.datasize));
    QVERIFY(std::abs(f.host.plots[0].values[0] - 10 * std::sqrt(0.5)) < 1e-9);
}

void CondTabTest::engineErrorsBecomeNotices() {
    Fixture f(1);
    f.tab->refreshList(0);
    f.find<QComboBox>("currentKind")->setCurrentIndex(kCurrentFormula);
    f.find<QLineEdit>("currentText")->setText("2*(");
    f.find<QPushButton>("go")->click();
    // A bad formula becomes exactly one notice, and the conductor's kind is not changed.
    QCOMPARE(f.host.notices, std::vector<std::string>{"formula not valid"});
    QCOMPARE(f.C(0).current_settings, kCurrentDC);
    QCOMPARE(f.find<QLineEdit>("currentText")->text(), QString("2*(")); // kept to be corrected

    // A line with a point: the conductor made for it is not kept.
    f.list()->clearSelection();
    f.find<QComboBox>("settingsLine")->setEditText("Wire 4 2.5");
    f.find<QPushButton>("accept")->click();
    // The decimal point in the length is refused with a second notice. Neither the workspace nor
    // the list gains a conductor, and the line stays in the box.
    QCOMPARE(f.host.notices.size(), std::size_t{2});
    QCOMPARE(f.ws.conductors.size(), std::size_t{1});
    QCOMPARE(f.list()->count(), 1);
    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("Wire 4 2.5"));
}

// The tab holds rows of several kinds and a long usage line, yet its minimum width must still fit
// 410 px, so show keeps the fixture's width.
void CondTabTest::fitsTheSidePanel() {
    Fixture f(4);
    f.C(1).isVisible = false;
    f.C(2).isRX = true;
    f.C(2).RXnumber = 1;
    f.tab->refreshList(0);
    f.find<QComboBox>("settingsLine")->setEditText("Solenoid 30 10 10 1 2");
    f.find<QPushButton>("accept")->click(); // the usage line shows too
    f.tab->show();
    QVERIFY(f.tab->minimumSizeHint().width() <= 410);
    QCOMPARE(f.tab->width(), 410);
    // Set ORBWEAVE_COND_TAB_PNG to a file name to look at the tab.
    const QString png = qEnvironmentVariable("ORBWEAVE_COND_TAB_PNG");
    if (!png.isEmpty()) QVERIFY(f.tab->grab().save(png));
}

// QTEST_MAIN, unlike the GUI-less camera test, creates the application object that widgets need.
QTEST_MAIN(CondTabTest)
#include "cond_tab_test.moc"
