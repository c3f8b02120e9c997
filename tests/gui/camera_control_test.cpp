// The 3D view's camera rules: mouse turns and pans, the wheel zoom, pinch, the animated
// buttons, and the camera frames the renderer builds its view from.
#include "gui/scene/camera_control.h"

#include <QtTest>

#include <cmath>

using orbweave::CameraRig;
using orbweave::TPoint3D;
using orbweave::gui::CameraControl;

namespace {

bool Near(double a, double b, double tolerance = 1e-9) {
    return std::abs(a - b) <= tolerance;
}

QString Values(double actual, double expected) {
    return QString("actual %1, expected %2").arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17);
}

#define EXPECT_NEAR(actual, expected, tolerance)                                                   \
    QVERIFY2(Near((actual), (expected), (tolerance)),                                              \
             qPrintable(QString(#actual ": ") + Values((actual), (expected))))

// Counts the read-out and change notifications of a control.
struct Notifications {
    int readouts = 0;
    int changes = 0;
    void Attach(CameraControl& c) {
        c.setReadoutCallback([this] { ++readouts; });
        c.setChangedCallback([this] { ++changes; });
    }
};

} // namespace

class CameraControlTest : public QObject {
    Q_OBJECT

private slots:
    void leftDragTurns_data();
    void leftDragTurns();
    void releaseEndsTheDragOnce();
    void moveWithoutButtonDoesNothing();
    void rightDragPansAlongTheCameraAxes();
    void frames_data();
    void frames();
    void wheelAnimatesWithinATenthOfASecond();
    void wheelDuringWheelRestartsFromThePresentValue();
    void pinchMovesByHalfTheSensitivity();
    void buttons_data();
    void buttons();
    void resetCamPosAnimatesPivotAndDistance();
    void readoutFollowsYawAnimationSteps();
    void dragStopsTheTurnAnimation();
    void limits();
};

void CameraControlTest::leftDragTurns_data() {
    QTest::addColumn<double>("sensitivity");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("tilt");
    // From (100, 100) with the left button held.
    QTest::newRow("50 px right, sens 5") << 5.0 << QPointF(150, 100) << 10.0 << 0.0;
    QTest::newRow("50 px down, sens 5") << 5.0 << QPointF(100, 150) << 0.0 << -10.0;
    QTest::newRow("up-left, sens 2") << 2.0 << QPointF(80, 60) << -10.0 << 20.0;
    QTest::newRow("sens 0,1") << 0.1 << QPointF(101, 99) << 10.0 << 10.0;
}

void CameraControlTest::leftDragTurns() {
    QFETCH(double, sensitivity);
    QFETCH(QPointF, to);
    QFETCH(double, yaw);
    QFETCH(double, tilt);
    CameraRig rig;
    rig.yaw = 30;
    rig.tilt = -5;
    CameraControl c(rig);
    c.setSensitivity(sensitivity);
    c.Press(Qt::LeftButton, {100, 100});
    // Two steps: the second move starts from where the first ended.
    const QPointF middle = (QPointF(100, 100) + to) / 2;
    QVERIFY(c.Move(middle));
    c.Move(to);
    EXPECT_NEAR(rig.yaw, 30 + yaw, 1e-9);
    EXPECT_NEAR(rig.tilt, -5 + tilt, 1e-9);
    EXPECT_NEAR(rig.distance, -100, 0);
    QCOMPARE(rig.pivot, TPoint3D{});
}

void CameraControlTest::releaseEndsTheDragOnce() {
    CameraRig rig;
    CameraControl c(rig);
    Notifications n;
    n.Attach(c);
    QVERIFY(!c.Release()); // no drag
    QCOMPARE(n.readouts, 0);
    c.Press(Qt::LeftButton, {0, 0});
    c.Move({10, 0});
    QCOMPARE(n.readouts, 0); // the read-out waits for the end of the drag
    QVERIFY(n.changes > 0);
    QVERIFY(c.Release());
    QCOMPARE(n.readouts, 1);
    QVERIFY(!c.Release());
    QCOMPARE(n.readouts, 1);
}

void CameraControlTest::moveWithoutButtonDoesNothing() {
    CameraRig rig;
    CameraControl c(rig);
    QVERIFY(!c.Move({50, 50}));
    c.Press(Qt::MiddleButton, {0, 0});
    QVERIFY(!c.Move({50, 50}));
    QCOMPARE(rig.yaw, 0.0);
    QCOMPARE(rig.pivot, TPoint3D{});
}

void CameraControlTest::rightDragPansAlongTheCameraAxes() {
    // Yaw 90: the eye looks along +x with +y up, so its left is -z.
    CameraRig rig;
    rig.yaw = 90;
    rig.pivot = {1, 2, 3};
    CameraControl c(rig);
    c.setSensitivity(5);
    c.Press(Qt::RightButton, {0, 0});
    c.Move({20, 10}); // a = 0,5 / 5 · 20 = 2 along -left, b = 1 along -up
    EXPECT_NEAR(rig.pivot.X, 1, 1e-12);
    EXPECT_NEAR(rig.pivot.Y, 2 - 1, 1e-12);
    EXPECT_NEAR(rig.pivot.Z, 3 + 2, 1e-12);
    QCOMPARE(rig.yaw, 90.0);

    // At any angle the pan follows the screen: dragging right moves the pivot to the
    // screen's right, dragging down moves it down (the scene seems to move the other way).
    rig = CameraRig{};
    rig.yaw = 37;
    rig.tilt = -62;
    const QVector3D before(0, 0, 0);
    c.Press(Qt::RightButton, {0, 0});
    c.Move({30, 0});
    const QMatrix4x4 view = c.ViewMatrix();
    const QVector3D old_pivot_in_eye = view.map(before);
    QVERIFY2(old_pivot_in_eye.x() < -2.9f, "the old pivot should now lie left of the centre");
    EXPECT_NEAR(old_pivot_in_eye.y(), 0, 1e-4);
    c.Move({30, 30});
    const QVector3D after_down = c.ViewMatrix().map(before);
    QVERIFY2(after_down.y() > 2.9f, "the old pivot should now lie above the centre");
}

void CameraControlTest::frames_data() {
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<QVector3D>("forward");
    QTest::addColumn<QVector3D>("up");
    QTest::newRow("start") << 0.0 << 0.0 << QVector3D(0, 0, 1) << QVector3D(0, 1, 0);
    QTest::newRow("yaw 90") << 90.0 << 0.0 << QVector3D(1, 0, 0) << QVector3D(0, 1, 0);
    QTest::newRow("tilt 90 (view Y)") << 0.0 << 90.0 << QVector3D(0, -1, 0) << QVector3D(0, 0, 1);
    QTest::newRow("yaw 180") << 180.0 << 0.0 << QVector3D(0, 0, -1) << QVector3D(0, 1, 0);
    QTest::newRow("yaw 30 tilt 45")
        << 30.0 << 45.0
        << QVector3D(0.5f * std::sqrt(0.5f), -std::sqrt(0.5f), std::sqrt(0.75f) * std::sqrt(0.5f))
        << QVector3D(0.5f * std::sqrt(0.5f), std::sqrt(0.5f), std::sqrt(0.75f) * std::sqrt(0.5f));
}

void CameraControlTest::frames() {
    QFETCH(double, yaw);
    QFETCH(double, tilt);
    QFETCH(QVector3D, forward);
    QFETCH(QVector3D, up);
    CameraRig rig;
    rig.yaw = yaw;
    rig.tilt = tilt;
    rig.pivot = {10, -20, 5};
    rig.distance = -50;
    const CameraControl c(rig);
    QVERIFY2((c.forward() - forward).length() < 1e-5f, "forward");
    QVERIFY2((c.up() - up).length() < 1e-5f, "up");
    // Left completes a right-handed frame with the eye looking along forward.
    QVERIFY((c.left() - QVector3D::crossProduct(c.up(), c.forward())).length() < 1e-5f);
    const QVector3D pivot(10, -20, 5);
    QVERIFY((c.eye() - (pivot - 50 * forward)).length() < 1e-4f);

    // The view matrix puts the pivot straight ahead at the distance, the left axis to the
    // left and the up axis up.
    const QMatrix4x4 view = c.ViewMatrix();
    QVERIFY((view.map(pivot) - QVector3D(0, 0, -50)).length() < 1e-4f);
    QVERIFY((view.map(pivot + c.left()) - QVector3D(-1, 0, -50)).length() < 1e-4f);
    QVERIFY((view.map(pivot + c.up()) - QVector3D(0, 1, -50)).length() < 1e-4f);

    // A point ahead of the eye lands in the middle of the picture.
    const QVector4D clip =
        CameraControl::ProjectionMatrix(714.0 / 876) * view * QVector4D(pivot, 1);
    QVERIFY(clip.w() > 0);
    EXPECT_NEAR(clip.x() / clip.w(), 0, 1e-5);
    EXPECT_NEAR(clip.y() / clip.w(), 0, 1e-5);
    // The lens: a point at 22,5° above the axis reaches the top edge.
    const QVector3D top =
        pivot + c.up() * static_cast<float>(50 * std::tan(22.5 * 3.141592653589793 / 180));
    const QVector4D top_clip = CameraControl::ProjectionMatrix(1) * view * QVector4D(top, 1);
    EXPECT_NEAR(top_clip.y() / top_clip.w(), 1, 1e-4);
}

void CameraControlTest::wheelAnimatesWithinATenthOfASecond() {
    CameraRig rig;
    CameraControl c(rig);
    Notifications n;
    n.Attach(c);
    c.setSensitivity(5);
    c.Wheel(120); // + 120 / 5 / 2 = 12
    QCOMPARE(n.readouts, 1);
    QVERIFY(c.animating());
    EXPECT_NEAR(rig.distance, -100, 0);
    c.Advance(0.05);
    EXPECT_NEAR(rig.distance, -94, 1e-9);
    c.Advance(0.04);
    QVERIFY2(rig.distance < -88 + 1e-3, "not at the target before 0,1 s");
    QVERIFY(c.animating());
    c.Advance(0.01);
    QCOMPARE(rig.distance, -88.0); // exactly at the target
    QVERIFY(!c.animating());
    c.Advance(1);
    QCOMPARE(rig.distance, -88.0);

    c.Wheel(-240); // back out by 24
    c.Advance(0.2);
    QCOMPARE(rig.distance, -112.0);
}

void CameraControlTest::wheelDuringWheelRestartsFromThePresentValue() {
    CameraRig rig;
    CameraControl c(rig);
    c.setSensitivity(5);
    c.Wheel(120);
    c.Advance(0.05); // -94 on the way to -88
    c.Wheel(120);    // now from -94 to -82, again 0,1 s long
    c.Advance(0.05);
    EXPECT_NEAR(rig.distance, -88, 1e-9);
    c.Advance(0.05);
    QCOMPARE(rig.distance, -82.0);
    QVERIFY(!c.animating());
}

void CameraControlTest::pinchMovesByHalfTheSensitivity() {
    CameraRig rig;
    CameraControl c(rig);
    c.setSensitivity(4);
    c.Pinch(100); // records only
    QCOMPARE(rig.distance, -100.0);
    c.Pinch(110); // grew: in by 2
    QCOMPARE(rig.distance, -98.0);
    c.Pinch(90); // shrank: out by 2
    QCOMPARE(rig.distance, -100.0);
    c.Pinch(90); // unchanged counts as not grown
    QCOMPARE(rig.distance, -102.0);
    c.EndPinch();
    c.Pinch(500); // a new gesture starts by recording
    QCOMPARE(rig.distance, -102.0);
}

void CameraControlTest::buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("yaw_end");
    QTest::addColumn<double>("tilt_end");
    QTest::newRow("view X from 0") << "ViewX" << 0.0 << 0.0 << 90.0 << 90.0 << 0.0;
    QTest::newRow("view X past 180") << "ViewX" << 200.0 << 190.0 << 90.0 << 450.0 << 360.0;
    QTest::newRow("view Y, yaw 200") << "ViewY" << 200.0 << 0.0 << 90.0 << 360.0 << 90.0;
    QTest::newRow("view Y, tilt 181") << "ViewY" << 10.0 << 181.0 << 90.0 << 0.0 << 450.0;
    QTest::newRow("view Z") << "ViewZ" << 180.0 << 250.0 << 90.0 << 0.0 << 360.0;
    QTest::newRow("tilt up") << "TiltUp" << 5.0 << 10.0 << 90.0 << 5.0 << 100.0;
    QTest::newRow("tilt down, step 30") << "TiltDown" << 5.0 << 10.0 << 30.0 << 5.0 << -20.0;
    QTest::newRow("yaw plus, step 45") << "YawPlus" << 350.0 << 0.0 << 45.0 << 395.0 << 0.0;
    QTest::newRow("yaw minus") << "YawMinus" << 0.0 << 0.0 << 90.0 << -90.0 << 0.0;
    QTest::newRow("step 0") << "YawPlus" << 12.0 << 3.0 << 0.0 << 12.0 << 3.0;
}

void CameraControlTest::buttons() {
    QFETCH(QString, button);
    QFETCH(double, yaw);
    QFETCH(double, tilt);
    QFETCH(double, step);
    QFETCH(double, yaw_end);
    QFETCH(double, tilt_end);
    CameraRig rig;
    rig.yaw = yaw;
    rig.tilt = tilt;
    rig.pivot = {1, 2, 3};
    CameraControl c(rig);
    c.setStep(step);
    if (button == "ViewX") c.ViewX();
    if (button == "ViewY") c.ViewY();
    if (button == "ViewZ") c.ViewZ();
    if (button == "TiltUp") c.TiltUp();
    if (button == "TiltDown") c.TiltDown();
    if (button == "YawPlus") c.YawPlus();
    if (button == "YawMinus") c.YawMinus();
    QCOMPARE(rig.yaw, yaw); // nothing moves before time passes
    c.Advance(0.25);
    EXPECT_NEAR(rig.yaw, (yaw + yaw_end) / 2, 1e-9);
    EXPECT_NEAR(rig.tilt, (tilt + tilt_end) / 2, 1e-9);
    c.Advance(0.25);
    QCOMPARE(rig.yaw, yaw_end);
    QCOMPARE(rig.tilt, tilt_end);
    QVERIFY(!c.animating());
    QCOMPARE(rig.pivot, (TPoint3D{1, 2, 3}));
    QCOMPARE(rig.distance, -100.0);
}

void CameraControlTest::resetCamPosAnimatesPivotAndDistance() {
    CameraRig rig;
    rig.pivot = {8, -4, 12};
    rig.distance = -60;
    rig.yaw = 33;
    CameraControl c(rig);
    Notifications n;
    n.Attach(c);
    c.ResetCamPos();
    QVERIFY(n.changes > 0); // the view starts its timer on this
    c.Advance(0.125);
    EXPECT_NEAR(rig.pivot.X, 6, 1e-9);
    EXPECT_NEAR(rig.pivot.Y, -3, 1e-9);
    EXPECT_NEAR(rig.pivot.Z, 9, 1e-9);
    EXPECT_NEAR(rig.distance, -45, 1e-9);
    QCOMPARE(n.readouts, 0); // no yaw animation: no read-out until the end
    c.Advance(0.375);
    QCOMPARE(rig.pivot, TPoint3D{});
    QCOMPARE(rig.distance, 0.0);
    QCOMPARE(rig.yaw, 33.0);
    QCOMPARE(n.readouts, 1);
}

void CameraControlTest::readoutFollowsYawAnimationSteps() {
    CameraRig rig;
    CameraControl c(rig);
    Notifications n;
    n.Attach(c);
    c.YawPlus();
    for (int k = 0; k < 5; ++k) c.Advance(0.1);
    QCOMPARE(n.readouts, 5); // every step of the yaw animation, the last one included
    QCOMPARE(rig.yaw, 90.0);
    c.Advance(0.1);
    QCOMPARE(n.readouts, 5);
}

void CameraControlTest::dragStopsTheTurnAnimation() {
    CameraRig rig;
    CameraControl c(rig);
    c.YawPlus();
    c.Advance(0.25); // yaw 45
    c.Press(Qt::LeftButton, {0, 0});
    c.Move({5, 0}); // + 1
    QVERIFY(!c.animating());
    c.Advance(0.25);
    EXPECT_NEAR(rig.yaw, 46, 1e-9);
}

void CameraControlTest::limits() {
    CameraRig rig;
    CameraControl c(rig);
    QCOMPARE(c.sensitivity(), 5.0);
    QCOMPARE(c.step(), 90.0);
    c.setSensitivity(0.01);
    QCOMPARE(c.sensitivity(), 0.1);
    c.setSensitivity(25);
    QCOMPARE(c.sensitivity(), 10.0);
    c.setStep(-5);
    QCOMPARE(c.step(), 0.0);
    c.setStep(400);
    QCOMPARE(c.step(), 360.0);
}

QTEST_GUILESS_MAIN(CameraControlTest)
#include "camera_control_test.moc"
