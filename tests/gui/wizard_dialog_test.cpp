// The "Conductor Wizard" window driven through its controls on the offscreen platform.
// With ORBWEAVE_WIZARD_PICTURE set to a file name, the window's picture is saved there.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/wizard.h"
#include "gui/wizard_dialog.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::ConductorWizard;

namespace {

// Per-test setup. The host must come before the workspace, which is built from it, and the wizard
// is built last over that workspace. changes counts calls of the changed handler, so a test can
// tell one notification per action from none on a refused action.
struct Fixture {
    RecordingHost host;
    Workspace ws{host};
    std::unique_ptr<ConductorWizard> wizard;
    int changes = 0;

    // Adds the given number of "Wire 2 20" conductors before the wizard exists, so its list starts
    // with them.
    explicit Fixture(int conductors = 0) {
        for (int i = 0; i < conductors; ++i) AddConductor(ws, "Wire 2 20");
        wizard = std::make_unique<ConductorWizard>(ws);
        wizard->setChangedHandler([this] { ++changes; });
        wizard->refill({});
    }
    // i must index an existing conductor; the int is only cast to index the vector.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // qFatal ends the whole test program when no child has that object name, instead of returning
    // a null pointer.
    template <class W> W* find(const char* name) {
        W* w = wizard->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // The selection is cleared first, so only the given rows end up selected.
    void select(std::initializer_list<int> rows) {
        auto* list = find<QListWidget>("wizardList");
        list->clearSelection();
        for (int r : rows) list->item(r)->setSelected(true);
    }
    // Types into a box as the user does, replacing what it shows.
    void type(QWidget* box, const QString& text) {
        // Spin boxes and combo boxes take keys through the QLineEdit inside them, which findChild
        // reaches; box must be a QLineEdit or hold one.
        auto* edit = qobject_cast<QLineEdit*>(box);
        if (!edit) edit = box->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Each conductor's generator line in workspace order, so the whole list can be compared at
    // once.
    std::vector<std::string> Settings() const {
        std::vector<std::string> out;
        for (const TConductor& c : ws.conductors) out.push_back(c.elementsetting);
        return out;
    }
};

} // namespace

class WizardDialogTest : public QObject {
    Q_OBJECT

private slots:
    void defaultsAndTexts();
    void createMultipleAddsTheSeries();
    void manipulateSelectedPlacesByRank();
    void sphereSpreadsTheSelection();
    void dodecahedronCreatesTwelveRings();
    void badInputIsRefusedAndChangesNothing_data();
    void badInputIsRefusedAndChangesNothing();
    void openShowsOneWindowWithTheTabLine();
    void picture();
};

// The radius box shows a comma as the decimal separator, three decimals and a unit suffix, and the
// values typed in other tests follow that form ("12,5"). List rows carry the conductor names, here
// "conductor1" for index 1.
void WizardDialogTest::defaultsAndTexts() {
    Fixture f(2);
    QCOMPARE(f.wizard->windowTitle(), QString("Conductor Wizard"));
    QCOMPARE(f.find<QSpinBox>("amount")->value(), 8);
    QCOMPARE(f.find<QSpinBox>("amount")->minimum(), 1);
    auto* radius = f.find<QDoubleSpinBox>("radius");
    QCOMPARE(radius->value(), 50.0);
    QCOMPARE(radius->text(), QString("50,000 mm"));
    QCOMPARE(radius->minimum(), 0.0);
    QCOMPARE(radius->maximum(), 10000.0);
    QCOMPARE(radius->singleStep(), 0.1);
    QVERIFY(!f.find<QCheckBox>("setDir")->isChecked());
    QCOMPARE(f.find<QDoubleSpinBox>("sidelength")->value(), 10.0);
    QCOMPARE(f.find<QDoubleSpinBox>("offset")->value(), 0.0);
    QCOMPARE(f.find<QDoubleSpinBox>("offset")->singleStep(), 0.1);
    for (const char* n : {"tx", "ty", "tz", "rx", "ry", "rz"}) {
        QVERIFY(!f.find<QCheckBox>(("use_" + std::string(n)).c_str())->isChecked());
        QVERIFY(f.find<QLineEdit>(("formula_" + std::string(n)).c_str())->text().isEmpty());
    }
    QCOMPARE(f.find<QLabel>("seriesHint")->text(), QString("use % for formula"));
    QCOMPARE(f.find<QLabel>("rankHint")->text(), QString("x=counter | y=#sel | z=1/#sel*counter"));
    auto* type = f.find<QComboBox>("type");
    const std::vector<std::string> presets = GeneratorPresets();
    QCOMPARE(type->count(), static_cast<int>(presets.size()));
    QCOMPARE(type->currentText(), QString::fromStdString(presets.front()));
    auto* list = f.find<QListWidget>("wizardList");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QString("conductor1"));
    f.click("selectAll");
    QCOMPARE(f.wizard->selection(), (std::vector<int>{0, 1}));
}

// The series formula after % is evaluated for each counter x = 1, 2, 3, giving 10+1*5 = 15, then
// 20 and 25. Each line is appended after the existing wire with a leading blank, and one click
// gives one change notice for all three.
void WizardDialogTest::createMultipleAddsTheSeries() {
    Fixture f(1);
    f.type(f.find<QComboBox>("type"), "Solenoid 50 %10+x*5 10 1 2");
    f.type(f.find<QSpinBox>("amount"), "3");
    f.click("createMultiple");
    QCOMPARE(f.Settings(),
             (std::vector<std::string>{"Wire 2 20", " Solenoid 50 15 10 1 2",
                                       " Solenoid 50 20 10 1 2", " Solenoid 50 25 10 1 2"}));
    QCOMPARE(f.C(3).elements.size(), std::size_t{500});
    QCOMPARE(f.find<QListWidget>("wizardList")->count(), 4);
    QCOMPARE(f.changes, 1);
}

// Two of four rows are selected, so y = 2 and the counter x runs 0, 1 in rank order. That gives tx
// = 0*10+2 = 2 for row 1 and 1*10+2 = 12 for row 3, and z = 1/2*1 gives rz = 45 for row 3.
// Unselected row 0 and the unchecked ty formula keep their values at 0.
void WizardDialogTest::manipulateSelectedPlacesByRank() {
    Fixture f(4);
    f.wizard->refill({});
    f.select({1, 3});
    f.find<QCheckBox>("use_tx")->setChecked(true);
    f.type(f.find<QLineEdit>("formula_tx"), "x*10+y");
    f.find<QCheckBox>("use_rz")->setChecked(true);
    f.type(f.find<QLineEdit>("formula_rz"), "z*90");
    f.find<QCheckBox>("use_ty")->setChecked(false);
    f.type(f.find<QLineEdit>("formula_ty"), "1000"); // switched off: not used
    f.click("manipulateFormulas");
    QCOMPARE(f.C(1)._3DData.tx, 2.0);
    QCOMPARE(f.C(3)._3DData.tx, 12.0);
    QCOMPARE(f.C(3)._3DData.rz, 45.0);
    QCOMPARE(f.C(3)._3DData.ty, 0.0);
    QCOMPARE(f.C(0)._3DData.tx, 0.0);
    QCOMPARE(f.changes, 1);
    QCOMPARE(f.wizard->selection(), (std::vector<int>{1, 3})); // kept for the next step
}

// With three coils on a 12.5 radius, ty falls at 12.5·(2i/3 − 2/3): −8.333, 0 and 8.333 for i = 0,
// 1, 2. Each coil stays at distance 12.5 from the origin, and coils are only moved, never added.
void WizardDialogTest::sphereSpreadsTheSelection() {
    Fixture f(3);
    f.click("selectAll");
    f.type(f.find<QDoubleSpinBox>("radius"), "12,5");
    f.find<QCheckBox>("setDir")->setChecked(true);
    f.click("manipulateSphere");
    for (int i = 0; i < 3; ++i) {
        const T3DData& p = f.C(i)._3DData;
        QVERIFY(std::abs(std::sqrt(p.tx * p.tx + p.ty * p.ty + p.tz * p.tz) - 12.5) < 1e-12);
        QVERIFY(std::abs(p.ty - 12.5 * (2.0 * i / 3 - 1 + 1.0 / 3)) < 1e-12);
    }
    QVERIFY(f.C(1)._3DData.ry != 0); // "set dir" turned them
    QCOMPARE(f.ws.conductors.size(), std::size_t{3});
    QCOMPARE(f.changes, 1);
}

// Twelve rings are appended after the one existing conductor. With the default side length 10, the
// ring radius is 10·0,688191 − 0, which rounds to 6,882. Offset 1,5 gives 5,382 for the first ring
// of the second batch, at index 13.
void WizardDialogTest::dodecahedronCreatesTwelveRings() {
    Fixture f(1);
    f.click("createDodecahedron");
    QCOMPARE(f.ws.conductors.size(), std::size_t{13});
    for (int i = 1; i <= 12; ++i)
        QCOMPARE(f.C(i).elementsetting, std::string("solenoid 64 6,882 1 0 0"));
    QVERIFY(std::abs(f.C(1)._3DData.ty - 11.135164) < 5e-7);
    QCOMPARE(f.find<QListWidget>("wizardList")->count(), 13);
    f.type(f.find<QDoubleSpinBox>("offset"), "1,5");
    f.click("createDodecahedron");
    QCOMPARE(f.C(13).elementsetting, std::string("solenoid 64 5,382 1 0 0"));
}

// Each row: what to set, which button, and the notice that must come.
void WizardDialogTest::badInputIsRefusedAndChangesNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("notice");
    // Series counters start at 1, so the unknown name fails on the first one.
    QTest::newRow("counter formula with an unknown name")
        << "type"
        << "Wire 2 %x+q" << false << "createMultiple"
        << "formula not valid: '%x+q' at x = 1";
    // 1/(x−3) divides by zero only at x = 3, after two counters pass, yet nothing is created.
    QTest::newRow("counter formula failing at the third counter")
        << "type"
        << "Wire 2 %1/(x-3)" << false << "createMultiple"
        << "formula not valid: '%1/(x-3)' at x = 3";
    QTest::newRow("generator refusing the second line")
        << "type"
        << "Solenoid 64 %10^(101*rnd(x/(x+1))) 1 0 0" << false << "createMultiple"
        << "'1E101' is out of range (at most 1E100 in magnitude)";
    // The point in 1.5 makes the rank formula invalid, and the error is reported at the first
    // rank, x = 0.
    QTest::newRow("rank formula with a point") << "formula_tx"
                                               << "1.5*x" << true << "manipulateFormulas"
                                               << "formula not valid: 'tx' '1.5*x' at x = 0";
    // With selectAll false no row is selected, and that is what the notice reports.
    QTest::newRow("rank formulas with nothing selected") << "formula_tx"
                                                         << "x" << false << "manipulateFormulas"
                                                         << "no conductor selected";
    QTest::newRow("sphere of 0 coils") << "radius"
                                       << "20" << false << "manipulateSphere"
                                       << "no conductor selected";
    // Offset 7 with side length 10 gives 6,88191 − 7 = −0,118 mm, which is refused before any ring
    // is added.
    QTest::newRow("ring radius below 0")
        << "offset"
        << "7" << false << "createDodecahedron"
        << "ring radius -0,118 mm (sidelength · 0,688191 − offset) must be above 0";
}

// Every row runs on three fresh wires with use_tx checked, so the tx formula rows are in use. The
// control is found by its object name and typed into. Afterwards there must be exactly one notice,
// with no change to the lines, tx, list rows or change count.
void WizardDialogTest::badInputIsRefusedAndChangesNothing() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(QString, button);
    QFETCH(QString, notice);
    Fixture f(3);
    f.find<QCheckBox>("use_tx")->setChecked(true);
    f.type(f.wizard->findChild<QWidget*>(control), text);
    if (selectAll) f.click("selectAll");
    f.click(button.toUtf8().constData());
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(f.host.notices.front()), notice);
    QCOMPARE(f.Settings(), (std::vector<std::string>(3, "Wire 2 20")));
    for (int i = 0; i < 3; ++i) QCOMPARE(f.C(i)._3DData.tx, 0.0);
    QCOMPARE(f.find<QListWidget>("wizardList")->count(), 3);
    QCOMPARE(f.changes, 0);
}

// OpenConductorWizard keeps one wizard as a child window of main. A second call reuses it,
// replaces the selection, refills "type" from the source callback and swaps in the new changed
// handler.
void WizardDialogTest::openShowsOneWindowWithTheTabLine() {
    RecordingHost host;
    Workspace ws{host};
    AddConductor(ws, "Wire 2 20");
    AddConductor(ws, "Wire 2 20");
    QWidget main;
    auto* line = new QComboBox(&main);
    line->setObjectName("settingsLine");
    line->setEditable(true);
    line->setEditText("Wire %x 20");
    int changes = 0;
    const auto source = [line] { return line->currentText(); };
    gui::OpenConductorWizard(
        &main, ws, {1}, [&] { ++changes; }, source);
    const auto wizards = main.findChildren<ConductorWizard*>();
    QCOMPARE(wizards.size(), 1);
    ConductorWizard* w = wizards.front();
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QCOMPARE(w->selection(), std::vector<int>{1});
    QCOMPARE(w->findChild<QComboBox*>("type")->currentText(), QString("Wire %x 20"));

    line->setEditText("Wire %x*2 20");
    gui::OpenConductorWizard(
        &main, ws, {0}, [&] { changes += 10; }, source);
    QCOMPARE(main.findChildren<ConductorWizard*>().size(), 1);
    QCOMPARE(w->selection(), std::vector<int>{0});
    QCOMPARE(w->findChild<QComboBox*>("type")->currentText(), QString("Wire %x*2 20"));
    // Counters 1 and 2 in "Wire %x*2 20" give 2 and 4, so the second added conductor, at index 3,
    // reads " Wire 4 20".
    w->findChild<QSpinBox*>("amount")->setValue(2);
    w->createMultiple();
    QCOMPARE(ws.conductors.size(), std::size_t{4});
    QCOMPARE(ws.conductors[3].elementsetting, std::string(" Wire 4 20"));
    QCOMPARE(changes, 10); // the handler of the latest call

    // The tab's placeholder leaves "type" as it is.
    line->setEditText("<presets>");
    w->activated();
    QCOMPARE(w->findChild<QComboBox*>("type")->currentText(), QString("Wire %x*2 20"));
}

// Skipped unless ORBWEAVE_WIZARD_PICTURE names a file. Three solenoids are made directly, rows 1
// and 2 are selected and the formula controls are filled, so the saved picture shows a wizard in
// use.
void WizardDialogTest::picture() {
    const QByteArray file = qgetenv("ORBWEAVE_WIZARD_PICTURE");
    if (file.isEmpty()) QSKIP("ORBWEAVE_WIZARD_PICTURE not set");
    Fixture f(0);
    CreateConductorSeries(f.ws, "Solenoid 50 %10+x*5 10 1 2", 3);
    f.wizard->refill({1, 2});
    f.find<QComboBox>("type")->setEditText("Solenoid 50 %10+x*5 10 1 2");
    f.find<QCheckBox>("use_tx")->setChecked(true);
    f.find<QLineEdit>("formula_tx")->setText("x*20");
    f.find<QCheckBox>("use_rz")->setChecked(true);
    f.find<QLineEdit>("formula_rz")->setText("z*360");
    f.find<QCheckBox>("setDir")->setChecked(true);
    f.wizard->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.wizard.get()));
    QVERIFY(f.wizard->grab().save(QString::fromLocal8Bit(file)));
}

QTEST_MAIN(WizardDialogTest)
#include "wizard_dialog_test.moc"
