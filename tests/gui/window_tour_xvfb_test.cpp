// The whole window driven once as a new user drives it, under a virtual X server: from an
// empty start to a generated data set and a saved project, with clicks on what is shown
// and keys to whatever has the focus (tests/gui/person.h), the save dialog included. A
// picture of the screen after each step goes to <build>/tour/.
#include "gui/cond_tab.h"
#include "gui/data_generation_group.h"
#include "gui/main_window.h"
#include "gui/mnp_tab.h"
#include "gui/qt_host.h"
#include "gui/view_tab.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "person.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orbweave;

namespace {

const QString kShots = ORBWEAVE_BINARY_DIR "/tour";

void Shot(const QString& name) {
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QDir().mkpath(kShots);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen->grabWindow(0).save(kShots + "/" + name + ".png"));
}

void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(tabs->currentIndex(), index);
}

template <class W> W* Find(QWidget* in, const char* name) {
    W* w = in->findChild<W*>(QString::fromUtf8(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

// Clicks the list's row `row` as a person does.
void ClickRow(QListWidget* list, int row) {
    const QRect at = list->visualItemRect(list->item(row));
    person::ScrollTo(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
}

// A click on a check box's square, where a person aims (its centre may lie right of its
// caption, where a click does nothing).
void ClickBox(QCheckBox* box) {
    person::ScrollTo(box);
    const QPoint at(8, box->height() / 2);
    QWidget* hit = person::WidgetAt(box, at);
    QTest::mouseClick(hit, Qt::LeftButton, {},
                      hit->mapFrom(box->window(), box->mapTo(box->window(), at)));
}

} // namespace

class WindowTourTest : public QObject {
    Q_OBJECT

private slots:
    void fromAnEmptyStartToADataSetAndASavedProject();
};

void WindowTourTest::fromAnEmptyStartToADataSetAndASavedProject() {
    QTemporaryDir dir;
    gui::QtHost host;
    Workspace ws{host};
    host.answer_questions = [](const std::string&) { return true; };
    gui::MainWindow window(ws, &host);
    QVERIFY(person::ShowActive(&window));
    QTabWidget* tabs = window.Tabs();
    Shot("01_empty_start");

    // The drive coil: "add new", its generator line, a sine current.
    ClickTab(tabs, 1);
    gui::CondTab* cond = window.Cond();
    person::Click(Find<QPushButton>(cond, "addNew"));
    QCOMPARE(ws.conductors.size(), std::size_t{1});
    person::ClickAndType(Find<QComboBox>(cond, "settingsLine"), "Solenoid 32 20 5 0 1");
    person::Key(Qt::Key_Return);
    QCOMPARE(QString::fromStdString(ws.conductors[0].elementsetting),
             QString("Solenoid 32 20 5 0 1"));
    auto* kind = Find<QComboBox>(cond, "currentKind");
    person::Click(kind); // opens the list
    person::Key(Qt::Key_Down);
    person::Key(Qt::Key_Return);
    QCOMPARE(kind->currentIndex(), 1);
    person::ClickAndType(Find<QLineEdit>(cond, "currentText"), "5 25000 0");
    person::Key(Qt::Key_Return);
    Shot("02_drive_coil_with_current");

    // The receive coil.
    person::Click(Find<QPushButton>(cond, "addNew"));
    QCOMPARE(ws.conductors.size(), std::size_t{2});
    person::ClickAndType(Find<QComboBox>(cond, "settingsLine"), "Solenoid 32 15 10 0 1");
    person::Key(Qt::Key_Return);
    ClickRow(Find<QListWidget>(cond, "conductorList"), 1);
    gui::DataGenerationGroup* data = cond->DataGeneration();
    ClickBox(Find<QCheckBox>(data, "isReceiveCoil"));
    QVERIFY(ws.conductors[1].isRX);
    ClickBox(Find<QCheckBox>(data, "previewTime"));
    QVERIFY(ws.data_run.preview_time);
    Shot("03_receive_coil");

    // Particles between the coils.
    ClickTab(tabs, 4);
    gui::MNPTab* mnp = window.MNP();
    person::Click(Find<QPushButton>(mnp, "addNew"));
    QCOMPARE(ws.ensembles.size(), std::size_t{1});
    person::ClickAndType(Find<QComboBox>(mnp, "settingsLine"), "Cuboid 4 4 2 1 1 1");
    person::Key(Qt::Key_Return);
    QVERIFY(!ws.ensembles[0].mnps.empty());
    Shot("04_particles");

    // The data set of the receive coil.
    ClickTab(tabs, 1);
    ClickRow(Find<QListWidget>(cond, "conductorList"), 1);
    person::Click(Find<QPushButton>(data, "generateDataSet"));
    QCOMPARE(ws.data_run_state.run_counter, 1);
    Shot("05_data_set");

    // "Save" on the View tab: the file name typed into the dialog, then Return.
    ClickTab(tabs, 0);
    const QString file = dir.filePath("tour.orb5");
    bool typed = false;
    QTimer::singleShot(300, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        Shot("06_save_dialog");
        person::Key(Qt::Key_A, Qt::ControlModifier);
        person::Type(file);
        person::Key(Qt::Key_Return);
        typed = true;
    });
    person::Click(Find<QPushButton>(window.View(), "saveProject"));
    QVERIFY(typed);
    QVERIFY(std::filesystem::exists(file.toStdString()));
    std::ifstream in(file.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string expected;
    for (const std::string& line : ProjectFileLines(ws)) expected += line + "\r\n";
    QVERIFY(text.str() == expected);
    Shot("07_saved_project");
}

QTEST_MAIN(WindowTourTest)
#include "window_tour_xvfb_test.moc"
