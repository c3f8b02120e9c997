// What the list tabs (Cond, Slice, MFA, MNP and the 3D tab's model list) share, each case
// run for every tab it applies to, on the offscreen platform: the rows keep or take the
// selection, "add", "del" and "del all" with the user's answer, the space key, and the
// placement editors. Each tab's own cases are in its own test.
#include "gui/decimal_spin_box.h"
#include "list_tab_kinds.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::RecordListTab;
using namespace orbweave::testing;

namespace {

// One row per tab, with a `tab` column; `placement` only the tabs with placement editors.
void TabRows(bool placement = false) {
    // The column name has to match the QFETCH(QString, tab) in each test, and each row is named
    // after the kind, so a failure names the tab it ran for.
    QTest::addColumn<QString>("tab");
    // With placement set, kinds without a place_x function are skipped, so the placement test runs
    // only for tabs that have those editors.
    for (const ListTabKind& kind : ListTabKinds())
        if (!placement || kind.place_x) QTest::newRow(kind.name) << QString(kind.name);
}

} // namespace

class ListTabsTest : public QObject {
    Q_OBJECT

private slots:
    void refreshKeepsOrTakesTheSelection_data() { TabRows(); }
    void refreshKeepsOrTakesTheSelection();
    void addAppendsTheRecordAndSelectsItAlone_data() { TabRows(); }
    void addAppendsTheRecordAndSelectsItAlone();
    void deleteHonoursTheAnswer_data();
    void deleteHonoursTheAnswer();
    void spaceTogglesVisibilityOfTheSelection_data() { TabRows(); }
    void spaceTogglesVisibilityOfTheSelection();
    void placementEditorsUseTheDecimalComma_data() { TabRows(true); }
    void placementEditorsUseTheDecimalComma();
};

// refreshList() without a row keeps the current selection, refreshList(0) replaces it with row 0
// alone and emits selectionChanged once with 0, and refreshListUnselected() clears it and emits
// -1.
void ListTabsTest::refreshKeepsOrTakesTheSelection() {
    QFETCH(QString, tab);
    ListTabFixture f(ListTabKindNamed(tab), 3);
    QCOMPARE(f.list()->count(), 3);
    f.select({1, 2});
    f.tab->refreshList();
    QCOMPARE(f.tab->selectedIndices(), (std::vector<int>{1, 2}));
    // The spy is made after the keeping refresh, so its one signal is the one from refreshList(0).
    QSignalSpy spy(f.tab.get(), &RecordListTab::selectionChanged);
    f.tab->refreshList(0);
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{0});
    QCOMPARE(f.tab->firstSelected(), 0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toInt(), 0);
    f.tab->refreshListUnselected();
    QVERIFY(f.tab->selectedIndices().empty());
    QCOMPARE(f.tab->firstSelected(), -1);
    QCOMPARE(spy.last().at(0).toInt(), -1);
}

void ListTabsTest::addAppendsTheRecordAndSelectsItAlone() {
    QFETCH(QString, tab);
    ListTabFixture f(ListTabKindNamed(tab), 3);
    f.select({0, 1});
    QSignalSpy scene(f.tab.get(), &RecordListTab::sceneChanged);
    // The add button is looked up by the object name the kind gives; with rows 0 and 1 selected,
    // the new record at index 3 becomes the only selection.
    f.find<QPushButton>(f.kind.add_button)->click();
    QCOMPARE(f.kind.count(f.ws), 4);
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{3});
    // Rows read "[index] name", so the fourth record is labelled "[3] " followed by its record
    // name.
    QCOMPARE(f.list()->item(3)->text(),
             QString("[3] ") + QString::fromStdString(f.kind.record_name(f.ws, 3)));
    QCOMPARE(scene.count(), 1);
    QVERIFY(f.host.notices.empty());
}

// Each tab gets four rows, del and delAll each answered no and yes, named for example "Cond: del,
// yes".
void ListTabsTest::deleteHonoursTheAnswer_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answer");
    for (const ListTabKind& kind : ListTabKinds())
        for (const char* button : {"del", "delAll"})
            for (const bool answer : {false, true})
                QTest::addRow("%s: %s, %s", kind.name, button, answer ? "yes" : "no")
                    << QString(kind.name) << QString(button) << answer;
}

void ListTabsTest::deleteHonoursTheAnswer() {
    QFETCH(QString, tab);
    QFETCH(QString, button);
    QFETCH(bool, answer);
    ListTabFixture f(ListTabKindNamed(tab), 3);
    const bool all = button == "delAll";
    QStringList remaining = f.names();
    // The expected names are worked out before the click: yes to delAll leaves none, and a no
    // leaves them all.
    if (answer && all) remaining.clear();
    // The indices in deleted_by_del are removed from the back so that earlier removals do not
    // shift later ones: with {0, 2} over a, b, c, removing 2 then 0 leaves b, while removing 0
    // first would move c to index 1.
    if (answer && !all)
        for (auto k = f.kind.deleted_by_del.rbegin(); k != f.kind.deleted_by_del.rend(); ++k)
            remaining.removeAt(*k);
    f.tab->refreshList();
    f.select({0, 2});
    // The host answers the one question with this value; the test then checks that exactly that
    // one question was asked, worded as the kind's question for the button.
    f.host.answers = {answer};
    QSignalSpy scene(f.tab.get(), &RecordListTab::sceneChanged);
    f.find<QPushButton>(button.toUtf8().constData())->click();

    const std::string question = all ? f.kind.del_all_question : f.kind.del_question;
    QCOMPARE(f.host.questions, std::vector<std::string>{question});
    QCOMPARE(f.names(), remaining);
    QCOMPARE(f.list()->count(), static_cast<int>(remaining.size()));
    // Only a yes changes the scene; a yes also clears the selection, while a no leaves rows 0 and
    // 2 selected.
    QCOMPARE(scene.count(), answer ? 1 : 0);
    if (answer) QVERIFY(f.tab->selectedIndices().empty());
    if (!answer) QCOMPARE(f.tab->selectedIndices(), (std::vector<int>{0, 2}));
}

void ListTabsTest::spaceTogglesVisibilityOfTheSelection() {
    QFETCH(QString, tab);
    ListTabFixture f(ListTabKindNamed(tab), 3);
    const auto visible = [&f](int i) { return f.kind.visible(f.ws, i); };
    f.tab->refreshList();
    f.select({0, 2});
    f.list()->setFocus();
    QSignalSpy scene(f.tab.get(), &RecordListTab::sceneChanged);
    // Space hides both selected records and leaves row 1 visible; the visible box follows the
    // selection and shows unchecked.
    QTest::keyClick(f.list(), Qt::Key_Space);
    QVERIFY(!visible(0));
    QVERIFY(visible(1));
    QVERIFY(!visible(2));
    QVERIFY(!f.find<QCheckBox>("visible")->isChecked());
    // The hidden row 2 and the visible row 1 are drawn in different foreground colours.
    QCOMPARE(f.list()->item(2)->foreground().color().rgba(), 0xFF000000u);
    QCOMPARE(f.list()->item(1)->foreground().color().rgba(), 0xFF00FFFFu);
    QCOMPARE(f.tab->selectedIndices(), (std::vector<int>{0, 2})); // the selection stays
    QTest::keyClick(f.list(), Qt::Key_Space);
    QVERIFY(visible(0) && visible(2));
    QVERIFY(f.find<QCheckBox>("visible")->isChecked());
    QCOMPARE(scene.count(), 2);

    // Ctrl+Space is the list's own: it toggles the current row's selection, not "visible".
    QTest::keyClick(f.list(), Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(visible(0) && visible(1) && visible(2));
    // The count stays at two, one for each plain space press.
    QCOMPARE(scene.count(), 2);
}

void ListTabsTest::placementEditorsUseTheDecimalComma() {
    QFETCH(QString, tab);
    // Row 0 is selected so the editors show record 0, and record 1 lets the test check that the
    // value goes nowhere else.
    ListTabFixture f(ListTabKindNamed(tab), 2);
    f.tab->refreshList(0);
    // Each box name with the suffix it must show; all three share the range from -10000 to 10000
    // and three decimals.
    const struct {
        const char* box;
        const char* suffix;
    } units[] = {{"transX", " mm"}, {"rotY", " °"}, {"scaleX", ""}};
    for (const auto& u : units) {
        auto* box = f.find<QDoubleSpinBox>(u.box);
        QCOMPARE(box->suffix(), QString::fromUtf8(u.suffix));
        QCOMPARE(box->minimum(), -10000.0);
        QCOMPARE(box->maximum(), 10000.0);
        QCOMPARE(box->decimals(), 3);
    }
    QCOMPARE(f.find<QDoubleSpinBox>("scaleX")->singleStep(), 0.1);
    auto* tx = f.find<QDoubleSpinBox>("transX");
    // place_x changes record 0 in the workspace directly; the box shows it only after refreshList,
    // with a comma and three decimals.
    f.kind.place_x(f.ws, 0, 1.5);
    f.tab->refreshList();
    QCOMPARE(tx->text(), QString("1,500 mm"));

    // Typed with the comma the value reaches the first selected record; a point is refused.
    tx->selectAll();
    // selectAll first makes the typed text replace the old one, and Return commits it.
    QTest::keyClicks(tx, "2,25");
    QTest::keyClick(tx, Qt::Key_Return);
    QCOMPARE(f.kind.tx(f.ws, 0), 2.25);
    QCOMPARE(f.kind.tx(f.ws, 1), 0.0);
    tx->selectAll();
    // The point keystroke is dropped, so the box receives 3 and 5 and commits 35.
    QTest::keyClicks(tx, "3.5");
    QTest::keyClick(tx, Qt::Key_Return);
    QVERIFY(!tx->text().contains('.'));
    QCOMPARE(f.kind.tx(f.ws, 0), 35.0); // the point was not taken

    // "spinbox inc" reaches the translation and rotation boxes, not the scale.
    f.tab->setSpinboxIncrement(0.01);
    for (const char* name : {"transX", "transY", "transZ", "rotX", "rotY", "rotZ"})
        QCOMPARE(f.find<QDoubleSpinBox>(name)->singleStep(), 0.01);
    for (const char* name : {"scaleX", "scaleY", "scaleZ"})
        QCOMPARE(f.find<QDoubleSpinBox>(name)->singleStep(), 0.1);
    QVERIFY(f.host.notices.empty());
}

// QTEST_MAIN makes the QApplication and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(ListTabsTest)
#include "list_tabs_test.moc"
