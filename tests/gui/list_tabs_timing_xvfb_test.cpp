// The list tabs with 200 records each, under a virtual X server: measurements of a refresh
// and of a selection switch, and the limit of 50 ms for what the user waits for: making
// the tab, refreshing its list, switching its selection, and opening it in the main window.
// Each time counts the painting that follows. The test runs alone (RUN_SERIAL); the best of
// several runs is checked, so that a machine busy with other work does not fail it.
#include "gui/main_window.h"
#include "list_tab_kinds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace orbweave;
using orbweave::gui::MainWindow;
using orbweave::gui::RecordListTab;
using orbweave::testing::ListTabFixture;
using orbweave::testing::ListTabKind;
using orbweave::testing::ListTabKindNamed;
using orbweave::testing::ListTabKinds;

namespace {

constexpr int kRecords = 200;
constexpr int kRuns = 7;
constexpr double kLimitMs = 50;

// The least of several timings, in milliseconds.
struct BestTime {
    double ms = std::numeric_limits<double>::infinity();
    template <class Step>
    void time(Step&& step) {
        QElapsedTimer t;
        t.start();
        step();
        ms = std::min(ms, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
};

void TabRows() {
    QTest::addColumn<QString>("tab");
    for (const ListTabKind& kind : ListTabKinds()) QTest::newRow(kind.name) << QString(kind.name);
}

} // namespace

class ListTabsTimingTest : public QObject {
    Q_OBJECT

private slots:
    void refreshOf200Records_data() { TabRows(); }
    void refreshOf200Records();
    void selectionSwitchAmong200Records_data() { TabRows(); }
    void selectionSwitchAmong200Records();
    void twoHundredRecordsWithin50ms_data() { TabRows(); }
    void twoHundredRecordsWithin50ms();
};

void ListTabsTimingTest::refreshOf200Records() {
    QFETCH(QString, tab);
    ListTabFixture f(ListTabKindNamed(tab), kRecords);
    QBENCHMARK { f.tab->refreshList(100); }
    QCOMPARE(f.list()->count(), kRecords);
}

void ListTabsTimingTest::selectionSwitchAmong200Records() {
    QFETCH(QString, tab);
    ListTabFixture f(ListTabKindNamed(tab), kRecords);
    f.tab->refreshList(0);
    int row = 0;
    QBENCHMARK {
        row = (row + 37) % kRecords;
        f.select({row});
    }
    QCOMPARE(f.tab->selectedIndices(), std::vector<int>{row});
}

void ListTabsTimingTest::twoHundredRecordsWithin50ms() {
    QFETCH(QString, tab);
    const ListTabKind& kind = ListTabKindNamed(tab);
    RecordingHost host;
    Workspace ws(host);
    for (int i = 0; i < kRecords; ++i) kind.add(ws);

    // The tab alone: made; then shown, and painted after each refresh and switch.
    BestTime construct, refresh, select;
    for (int k = 0; k < kRuns; ++k) {
        std::unique_ptr<RecordListTab> made;
        construct.time([&] { made = kind.make(ws); });
    }
    {
        std::unique_ptr<RecordListTab> shown = kind.make(ws);
        shown->resize(410, shown->sizeHint().height());
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QListWidget* list = shown->recordList();
        QCOMPARE(list->count(), kRecords);
        for (int k = 0; k < kRuns; ++k) {
            refresh.time([&] {
                shown->refreshList(k * 29);
                shown->repaint();
            });
            select.time([&] {
                list->setCurrentRow(kRecords - 1 - k * 31, QItemSelectionModel::ClearAndSelect);
                shown->repaint();
            });
            QCOMPARE(shown->selectedIndices(), std::vector<int>{kRecords - 1 - k * 31});
        }
    }

    // In the main window: opening the tab, then switching its selection, each time until
    // the side panel has been painted (the 3D view draws the scene on its own, in its
    // frame).
    BestTime open, change;
    MainWindow window(ws, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ShowLoadedScene();
    QApplication::processEvents();
    for (int k = 0; k < kRuns; ++k) {
        window.Tabs()->setCurrentIndex(0);
        QApplication::processEvents();
        open.time([&] {
            window.Tabs()->setCurrentIndex(kind.window_tab);
            window.SidePanel()->repaint();
        });
    }
    QCOMPARE(window.Tabs()->tabText(kind.window_tab), tab);
    auto* list = window.Tabs()->widget(kind.window_tab)->findChild<QListWidget*>();
    QVERIFY(list);
    QCOMPARE(list->count(), kRecords);
    for (const int row : {10, 150, 199, 0, 73, 120, 42}) {
        change.time([&] {
            list->setCurrentRow(row);
            window.SidePanel()->repaint();
        });
        QCOMPARE(list->currentRow(), row);
    }

    qInfo("%s tab with %d records, best of %d: made in %.2f ms, refreshed in %.2f ms, selection "
          "switched in %.2f ms; in the window opened in %.2f ms, selection switched in %.2f ms",
          qPrintable(tab), kRecords, kRuns, construct.ms, refresh.ms, select.ms, open.ms,
          change.ms);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("timings are not checked under the sanitizers");
#else
    QVERIFY2(construct.ms < kLimitMs, "making the tab took 50 ms or more");
    QVERIFY2(refresh.ms < kLimitMs, "a refresh of the tab took 50 ms or more");
    QVERIFY2(select.ms < kLimitMs, "a selection switch in the tab took 50 ms or more");
    QVERIFY2(open.ms < kLimitMs, "opening the tab in the window took 50 ms or more");
    QVERIFY2(change.ms < kLimitMs, "a selection switch in the window took 50 ms or more");
#endif
}

QTEST_MAIN(ListTabsTimingTest)
#include "list_tabs_timing_xvfb_test.moc"
