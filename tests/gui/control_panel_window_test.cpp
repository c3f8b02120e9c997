// The control panel window on the offscreen platform: "show control panel" on the script
// tab, mouse input on button faces and sliders running their commands, and the drawing
// following the records.
#include "app/host.h"
#include "gui/control_panel_window.h"
#include "gui/script_tab.h"
#include "model/workspace.h"
#include "scripting/control_panel.h"
#include "scripting/script_runner.h"

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::gui::ControlPanelWindow;
using orbweave::gui::ScriptTab;

namespace {

struct Fixture {
    RecordingHost host;
    Workspace ws{host};
    std::unique_ptr<ScriptTab> tab;
    ControlPanelWindow* panel = nullptr;

    Fixture() {
        tab = std::make_unique<ScriptTab>(ws);
        panel = tab->ControlPanel();
    }
    double param(const std::string& name) const {
        for (const TSParam& p : ws.memory.params)
            if (p.name == name) return p.value;
        return std::nan("");
    }
    void run(const std::vector<std::string>& lines) {
        QCOMPARE(RunScriptLines(ws, lines), ScriptEnd::Finished);
    }
    // A mouse event with explicit button states (a move carries the held buttons).
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, panel->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(panel, &e);
    }
    QRgb pixel(int x, int y) const { return panel->grab().toImage().pixel(x, y) & 0xFFFFFF; }
};

} // namespace

class ControlPanelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showControlPanelToggles() {
        Fixture f;
        QCOMPARE(f.panel->windowTitle(), QString("slider control panel"));
        QCOMPARE(f.panel->size(), QSize(630, 328));
        QVERIFY(!f.panel->isVisible());
        QTest::mouseClick(f.tab->ControlPanelButton(), Qt::LeftButton);
        QVERIFY(f.panel->isVisible());
        QVERIFY(f.ws.scripting.panel.visible);
        QTest::mouseClick(f.tab->ControlPanelButton(), Qt::LeftButton);
        QVERIFY(!f.panel->isVisible());
        QVERIFY(!f.ws.scripting.panel.visible);
    }

    void pressingAButtonFaceRunsItsCommands() {
        Fixture f;
        f.panel->show();
        f.run({"Add_sbutton 100 50 120 40", "set_text_sbutton 0 generate",
               "Add_cmd_down_sbutton 0 param pressed !button",
               "Add_cmd_up_sbutton 0 param released 1"});
        QVERIFY(f.panel->Refresh());
        QCOMPARE(f.pixel(105, 52), QRgb(0xC0C0C0));
        QSignalSpy ran(f.panel, &ControlPanelWindow::commandsRan);
        // Another button than the left one does nothing.
        QTest::mousePress(f.panel, Qt::RightButton, {}, QPoint(150, 70));
        QCOMPARE(f.ws.scripting.panel.ButtonList[0].state, 0);
        QTest::mouseRelease(f.panel, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mousePress(f.panel, Qt::LeftButton, {}, QPoint(150, 70));
        QCOMPARE(f.param("PRESSED"), 1.0);
        QCOMPARE(f.ws.scripting.panel.ButtonList[0].state, 1);
        QCOMPARE(f.pixel(105, 52), QRgb(0x808080));
        QTest::mouseRelease(f.panel, Qt::LeftButton, {}, QPoint(150, 70));
        QCOMPARE(f.param("RELEASED"), 1.0);
        QCOMPARE(f.ws.scripting.panel.ButtonList[0].state, 0);
        QVERIFY(ran.count() >= 2);
    }

    void draggingASliderChangesAParameter() {
        Fixture f;
        f.panel->show();
        f.run({"Add_slider 20 20 60 200", "Set_minmaxvalue_slider 0 -10 10",
               "Add_cmd_slider 0 param current !slider_real"});
        // Touch at frame y = 10 (the top end), then drag to the middle and the bottom end.
        f.send(QEvent::MouseButtonPress, QPointF(50, 30), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(f.param("CURRENT"), 10.0);
        QVERIFY(f.ws.scripting.panel.SliderList[0].sliding);
        f.send(QEvent::MouseMove, QPointF(50, 120), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.param("CURRENT"), 0.0);
        f.send(QEvent::MouseMove, QPointF(50, 210), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.param("CURRENT"), -10.0);
        f.send(QEvent::MouseButtonRelease, QPointF(50, 210), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!f.ws.scripting.panel.SliderList[0].sliding);
        // A move without the left button held changes no slider.
        f.send(QEvent::MouseMove, QPointF(50, 30), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.ws.scripting.panel.SliderList[0].value, 0.0);
        QCOMPARE(f.param("CURRENT"), -10.0);
        // The knob is drawn at the bottom of the track: the frame's middle shows no knob.
        f.panel->Refresh();
        QCOMPARE(f.pixel(30, 120), QRgb(0xF0F0F0));
        QVERIFY(f.pixel(30, 210) != QRgb(0xF0F0F0));
    }

    void aHorizontalSliderTakesItsValueAlongTheTurnedFrame() {
        Fixture f;
        f.panel->show();
        // Frame 40 × 200 turned about its centre (220, 120): it covers x 120 … 320.
        f.run({"Add_slider 200 20 40 200", "Set_alignment_slider 0 1",
               "Add_cmd_slider 0 param v !slider_real"});
        f.send(QEvent::MouseButtonPress, QPointF(310, 120), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(f.param("V"), 1.0);
        f.send(QEvent::MouseMove, QPointF(220, 125), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.param("V"), 0.5);
        f.send(QEvent::MouseButtonRelease, QPointF(220, 125), Qt::LeftButton, Qt::NoButton);
    }
};

QTEST_MAIN(ControlPanelWindowTest)
#include "control_panel_window_test.moc"
