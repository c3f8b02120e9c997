// The conductor painter window on the offscreen platform: strokes drawn with the mouse
// reach the path list, points are dragged and deleted, and "create conductor" / "create
// MNP" add to the scene. With ORBWEAVE_PAINTER_SCREENSHOT set to a file name, the window
// with a drawn path is saved there as a picture.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "gui/painter_window.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace orbweave;
using orbweave::gui::PaintCanvas;
using orbweave::gui::PainterWindow;

namespace {

struct Fixture {
    RecordingHost host;
    Workspace ws{host};
    int changes = 0;
    QWidget owner;
    PainterWindow* window = nullptr;

    Fixture() {
        gui::OpenConductorPainter(&owner, ws, [this] { ++changes; });
        window = gui::FindConductorPainter(&owner);
        if (!window) qFatal("the painter was not made");
        if (!QTest::qWaitForWindowExposed(window)) qFatal("the painter is not shown");
    }
    template <class W> W* find(const char* name) {
        W* w = window->findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    PaintCanvas* canvas() { return window->Canvas(); }
    // Hover at `from`, press the left button, move in one-pixel steps to `to`, release.
    void stroke(QPoint from, QPoint to) {
        QTest::mouseMove(canvas(), from);
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        const QPoint d = to - from;
        const int steps = std::max(std::abs(d.x()), std::abs(d.y()));
        for (int k = 1; k <= steps; ++k) QTest::mouseMove(canvas(), from + d * k / steps);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
    }
    void click(const char* button) { find<QPushButton>(button)->click(); }
    QStringList rows() {
        QStringList out;
        auto* list = find<QListWidget>("pathList");
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
};

} // namespace

class PainterWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensOnceWithItsSize();
    void squareOfFourStrokesBecomesAClosedConductor();
    void pathBecomesAnEnsemble();
    void shortPathIsRefusedWithANotice();
    void pointsAreDraggedAndDeleted();
    void drawingShowsPathsAndGrid();
};

void PainterWindowTest::opensOnceWithItsSize() {
    Fixture f;
    QCOMPARE(f.window->windowTitle(), QString("paint your conductor"));
    QCOMPARE(f.window->size(), QSize(640, 480));
    f.stroke({50, 50}, {50, 50});
    gui::OpenConductorPainter(&f.owner, f.ws, [] {});
    QCOMPARE(f.owner.findChildren<PainterWindow*>().size(), 1);
    QCOMPARE(f.window->State().paths.size(), std::size_t(1)); // the paths stay
}

void PainterWindowTest::squareOfFourStrokesBecomesAClosedConductor() {
    Fixture f;
    f.find<QCheckBox>("concatToFirst")->setChecked(true);
    // One stroke per side, each ending short of the next corner; the next press joins it.
    const QPoint corners[] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
    for (int i = 0; i < 4; ++i) {
        const QPoint a = corners[i], b = corners[(i + 1) % 4];
        f.stroke(a, a + (b - a) * 198 / 200);
    }
    QCOMPARE(f.rows(), QStringList{"p[000] - 40"});
    QCOMPARE(f.window->SelectedPath(), 0);

    f.click("createConductor");
    QCOMPARE(f.ws.conductors.size(), std::size_t(1));
    QCOMPARE(f.ws.conductors[0].elementsetting, std::string("paint"));
    QCOMPARE(f.ws.conductors[0].elements.size(), std::size_t(40));
    QVERIFY(std::abs(ConductorLength(f.ws, 0, 0) - 80.0) < 1e-9);
    QCOMPARE(f.changes, 1);

    f.find<QSpinBox>("subelements")->setValue(3);
    f.click("createConductor");
    QCOMPARE(f.ws.conductors.size(), std::size_t(2));
    QCOMPARE(f.ws.conductors[1].elements.size(), std::size_t(120));
    QVERIFY(std::abs(ConductorLength(f.ws, 1, 0) - 80.0) < 1e-9);
}

void PainterWindowTest::pathBecomesAnEnsemble() {
    Fixture f;
    f.find<QCheckBox>("centerOfMass")->setChecked(false);
    f.find<QSpinBox>("subelements")->setValue(2);
    // Three clicks: (0, 0)-(100, 0)-(100, 100) px of a path.
    for (QPoint p : {QPoint(10, 10), QPoint(110, 10), QPoint(110, 110)}) f.stroke(p, p);
    f.click("createMNP");
    QCOMPARE(f.ws.ensembles.size(), std::size_t(1));
    const TEnsemble& e = f.ws.ensembles[0];
    QCOMPARE(e.settings, std::string("paint"));
    const TPoint3D want[] = {Point3D(1, 1, 0), Point3D(6, 1, 0), Point3D(11, 1, 0),
                             Point3D(11, 6, 0)};
    QCOMPARE(e.mnps.size(), std::size_t(4));
    for (std::size_t i = 0; i < 4; ++i) {
        QVERIFY(Distance(e.mnps[i].pos, want[i]) < 1e-12);
        QVERIFY(Distance(e.mnps[i].ppos, want[i]) < 1e-12);
    }
    QCOMPARE(e.weightpattern, TReal1DArray(4, 1.0));
    QCOMPARE(f.changes, 1);
}

void PainterWindowTest::shortPathIsRefusedWithANotice() {
    Fixture f;
    f.click("createConductor"); // no path selected: nothing happens
    QVERIFY(f.host.notices.empty());
    f.stroke({40, 40}, {40, 40});
    f.click("createConductor");
    f.click("createMNP");
    QCOMPARE(f.host.notices.size(), std::size_t(2));
    QCOMPARE(f.host.notices[0],
             std::string("the painted path p[000] needs at least two points (it has 1)"));
    QVERIFY(f.ws.conductors.empty());
    QVERIFY(f.ws.ensembles.empty());
    QCOMPARE(f.changes, 0);
}

void PainterWindowTest::pointsAreDraggedAndDeleted() {
    Fixture f;
    f.stroke({40, 40}, {100, 40});
    QCOMPARE(f.rows(), QStringList{"p[000] - 4"});
    QTest::mouseMove(f.canvas(), {61, 42});
    QCOMPARE(f.find<QLabel>("pickLabel")->text(), QString("pi: 0 - i: 1"));
    // Dragging the picked point moves it and adds none.
    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, {61, 42});
    QTest::mouseMove(f.canvas(), {70, 90});
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, {70, 90});
    const TPaint& path = f.window->State().paths[0];
    QCOMPARE(path.points.size(), std::size_t(4));
    QCOMPARE(path.points[1].Y, 90.0);
    // A right click on a picked point deletes it.
    QTest::mouseMove(f.canvas(), {70, 88});
    QTest::mouseClick(f.canvas(), Qt::RightButton, {}, {70, 88});
    QCOMPARE(f.rows(), QStringList{"p[000] - 3"});
    QCOMPARE(f.find<QLabel>("pickLabel")->text(), QString("pi: -1 - i: -1"));

    f.click("newOne");
    QCOMPARE(f.rows(), (QStringList{"p[000] - 3", "p[001] - 0"}));
    QCOMPARE(f.window->SelectedPath(), 1);
    f.click("clearAll");
    QVERIFY(f.rows().isEmpty());
}

void PainterWindowTest::drawingShowsPathsAndGrid() {
    Fixture f;
    f.find<QCheckBox>("snapToGrid")->setChecked(true);
    f.find<QCheckBox>("allowJumps")->setChecked(true);
    f.stroke({100, 100}, {240, 100});
    f.stroke({100, 200}, {240, 260});
    f.find<QCheckBox>("concatToProject")->setChecked(false);
    f.stroke({300, 60}, {380, 240});
    const QImage& img = f.canvas()->Image();
    QCOMPARE(img.size(), f.canvas()->size());
    // Path 0: its segments blue, its points red, the jump point green.
    QCOMPARE(img.pixel(170, 100), gui::PaintColour(0));
    QCOMPARE(img.pixel(140, 103), gui::PaintColour(1));
    QCOMPARE(img.pixel(240, 103), gui::PaintColour(2)); // the point the jump follows
    // The jump leaves no segment between the strokes.
    QCOMPARE(img.pixel(170, 150), 0xFFFFFFFFu);
    QCOMPARE(img.pixel(200, 200), 0xFFD3D3D3u); // a grid node
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.window->SelectedPath(), 1); // the stroke that started a path selected it

    if (const QByteArray out = qgetenv("ORBWEAVE_PAINTER_SCREENSHOT"); !out.isEmpty())
        QVERIFY(f.window->grab().save(QString::fromLocal8Bit(out)));
}

QTEST_MAIN(PainterWindowTest)
#include "painter_window_test.moc"
