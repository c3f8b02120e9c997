// The list tabs with 200 records each, under a virtual X server: measurements of a refresh
// and of a selection switch, and the limit of 50 ms for what the user waits for: making
// the tab, refreshing its list, switching its selection, and opening it in the main window.
// Each time counts the painting that follows. The test runs alone (RUN_SERIAL); the best of
// several runs is checked, so that a machine busy with other work does not fail it.
#include "gui/main_window.h"
#include "gui/scene/scene_view.h"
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
using namespace orbweave::testing;

namespace {

constexpr int kRecords = 200;
constexpr double kLimitMs = 50;
constexpr int kRuns = 10;    // runs of each step at least
constexpr int kMaxRuns = 40; // and at most, while none was below the limit

// The least time of `step(k)` in milliseconds, over kRuns runs and, while none was below
// the limit, up to kMaxRuns. `prepare(k)` goes before each run, untimed; then the events
// waiting are handled and a little time passes, so that a burst of other work on the
// machine does not cover all the runs.
template <class Prepare, class Step> double BestMs(Prepare&& prepare, Step&& step) {
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < kMaxRuns && (k < kRuns || best >= kLimitMs); ++k) {
        prepare(k);
        QTest::qWait(10);
        QElapsedTimer t;
        t.start();
        step(k);
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The row the k-th switch selects: spread over the list.
int RowOf(int k) {
    return (kRecords - 1 + k * 37) % kRecords;
}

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
    QBENCHMARK {
        f.tab->refreshList(100);
    }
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
    const auto nothing = [](int) {};
    std::unique_ptr<RecordListTab> made;
    const double construct = BestMs([&](int) { made.reset(); }, [&](int) { made = kind.make(ws); });
    made->resize(410, made->sizeHint().height());
    made->show();
    QVERIFY(QTest::qWaitForWindowExposed(made.get()));
    QCOMPARE(made->recordList()->count(), kRecords);
    const double refresh = BestMs(nothing, [&](int k) {
        made->refreshList(RowOf(k));
        made->repaint();
    });
    int row = -1;
    const double select = BestMs(nothing, [&](int k) {
        row = RowOf(k + 1);
        made->recordList()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        made->repaint();
    });
    QCOMPARE(made->selectedIndices(), std::vector<int>{row});
    made.reset();

    // In the main window: opening the tab, then switching its selection, each time until
    // the side panel has been painted. The 3D view is hidden: it draws the scene in its own
    // frame, but while it is shown, painting any part of the window would draw a scene the
    // step marked as changed along with it (with the software renderer, 25 ms and more).
    MainWindow window(ws, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ShowLoadedScene();
    window.Scene()->hide();
    QApplication::processEvents();
    const double open = BestMs(
        [&](int) {
            window.Tabs()->setCurrentIndex(0);
            QApplication::processEvents();
        },
        [&](int) {
            window.Tabs()->setCurrentIndex(kind.window_tab);
            window.SidePanel()->repaint();
        });
    QCOMPARE(window.Tabs()->tabText(kind.window_tab), tab);
    auto* list = window.Tabs()->widget(kind.window_tab)->findChild<QListWidget*>();
    QVERIFY(list);
    QCOMPARE(list->count(), kRecords);
    const double change = BestMs(nothing, [&](int k) {
        row = RowOf(k);
        list->setCurrentRow(row);
        window.SidePanel()->repaint();
    });
    QCOMPARE(list->currentRow(), row);

    qInfo("%s tab with %d records, best of %d or more: made in %.2f ms, refreshed in %.2f ms, "
          "selection switched in %.2f ms; in the window opened in %.2f ms, selection switched "
          "in %.2f ms",
          qPrintable(tab), kRecords, kRuns, construct, refresh, select, open, change);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("timings are not checked under the sanitizers");
#else
    QVERIFY2(construct < kLimitMs, "making the tab took 50 ms or more");
    QVERIFY2(refresh < kLimitMs, "a refresh of the tab took 50 ms or more");
    QVERIFY2(select < kLimitMs, "a selection switch in the tab took 50 ms or more");
    QVERIFY2(open < kLimitMs, "opening the tab in the window took 50 ms or more");
    QVERIFY2(change < kLimitMs, "a selection switch in the window took 50 ms or more");
#endif
}

QTEST_MAIN(ListTabsTimingTest)
#include "list_tabs_timing_xvfb_test.moc"
