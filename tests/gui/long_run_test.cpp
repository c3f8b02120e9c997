// Long actions started from the window: a data set of 200000 samples, a system-function
// run, the STL particle fill and a project load show the progress note with a percentage,
// the window keeps painting while they run, and the note's "cancel", clicked as a person
// clicks it while the run goes on, stops them with nothing kept.
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "gui/cond_tab.h"
#include "gui/data_generation_group.h"
#include "gui/decimal_spin_box.h"
#include "gui/main_window.h"
#include "gui/overlay_panels.h"
#include "gui/qt_host.h"
#include "gui/stl_tab.h"
#include "gui/view_tab.h"
#include "io/project_file.h"
#include "model/script_memory.h"
#include "model/sm_settings.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "person.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <set>
#include <string>

using namespace orbweave;

namespace {

struct Scene {
    gui::QtHost host;
    Workspace ws{host};
};

std::string ProjectBytes(const Workspace& ws) {
    std::string text;
    for (const std::string& line : ProjectFileLines(ws)) text += line + "\r\n";
    return text;
}

// Watches the progress note while a run goes on (a timer, which fires whenever the run lets
// the window process its events): keeps the title and text it showed with a percentage and the
// paint events of the note, and once it has shown `before_cancel` different percentages clicks its
// "cancel".
class NoteWatcher : public QObject {
public:
    NoteWatcher(gui::ProgressNote* note, int before_cancel)
        : note_(note), before_cancel_(before_cancel) {
        note_->installEventFilter(this);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }
    std::set<QString> texts;
    int paints = 0;
    int paints_before_cancel = -1;
    bool clicked = false;
    QString picture; // the window as the note offers "cancel", saved in the build folder

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == note_ && event->type() == QEvent::Paint) ++paints;
        return false;
    }

private:
    void Look() {
        if (!note_->isVisible()) return;
        const QString shown = note_->Title() + " | " + note_->Text();
        if (shown.contains('%')) {
            texts.insert(shown);
        } else if (before_cancel_ > 0) {
            return;
        }
        QPushButton* cancel = note_->CancelButton();
        if (clicked || static_cast<int>(texts.size()) < before_cancel_ || !cancel->isVisible() ||
            !cancel->isEnabled())
            return;
        clicked = true;
        paints_before_cancel = paints;
        if (!picture.isEmpty())
            note_->window()->grab().save(QStringLiteral(ORBWEAVE_BINARY_DIR "/") + picture);
        person::Click(cancel);
    }

    gui::ProgressNote* note_;
    int before_cancel_;
    QTimer timer_;
};

// A mouse click on the tab's caption in the tab bar.
void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

QString LastNotice(gui::MainWindow& window) {
    return window.findChild<gui::NoticePanel*>()->Text();
}

} // namespace

class LongRunTest : public QObject {
    Q_OBJECT

private slots:
    void dataSetAndSystemFunctionCancelFromTheNote_data();
    void dataSetAndSystemFunctionCancelFromTheNote();
    void stlFillCancelledAddsNoParticles();
    void cancelledLoadLeavesThePreviousScene();
};

void LongRunTest::dataSetAndSystemFunctionCancelFromTheNote_data() {
    QTest::addColumn<int>("kind"); // -1: "generate data set"; else the SM kind
    QTest::addColumn<bool>("sample_engine");
    QTest::addColumn<QString>("stopped");
    QTest::newRow("data set of 200000 samples")
        << -1 << true << "generate_data stopped: nothing written or kept";
    // The particle-by-particle engine reports its share after each stretch of samples.
    QTest::newRow("data set, particle-by-particle engine")
        << -1 << false << "generate_data stopped: nothing written or kept";
    QTest::newRow("system function (frequency data)")
        << int{kSMFourierData} << true << "calc system matrix cancelled: nothing kept or written";
}

void LongRunTest::dataSetAndSystemFunctionCancelFromTheNote() {
    QFETCH(int, kind);
    QFETCH(bool, sample_engine);
    QFETCH(QString, stopped);
    Scene s;
    const int drive = AddConductor(s.ws, "Solenoid 32 20 5 0 1");
    SetCurrentSettings(s.ws, s.ws.conductors[static_cast<std::size_t>(drive)], 1, "5 25000 0");
    AddConductor(s.ws, "Solenoid 32 15 10 0 1");
    add_mnp(s.ws, kind < 0 ? "Cuboid 2 2 1 1 1 1" : "Cuboid 30 30 2 1 1 1", true);
    SetDataSize(s.ws, kind < 0 ? 200000 : 2048);
    // Both engines report their share of samples done: the sample-by-sample one every
    // hundredth of the run, the particle-by-particle one after each stretch.
    s.ws.settings.MT_useV2 = !sample_engine;
    s.host.answer_questions = [](const std::string&) { return true; };
    gui::MainWindow window(s.ws, &s.host);
    window.ShowLoadedScene();
    QVERIFY(person::ShowActive(&window));
    ClickTab(window.Tabs(), 1);
    window.Cond()->refreshList(1); // the receive coil is the shown conductor
    gui::DataGenerationGroup* group = window.Cond()->DataGeneration();
    person::Click(group->findChild<QCheckBox*>("isReceiveCoil"));
    QVERIFY(s.ws.conductors[1].isRX);
    person::Click(group->findChild<QCheckBox*>("keepForScript"));

    NoteWatcher watch(window.Progress(), 3);
    if (sample_engine)
        watch.picture = kind < 0 ? "long_run_data_set.png" : "long_run_system_function.png";
    if (kind < 0) {
        person::Click(group->findChild<QPushButton*>("generateDataSet"));
    } else {
        group->findChild<QComboBox*>("smKind")->setCurrentIndex(kind);
        person::Click(group->findChild<QPushButton*>("calcSFSM"));
    }
    QVERIFY2(watch.clicked, qPrintable(QString("percentages seen: %1; notice: %2")
                                           .arg(watch.texts.size())
                                           .arg(LastNotice(window))));
    // The note's percentage changed and the note was painted while the run went on.
    QVERIFY(watch.texts.size() >= 3);
    QVERIFY2(watch.paints_before_cancel >= 2, qPrintable(QString::number(watch.paints)));
    QCOMPARE(LastNotice(window), stopped);
    QVERIFY(FindData(s.ws, "INTERN", false) < 0);
    QVERIFY(s.ws.memory.sf_data.empty());
    QVERIFY(!s.ws.data_run_state.cancel && !s.ws.system_matrix.cancel);
    QVERIFY(!window.Progress()->CancelButton()->isVisible());
}

void LongRunTest::stlFillCancelledAddsNoParticles() {
    Scene s;
    gui::MainWindow window(s.ws, &s.host);
    QVERIFY(person::ShowActive(&window));
    gui::STLTab* tab = window.STL();
    QVERIFY(tab->LoadFile(ORBWEAVE_SOURCE_DIR "/examples/phantom.stl"));
    ClickTab(window.Tabs(), 5);
    // 801 planes across the ellipsoid phantom.
    person::ClickAndType(tab->count[2], "400");
    person::Key(Qt::Key_Tab);
    person::ClickAndType(tab->dist[2], "0,01");
    person::Key(Qt::Key_Tab);
    QCOMPARE(tab->count[2]->value(), 400);
    NoteWatcher watch(window.Progress(), 3);
    watch.picture = "long_run_stl_fill.png";
    person::Click(tab->generate_button);
    QVERIFY2(watch.clicked, qPrintable(QString("percentages seen: %1").arg(watch.texts.size())));
    QVERIFY(watch.paints_before_cancel >= 2);
    QVERIFY(std::all_of(watch.texts.begin(), watch.texts.end(),
                        [](const QString& t) { return t.contains(" | calc points: "); }));
    QCOMPARE(LastNotice(window), QString(kFillCancelled));
    QVERIFY(s.ws.ensembles.empty());
    QVERIFY(tab->voxel_grid().voxels.empty());
    QVERIFY(!s.ws.data_run_state.cancel);

    // Without "cancel" the same fill runs to its end.
    watch.texts.clear();
    NoteWatcher idle(window.Progress(), 1'000'000);
    person::ClickAndType(tab->count[2], "3");
    person::Key(Qt::Key_Tab);
    person::Click(tab->generate_button);
    QCOMPARE(s.ws.ensembles.size(), std::size_t{1});
    QVERIFY(!s.ws.ensembles[0].mnps.empty());
}

void LongRunTest::cancelledLoadLeavesThePreviousScene() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("many.orb5").toStdString();
    {
        Scene other;
        for (int k = 0; k < 40; ++k)
            AddConductor(other.ws, "Wire " + std::to_string(k + 2) + " 20");
        SaveProject(other.ws, file);
    }
    Scene s;
    AddConductor(s.ws, "Solenoid 8 30 2 0 10");
    add_mnp(s.ws, "Cuboid 2 2 1 1 1 1", true);
    const std::string before = ProjectBytes(s.ws);
    const std::string folder = s.ws.folders.project;
    gui::MainWindow window(s.ws, &s.host);
    window.ShowLoadedScene();
    QVERIFY(person::ShowActive(&window));

    NoteWatcher watch(window.Progress(), 3);
    watch.picture = "long_run_project_load.png";
    // The file dialog of "Load" answered with `file`.
    QVERIFY(!window.View()->LoadProjectFile(file));
    QVERIFY(watch.clicked);
    QVERIFY(watch.paints_before_cancel >= 2);
    QVERIFY(std::any_of(watch.texts.begin(), watch.texts.end(), [](const QString& t) {
        return t.startsWith("opening ORB5 file: ") && t.contains(" | conductorlist [");
    }));
    QCOMPARE(LastNotice(window), QString("opening ORB5 file cancelled: the scene is as before"));
    QVERIFY(ProjectBytes(s.ws) == before);
    QCOMPARE(s.ws.conductors.size(), std::size_t{1});
    QCOMPARE(s.ws.folders.project, folder);
    QVERIFY(!s.ws.data_run_state.cancel);
    QVERIFY(!window.Progress()->isVisible());

    // Not cancelled, the load replaces the scene.
    NoteWatcher idle(window.Progress(), 1'000'000);
    QVERIFY(window.View()->LoadProjectFile(file));
    QCOMPARE(s.ws.conductors.size(), std::size_t{40});
}

QTEST_MAIN(LongRunTest)
#include "long_run_test.moc"
