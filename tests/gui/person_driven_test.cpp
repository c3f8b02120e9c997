// The side panel's tabs and tool windows driven only as a person drives them, on the
// offscreen platform: a mouse click on what is visible, then keys to whatever widget has
// the focus afterwards (tests/gui/person.h).
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/cond_tab.h"
#include "gui/fit_widgets.h"
#include "gui/main_window.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/scene/scene_view.h"
#include "gui/slice_tab.h"
#include "gui/stl_tab.h"
#include "gui/undo_history.h"
#include "gui/view_tab.h"
#include "gui/wizard_dialog.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "person.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>
#include <string>

using namespace orbweave;

namespace {

// A workspace with a recording host.
struct Scene {
    RecordingHost host;
    Workspace ws{host};
};

std::unique_ptr<gui::RecordListTab> MakeTab(const QString& which, Workspace& ws) {
    if (which == "Cond") return std::make_unique<gui::CondTab>(ws);
    if (which == "MFA") return std::make_unique<gui::MFATab>(ws);
    return std::make_unique<gui::MNPTab>(ws);
}

template <class W> W* Find(QWidget* in, const char* name) {
    W* w = in->findChild<W*>(QString::fromUtf8(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

// The generator line each tab keeps of its records, in list order.
QStringList Lines(const QString& which, const Workspace& ws) {
    QStringList out;
    if (which == "Cond")
        for (const TConductor& c : ws.conductors) out << QString::fromStdString(c.elementsetting);
    if (which == "MFA")
        for (const TMFA& m : ws.mfas) out << QString::fromStdString(m.settings);
    if (which == "MNP")
        for (const TEnsemble& e : ws.ensembles) out << QString::fromStdString(e.settings);
    return out;
}

// A mouse click on the tab's caption in the tab bar.
void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(tabs->currentIndex(), index);
}

// Whether `w` lies wholly inside the visible part of the scroll area `area`.
bool InView(QScrollArea* area, QWidget* w) {
    const QRect shown = area->viewport()->rect();
    const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return shown.contains(at);
}

// The project file's bytes of the scene, as "Save" writes them.
std::string ProjectBytes(const Workspace& ws) {
    std::string text;
    for (const std::string& line : ProjectFileLines(ws)) text += line + "\r\n";
    return text;
}

} // namespace

class PersonDrivenTest : public QObject {
    Q_OBJECT

private slots:
    void returnInTheSettingsLineAcceptsOnce_data();
    void returnInTheSettingsLineAcceptsOnce();
    void wizardTakesTheCondTabsLineAndRefusesAnEmptySeries();
    void wheelScrollsThePanelPastBoxesWithoutFocus_data();
    void wheelScrollsThePanelPastBoxesWithoutFocus();
    void windowWithoutOpenGLShowsANoticeInPlaceOfTheView();
    void tubeSemiAxesCountGridSteps();
    void newSliceShowsNoRangeAndFitsThePanel();
    void condTabSavesLoadsConductorListsAndShowsElectrics();
    void undoAndRedoTwentyEditsGiveTheProjectBytes();
    void undoHistoryStaysBounded();
    void everyTabFitsTheWindow_data();
    void everyTabFitsTheWindow();
    void commandLineAnswersAndEnds_data();
    void commandLineAnswersAndEnds();
};

void PersonDrivenTest::returnInTheSettingsLineAcceptsOnce_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("notices");
    // Without a selection the Cond and MFA tabs make a new record of the line; the MNP tab
    // rebuilds its selected ensemble. A refused line gives exactly one notice: "accept"
    // ran once.
    QTest::newRow("Cond new") << "Cond"
                              << "Solenoid 8 30 2 0 10" << QStringList{"Solenoid 8 30 2 0 10"} << 0;
    QTest::newRow("Cond refused") << "Cond"
                                  << "Wire x 20" << QStringList{} << 1;
    QTest::newRow("MFA new") << "MFA"
                             << "Custom 2 x 0 0" << QStringList{"Custom 2 x 0 0"} << 0;
    QTest::newRow("MFA refused") << "MFA"
                                 << "Cuboid x 1 1 1 1 1" << QStringList{} << 1;
    QTest::newRow("MNP rebuilt") << "MNP"
                                 << "Ellipsoid 5 5 5 1 1 1 2 2 2"
                                 << QStringList{"Ellipsoid 5 5 5 1 1 1 2 2 2"} << 0;
    QTest::newRow("MNP refused") << "MNP"
                                 << "Cuboid x 1 1 1 1 1" << QStringList{"CUBOID 2 1 1 1 1 1"} << 1;
}

void PersonDrivenTest::returnInTheSettingsLineAcceptsOnce() {
    QFETCH(QString, tab);
    QFETCH(QString, line);
    QFETCH(QStringList, lines);
    QFETCH(int, notices);
    Scene s;
    if (tab == "MNP") add_mnp(s.ws, "CUBOID 2 1 1 1 1 1", true);
    std::unique_ptr<gui::RecordListTab> panel = MakeTab(tab, s.ws);
    panel->refreshList(tab == "MNP" ? 0 : -1);
    panel->resize(400, 800);
    QVERIFY(person::ShowActive(panel.get()));

    auto* box = Find<QComboBox>(panel.get(), "settingsLine");
    person::ClickAndType(box, line);
    QCOMPARE(box->currentText(), line);
    person::Key(Qt::Key_Return);
    QCOMPARE(Lines(tab, s.ws), lines);
    QCOMPARE(static_cast<int>(s.host.notices.size()), notices);
    // The typed line stays in the box and joins no list.
    QCOMPARE(box->currentText(), line);
    QCOMPARE(box->findText(line), -1);
}

void PersonDrivenTest::wizardTakesTheCondTabsLineAndRefusesAnEmptySeries() {
    // The MNP tab comes first, as in the main window: its settings line has the same
    // object name as the Cond tab's.
    Scene s;
    AddConductor(s.ws, "Wire 2 20");
    add_mnp(s.ws, "Ellipsoid 9 9 5 1 1 1 4 4 2", true);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* mnp = new gui::MNPTab(s.ws);
    auto* cond = new gui::CondTab(s.ws);
    row->addWidget(mnp);
    row->addWidget(cond);
    mnp->refreshList(0);
    cond->refreshList(-1);
    window.resize(900, 1000);
    QVERIFY(person::ShowActive(&window));

    // The MNP tab's line shows its ensemble's generator line; the Cond tab's a solenoid.
    person::ClickAndType(Find<QComboBox>(mnp, "settingsLine"), "Ellipsoid 9 9 5 1 1 1 4 4 2");
    person::ClickAndType(Find<QComboBox>(cond, "settingsLine"), "Solenoid 8 %x*10 2 0 10");
    person::Click(Find<QPushButton>(cond, "wizard"));
    auto* wizard = window.findChild<gui::ConductorWizard*>("conductorWizard");
    QVERIFY(wizard && wizard->isVisible());
    auto* type = Find<QComboBox>(wizard, "type");
    QCOMPARE(type->currentText(), QString("Solenoid 8 %x*10 2 0 10"));

    // The particle line typed into "type": refused with the generator's word, nothing added.
    QVERIFY(person::ShowActive(wizard));
    person::ClickAndType(type, "Ellipsoid 9 9 5 1 1 1 4 4 2");
    person::Click(Find<QPushButton>(wizard, "createMultiple"));
    QCOMPARE(s.ws.conductors.size(), std::size_t{1});
    QCOMPARE(s.host.notices.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(s.host.notices.back()),
             QString("'ELLIPSOID' is not a shape of the generator"));

    // The Cond tab's line makes its series: 8 solenoids of 10 … 80 mm.
    person::ClickAndType(type, "Solenoid 8 %x*10 2 0 10");
    person::Click(Find<QPushButton>(wizard, "createMultiple"));
    QCOMPARE(s.ws.conductors.size(), std::size_t{9});
    for (std::size_t i = 1; i < 9; ++i) QVERIFY(!s.ws.conductors[i].elements.empty());
    QCOMPARE(s.ws.conductors[2].elementsetting, std::string(" Solenoid 8 20 2 0 10"));
    wizard->close();
}

void PersonDrivenTest::wheelScrollsThePanelPastBoxesWithoutFocus_data() {
    QTest::addColumn<QString>("box");
    // The receive coil's component, the data-set size, the conductor's display box.
    QTest::newRow("component list") << "dataComponent";
    QTest::newRow("data size box") << "dataSize";
    QTest::newRow("additional display list") << "additionalDisplay";
}

void PersonDrivenTest::wheelScrollsThePanelPastBoxesWithoutFocus() {
    QFETCH(QString, box);
    Scene s;
    AddConductor(s.ws, "Wire 2 20");
    gui::MainWindow window(s.ws, nullptr);
    QVERIFY(person::ShowActive(&window));
    window.Tabs()->setCurrentIndex(1);
    window.Cond()->refreshList(0);
    QWidget* target = window.Cond()->findChild<QWidget*>(box);
    QVERIFY(target);
    auto* area = qobject_cast<QScrollArea*>(window.Tabs()->currentWidget());
    QVERIFY(area);
    // The box in the middle of the panel, with room to scroll both ways.
    area->ensureWidgetVisible(target, 0, area->viewport()->height() / 2);
    const auto value = [&] {
        if (auto* c = qobject_cast<QComboBox*>(target)) return QString::number(c->currentIndex());
        return qobject_cast<QAbstractSpinBox*>(target)->text();
    };
    const QString before = value();
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const int scrolled = bar->value();
    // Down where the panel can go down, else up.
    const int notch = scrolled < bar->maximum() ? -1 : 1;

    // Passing over the box: the panel scrolls, the box keeps its value and gets no focus.
    person::Wheel(target, notch);
    QCOMPARE(value(), before);
    QVERIFY(bar->value() != scrolled);
    QVERIFY(!target->hasFocus());

    // Once clicked, the box takes the wheel.
    area->ensureWidgetVisible(target, 0, area->viewport()->height() / 2);
    person::Click(target);
    if (qobject_cast<QComboBox*>(target)) person::Key(Qt::Key_Escape); // closes its list
    QVERIFY(target->hasFocus());
    const int still = area->verticalScrollBar()->value();
    // Down the list of a choice box (it starts at its first entry or further), up a number.
    auto* list = qobject_cast<QComboBox*>(target);
    const int turn = list ? (list->currentIndex() + 1 < list->count() ? -1 : 1) : 1;
    person::Wheel(target, turn);
    QVERIFY(value() != before);
    QCOMPARE(area->verticalScrollBar()->value(), still);
}

void PersonDrivenTest::windowWithoutOpenGLShowsANoticeInPlaceOfTheView() {
    // The offscreen platform offers no OpenGL: the window comes up with a notice where the
    // 3D view would be, and draws.
    Scene s;
    gui::MainWindow window(s.ws, nullptr);
    QVERIFY(person::ShowActive(&window));
    QLabel* notice = window.NoOpenGLNotice();
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(notice->text().contains("OpenGL"));
    QVERIFY(!window.Scene()->isVisible());
    QVERIFY(notice->width() > 300 && notice->height() > 300);
    QVERIFY(!window.grab().isNull());
}

void PersonDrivenTest::tubeSemiAxesCountGridSteps() {
    // The particle generator's tube cross-section a²/A² + b²/B² <= 1 takes A and B in steps
    // of its particle grid (as the command line's --particles help says), not millimetres.
    Scene s;
    gui::STLTab tab(s.ws);
    tab.resize(400, 900);
    QVERIFY(person::ShowActive(&tab));
    for (const char* name : {"tubeA", "tubeB"}) {
        auto* box = Find<QAbstractSpinBox>(&tab, name);
        person::ClickAndType(box, "3");
        person::Key(Qt::Key_Return);
        QCOMPARE(box->text(), QString("3,00 steps"));
    }
}

void PersonDrivenTest::newSliceShowsNoRangeAndFitsThePanel() {
    Scene s;
    AddConductor(s.ws, "Solenoid 8 30 2 0 10");
    gui::MainWindow window(s.ws, nullptr);
    QVERIFY(person::ShowActive(&window));
    ClickTab(window.Tabs(), 2);
    auto* area = qobject_cast<QScrollArea*>(window.Tabs()->currentWidget());
    QWidget* tab = window.Slice();
    person::Click(Find<QPushButton>(tab, "addNew"));
    QCOMPARE(s.ws.slices.size(), std::size_t{1});
    QTest::qWait(20); // the layout settles
    auto* range = Find<QLabel>(tab, "rangeLabel");
    // No picture yet: no range (it would be ±1E99 written out).
    QCOMPARE(range->text(), QString());
    // The page is no wider than the panel: every button of the tab can be seen.
    QVERIFY2(
        tab->minimumSizeHint().width() <= area->viewport()->width(),
        qPrintable(
            QString("%1 > %2").arg(tab->minimumSizeHint().width()).arg(area->viewport()->width())));
    QCOMPARE(tab->width(), area->viewport()->width());
    for (const char* name : {"del", "delAll", "showImage", "saveNow", "gen"}) {
        auto* button = Find<QPushButton>(tab, name);
        area->ensureWidgetVisible(button, 0, 0);
        QVERIFY2(InView(area, button), name);
    }

    // "gen" makes the picture; its range is shown in the decimal comma, within the panel.
    person::Click(Find<QPushButton>(tab, "gen"));
    QVERIFY(!s.ws.slices[0].Texture.pixels.empty());
    QVERIFY2(range->text().startsWith("min: "), qPrintable(range->text()));
    QVERIFY2(range->text().contains(" µT | max: "), qPrintable(range->text()));
    QVERIFY2(range->text().size() < 60, qPrintable(range->text()));
    QVERIFY(tab->minimumSizeHint().width() <= area->viewport()->width());
}

void PersonDrivenTest::condTabSavesLoadsConductorListsAndShowsElectrics() {
    Scene s;
    AddConductor(s.ws, "Wire 4 20"); // a straight wire of 20 mm in 4 elements
    QTemporaryDir dir;
    gui::CondTab tab(s.ws);
    std::vector<std::string> asked;
    tab.ask_cnl_file = [&](bool save, const std::string& proposed) {
        asked.push_back((save ? "save " : "load ") + proposed);
        return (dir.path() + (save ? "/my wire.cnl" : "/mywire.cnl")).toStdString();
    };
    tab.refreshList(-1);
    tab.resize(400, 1400);
    QVERIFY(person::ShowActive(&tab));

    // Without a selection "save CNL" asks for nothing.
    person::Click(Find<QPushButton>(&tab, "saveCnl"));
    QCOMPARE(s.host.notices, std::vector<std::string>{"no conductor selected"});
    auto* list = Find<QListWidget>(&tab, "conductorList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(tab.selectedIndices(), std::vector<int>{0});
    person::Click(Find<QPushButton>(&tab, "saveCnl"));
    QVERIFY(QFile::exists(dir.path() + "/mywire.cnl")); // the blank left the file name
    person::Click(Find<QPushButton>(&tab, "loadCnl"));
    QCOMPARE(asked, (std::vector<std::string>{"save conductor0", "load "}));
    QCOMPARE(s.ws.conductors.size(), std::size_t{2});
    QCOMPARE(s.ws.conductors[1].elementsetting, std::string("cnl mywire"));
    QCOMPARE(s.ws.conductors[1].elements.size(), std::size_t{4});
    QCOMPARE(tab.selectedIndices(), std::vector<int>{1});

    // "info": the wire length of the selection is the wire's 20 mm; "inductance" lists
    // the self inductance of the first selected conductor.
    person::Click(Find<QPushButton>(&tab, "electricsInfo"));
    auto* info = tab.findChild<QWidget*>("coilElectrics");
    QVERIFY(info && info->isVisible());
    person::Click(Find<QPushButton>(info, "length"));
    QCOMPARE(Find<QLineEdit>(info, "wireLength")->text(), QString("20"));
    QCOMPARE(Find<QLabel>(info, "electricsResult")->text(), QString("# elements: 4"));
    person::ClickAndType(Find<QLineEdit>(info, "wireDiameter"), "0,5");
    person::Click(Find<QPushButton>(info, "resistance"));
    // Copper: 0,017 Ohm·mm²/m / (π · 0,25² mm²) = 0,0866 Ohm/m; times 0,02 m.
    QCOMPARE(Find<QLineEdit>(info, "wireResistance")->text(), QString("0,087"));
    QCOMPARE(Find<QLabel>(info, "electricsResult")->text(), QString("0,002 Ohm"));
    person::Click(Find<QPushButton>(info, "inductance"));
    auto* output = Find<QListWidget>(info, "electricsOutput");
    QVERIFY(output->count() > 3);
    QVERIFY2(output->item(0)->text().startsWith("self [1]: "), qPrintable(output->item(0)->text()));
    const QString shots = qEnvironmentVariable("ORBWEAVE_TAB_SCREENSHOTS");
    if (!shots.isEmpty()) {
        tab.grab().save(shots + "/cond_tab_cnl.png");
        info->grab().save(shots + "/coil_electrics.png");
    }
    info->close();
}

void PersonDrivenTest::undoAndRedoTwentyEditsGiveTheProjectBytes() {
    Scene s;
    AddConductor(s.ws, "Solenoid 8 30 2 0 10");
    gui::MainWindow window(s.ws, nullptr);
    window.ShowLoadedScene();
    QVERIFY(person::ShowActive(&window));
    window.History()->Reset();
    QTabWidget* tabs = window.Tabs();
    // The edits a person makes through the tabs, drawn at random from a fixed seed.
    const auto settle = [] { QCoreApplication::processEvents(); };
    const auto line = [&](int tab, QWidget* page, const QString& text) {
        ClickTab(tabs, tab);
        person::ClickAndType(Find<QComboBox>(page, "settingsLine"), text);
        person::Key(Qt::Key_Return);
    };
    const auto click = [&](int tab, QWidget* page, const char* button) {
        ClickTab(tabs, tab);
        person::Click(Find<QPushButton>(page, button));
    };
    std::mt19937 random(34);
    std::vector<std::string> states{ProjectBytes(s.ws)};
    for (int edit = 0; edit < 20; ++edit) {
        const int n = static_cast<int>(random() % 100) + 2;
        switch (random() % 7) {
        case 0:
            line(1, window.Cond(), QString("Wire %1 20").arg(n));
            break;
        case 1:
            ClickTab(tabs, 1);
            if (window.Cond()->selectedIndices().empty()) window.Cond()->refreshList(0);
            person::ClickAndType(Find<QAbstractSpinBox>(window.Cond(), "transX"),
                                 QString::number(n));
            person::Key(Qt::Key_Return);
            break;
        case 2:
            click(2, window.Slice(), "addNew");
            break;
        case 3:
            line(3, window.MFA(), QString("Custom %1 x 0 0").arg(n % 5 + 1));
            break;
        case 4:
            click(4, window.MNP(), "addNew");
            break;
        case 5:
            ClickTab(tabs, 1);
            window.Cond()->refreshList(0);
            person::Click(Find<QCheckBox>(window.Cond(), "used"));
            break;
        default:
            click(3, window.MFA(), "addMFA");
            break;
        }
        settle();
        const std::string now = ProjectBytes(s.ws);
        QVERIFY2(now != states.back(), qPrintable(QString("edit %1 changed nothing").arg(edit)));
        states.push_back(now);
    }
    QCOMPARE(window.History()->UndoSteps(), std::size_t{20});

    // Ctrl+Z with the focus in the conductor list (a text box keeps Ctrl+Z for its text).
    ClickTab(tabs, 1);
    auto* list = Find<QListWidget>(window.Cond(), "conductorList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    for (int k = 19; k >= 0; --k) {
        person::Key(Qt::Key_Z, Qt::ControlModifier);
        settle();
        QVERIFY2(ProjectBytes(s.ws) == states[static_cast<std::size_t>(k)],
                 qPrintable(QString("undo to state %1").arg(k)));
    }
    person::Key(Qt::Key_Z, Qt::ControlModifier); // nothing left to undo
    QVERIFY(ProjectBytes(s.ws) == states.front());
    for (std::size_t k = 1; k <= 20; ++k) {
        person::Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QVERIFY2(ProjectBytes(s.ws) == states[k], qPrintable(QString("redo to state %1").arg(k)));
    }
    // The View tab's buttons do the same.
    ClickTab(tabs, 0);
    person::Click(Find<QPushButton>(window.View(), "undo"));
    settle();
    QVERIFY(ProjectBytes(s.ws) == states[19]);
    person::Click(Find<QPushButton>(window.View(), "redo"));
    settle();
    QVERIFY(ProjectBytes(s.ws) == states[20]);
}

void PersonDrivenTest::undoHistoryStaysBounded() {
    // A conductor of a million elements: a step keeps its generator line, not its elements.
    Scene s;
    AddConductor(s.ws, "Wire 1000000 20");
    QCOMPARE(s.ws.conductors[0].elements.size(), std::size_t{1000000});
    gui::UndoHistory history(s.ws);
    for (int k = 0; k < 150; ++k) {
        s.ws.conductors[0]._3DData.tx = k + 1;
        QVERIFY(history.Record());
    }
    QCOMPARE(history.UndoSteps(), std::size_t{150});
    qInfo("undo history: %zu steps of a conductor with 1000000 elements keep %zu bytes",
          history.UndoSteps(), history.Bytes());
    QVERIFY2(history.Bytes() < std::size_t{4} << 20, qPrintable(QString::number(history.Bytes())));
    // Past the most steps the oldest go.
    for (std::size_t k = 0; k < gui::UndoHistory::kMaxSteps; ++k) {
        s.ws.conductors[0]._3DData.ty = static_cast<double>(k + 1);
        history.Record();
    }
    QCOMPARE(history.UndoSteps(), gui::UndoHistory::kMaxSteps);
}

void PersonDrivenTest::everyTabFitsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("default 1124 x 876") << QSize(1124, 876);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
}

// Lists the visible labels, buttons and number boxes inside `page` narrower than their own
// smallest readable width (the minimum size hint): their texts are cut.
QStringList Clipped(QWidget* page) {
    QStringList out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const bool kind = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                          qobject_cast<QAbstractSpinBox*>(w);
        if (!kind || (qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->wordWrap())) continue;
        if (w->inherits("QTabBar") || w->parentWidget()->inherits("QTabBar")) continue;
        // A label needs its minimum size hint; a button and a number box room for the
        // text they show (a number box's own hint is made for "XXX", not its value).
        int need = w->minimumSizeHint().width();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QCheckBox*>(w))
            need = b->text().isEmpty() ? 0 : b->fontMetrics().horizontalAdvance(b->text()) + 8;
        if (auto* b = qobject_cast<QAbstractSpinBox*>(w)) need = gui::TextFitWidth(b);
        if (w->width() < need) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (auto* b = qobject_cast<QAbstractSpinBox*>(w)) text = b->text();
            out << QString("%1 '%2' (%3): %4 < %5")
                       .arg(w->metaObject()->className(), text, w->objectName())
                       .arg(w->width())
                       .arg(need);
        }
    }
    return out;
}

void PersonDrivenTest::everyTabFitsTheWindow() {
    QFETCH(QSize, size);
    Scene s;
    AddConductor(s.ws, "Solenoid 8 30 2 0 10");
    gui::MainWindow window(s.ws, nullptr);
    window.resize(size);
    QVERIFY(person::ShowActive(&window));
    window.ShowLoadedScene();
    QTabWidget* tabs = window.Tabs();
    QStringList problems;
    // Every tab bar shows all its tabs: no scroll arrows.
    for (QTabWidget* t : window.findChildren<QTabWidget*>()) {
        QTabBar* bar = t->tabBar();
        if (!t->isVisibleTo(&window)) continue;
        const QRect last = bar->tabRect(bar->count() - 1);
        if (last.right() >= bar->width() || bar->sizeHint().width() > t->width())
            problems << QString("tab bar of %1 needs %2 of %3 pixels")
                            .arg(t->objectName())
                            .arg(bar->sizeHint().width())
                            .arg(t->width());
    }
    for (int k = 0; k < tabs->count(); ++k) {
        ClickTab(tabs, k);
        QTest::qWait(1);
        QWidget* page = tabs->currentWidget();
        if (auto* area = qobject_cast<QScrollArea*>(page)) {
            if (area->widget()->minimumSizeHint().width() > area->viewport()->width())
                problems << QString("tab %1 is %2 wide in a panel of %3")
                                .arg(tabs->tabText(k))
                                .arg(area->widget()->minimumSizeHint().width())
                                .arg(area->viewport()->width());
        }
        for (const QString& p : Clipped(page)) problems << tabs->tabText(k) + ": " + p;
        // With ORBWEAVE_TAB_SCREENSHOTS set to a folder, a picture of the window per tab.
        const QString shots = qEnvironmentVariable("ORBWEAVE_TAB_SCREENSHOTS");
        if (!shots.isEmpty())
            window.grab().save(QString("%1/tab_%2_%3x%4.png")
                                   .arg(shots, tabs->tabText(k))
                                   .arg(size.width())
                                   .arg(size.height()));
    }
    // The tool windows, each shown at its own size; the wizard and the painter are made by
    // their buttons.
    ClickTab(tabs, 1);
    person::Click(Find<QPushButton>(window.Cond(), "wizard"));
    person::Click(Find<QPushButton>(window.Cond(), "coilPaint"));
    for (QWidget* tool : window.ToolWindows()) {
        if (!tool) continue;
        tool->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool));
        for (const QString& p : Clipped(tool)) problems << tool->windowTitle() + ": " + p;
        const QString shots = qEnvironmentVariable("ORBWEAVE_TAB_SCREENSHOTS");
        if (!shots.isEmpty())
            tool->grab().save(QString("%1/tool_%2_%3.png")
                                  .arg(shots, tool->windowTitle().replace(' ', '_'))
                                  .arg(size.width()));
        tool->hide();
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
}

void PersonDrivenTest::commandLineAnswersAndEnds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: orbweave [options] [FILE...]"
                          << "";
    QTest::newRow("help shows the options") << QStringList{"-h"} << 0 << "--screenshot <FILE>"
                                            << "";
    QTest::newRow("help before other options")
        << QStringList{"--help", "--screenshot", "x.png"} << 0 << "--demo"
        << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "orbweave 5."
                             << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "Unknown option 'frobnicate'";
    QTest::newRow("option without its value") << QStringList{"--tab"} << 2 << ""
                                              << "Missing value after '--tab'";
}

void PersonDrivenTest::commandLineAnswersAndEnds() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORBWEAVE_BINARY_DIR "/orbweave"), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdout_text = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stderr_text = QString::fromLocal8Bit(program.readAllStandardError());
    if (!out.isEmpty()) QVERIFY2(stdout_text.contains(out), qPrintable(stdout_text));
    if (!err.isEmpty()) {
        QVERIFY2(stderr_text.contains(err), qPrintable(stderr_text));
        QVERIFY2(stderr_text.contains("Usage: orbweave"), qPrintable(stderr_text)); // the usage
        QVERIFY(stdout_text.isEmpty());
    } else {
        QVERIFY2(stderr_text.isEmpty(), qPrintable(stderr_text));
    }
}

QTEST_MAIN(PersonDrivenTest)
#include "person_driven_test.moc"
