// The MNP tab driven through its widgets, on the offscreen platform.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/random.h"
#include "gui/mnp_tab.h"
#include "model/ensemble.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::MNPTab;

namespace {

// Everything the tab may change in an ensemble, as one comparable text.
std::string Snapshot(const TEnsemble& e) {
    // Each field goes through one stream, so two snapshots are equal only if every listed value
    // matches. Of the particles, only their count and each particle's position enter the text.
    std::ostringstream o;
    // Seventeen significant digits print any double exactly, so even a change in the last bit of a
    // value shows up as a different text.
    o.precision(17);
    o << e.name << '|' << e.settings << '|' << e.isUsed << e.isVisible << e.autoupdate << e.ismoving
      << e.ismoving_path << e.initMdir_rnd << e.changed << '|' << int(e._type) << '|'
      << e.data_ordering << '|' << e.ismoving_cmd << '|' << e.ismoving_path_speed << '|'
      << e.ismoving_reset << '|' << e.mnps.size() << '|' << e.weightpattern.size() << '|'
      << e.lastM.size() << '|';
    // These are the twelve placement values: translation, rotation, scale and the per-step deltas
    // dtx to dtz that the step text sets.
    const T3DData& d = e._3DData;
    for (double v : {d.tx, d.ty, d.tz, d.rx, d.ry, d.rz, d.sx, d.sy, d.sz, d.dtx, d.dty, d.dtz})
        o << v << ',';
    // _relax2 is converted to double so that it fits the same initializer list as the other
    // parameters.
    for (double v : {e._c, e._Msat, e._R, e._T, e._relax, double(e._relax2), e._ppi_align,
                     e._ppi_dipole, e._zetainv, e._brown, e._spinT1, e._spinT2, e._spinGamma,
                     e.initMdir.X, e.initMdir.Y, e.initMdir.Z})
        o << v << ',';
    // Positions are compared because several edits, such as translation or data ordering, show
    // only in the rebuilt particles.
    for (const TParticle& p : e.mnps) o << p.ppos.X << ';' << p.ppos.Y << ';' << p.ppos.Z << ';';
    return o.str();
}

// Builds a workspace and a tab for one test. The workspace is declared after the host, so it is
// built with a live host. The tab is created last, after the ensembles exist, and is destroyed
// first, before the workspace it was given.
struct Fixture {
    RecordingHost host;
    Workspace ws{host};
    std::unique_ptr<MNPTab> tab;

    // The default line asks for a 2×1×1 cuboid, so each ensemble starts with two particles unless
    // a test passes another line.
    explicit Fixture(int ensembles = 0, const char* line = "CUBOID 2 1 1 1 1 1") {
        // A fixed seed makes random placements repeat, so snapshots taken within one test compare
        // equal unless an edit changed something.
        SeedRandom(99);
        for (int i = 0; i < ensembles; ++i) add_mnp(ws, line, true);
        tab = std::make_unique<MNPTab>(ws);
        // The width is the side panel's 385 pixels, the same width fitsTheSidePanel checks, so
        // every test lays out the tab as the panel does.
        tab->resize(385, tab->sizeHint().height());
    }
    TEnsemble& E(int i) { return ws.ensembles.at(static_cast<std::size_t>(i)); }
    std::vector<std::string> snapshots() {
        std::vector<std::string> out;
        for (const TEnsemble& e : ws.ensembles) out.push_back(Snapshot(e));
        return out;
    }
    // Widgets are looked up by objectName. qFatal stops the whole run, so a renamed widget fails
    // at once instead of as a null dereference later.
    template <class W> W* find(const char* name) {
        W* w = tab->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QListWidget* list() { return find<QListWidget>("ensembleList"); }
    // ClearAndSelect replaces the current selection, so select({0, 2}) leaves exactly rows 0 and 2
    // selected.
    void select(std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int r : rows) {
            const QModelIndex i = list()->model()->index(r, 0);
            selection.select(i, i);
        }
        list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Selecting and clearing first makes the typed text replace the old one. The closing Return is
    // what commits the text, as it would for a user.
    void typeInto(QLineEdit* line, const QString& text) {
        line->selectAll();
        line->clear();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
};

// The edits of the single-ensemble editors, one per row of the data table.
enum class Edit {
    TransX,
    RotZ,
    ScaleY,
    Autoupdate,
    Ordering,
    Type,
    Moving,
    StepText,
    PathSpeed,
    Particle,
    Spin,
    Line
};

} // namespace

// Registers Edit with the meta-type system, which QTest::addColumn<Edit> and QFETCH need to carry
// it through the data table.
Q_DECLARE_METATYPE(Edit)

class MNPTabTest : public QObject {
    Q_OBJECT

private slots:
    void rowsShowTheEnsembles();
    void selectionFillsEditorsWithoutSideEffects();
    // QtTest calls this _data slot first and then runs the next slot once per row, each time with
    // a fresh Fixture.
    void editChangesExactlyTheSelectedEnsemble_data();
    void editChangesExactlyTheSelectedEnsemble();
    void usedAndVisibleReachEverySelectedEnsemble();
    void refusedTextEndsAsNoticeAndChangesNothing_data();
    void refusedTextEndsAsNoticeAndChangesNothing();
    void acceptedLineBuildsParticlesAndShowsItsUsage();
    void addAndDeleteAllShowTheParticleCount();
    void pathMotionNeedsAConductorPath();
    void infoSummarisesTheTypedBoxes();
    void saveAndLoadPointFiles();
    void boxesShowUnitsAndFollowTheIncrement();
    void fitsTheSidePanel();
    void relaxationPageSetsTheFokkerPlanckModel();
};

// Row text is "[index] name", with "   auto" appended when autoupdate is set. The check box
// follows isUsed and the text colour follows isVisible.
void MNPTabTest::rowsShowTheEnsembles() {
    Fixture f(2);
    // Only ensemble 1 is altered, so each property is checked against an unaltered row 0.
    f.E(1).isUsed = false;
    f.E(1).isVisible = false;
    f.E(1).autoupdate = true;
    f.tab->refreshList();
    QListWidget* list = f.list();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("[0] MNP0"));
    QCOMPARE(list->item(1)->text(), QString("[1] MNP1   auto"));
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    // A visible ensemble gets a coloured foreground, while the hidden one below falls back to
    // 0xFF000000.
    QCOMPARE(list->item(0)->foreground().color().rgba(), 0xFF00FFFFu);
    QCOMPARE(list->item(1)->foreground().color().rgba(), 0xFF000000u);
}

void MNPTabTest::selectionFillsEditorsWithoutSideEffects() {
    Fixture f(3);
    TEnsemble& e = f.E(0);
    e.settings = "CUBOID 3 1 1 1 1 1";
    // Rebuilding from the new line makes three particles, which the particle count label must show
    // as "#3".
    create_mnplist(f.ws, 0, true);
    set_position_mnp(
        f.ws, 0,
        {.rx = 10, .ry = 20, .rz = 30, .tx = 4, .ty = 5, .tz = 6, .sx = 2, .sy = 3, .sz = 4});
    e.autoupdate = true;
    e.data_ordering = 5;
    e._type = 1;
    e._Msat = 300000;
    e._zetainv = 0.002;
    e._relax2 = 7;
    e._spinT1 = 12;
    e.initMdir_rnd = true;
    e.ismoving = true;
    e.ismoving_cmd = "1 0 0 0 0 0 0 0 0 5";
    e.ismoving_path_speed = 0.125;
    // refreshList(1) selects row 1 first, so selecting row 0 below is a real selection change that
    // refills every editor.
    f.tab->refreshList(1);
    // Flags are cleared after setup, so any write made while the editors are filled would show as
    // a changed flag or as SceneChanged.
    for (TEnsemble& x : f.ws.ensembles) x.changed = false;
    f.ws.SceneChanged = false;
    const std::vector<std::string> before = f.snapshots();

    QSignalSpy scene(f.tab.get(), &MNPTab::sceneChanged);
    f.select({0});

    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("CUBOID 3 1 1 1 1 1"));
    QCOMPARE(f.find<QLabel>("particleCount")->text(), QString("#3"));
    QVERIFY(f.find<QCheckBox>("autoupdate")->isChecked());
    QCOMPARE(f.find<QComboBox>("dataOrdering")->currentText(), QString("ZYX"));
    QCOMPARE(f.find<QComboBox>("ensembleType")->currentText(), QString("spin-ensemble"));
    QCOMPARE(f.find<QDoubleSpinBox>("transY")->value(), 5.0);
    QCOMPARE(f.find<QDoubleSpinBox>("rotZ")->value(), 30.0);
    QCOMPARE(f.find<QDoubleSpinBox>("scaleZ")->value(), 4.0);
    // The boxes show scaled units: an _Msat of 300000 appears as 300, and a _zetainv of 0.002
    // appears as 2.
    QCOMPARE(f.find<QDoubleSpinBox>("msat")->value(), 300.0);
    QCOMPARE(f.find<QDoubleSpinBox>("zetainv")->value(), 2.0);
    QCOMPARE(f.find<QDoubleSpinBox>("relax2c")->value(), 7.0);
    QCOMPARE(f.find<QDoubleSpinBox>("t1")->value(), 12.0);
    QVERIFY(f.find<QCheckBox>("random")->isChecked());
    QVERIFY(f.find<QCheckBox>("ismoving")->isChecked());
    QCOMPARE(f.find<QLineEdit>("stepText")->text(), QString("1 0 0 0 0 0 0 0 0 5"));
    // The widgets format decimals with a comma, so 0.125 reads "0,125".
    QCOMPARE(f.find<QLineEdit>("pathSpeed")->text(), QString("0,125"));

    // Filling the editors must not write back through their change signals: no ensemble field,
    // scene flag, signal or notice may change.
    QCOMPARE(f.snapshots(), before);
    QVERIFY(!f.ws.SceneChanged);
    QCOMPARE(scene.count(), 0);
    QCOMPARE(f.host.notices.size(), std::size_t{0});
}

void MNPTabTest::editChangesExactlyTheSelectedEnsemble_data() {
    QTest::addColumn<Edit>("edit");
    QTest::newRow("trans x") << Edit::TransX;
    QTest::newRow("rot z") << Edit::RotZ;
    QTest::newRow("scale y") << Edit::ScaleY;
    QTest::newRow("autoupdate") << Edit::Autoupdate;
    QTest::newRow("data ordering") << Edit::Ordering;
    QTest::newRow("ensemble type") << Edit::Type;
    QTest::newRow("ismoving") << Edit::Moving;
    QTest::newRow("step text") << Edit::StepText;
    QTest::newRow("path speed") << Edit::PathSpeed;
    QTest::newRow("particle accept") << Edit::Particle;
    QTest::newRow("spin accept") << Edit::Spin;
    QTest::newRow("settings line") << Edit::Line;
}

void MNPTabTest::editChangesExactlyTheSelectedEnsemble() {
    QFETCH(Edit, edit);
    // "CUBOID 1 2 3 1 1 1" gives one x cell, two y cells at -0.5 and 0.5, and three z cells at -1,
    // 0 and 1; the expected positions below rely on these values.
    Fixture f(3, "CUBOID 1 2 3 1 1 1");
    f.tab->refreshList(1);
    const std::vector<std::string> before = f.snapshots();
    // A full copy of ensemble 1 taken before the edit, so its name can be compared at the end.
    const TEnsemble old = f.E(1);
    QSignalSpy scene(f.tab.get(), &MNPTab::sceneChanged);

    const TEnsemble& e = f.E(1);
    switch (edit) {
    case Edit::TransX:
        f.find<QDoubleSpinBox>("transX")->setValue(7.5);
        QCOMPARE(e._3DData.tx, 7.5);
        // With a single x cell at 0, the first particle's x equals the translation, 7.5.
        QCOMPARE(e.mnps[0].ppos.X, 7.5);
        break;
    case Edit::RotZ:
        f.find<QDoubleSpinBox>("rotZ")->setValue(90);
        QCOMPARE(e._3DData.rz, 90.0);
        break;
    case Edit::ScaleY:
        f.find<QDoubleSpinBox>("scaleY")->setValue(2);
        QCOMPARE(e._3DData.sy, 2.0);
        QCOMPARE(e.mnps[0].ppos.Y, -1.0); // -0,5 scaled by 2
        break;
    case Edit::Autoupdate:
        f.find<QCheckBox>("autoupdate")->setChecked(true);
        QVERIFY(e.autoupdate);
        QCOMPARE(f.list()->item(1)->text(), QString("[1] MNP1   auto"));
        break;
    case Edit::Ordering:
        // Index 5 is the ordering shown as "ZYX" in the previous test.
        f.find<QComboBox>("dataOrdering")->setCurrentIndex(5);
        QCOMPARE(e.data_ordering, 5);
        // z now varies slowest: the second particle is the next y cell.
        QCOMPARE(e.mnps[1].ppos.Y, 0.5);
        QCOMPARE(e.mnps[1].ppos.Z, -1.0);
        break;
    case Edit::Type:
        f.find<QComboBox>("ensembleType")->setCurrentIndex(1);
        QCOMPARE(int(e._type), 1);
        break;
    case Edit::Moving:
        f.find<QCheckBox>("ismoving")->setChecked(true);
        QVERIFY(e.ismoving);
        break;
    case Edit::StepText:
        // The third field of the step text sets dtz and the tenth sets the reset count, so "0 0 1
        // ... 3" gives a dtz of 1 and a reset after 3 steps.
        f.typeInto(f.find<QLineEdit>("stepText"), "0 0 1 0 0 0 0 0 0 3");
        QCOMPARE(e.ismoving_cmd, std::string("0 0 1 0 0 0 0 0 0 3"));
        QCOMPARE(e._3DData.dtz, 1.0);
        QCOMPARE(e.ismoving_reset, 3);
        break;
    case Edit::PathSpeed:
        f.typeInto(f.find<QLineEdit>("pathSpeed"), "0,25");
        QCOMPARE(e.ismoving_path_speed, 0.25);
        break;
    case Edit::Particle:
        // These boxes take effect only on "acceptParticle": 100 becomes an _Msat of 100000 and 1.5
        // becomes a _zetainv of 0.0015, while __MSatC also takes 100000.
        f.find<QDoubleSpinBox>("msat")->setValue(100);
        f.find<QDoubleSpinBox>("zetainv")->setValue(1.5);
        f.click("acceptParticle");
        QCOMPARE(e._Msat, 100000.0);
        QCOMPARE(e._zetainv, 0.0015);
        QCOMPARE(e.__MSatC, 100000.0);
        break;
    case Edit::Spin:
        f.find<QDoubleSpinBox>("t2")->setValue(3);
        f.click("acceptSpin");
        QCOMPARE(e._spinT2, 3.0);
        break;
    case Edit::Line:
        // setEditText alone stores nothing; it is the "accept" button that rebuilds the ensemble
        // with five particles.
        f.find<QComboBox>("settingsLine")->setEditText("CUBOID 5 1 1 1 1 1");
        f.click("accept");
        QCOMPARE(e.mnps.size(), std::size_t{5});
        QCOMPARE(f.find<QLabel>("particleCount")->text(), QString("#5"));
        break;
    }
    const std::vector<std::string> after = f.snapshots();
    // Rows 0 and 2 must match their snapshots exactly, so an edit that leaks into another ensemble
    // fails here.
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[2], before[2]);
    QVERIFY(after[1] != before[1]);
    QVERIFY(f.host.notices.empty());
    QCOMPARE(e.name, old.name);
    // Step text and path speed may change the ensemble without emitting sceneChanged; every other
    // edit must emit it at least once.
    if (edit != Edit::StepText && edit != Edit::PathSpeed) QVERIFY(scene.count() >= 1);
}

void MNPTabTest::usedAndVisibleReachEverySelectedEnsemble() {
    Fixture f(3);
    f.tab->refreshList();
    // Rows 0 and 2 are selected and row 1 is not, so the used and visible boxes must act on both
    // selected ensembles and leave ensemble 1 alone.
    f.select({0, 2});
    f.find<QCheckBox>("used")->setChecked(false);
    QVERIFY(!f.E(0).isUsed && f.E(1).isUsed && !f.E(2).isUsed);
    // The list's check marks are updated along with the ensembles.
    QCOMPARE(f.list()->item(2)->checkState(), Qt::Unchecked);
    f.find<QCheckBox>("visible")->setChecked(false);
    QVERIFY(!f.E(0).isVisible && f.E(1).isVisible && !f.E(2).isVisible);
    QCOMPARE(f.list()->item(0)->foreground().color().rgba(), 0xFF000000u);
}

void MNPTabTest::refusedTextEndsAsNoticeAndChangesNothing_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // part of the notice; empty: any notice
    // The settings line, step text and path speed rows check only that some notice appears; the
    // spin-box rows below also check its wording.
    QTest::newRow("settings word") << "settingsLine"
                                   << "CUBOID 2 x 2 1 1 1"
                                   << "";
    QTest::newRow("step word") << "stepText"
                               << "0 0 x 0 0 0 0 0 0"
                               << "";
    QTest::newRow("path speed") << "pathSpeed"
                                << "fast"
                                << "";
    // Zero is set in a spin box and then accepted, and the accept must refuse it with a message
    // naming the quantity and its unit.
    QTest::newRow("size 0") << "size"
                            << "0"
                            << "size [nm] must be positive";
    QTest::newRow("T 0") << "temperature"
                         << "0"
                         << "T [K] must be positive";
    QTest::newRow("T1 0") << "t1"
                          << "0"
                          << "T1 [ms] must be positive";
}

void MNPTabTest::refusedTextEndsAsNoticeAndChangesNothing() {
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Fixture f(2);
    f.tab->refreshList(0);
    const std::vector<std::string> before = f.snapshots();
    // The widget name comes from the data row, so one test body drives three kinds of widget.
    const QByteArray name = widget.toUtf8();
    if (widget == "settingsLine") {
        auto* box = f.find<QComboBox>(name.constData());
        box->setEditText(text);
        // Return in the combo's line edit commits the settings line, as the accept button does.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->currentText(), text); // kept for correction
    } else if (widget == "stepText" || widget == "pathSpeed") {
        auto* line = f.find<QLineEdit>(name.constData());
        f.typeInto(line, text);
        // The refused text stays in its box so it can be corrected.
        QCOMPARE(line->text(), text);
    } else {
        auto* box = f.find<QDoubleSpinBox>(name.constData());
        box->setValue(text.toDouble());
        // T1 sits on the spin page, which has its own accept button; size and temperature sit on
        // the particle page.
        const char* accept = widget == "t1" ? "acceptSpin" : "acceptParticle";
        f.click(accept);
    }
    // Each refused input gives exactly one notice, and the snapshot comparison shows that nothing
    // was written, not even a changed flag.
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    if (!message.isEmpty())
        QVERIFY2(QString::fromStdString(f.host.notices.back()).contains(message),
                 f.host.notices.back().c_str());
    QCOMPARE(f.snapshots(), before);
}

void MNPTabTest::acceptedLineBuildsParticlesAndShowsItsUsage() {
    Fixture f(1);
    f.tab->refreshList(0);
    auto* line = f.find<QComboBox>("settingsLine");
    // Item 0 of the settings combo is the "<presets>" heading, and the combo's tool tip lists the
    // usage of each shape.
    QCOMPARE(line->itemText(0), QString("<presets>"));
    QVERIFY(line->toolTip().contains("[12] HollowEllipsoid"));
    QVERIFY(line->toolTip().contains("[1+] nii/gz <filename>"));
    // The usage hint follows the typed text before any Return, and the match ignores case:
    // "ellipsoid" finds the "[9] Ellipsoid" usage.
    line->setEditText("ellipsoid 5 5 5 1 1 1 2 2 2");
    QCOMPARE(f.find<QLabel>("usageHint")->text(),
             QString("[9] Ellipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz> (<mean> <var>)"));
    QTest::keyClick(line->lineEdit(), Qt::Key_Return);
    // The line is stored exactly as typed, in lower case.
    QCOMPARE(f.E(0).settings, std::string("ellipsoid 5 5 5 1 1 1 2 2 2"));
    const QString count = QString("#%1").arg(f.E(0).mnps.size());
    QCOMPARE(f.find<QLabel>("particleCount")->text(), count);
    QVERIFY(f.E(0).mnps.size() > 1);
    // A "gz" line picks the nii/gz usage, which takes a file name instead of grid numbers.
    line->setEditText("gz brain.nii");
    QVERIFY(f.find<QLabel>("usageHint")->text().startsWith("[1+] nii/gz"));
    // Without a selection "accept" does nothing.
    f.list()->clearSelection();
    line->setEditText("CUBOID 1 1 1 1 1 1");
    f.click("accept");
    QCOMPARE(f.E(0).settings, std::string("ellipsoid 5 5 5 1 1 1 2 2 2"));
}

// "add new" makes a single particle; without ensembles the count shows its placeholder.
// (Adding and deleting as such: list_tabs_test.)
void MNPTabTest::addAndDeleteAllShowTheParticleCount() {
    // The test starts with no ensembles, so both ensembles come from "addNew".
    Fixture f(0);
    f.click("addNew");
    f.click("addNew");
    // A new ensemble gets the one-particle cuboid line, hence the count "#1".
    QCOMPARE(f.E(1).settings, std::string("CUBOID 1 1 1 1 1 1"));
    QCOMPARE(f.find<QLabel>("particleCount")->text(), QString("#1"));
    // The queued answer accepts the confirmation that "delAll" asks for through the host.
    f.host.answers = {true};
    f.click("delAll");
    QVERIFY(f.ws.ensembles.empty());
    // With no ensemble left, the count shows its placeholder instead of a number.
    QCOMPARE(f.find<QLabel>("particleCount")->text(), QString("# xxx"));
}

void MNPTabTest::pathMotionNeedsAConductorPath() {
    Fixture f(1);
    // Ensemble 0 is a plain cuboid, while ensemble 1 is placed along conductor 0, the wire just
    // added.
    AddConductor(f.ws, "Wire 2 20");
    add_mnp(f.ws, "CONDUCTOR 0 4", true);
    f.tab->refreshList(0);
    auto* path = f.find<QCheckBox>("pathMoving");
    // Checking path motion for an ensemble without a conductor path is undone at once and leaves
    // ismoving_path unset.
    path->setChecked(true);
    QVERIFY(!path->isChecked());
    QVERIFY(!f.E(0).ismoving_path);
    f.tab->refreshList(1);
    // For the conductor ensemble the box stays checked, and only that ensemble's flag is set.
    path->setChecked(true);
    QVERIFY(path->isChecked());
    QVERIFY(f.E(1).ismoving_path);
    QVERIFY(!f.E(0).ismoving_path);
}

void MNPTabTest::infoSummarisesTheTypedBoxes() {
    Fixture f(1);
    f.tab->refreshList(0);
    // setText without Return leaves ismoving_cmd unchanged; the info button reads the box as it
    // stands.
    f.find<QLineEdit>("stepText")->setText("0 0 1 0 0 0 0 0 0 4");
    f.click("movementInfo");
    QCOMPARE(f.host.message_boxes.size(), std::size_t{1});
    const std::string& text = f.host.message_boxes.back();
    // The report begins with the global movement line, uses \r to separate its lines, and mentions
    // the reset after the 4 steps given in the tenth field.
    QVERIFY(text.rfind("** global movement: \rdtx=", 0) == 0);
    QVERIFY(text.find("** RESET of position after 4 steps") != std::string::npos);
    // Nothing to say: no message box.
    f.find<QLineEdit>("stepText")->setText("0 0 1");
    f.click("movementInfo");
    QCOMPARE(f.host.message_boxes.size(), std::size_t{1});
    QCOMPARE(f.E(0).ismoving_cmd, std::string("0 0 0,001 0 0 0 0 0 0")); // info stores nothing
}

void MNPTabTest::saveAndLoadPointFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f(2, "CUBOID 3 1 1 1 1 1");
    // The volume folder is kept with a trailing slash, which is added if QDir gives none.
    f.ws.folders.volume = QDir(dir.path()).filePath("").toStdString();
    if (f.ws.folders.volume.back() != '/') f.ws.folders.volume += '/';
    // Moving ensemble 0 by 10 in x shows that the saved points are the placed positions, not the
    // raw grid.
    set_position_mnp(f.ws, 0, {.tx = 10});
    f.tab->refreshList(0);

    QString asked;
    const QString target = dir.filePath("cloud.3dv");
    // Replacing the dialog with a lambda records the filter the tab asks with and returns a fixed
    // path, so no window opens.
    f.tab->ask_save_file = [&](const QString& filter) {
        asked = filter;
        return target;
    };
    f.click("save3dv");
    QCOMPARE(asked, QString("3dv-file (*.3dv)"));
    // The file holds three particles at 24 bytes each. Saving also renames ensemble 0's line to
    // "3dv cloud", after the file's name.
    QCOMPARE(std::filesystem::file_size(target.toStdString()), std::uintmax_t{3 * 24});
    QCOMPARE(f.E(0).settings, std::string("3dv cloud"));
    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("3dv cloud"));

    // Ensemble 1 takes the saved (placed) points as its own.
    f.tab->refreshList(1);
    // Ensemble 1 loads through a filter that also offers nifti files.
    f.tab->ask_open_file = [&](const QString& filter) {
        asked = filter;
        return target;
    };
    f.host.progress.clear();
    f.click("load3dv");
    QCOMPARE(asked, QString("3dv-file or nifti (*.3dv *.nii *.img *.hdr *.gz)"));
    QCOMPARE(f.E(1).settings, std::string("3dv cloud"));
    QCOMPARE(f.E(1).mnps.size(), std::size_t{3});
    // The first grid x of -1, moved by 10, comes back as 9.
    QCOMPARE(f.E(1).mnps[0].ppos.X, 9.0);
    QCOMPARE(f.find<QComboBox>("settingsLine")->currentText(), QString("3dv cloud"));
    // The load reports progress through the host, under the title checked below.
    QVERIFY(!f.host.progress.empty());
    QCOMPARE(QString::fromStdString(f.host.progress.front().title), QString("import 3dv/nii file"));

    // A file picked outside the volume folder loads as well; its folder becomes the
    // volume folder.
    QTemporaryDir elsewhere;
    const QString moved = QDir(elsewhere.path()).filePath("moved.3dv");
    QVERIFY(QFile::copy(target, moved));
    // Ensemble 1's particles are cleared first, so having three particles afterwards proves that
    // the file outside the folder was read.
    f.tab->ask_open_file = [&](const QString&) { return moved; };
    f.E(1).mnps.clear();
    f.click("load3dv");
    QCOMPARE(f.E(1).mnps.size(), std::size_t{3});
    QCOMPARE(f.ws.folders.volume, elsewhere.path().toStdString() + "/");

    // A file that brings no particles says so.
    const QString empty = QDir(elsewhere.path()).filePath("empty.3dv");
    { QFile(empty).open(QIODevice::WriteOnly); }
    // The zero-byte file was created just above and closed when its QFile left scope, and it
    // yields no particles.
    f.tab->ask_open_file = [&](const QString&) { return empty; };
    f.host.notices.clear();
    f.click("load3dv");
    // The load leaves the ensemble empty and names the file in exactly one notice.
    QVERIFY(f.E(1).mnps.empty());
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(f.host.notices[0]), QString("no particles from empty.3dv"));

    // A cancelled dialog changes nothing.
    const std::vector<std::string> before = f.snapshots();
    // An empty path is what a cancelled dialog returns, and then neither button may change any
    // ensemble.
    f.tab->ask_open_file = [](const QString&) { return QString(); };
    f.tab->ask_save_file = [](const QString&) { return QString(); };
    f.click("load3dv");
    f.click("save3dv");
    QCOMPARE(f.snapshots(), before);
}

void MNPTabTest::boxesShowUnitsAndFollowTheIncrement() {
    Fixture f(1);
    f.tab->refreshList(0);
    // Each parameter box shows its unit as a suffix.
    const std::pair<const char*, const char*> units[] = {
        {"gamma", " Hz/µT"}, {"t1", " ms"}, {"t2", " ms"}};
    for (const auto& [name, suffix] : units)
        QCOMPARE(f.find<QDoubleSpinBox>(name)->suffix(), QString::fromUtf8(suffix));
    // relax2c holds a whole number with a minimum of 1.
    QCOMPARE(f.find<QDoubleSpinBox>("relax2c")->minimum(), 1.0);

    // Without a selection the form shows its starting values.
    f.list()->clearSelection();
    // A tab built over an empty workspace has no ensemble to copy from, so it shows the form's
    // starting values.
    Fixture fresh(0);
    const std::pair<const char*, double> initial[] = {
        {"conc", 1},  {"msat", 480},    {"size", 10},      {"temperature", 300},
        {"relax", 1}, {"relax2c", 100}, {"ppiAlign", 100}, {"ppiDipole", 100},
        {"dirX", 1},  {"dirY", 0},      {"gamma", 42.567}, {"t1", 0.5},
        {"t2", 0.5},  {"zetainv", 300}, {"brown", 100}};
    for (const auto& [name, value] : initial)
        QCOMPARE(fresh.find<QDoubleSpinBox>(name)->value(), value);
    // The default step text moves 0.001 in z per step, written with a comma.
    QCOMPARE(fresh.find<QLineEdit>("stepText")->text(), QString("0 0 0,001 0 0 0 0 0 0"));
    QCOMPARE(fresh.find<QLineEdit>("pathSpeed")->text(), QString("0,01"));

    // "spinbox inc" reaches the parameter boxes as well as the placement (list_tabs_test),
    // but not the whole-number relax2c.
    f.tab->setSpinboxIncrement(0.01);
    for (const char* name : {"conc", "brown", "t2", "dirZ"})
        QCOMPARE(f.find<QDoubleSpinBox>(name)->singleStep(), 0.01);
    QCOMPARE(f.find<QDoubleSpinBox>("relax2c")->singleStep(), 1.0);
}

// The tab fits the 385-pixel scroll area of the side panel; the picture is kept with the
// examples.
void MNPTabTest::fitsTheSidePanel() {
    // Three shapes, one auto-updated and one hidden, give rows of different length and colour.
    Fixture f(0);
    add_mnp(f.ws, "CUBOID 5 5 5 1 1 1", true);
    add_mnp(f.ws, "ELLIPSOID 11 11 11 1 1 1 5 5 5", true);
    add_mnp(f.ws, "RANDOMCUBOID 10 10 10 1 1 1 0,5", true);
    f.E(2).autoupdate = true;
    f.E(1).isVisible = false;
    f.tab->refreshList(1);
    // The minimum width must fit the side panel, and on failure the actual width is printed.
    QVERIFY2(f.tab->minimumSizeHint().width() <= 385,
             QByteArray::number(f.tab->minimumSizeHint().width()).constData());
    f.tab->resize(410, f.tab->sizeHint().height());
    f.tab->show();
    // The window must be exposed before grab can draw a real picture.
    QVERIFY(QTest::qWaitForWindowExposed(f.tab.get()));
    // With ORBWEAVE_SCREENSHOT_DIR set the picture is kept there (examples/screenshots).
    const QPixmap picture = f.tab->grab();
    QVERIFY(!picture.isNull());
    const QString folder = qEnvironmentVariable("ORBWEAVE_SCREENSHOT_DIR");
    // The file is written only when the variable names a folder; otherwise the test checks only
    // that a picture was drawn.
    if (!folder.isEmpty()) QVERIFY(picture.save(folder + "/tab_mnp.png"));
}

// QTEST_MAIN supplies main, which creates the application object and runs each private slot in
// declaration order.
QTEST_MAIN(MNPTabTest)
// The relaxation page: shown by a click on its tab, it stores the Fokker–Planck setting of
// the selected ensemble with "accept", shows it again when the ensemble is selected, and
// a value the particles cannot have ends as a notice that changes nothing.
void MNPTabTest::relaxationPageSetsTheFokkerPlanckModel() {
    // Showing the tab lets the tab bar lay out its tab rectangles, which the click below aims at.
    Fixture f(2);
    f.tab->show();
    f.tab->refreshList(1);
    auto* tabs = f.find<QTabWidget>("parameterTabs");
    QTabBar* bar = tabs->tabBar();
    QCOMPARE(tabs->tabText(2), QString("relaxation"));
    // A click at the centre of the third tab's rectangle switches pages the way a user would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    QCOMPARE(tabs->currentIndex(), 2);
    f.find<QComboBox>("relaxModel")->setCurrentIndex(2);
    f.find<QDoubleSpinBox>("relaxK")->setValue(3000);
    f.find<QDoubleSpinBox>("relaxDegree")->setValue(12);
    // Values are stored only on "acceptRelaxation", and only for the selected ensemble 1.
    f.click("acceptRelaxation");
    QVERIFY(f.host.notices.empty());
    QCOMPARE(f.E(1).relaxfp.model, 2);
    QCOMPARE(f.E(1).relaxfp.anisotropy, 3000.0);
    QCOMPARE(f.E(1).relaxfp.degree, 12);
    // Accepting also sizes fp_state to one entry per particle.
    QCOMPARE(f.E(1).fp_state.size(), f.E(1).mnps.size());
    QCOMPARE(f.E(0).relaxfp.model, 0);

    // Selecting each ensemble refills the page from its own settings: model 0 for ensemble 0, and
    // model 2 with 3000 for ensemble 1.
    f.select({0});
    QCOMPARE(f.find<QComboBox>("relaxModel")->currentIndex(), 0);
    f.select({1});
    QCOMPARE(f.find<QComboBox>("relaxModel")->currentIndex(), 2);
    QCOMPARE(f.find<QDoubleSpinBox>("relaxK")->value(), 3000.0);

    // A damping of zero is refused with a notice naming damping, and the stored damping stays at
    // 0.1.
    f.find<QDoubleSpinBox>("relaxDamping")->setValue(0);
    f.click("acceptRelaxation");
    QCOMPARE(f.host.notices.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(f.host.notices.back()).contains("damping"));
    QCOMPARE(f.E(1).relaxfp.damping, 0.1);
}

#include "mnp_tab_test.moc"
