// The main window's frame under a virtual X server: tabs, the Qt host's sinks, window
// size rules, cinema mode, the timer group and the exit question.
#include "app/demo_scene.h"
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/cond_tab.h"
#include "gui/decimal_spin_box.h"
#include "gui/graph_window.h"
#include "gui/info_tab.h"
#include "gui/main_window.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/overlay_panels.h"
#include "gui/qt_host.h"
#include "gui/scene/scene_lights.h"
#include "gui/scene/scene_view.h"
#include "gui/slice_tab.h"
#include "gui/stl_tab.h"
#include "gui/view_tab.h"
#include "io/conductor_list_file.h"
#include "model/workspace.h"
#include "scripting/startup.h"
#include "visual/slice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace orbweave;
using namespace orbweave::gui;

// Each test slot runs between init and cleanup, which build a fresh host, workspace and window, so
// no slot sees another's records, settings or window state.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QtHost> host;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> window;
    // Every question the host asks, in order, as the tests read it back through questions.back().
    std::vector<std::string> questions;
    // The reply the host gives to every question; false unless a test sets it.
    bool answer = false;

private slots:
    // The host comes first because the workspace is built on it, and the window on both; answer is
    // reset to false so a question asked during a test is refused unless the test says otherwise.
    void init() {
        host = std::make_unique<QtHost>();
        questions.clear();
        answer = false;
        host->answer_questions = [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        ws = std::make_unique<Workspace>(*host);
        window = std::make_unique<MainWindow>(*ws, host.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() {
        // Set before the window goes, so a question asked while it is torn down is answered yes;
        // the window is destroyed before the workspace and host it uses.
        answer = true;
        window.reset();
        ws.reset();
        host.reset();
    }

    // Eight tabs in fixed order, starting on View with its Settings sub-tab; the side panel is 410
    // pixels wide and the scene gets the rest of the 1124-pixel width, 714 pixels.
    void frameHasTheTabsAndStartsOnViewSettings() {
        QCOMPARE(window->windowTitle(), QString::fromStdString(WindowCaption()));
        QVERIFY(window->windowTitle().contains(kVersionText));
        QCOMPARE(window->Tabs()->count(), 8);
        const char* names[] = {"View", "Cond", "Slice", "MFA", "MNP", "3D", "Script", "Info"};
        for (int i = 0; i < 8; ++i) QCOMPARE(window->Tabs()->tabText(i), QString(names[i]));
        QCOMPARE(window->Tabs()->currentIndex(), 0);
        QCOMPARE(window->View()->SubTabs()->tabText(window->View()->SubTabs()->currentIndex()),
                 QString("Settings"));
        QCOMPARE(window->SidePanel()->width(), 410);
        QCOMPARE(window->Scene()->width(), 1124 - 410);
    }

    void hostSinksReachTheWindow() {
        host->AddMessage("first");
        // An empty message is not added, so three messages leave two rows with "second" at row 1.
        host->AddMessage("");
        host->AddMessage("second");
        QListWidget* list = window->View()->MessageList();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QString("second"));

        host->ShowNotice("Floating point division by zero");
        QVERIFY(window->Notice()->isVisible());
        QCOMPARE(window->Notice()->Text(), QString("Floating point division by zero"));
        QTest::mouseClick(window->Notice()->OkButton(), Qt::LeftButton);
        QVERIFY(!window->Notice()->isVisible());

        host->ShowProgress(true, "pre-calculation", "MFA [0]");
        QVERIFY(window->Progress()->isVisible());
        QCOMPARE(window->Progress()->Title(), QString("pre-calculation"));
        QCOMPARE(window->Progress()->Text(), QString("MFA [0]"));
        // The note is centred over the scene, within one pixel because the halves are whole
        // numbers.
        const int centre = window->Progress()->x() + window->Progress()->width() / 2;
        QVERIFY(std::abs(centre - window->Scene()->width() / 2) <= 1);
        host->ShowProgress(false, "pre-calculation", "MFA [0]");
        QVERIFY(!window->Progress()->isVisible());
        // While ScriptRunning is set, ShowProgress does not show the note; the flag is cleared
        // again so later checks see the normal path.
        ws->ScriptRunning = true;
        host->ShowProgress(true, "pre-calculation", "MFA [1]");
        QVERIFY2(!window->Progress()->isVisible(), "no progress note while a script runs");
        ws->ScriptRunning = false;

        // A plot opens the graph window with one series.
        host->AddPlot({1, 2, 3}, "c_current");
        QVERIFY(window->Graph()->isVisible());
        QCOMPARE(window->Graph()->SeriesCount(), 1);

        // Event lines go to the "Info" tab's log, not to the messages.
        host->AddEvent("[12:00:00.000] update_MNP.changed 0");
        QCOMPARE(window->Info()->EventLog()->count(), 1);
        QCOMPARE(list->count(), 2);
    }

    // "Info": 19 tutorials after "<select>"; "open" hands the chosen entry's address to the
    // default handler, and nothing without a choice.
    void infoTabOpensTheChosenTutorial() {
        InfoTab* info = window->Info();
        // Twenty entries: "<select>" at index 0 and the 19 tutorials.
        QCOMPARE(info->Tutorials()->count(), 20);
        std::vector<std::string> opened;
        // open_url is replaced, so no outside handler starts and the address is kept for the
        // checks.
        info->open_url = [&](const std::string& url) { opened.push_back(url); };
        // With "<select>" still chosen, the button opens nothing.
        QTest::mouseClick(info->findChild<QPushButton*>("openTutorial"), Qt::LeftButton);
        QVERIFY(opened.empty());
        info->Tutorials()->setCurrentIndex(5); // the fifth entry
        QCOMPARE(info->Tutorials()->currentText(), QString("the conductor wizard"));
        QTest::mouseClick(info->findChild<QPushButton*>("openTutorial"), Qt::LeftButton);
        QCOMPARE(opened.size(), std::size_t{1});
        // The address is a local file URL ending in the README's desktop-program section.
        QVERIFY(QString::fromStdString(opened[0]).startsWith("file://"));
        QVERIFY(QString::fromStdString(opened[0]).endsWith("/README.md#desktop-program"));
    }

    void exitAsksAndHonoursTheAnswer() {
        AddConductor(*ws, "Wire 4 20");
        AddSlice(*ws);
        answer = false;
        // Refused, close() returns false, the window stays and the conductor and slice are kept.
        QVERIFY(!window->close());
        QCOMPARE(questions.back(), std::string("Exit now?"));
        QCOMPARE(ws->conductors.size(), std::size_t{1});
        QCOMPARE(ws->slices.size(), std::size_t{1});
        QVERIFY(window->isVisible());
        answer = true;
        // Accepted, close() returns true and the workspace's conductors and slices are emptied.
        QVERIFY(window->close());
        QVERIFY(ws->conductors.empty());
        QVERIFY(ws->slices.empty());
    }

    // Window heights with the tab widget height expected: 853 both just below 868 and at 868, and
    // 885 at 900, which is 15 less.
    void sizeRules_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("tabs");
        QTest::newRow("below 868") << 867 << 853;
        QTest::newRow("868") << 868 << 853;
        QTest::newRow("900") << 900 << 885;
    }

    void sizeRules() {
        QFETCH(int, height);
        QFETCH(int, tabs);
        // The width is kept at 1124 so only the height varies.
        window->resize(1124, height);
        QCOMPARE(window->Tabs()->height(), tabs);
    }

    void setSizeMakesTheClientArea() {
        window->View()->screen_width->setValue(500);
        window->View()->screen_height->setValue(500);
        // The spin boxes hold the same values SetScreenSize receives; the window becomes 900 by
        // 500 and the group title shows 900 - 410 = 490 and 500.
        window->SetScreenSize(500, 500);
        QCOMPARE(window->size(), QSize(900, 500));
        QCOMPARE(window->View()->ScreenSizeGroup()->title(),
                 QString("set screen size [%1 - 500]").arg(900 - 410));
    }

    void cinemaStripToggles() {
        // x 25 is just outside the cinema strip and changes nothing; x 24 turns cinema mode on, so
        // the strip covers the panel's first 25 columns.
        QTest::mouseClick(window->SidePanel(), Qt::LeftButton, {}, QPoint(25, 400));
        QVERIFY(!ws->settings.cinemode);
        QTest::mouseClick(window->SidePanel(), Qt::LeftButton, {}, QPoint(24, 400));
        QVERIFY(ws->settings.cinemode);
        // In cinema mode the panel shrinks to the strip and the tabs are hidden; a click in the
        // strip turns it off and the panel is 410 wide again.
        QCOMPARE(window->SidePanel()->width(), 25);
        QVERIFY(!window->Tabs()->isVisible());
        QTest::mouseClick(window->SidePanel(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!ws->settings.cinemode);
        QCOMPARE(window->SidePanel()->width(), 410);
        // SetCinemaMode takes 0 for on and 1 for off.
        window->SetCinemaMode(0);
        QVERIFY(ws->settings.cinemode);
        window->SetCinemaMode(1);
        QVERIFY(!ws->settings.cinemode);
    }

    void timerGroupDrivesTheTick() {
        ViewTab* view = window->View();
        view->samples_per_tick->setValue(5);
        // Checking the preview box starts the Qt timer and sets tick.running; SetRunning(0) stops
        // the timer and unchecks the box.
        view->preview_box->setChecked(true);
        QVERIFY(view->Timer()->isActive());
        QVERIFY(ws->tick.running);
        view->SetRunning(0);
        QVERIFY(!view->Timer()->isActive());
        QVERIFY(!view->preview_box->isChecked());

        // OnTimer is called directly, so one tick advances the counter by samples_per_tick, 5; the
        // label shows the samples and 0,005 ms with a decimal comma.
        view->OnTimer();
        QCOMPARE(ws->SampleCounter, std::int64_t{5});
        QCOMPARE(view->time_label->text(), QString("5 0,005 ms"));
        QVERIFY(view->tick_label->text().startsWith("timer1: "));
        QCOMPARE(view->camera_label2->text(), QString("RY=0 RX=0 CZ=-100"));
        // Reset zeroes the counter, and the time label reads "0 0 ms".
        QTest::mouseClick(view->reset_button, Qt::LeftButton);
        QCOMPARE(ws->SampleCounter, std::int64_t{0});
        QCOMPARE(view->time_label->text(), QString("0 0 ms"));

        view->timer_delay->setValue(20);
        // timer_delay sets the timer interval in milliseconds, and do_render drives tick.DoRender.
        QCOMPARE(view->Timer()->interval(), 20);
        view->do_render->setChecked(false);
        QVERIFY(!ws->tick.DoRender);
    }

    void cameraButtonsAndReadout() {
        ViewTab* view = window->View();
        auto* view_y = view->findChild<QPushButton*>("view Y");
        QVERIFY(view_y);
        QTest::mouseClick(view_y, Qt::LeftButton);
        // The button only sets a target; Advance moves the camera toward it, reaching tilt 45
        // after 0.25 and tilt 90 after 0.5.
        window->Scene()->camera().Advance(0.25);
        QCOMPARE(ws->camera.tilt, 45.0);
        window->Scene()->camera().Advance(0.25);
        QCOMPARE(ws->camera.tilt, 90.0);
        QCOMPARE(ws->camera.yaw, 0.0);
        // RY follows the yaw and RX the tilt.
        QCOMPARE(view->camera_label2->text(), QString("RY=0 RX=90 CZ=-100"));

        auto* reset = view->findChild<QPushButton*>("reset cam pos");
        QTest::mouseClick(reset, Qt::LeftButton);
        // The reset is also reached through Advance: after 0.5 more the distance is 0 and CZ reads
        // 0.
        window->Scene()->camera().Advance(0.5);
        QCOMPARE(ws->camera.distance, 0.0);
        QCOMPARE(view->camera_label2->text(), QString("RY=0 RX=90 CZ=0"));
    }

    void dragOnTheViewOrbitsAndRefreshesTheReadout() {
        SceneView* scene = window->Scene();
        // Builds a left-button mouse event at a view position together with its global position
        // and sends it at once, so the camera can be checked right after.
        const auto send = [scene](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
            QMouseEvent event(type, pos, scene->mapToGlobal(pos), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(scene, &event);
        };
        send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
        send(QEvent::MouseMove, {150, 150}, Qt::LeftButton);
        // At the default sensitivity a 50-pixel move to the right and down turns the yaw by 10 and
        // the tilt by -10.
        QCOMPARE(ws->camera.yaw, 10.0);
        QCOMPARE(ws->camera.tilt, -10.0);
        send(QEvent::MouseButtonRelease, {150, 150}, Qt::NoButton);
        QCOMPARE(window->View()->camera_label2->text(), QString("RY=10 RX=-10 CZ=-100"));

        // "mouse sens" 10 halves the turn.
        window->View()->mouse_sens->setValue(10);
        send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
        send(QEvent::MouseMove, {150, 100}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {150, 100}, Qt::NoButton);
        // The yaw adds up over drags: 10 from the first plus 5 from this 50-pixel move.
        QCOMPARE(ws->camera.yaw, 15.0);
    }

    void lightChoiceFillsThenApplies() {
        ViewTab* view = window->View();
        // Index 3 stands for scene light 2, as index 0 is "<select>".
        view->light_choice->setCurrentIndex(3); // "Light 3"
        const SceneLight before = window->Scene()->light(2);
        QVERIFY(!before.on);
        auto* on = view->findChild<QCheckBox*>("turn on");
        QVERIFY(on);
        QVERIFY(!on->isChecked());
        // Choosing the light only fills the controls from it; the light's position is unchanged.
        QCOMPARE(window->Scene()->light(2).position, before.position);
        // Checking the box applies at once, switching the light on with its colour set.
        on->setChecked(true);
        QVERIFY(window->Scene()->light(2).on);
        QCOMPARE(window->Scene()->light(2).colour, std::uint32_t{0xFF6A5ACD});
        view->light_choice->setCurrentIndex(0); // "<select>" applies nothing
        on->setChecked(false);
        // With "<select>" chosen the box no longer reaches any light, so light 2 stays on.
        QVERIFY(window->Scene()->light(2).on);
    }

    void selectingAConductorFitsTheIndicatorCube() {
        AddConductor(*ws, "Rect 20 30");
        // Selecting the conductor shows the indicator cube sized to it; the show_indcube setting
        // is read on each refresh.
        window->Cond()->refreshList(0);
        QVERIFY(window->Scene()->indicatorCube().visible);
        const double width = window->Scene()->indicatorCube().size.X;
        ws->settings.show_indcube = false;
        window->Cond()->refreshList(0);
        QVERIFY(!window->Scene()->indicatorCube().visible);
        ws->settings.show_indcube = true;
        window->Cond()->refreshList(0);
        // Turned back on, the cube comes back with the same width as before.
        QCOMPARE(window->Scene()->indicatorCube().size.X, width);
    }

    void demoSceneRunsUnderTheTimer() {
        AddDemoScene(*ws);
        window->Cond()->refreshList(0);
        const std::uint64_t revision = ws->slices[0].texture_revision;
        ViewTab* view = window->View();
        view->samples_per_tick->setValue(10);
        // Each tick simulates 10 samples, and the wait makes sure the view has drawn at least one
        // frame; qWaitFor gives false on timeout.
        for (int k = 0; k < 3; ++k) {
            view->OnTimer();
            QVERIFY(QTest::qWaitFor([&] { return window->Scene()->frameCount() > 0; }));
        }
        QCOMPARE(ws->SampleCounter, std::int64_t{30});
        // The slice's texture revision changes as the samples run, and the grabbed scene is a real
        // frame with triangles and no render error.
        QVERIFY2(ws->slices[0].texture_revision != revision, "the auto-updating slice follows");
        const QImage picture = window->Scene()->grabScene();
        QVERIFY(!picture.isNull());
        QVERIFY(window->Scene()->lastFrameTriangles() > 0);
        QVERIFY(window->Scene()->renderError().isEmpty());
    }

    void demoDataSetShowsTimeTraceSpectrumAndLiveValues() {
        AddDemoScene(*ws);
        int rx = -1;
        // Finds a receive coil; with several, the last one is kept, as the loop does not stop at
        // the first.
        for (std::size_t i = 0; i < ws->conductors.size(); ++i)
            if (ws->conductors[i].isRX) rx = static_cast<int>(i);
        QVERIFY(rx >= 0);
        const std::string name = ws->conductors[static_cast<std::size_t>(rx)].name;
        window->Cond()->refreshList(rx);
        // The live preview plots the coil's value for every simulated sample.
        ViewTab* view = window->View();
        view->samples_per_tick->setValue(20);
        view->OnTimer();
        QVERIFY(window->DataPreview()->isVisible());
        // Twenty samples in one tick give at least 19 points for the coil's series in the live
        // preview.
        QVERIFY(window->DataPreview()->SeriesPoints(name).size() >= 19);

        QWidget* group = window->Cond()->findChild<QWidget*>("dataGeneration");
        QVERIFY(group);
        group->findChild<QCheckBox*>("previewTime")->setChecked(true);
        group->findChild<QCheckBox*>("previewSpectrum")->setChecked(true);
        // With both previews checked, a data set run shows the full trace with one point per
        // datasize sample, and a logarithmic FFT preview with one _abs series.
        group->findChild<QPushButton*>("generateDataSet")->click();
        QVERIFY(window->Graph()->isVisible());
        QCOMPARE(window->Graph()->SeriesPoints(name + "_full").size(),
                 static_cast<std::size_t>(ws->settings.datasize));
        QVERIFY(window->FFTPreview()->isVisible());
        QCOMPARE(window->FFTPreview()->SeriesCount(), 1);
        QVERIFY(window->FFTPreview()->Logarithmic());
        QVERIFY(!window->FFTPreview()->SeriesPoints(name + "_abs").empty());
        // A second run replaces the trace instead of adding one.
        group->findChild<QPushButton*>("generateDataSet")->click();
        // Still one series after the second run, and the run counter shows two runs.
        QCOMPARE(window->Graph()->SeriesCount(), 1);
        QCOMPARE(ws->data_run_state.run_counter, 2);
    }

    void longRunsCanBeCancelledFromTheProgressNote() {
        QWidget* group = window->Cond()->findChild<QWidget*>("dataGeneration");
        QVERIFY(group);
        QPushButton* cancel = window->Progress()->CancelButton();
        // isVisibleTo is checked against the note, which may itself be hidden, so it tells only
        // whether the button is shown within it.
        QVERIFY(!cancel->isVisibleTo(window->Progress()));
        // While a system-matrix run or a data set goes, the note's "cancel" sets the flags
        // their loops read; afterwards the button is gone and no request is left behind.
        QMetaObject::invokeMethod(group, "longRunStarted");
        QVERIFY(cancel->isVisibleTo(window->Progress()));
        // Both flags are cleared first, so the click is seen to set them.
        ws->system_matrix.cancel = false;
        ws->data_run_state.cancel = false;
        cancel->click();
        QVERIFY(ws->system_matrix.cancel);
        QVERIFY(ws->data_run_state.cancel);
        QMetaObject::invokeMethod(group, "longRunFinished");
        QVERIFY(!cancel->isVisibleTo(window->Progress()));
        QVERIFY(!ws->system_matrix.cancel);
        QVERIFY(!ws->data_run_state.cancel);
    }

    // "run project" writes the results folder of the main job for the scene in the window,
    // as orbweave-cli run does; its note's "cancel" stops it before the next step.
    void runProjectWritesTheResultsFolder() {
        const QString results = QString(ORBWEAVE_BINARY_DIR) + "/window_run_results";
        // Removing the folder first keeps files from an earlier run from passing the checks.
        QDir(results).removeRecursively();
        ViewTab* view = window->View();
        QVERIFY(
            view->LoadProjectFile(std::string(ORBWEAVE_SOURCE_DIR) + "/examples/ffp_scanner.orb5"));
        // ask_folder is replaced, so no dialog opens and the job writes into results.
        view->ask_folder = [&](const std::string&) { return results.toStdString(); };
        // The View tab is made current so the run button is visible and can be clicked.
        window->Tabs()->setCurrentIndex(0);
        QPushButton* run = view->findChild<QPushButton*>("runProject");
        QVERIFY(run && run->isVisible());
        QTest::mouseClick(run, Qt::LeftButton);
        for (const char* file :
             {"report.txt", "receive_x.mpi", "receive_x.dbl", "spectrum_receive_x.csv",
              "spectrum_receive_x.svg", "slice_0_centre_xz.png"})
            QVERIFY2(QFile::exists(results + "/" + file), file);
        // The report is read back and split on CRLF line ends with empty lines dropped; its first
        // line is the window caption, and exactly one line holds the data set.
        const QStringList report = [&] {
            QFile f(results + "/report.txt");
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        }();
        QCOMPARE(report.first(), QString::fromStdString(WindowCaption()));
        QVERIFY(report.filter("  data set: ").size() == 1);
        // The report's lines are in the message list too; the note is gone.
        QVERIFY(window->View()
                    ->MessageList()
                    ->findItems("field at the origin:", Qt::MatchExactly)
                    .size() == 1);
        QVERIFY(!window->Progress()->isVisible());
        QVERIFY(window->Notice()->isVisible());

        // Cancelled at once: the job stops before its first step and writes no report.
        QDir(results).removeRecursively();
        // A connection to longRunStarted clicks the note's cancel as soon as the job starts;
        // RunProjectInto then returns false.
        QObject::connect(view, &ViewTab::longRunStarted, view,
                         [&] { window->Progress()->CancelButton()->click(); });
        QVERIFY(!view->RunProjectInto(results.toStdString()));
        QVERIFY(!QFile::exists(results + "/report.txt"));
        QVERIFY(!window->Progress()->CancelButton()->isVisibleTo(window->Progress()));
    }

    void projectSavedAndLoadedThroughTheViewTab() {
        const std::string file = std::string(ORBWEAVE_BINARY_DIR) + "/window_test.orb5";
        // Any old file is removed so that a stale save cannot pass.
        std::remove(file.c_str());
        AddDemoScene(*ws);
        window->Cond()->refreshList(0);
        const std::size_t conductors = ws->conductors.size();
        ViewTab* view = window->View();
        view->save_scripting->setChecked(true);
        QVERIFY(view->SaveProjectFile(file));
        // The save_scripting box reaches the workspace's project_file settings.
        QVERIFY(ws->project_file.save_scripting);

        // Loading replaces the scene instead of adding to it, and the tabs follow.
        ws->settings.datasize = 77;
        // Data size 77 and an extra conductor are set after the save, so the load must overwrite
        // them: the data size box then shows 2000, the value saved.
        AddConductor(*ws, "Rect 20 30");
        QVERIFY(view->LoadProjectFile(file));
        QCOMPARE(ws->conductors.size(), conductors);
        QCOMPARE(window->Cond()->findChild<QListWidget*>("conductorList")->count(),
                 static_cast<int>(conductors));
        QVERIFY(window->Cond()->selectedIndices().empty());
        QCOMPARE(window->Cond()->findChild<QSpinBox*>("dataSize")->value(), 2000);
        // The project folder becomes the loaded file's folder, with a trailing slash.
        QCOMPARE(ws->folders.project, std::string(ORBWEAVE_BINARY_DIR) + "/");

        // A file that is not a project leaves a notice, not a crash.
        const std::string bad = std::string(ORBWEAVE_BINARY_DIR) + "/window_test_bad.orb5";
        { std::ofstream(bad) << "Version: 5.24\r\n** Orbweave **\r\n"; }
        // A file with only the header lines is refused: the load returns false and a notice is
        // shown.
        QVERIFY(!view->LoadProjectFile(bad));
        QVERIFY(window->Notice()->isVisible());
    }

    void spinboxIncReachesEveryTab() {
        // The translation and rotation boxes of the conductor, slice and ensemble tabs, the
        // field-arrow scale and threshold, the particle parameters, the STL boxes.
        struct Box {
            QWidget* tab;
            const char* name;
        };
        const Box boxes[] = {{window->Cond(), "transX"},  {window->Cond(), "rotZ"},
                             {window->Slice(), "transY"}, {window->Slice(), "rotX"},
                             {window->MNP(), "transZ"},   {window->MNP(), "rotY"},
                             {window->MNP(), "msat"},     {window->MNP(), "t1"},
                             {window->MFA(), "scale"},    {window->MFA(), "threshold"}};
        // One value of spinbox_inc sets the step of every listed box, including the STL rotate and
        // distance boxes.
        window->View()->spinbox_inc->setValue(0.25);
        for (const Box& b : boxes) {
            auto* box = b.tab->findChild<QDoubleSpinBox*>(b.name);
            QVERIFY2(box, b.name);
            QCOMPARE(box->singleStep(), 0.25);
        }
        QCOMPARE(window->STL()->rotate[1]->singleStep(), 0.25);
        QCOMPARE(window->STL()->dist[2]->singleStep(), 0.25);
        // The sizes are whole pixels and keep their step.
        QCOMPARE(window->Slice()->findChild<QDoubleSpinBox*>("sizeX")->singleStep(), 1.0);
    }

    void loadedProjectFillsEveryList() {
        const std::string file = std::string(ORBWEAVE_BINARY_DIR) + "/window_lists.orb5";
        std::remove(file.c_str());
        AddDemoScene(*ws);
        QVERIFY(window->View()->SaveProjectFile(file));
        // All slices are deleted before loading, so the slice list can only be filled from the
        // file.
        DeleteAllSlices(*ws);
        QVERIFY(window->View()->LoadProjectFile(file));
        const std::pair<QWidget*, std::size_t> lists[] = {{window->Cond(), ws->conductors.size()},
                                                          {window->Slice(), ws->slices.size()},
                                                          {window->MFA(), ws->mfas.size()},
                                                          {window->MNP(), ws->ensembles.size()}};
        for (const auto& [tab, count] : lists) {
            QVERIFY(count > 0);
            // findChild returns the first list in each tab; its row count must match the loaded
            // records.
            QCOMPARE(tab->findChild<QListWidget*>()->count(), static_cast<int>(count));
        }
        QVERIFY(window->Slice()->selectedIndices().empty());
    }

    void windowModesSetTheFullscreenFlag() {
        // Mode 2 maximises and sets the fullscreen flag, mode 1 minimises, and mode 0 restores a
        // normal window and clears the flag.
        window->SetWindowMode(2);
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QVERIFY(ws->settings.fullscreen);
        // Minimising leaves the flag as it is.
        window->SetWindowMode(1);
        QVERIFY(window->windowState() & Qt::WindowMinimized);
        QVERIFY(ws->settings.fullscreen);
        window->SetWindowMode(0);
        QVERIFY(!(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
        QVERIFY(!ws->settings.fullscreen);
    }

    void toolWindowsRiseInTheirOrder() {
        // The wizard and the painter are made on first use; the others exist from the start.
        std::vector<QWidget*> tools = window->ToolWindows();
        QCOMPARE(tools.size(), std::size_t{10});
        // Slots 1 and 5 stay null until the wizard and coilPaint buttons are clicked.
        QVERIFY(!tools[1] && !tools[5]);
        QTest::mouseClick(window->Cond()->findChild<QPushButton*>("wizard"), Qt::LeftButton);
        QTest::mouseClick(window->Cond()->findChild<QPushButton*>("coilPaint"), Qt::LeftButton);
        tools = window->ToolWindows();
        const char* captions[] = {
            "data preview",  "Conductor Wizard",     "slice preview", "Magnetic field preview",
            "FFT preview",   "paint your conductor", "Graph",         "data2text preview",
            "image preview", "slider control panel"};
        for (std::size_t i = 0; i < tools.size(); ++i) {
            QVERIFY2(tools[i], captions[i]);
            QVERIFY2(tools[i]->windowTitle().startsWith(captions[i]),
                     qPrintable(tools[i]->windowTitle()));
            tools[i]->show();
        }
        // The data2text preview is 482 by 569 once shown.
        QCOMPARE(tools[7]->size(), QSize(482, 569));
        // Raised in order: the control panel ends on top of all the others.
        window->raise();
        window->activateWindow();
        window->RaiseToolWindows();
        QApplication::processEvents();
        for (QWidget* w : tools) QVERIFY(w->isVisible());
        // Closing the main window closes them all.
        answer = true;
        // With answer true the close is accepted, and every tool window is hidden along with the
        // main window.
        QVERIFY(window->close());
        for (QWidget* w : tools) QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
    }

    void commandLineListLandsOnTheCondTab() {
        const std::string file = std::string(ORBWEAVE_BINARY_DIR) + "/window_test.cnl";
        std::remove(file.c_str());
        {
            // A separate workspace on a RecordingHost writes a one-conductor list file, so the
            // window's own workspace starts empty.
            RecordingHost rec;
            Workspace other(rec);
            AddConductor(other, "Rect 20 30");
            SaveConductorList(other, 0, file);
        }
        // Opening the file from the command line loads the list, switches to the Cond tab at index
        // 1 and leaves a conductor selected.
        window->OpenCommandLine({file});
        QCOMPARE(window->Tabs()->currentIndex(), 1);
        QCOMPARE(ws->conductors.size(), std::size_t{1});
        QVERIFY(!window->Cond()->selectedIndices().empty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_xvfb_test.moc"
