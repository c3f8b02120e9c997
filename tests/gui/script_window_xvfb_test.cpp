// The "Script" tab in the main window under a virtual X server: a run stops the tick
// and leaves the tick's state the script chose, plots reach the graph window, "clear all"
// empties the lists, "show graph", the panels over the 3D view and the widened area.
#include "conductors/conductor_list.h"
#include "gui/cond_tab.h"
#include "gui/graph_window.h"
#include "gui/main_window.h"
#include "gui/overlay_panels.h"
#include "gui/qt_host.h"
#include "gui/scene/scene_view.h"
#include "gui/script_tab.h"
#include "gui/view_tab.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orbweave;
using namespace orbweave::gui;

// init() and cleanup() run around each test function, so every test gets a new host, workspace and
// main window.
class ScriptWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QtHost> host;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> window;

    // The script tab as the main window holds it.
    ScriptTab* tab() { return window->Script(); }
    // Index 6 is the main tab that theTabIsInPlace() checks holds the script tab.
    void showScriptTab() { window->Tabs()->setCurrentIndex(6); }

private slots:
    void init() {
        host = std::make_unique<QtHost>();
        // Every question the host asks is answered "yes" without a dialog.
        host->answer_questions = [](const std::string&) { return true; };
        ws = std::make_unique<Workspace>(*host);
        window = std::make_unique<MainWindow>(*ws, host.get());
        window->show();
        // Geometry and visibility checks only make sense once the window is really exposed on the
        // X server.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() {
        // The objects are torn down in the reverse order of creation: the window goes before the
        // workspace and host it was given.
        window.reset();
        ws.reset();
        host.reset();
    }

    void theTabIsInPlace() {
        QCOMPARE(window->Tabs()->widget(6), static_cast<QWidget*>(tab()));
        QCOMPARE(tab()->SlotTabs()->currentIndex(), 0); // "script1" at start
        // Both panels are children of the 3D view's parent, so they can lie over the view.
        QCOMPARE(tab()->HintPanel()->parentWidget(), window->Scene()->parentWidget());
        QCOMPARE(tab()->FormulaHelp()->parentWidget(), window->Scene()->parentWidget());
    }

    void aRunStopsTheTickAndShowsWhatItLeft() {
        showScriptTab();
        // Checking the preview box starts the view's tick timer.
        window->View()->preview_box->setChecked(true);
        QVERIFY(window->View()->Timer()->isActive());
        tab()->Editor(0)->setPlainText("add_conductor Wire 2 20\nData d 8 x*x\nPlot_data d");
        bool stopped = false;
        // Records whether the tick was already stopped when the run began, not only after it
        // ended.
        connect(tab(), &ScriptTab::runStarted, this,
                [&] { stopped = !window->View()->Timer()->isActive(); });
        tab()->Go();
        QVERIFY(stopped);
        QVERIFY(!window->View()->Timer()->isActive());
        // The preview box is unchecked too, so the box and the tick stay in agreement.
        QVERIFY(!window->View()->preview_box->isChecked());
        // The conductor list shows the new conductor; the graph the plot.
        QCOMPARE(ws->conductors.size(), std::size_t{1});
        QCOMPARE(window->Cond()->findChild<QListWidget*>("conductorList")->count(), 1);
        QVERIFY(window->Graph()->isVisible());
        // A plot made by the script shows the graph window with one series.
        QCOMPARE(window->Graph()->SeriesCount(), 1);

        // "activate_timer 1" leaves the tick running after the run.
        tab()->Editor(0)->setPlainText("activate_timer 1");
        tab()->Go();
        QVERIFY(window->View()->Timer()->isActive());
        QVERIFY(window->View()->preview_box->isChecked());
        // Stops the tick this script left running, before cleanup.
        window->View()->SetRunning(0);
    }

    // Window settings a script changes reach the window: the view's size, cinema mode.
    void scriptWindowSettingsReachTheWindow() {
        showScriptTab();
        // Cinema mode hides the main tabs; the view's new height is polled until it reaches 300.
        tab()->Editor(0)->setPlainText("Global_SCREENSIZE 500 300\nGlobal_CINEMODE 1");
        tab()->Go();
        QVERIFY(ws->settings.cinemode);
        QVERIFY(!window->Tabs()->isVisible());
        QTRY_COMPARE(window->Scene()->height(), 300);
        tab()->Editor(0)->setPlainText("Global_CINEMODE 0");
        tab()->Go();
        QVERIFY(window->Tabs()->isVisible());
    }

    void clearAllEmptiesTheWindow() {
        AddConductor(*ws, "Wire 2 20");
        // The list is filled by hand, so "clear all" has a row and a series to remove.
        window->Cond()->refreshList(0);
        host->AddPlotSeries({"p", {0, 1}, {1, 2}});
        showScriptTab();
        // Slot tab index 3 holds the "clearAll" button.
        tab()->SlotTabs()->setCurrentIndex(3);
        QTest::mouseClick(tab()->findChild<QPushButton*>("clearAll"), Qt::LeftButton);
        QVERIFY(ws->conductors.empty());
        QCOMPARE(window->Cond()->findChild<QListWidget*>("conductorList")->count(), 0);
        QCOMPARE(window->Graph()->SeriesCount(), 0);
    }

    void keepAllPlotsHoldsTheScriptsSeries() {
        showScriptTab();
        // Each "Plot_data" adds one series, to both the graph window and the workspace's list.
        tab()->Editor(0)->setPlainText("Data d 4 x\nPlot_data d\nPlot_data d");
        tab()->Go();
        QCOMPARE(window->Graph()->SeriesCount(), 2);
        QCOMPARE(ws->scripting.graph.size(), std::size_t{2});
        window->Graph()->findChild<QCheckBox*>("keepAllPlots")->setChecked(true);
        QVERIFY(ws->scripting.keep_all_plots);
        // With "keep all plots" on, the script's "clear_plot" leaves both series in place.
        tab()->Editor(0)->setPlainText("clear_plot");
        tab()->Go();
        QCOMPARE(window->Graph()->SeriesCount(), 2);
        QCOMPARE(ws->scripting.graph.size(), std::size_t{2});
        // "clear graph" empties the window and the series the scripts kept.
        QTest::mouseClick(window->Graph()->findChild<QPushButton*>("clearGraph"), Qt::LeftButton);
        QCOMPARE(window->Graph()->SeriesCount(), 0);
        QVERIFY(ws->scripting.graph.empty());
        // Reset here, so the checkbox's state does not carry into the check that follows.
        window->Graph()->findChild<QCheckBox*>("keepAllPlots")->setChecked(false);
        QVERIFY(!ws->scripting.keep_all_plots);
    }

    void showGraphAndPanels() {
        showScriptTab();
        QVERIFY(window->Graph()->isHidden());
        QTest::mouseClick(tab()->findChild<QPushButton*>("showGraph"), Qt::LeftButton);
        QVERIFY(window->Graph()->isVisible());

        // The formula help lies in the 3D view's top right corner.
        QTest::mouseClick(tab()->findChild<QPushButton*>("mathParser"), Qt::LeftButton);
        FormulaHelpPanel* help = tab()->FormulaHelp();
        QVERIFY(help->isVisible());
        // The help's right edge is compared with the view's width from inside their shared parent.
        QCOMPARE(help->geometry().right(), window->Scene()->width() - 9);

        // The hints lie over the 3D view; another main tab hides them.
        tab()->Editor(0)->setFocus();
        QTest::keyClicks(tab()->Editor(0), "loop");
        QVERIFY(tab()->HintPanel()->isVisible());
        QVERIFY(window->Scene()->geometry().contains(tab()->HintPanel()->geometry()));
        // Leaving the script tab hides the hints even though the caret line still holds "loop".
        window->Tabs()->setCurrentIndex(0);
        QVERIFY(!tab()->HintPanel()->isVisible());
    }

    // The notice, the progress note and the script tab's panels look alike over the view.
    void panelsOverTheViewShareOneLook() {
        // All four panels are checked for the same parent, frame shape, filled background and
        // window and text colours.
        const QFrame* panels[] = {window->Notice(), window->Progress(), tab()->HintPanel(),
                                  tab()->FormulaHelp()};
        for (const QFrame* panel : panels) {
            QCOMPARE(panel->parentWidget(), window->Scene()->parentWidget());
            QCOMPARE(panel->frameShape(), QFrame::StyledPanel);
            QVERIFY(panel->autoFillBackground());
            QCOMPARE(panel->palette().color(QPalette::Window), QColor(40, 40, 48));
            QCOMPARE(panel->palette().color(QPalette::WindowText), QColor(235, 235, 235));
        }
    }

    void widenedScriptAreaLiesOverTheView() {
        showScriptTab();
        const int view_width = window->Scene()->width();
        // Widening grows the side panel to kWidePanelWidth, leaving the tabs kWidePanelWidth -
        // kCinemaPanelWidth, while the view keeps its width, so the wider area lies over it.
        QTest::mouseClick(tab()->WidenButton(), Qt::LeftButton);
        QCOMPARE(window->SidePanel()->width(), kWidePanelWidth);
        QCOMPARE(window->Tabs()->width(), kWidePanelWidth - kCinemaPanelWidth);
        QCOMPARE(window->Scene()->width(), view_width);
        QTest::mouseClick(tab()->WidenButton(), Qt::LeftButton);
        QCOMPARE(window->SidePanel()->width(), kSidePanelWidth);

        // Another main tab and cinema mode collapse it.
        QTest::mouseClick(tab()->WidenButton(), Qt::LeftButton);
        // Switching to another main tab collapses the widened area and clears Widened().
        window->Tabs()->setCurrentIndex(1);
        QCOMPARE(window->SidePanel()->width(), kSidePanelWidth);
        QVERIFY(!tab()->Widened());
        showScriptTab();
        QTest::mouseClick(tab()->WidenButton(), Qt::LeftButton);
        // Cinema mode sets the side panel to kCinemaPanelWidth; leaving it restores the normal
        // width with the button back at ">>".
        window->SetCinemaMode(0);
        QCOMPARE(window->SidePanel()->width(), kCinemaPanelWidth);
        window->SetCinemaMode(1);
        QCOMPARE(window->SidePanel()->width(), kSidePanelWidth);
        QCOMPARE(tab()->WidenButton()->text(), QString(">>"));
    }
};

QTEST_MAIN(ScriptWindowTest)
#include "script_window_xvfb_test.moc"
