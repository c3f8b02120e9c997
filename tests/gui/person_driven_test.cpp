// The side panel's tabs and tool windows driven only as a person drives them, on the
// offscreen platform: a mouse click on what is visible, then keys to whatever widget has
// the focus afterwards (tests/gui/person.h).
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/cond_tab.h"
#include "gui/mfa_tab.h"
#include "gui/mnp_tab.h"
#include "gui/wizard_dialog.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "person.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>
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

} // namespace

class PersonDrivenTest : public QObject {
    Q_OBJECT

private slots:
    void returnInTheSettingsLineAcceptsOnce_data();
    void returnInTheSettingsLineAcceptsOnce();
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
                              << "Solenoid 8 30 2 0 10" << QStringList{"Solenoid 8 30 2 0 10"}
                              << 0;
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
                                 << "Cuboid x 1 1 1 1 1" << QStringList{"CUBOID 2 1 1 1 1 1"}
                                 << 1;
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

QTEST_MAIN(PersonDrivenTest)
#include "person_driven_test.moc"
