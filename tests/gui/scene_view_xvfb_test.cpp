// The 3D view drawn for real (virtual X server, software OpenGL): a red solenoid tube, a
// slice with its grey field picture and a field-arrow array of green lines, checked where
// the camera puts them; the picture is compared loosely with the reference picture in
// tests/gui/reference. The mesh preparation the renderer relies on is tested in
// scene_preparation_test.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "gui/scene/scene_view.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "visual/conductor_display.h"
#include "visual/display_revision.h"
#include "visual/slice.h"
#include "visual/text_labels.h"

#include <QtTest>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

using namespace orbweave;
using orbweave::gui::SceneView;

namespace {

constexpr std::uint32_t kTubeColour = 0xFFFF0000;
constexpr std::uint32_t kArrowColour = 0xFF00FF00;
constexpr std::uint32_t kConeColour = 0xFF0000FF;
const int kWidth = 714, kHeight = 876;

const char* const kReference = ORBWEAVE_SOURCE_DIR "/tests/gui/reference/scene_view.png";
const char* const kOutput = ORBWEAVE_BINARY_DIR "/scene_view.png";

bool Reddish(QRgb c) {
    return qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
}
bool Greenish(QRgb c) {
    return qGreen(c) > 150 && qRed(c) < 90 && qBlue(c) < 90;
}
bool Bluish(QRgb c) {
    return qBlue(c) > 150 && qRed(c) < 90 && qGreen(c) < 90;
}
bool Yellowish(QRgb c) {
    return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 100;
}

// Whether a pixel within `radius` of p satisfies the test.
bool AnyNear(const QImage& image, QPointF p, int radius, const std::function<bool(QRgb)>& test) {
    const int cx = qRound(p.x()), cy = qRound(p.y());
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (image.valid(x, y) && test(image.pixel(x, y))) return true;
    return false;
}

QVector3D ToQt(const TPoint3D& p) {
    return {static_cast<float>(p.X), static_cast<float>(p.Y), static_cast<float>(p.Z)};
}

// A point of the slice plane in its own frame (mm from its centre) in the world.
QVector3D SlicePoint(const TSlice& s, double x, double y) {
    return ToQt(Transform(TPoint3D{x, y, 0}, s.Viewmatrix));
}

// Share of pixels whose colour differs by more than `tolerance` in some channel.
double DifferingShare(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return 1;
    std::size_t differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++differing;
        }
    return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

} // namespace

class SceneViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tubeShowsItsColourWhereItIs();
    void sliceShowsGreyLevels();
    void arrowLinesArePresent();
    void conesAndParticleCrossesArePresent();
    void axesIndicatorShowsTheThreeColours();
    void aidsFollowTheSettings();
    void fieldMarkerPointsAlongTheField();
    void directionMarksFollowTheSwitch();
    void matchesTheReferencePicture();
    void slicePictureIsOrientedOnItsPlane();
    void uploadsOnlyWhatChanged();
    void hiddenConductorAndLightsOff();
    void backgroundColour();
    void labelsShowTheirTextFaceOn();
    void cleanupTestCase();

private:
    QImage Grab() {
        QImage image = view_->grabScene().convertToFormat(QImage::Format_RGB32);
        return image;
    }

    RecordingHost host_;
    std::unique_ptr<Workspace> ws_;
    std::unique_ptr<SceneView> view_;
    QImage scene_;
};

void SceneViewTest::initTestCase() {
    ws_ = std::make_unique<Workspace>(host_);
    Workspace& ws = *ws_;
    // A solenoid (radius 10 mm, 5 windings, 10 mm long) up and to the left of the centre.
    const int c = AddConductor(ws, "Solenoid 72 10 5 0 2");
    const int selection[] = {c};
    SetConductorsUseColor(ws, selection, true);
    SetConductorsColor(ws, selection, kTubeColour);
    SetConductorsDiameter(ws, selection, 1.5);
    SetPlacement(ws, c, {.tx = 20, .ty = 14});

    // A 24 mm slice below and to the right, facing the camera, with its field picture.
    const int s = AddSlice(ws);
    ws.slices[static_cast<std::size_t>(s)].slice.width = 24;
    ws.slices[static_cast<std::size_t>(s)].slice.height = 24;
    SetSlicePlacement(ws, s, {.tx = -18, .ty = -16});
    Get_Image_Slice(ws, s);

    // 16 green unit-length arrows (5 mm) in the middle.
    const int m = AddMFA(ws, "Cuboid 4 4 1 4 4 1");
    TMFA& mfa = ws.mfas[static_cast<std::size_t>(m)];
    mfa.use3Dmodel = kMFALines;
    mfa.vis_mode = kMFAUnitVector;
    mfa.scale = 5;
    mfa.color = kArrowColour;
    update_MFA(ws, m);

    // Two blue cones (5 mm, 2 mm wide) up and to the right.
    const int cones = AddMFA(ws, "Custom 2 -14 22 0 -22 22 0");
    TMFA& cone_array = ws.mfas[static_cast<std::size_t>(cones)];
    cone_array.use3Dmodel = kMFACones;
    cone_array.vis_mode = kMFAUnitVector;
    cone_array.scale = 5;
    cone_array.Mesh_diameter = 1;
    cone_array.color = kConeColour;
    update_MFA(ws, cones);

    // Nine particles (yellow crosses) on the right, level with the middle.
    const int e = add_mnp(ws, "CUBOID 3 3 1 3 3 1", true);
    set_position_mnp(ws, e, {.tx = -22, .ty = 4});

    ws.settings.show_grid = true;
    ws.camera.yaw = 15;
    ws.camera.tilt = 12;
    ws.camera.distance = -110;

    view_ = std::make_unique<SceneView>(ws);
    view_->setIndicatorCube(FitIndicatorCube(ws, c));
    view_->resize(kWidth, kHeight);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    QVERIFY2(view_->renderError().isEmpty(), qPrintable(view_->renderError()));
    scene_ = Grab();
    QCOMPARE(scene_.size(), QSize(kWidth, kHeight));
    scene_.save(kOutput);
    if (qEnvironmentVariableIsSet("ORBWEAVE_UPDATE_REFERENCE")) {
        QDir().mkpath(QFileInfo(kReference).path());
        QVERIFY(scene_.save(kReference));
    }
}

void SceneViewTest::tubeShowsItsColourWhereItIs() {
    const TConductor& c = ws_->conductors[0];
    int checked = 0, found = 0;
    for (std::size_t k = 0; k < c.elements.size(); k += 7) {
        const QPointF p = view_->project(ToQt(c.elements[k].ppos));
        QVERIFY(p.x() > 0 && p.x() < kWidth && p.y() > 0 && p.y() < kHeight);
        ++checked;
        if (AnyNear(scene_, p, 3, Reddish)) ++found;
    }
    QVERIFY(checked >= 20);
    QVERIFY2(found == checked,
             qPrintable(QString("%1 of %2 tube points red").arg(found).arg(checked)));
    // Away from the tube (the ring's centre, seen nearly along the coil's axis) it is not.
    const QPointF centre = view_->project(QVector3D(20, 14, -10));
    QVERIFY(!AnyNear(scene_, centre, 3, Reddish));
}

void SceneViewTest::sliceShowsGreyLevels() {
    const TSlice& s = ws_->slices[0];
    std::set<int> greys;
    int grey_pixels = 0, samples = 0;
    for (double x = -10; x <= 10; x += 1)
        for (double y = -10; y <= 10; y += 1) {
            const QPointF p = view_->project(SlicePoint(s, x, y));
            const QRgb c = scene_.pixel(p.toPoint());
            ++samples;
            if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) {
                ++grey_pixels;
                greys.insert(qRed(c));
            }
        }
    QVERIFY2(grey_pixels > samples * 9 / 10, qPrintable(QString::number(grey_pixels)));
    QVERIFY2(greys.size() >= 20, qPrintable(QString("%1 grey levels").arg(greys.size())));
}

void SceneViewTest::arrowLinesArePresent() {
    const TMFA& m = ws_->mfas[0];
    QCOMPARE(m.data.size(), std::size_t(16));
    int found = 0;
    for (const TMFAelement& e : m.data) {
        // Half way along the 5 mm line.
        const QPointF p = view_->project(ToQt(e.pos + Normalize(e.dir) * 2.5));
        if (AnyNear(scene_, p, 2, Greenish)) ++found;
    }
    QVERIFY2(found >= 14, qPrintable(QString("%1 of 16 arrows").arg(found)));
}

void SceneViewTest::conesAndParticleCrossesArePresent() {
    const TMFA& cones = ws_->mfas[1];
    QVERIFY(cones.Mesh.exists && cones.Mesh.visible);
    QCOMPARE(cones.STLData.count, std::uint32_t(2 * 24));
    for (const TMFAelement& e : cones.data) {
        const QPointF p = view_->project(ToQt(e.pos + Normalize(e.dir) * 1.5));
        QVERIFY2(AnyNear(scene_, p, 2, Bluish),
                 qPrintable(QString("cone at %1, %2").arg(p.x()).arg(p.y())));
    }
    const TEnsemble& ensemble = ws_->ensembles[0];
    QCOMPARE(ensemble.mnps.size(), std::size_t(9));
    int found = 0;
    for (const TParticle& particle : ensemble.mnps)
        if (AnyNear(scene_, view_->project(ToQt(particle.ppos)), 2, Yellowish)) ++found;
    QCOMPARE(found, 9);
}

void SceneViewTest::axesIndicatorShowsTheThreeColours() {
    const Settings& s = ws_->settings;
    const QPointF at(s.OriginPosX, s.OriginPosY);
    QVERIFY(AnyNear(scene_, at, 70, Reddish));
    QVERIFY(AnyNear(scene_, at, 70, Greenish));
    QVERIFY(AnyNear(scene_, at, 70, Bluish));
    // It stays in its corner.
    QVERIFY(!AnyNear(scene_, QPointF(s.OriginPosX + 150, s.OriginPosY + 150), 10, Bluish));
}

void SceneViewTest::aidsFollowTheSettings() {
    const auto whitish = [](QRgb c) {
        return qRed(c) > 100 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    };
    // A grid line (x = -3 · 9,99 in the x-z plane) and a corner of the indicator cube.
    const QPointF line = view_->project(QVector3D(-3 * 9.99f, 0, 20));
    const IndicatorCube& cube = view_->indicatorCube();
    QVERIFY(cube.visible);
    const QPointF corner = view_->project(ToQt(cube.centre + cube.size * 0.5));
    QVERIFY(AnyNear(scene_, line, 1, whitish));
    QVERIFY(AnyNear(scene_, corner, 1, whitish));
    Settings& s = ws_->settings;
    s.show_grid = false;
    s.show_indcube = false;
    s.show_Origin = false;
    QImage image = Grab();
    QVERIFY(!AnyNear(image, line, 1, whitish));
    QVERIFY(!AnyNear(image, corner, 1, whitish));
    QVERIFY(!AnyNear(image, QPointF(s.OriginPosX, s.OriginPosY), 70, Greenish));
    // The cube also hides when it is not visible itself, and takes its colour.
    s.show_indcube = true;
    view_->setIndicatorCubeColour(0xFF00FFFF);
    image = Grab();
    QVERIFY(AnyNear(image, corner, 1,
                    [](QRgb c) { return qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) > 200; }));
    IndicatorCube hidden = cube;
    hidden.visible = false;
    view_->setIndicatorCube(hidden);
    QVERIFY(!AnyNear(Grab(), corner, 1, [](QRgb c) { return qGreen(c) > 200 && qBlue(c) > 200; }));
    hidden.visible = true;
    view_->setIndicatorCube(hidden);
    view_->setIndicatorCubeColour(0xFFFFFFFF);
    s.show_grid = true;
    s.show_Origin = true;
}

void SceneViewTest::fieldMarkerPointsAlongTheField() {
    const auto magenta = [](QRgb c) { return qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < 60; };
    const TPoint3D at{5, 30, 0};
    const QPointF middle = view_->project(ToQt(at + TPoint3D{-6, 0, 0}));
    QVERIFY(!AnyNear(scene_, middle, 2, magenta));
    ws_->field_marker = {true, at, {-300, 0, 0}}; // 10 mm long along the field
    QImage image = Grab();
    QVERIFY(AnyNear(image, middle, 2, magenta));
    QVERIFY(!AnyNear(image, view_->project(ToQt(at + TPoint3D{6, 0, 0})), 2, magenta));
    ws_->field_marker.visible = false;
    QVERIFY(!AnyNear(Grab(), middle, 2, magenta));
}

void SceneViewTest::directionMarksFollowTheSwitch() {
    // White pixels around the solenoid (centre (20, 14, 0), radius 10, 10 mm long) with the
    // grid and the indicator cube out of the way.
    Settings& s = ws_->settings;
    s.show_grid = false;
    s.show_indcube = false;
    const auto white_count = [this] {
        const QImage image = Grab();
        // The screen box of the solenoid's bounding box.
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const float x : {8.0f, 32.0f})
            for (const float y : {2.0f, 26.0f})
                for (const float z : {-7.0f, 7.0f}) {
                    const QPointF p = view_->project(QVector3D(x, y, z));
                    left = std::min(left, p.x()), right = std::max(right, p.x());
                    top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
                }
        int count = 0;
        for (int y = std::max(0, int(top)); y < std::min(image.height(), int(bottom)); ++y)
            for (int x = std::max(0, int(left)); x < std::min(image.width(), int(right)); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++count;
            }
        return count;
    };
    const int off = white_count();
    s.show_direction = true;
    const int on = white_count();
    s.show_direction = false;
    s.show_grid = true;
    s.show_indcube = true;
    QVERIFY2(on > off + 100,
             qPrintable(QString("white pixels %1 without, %2 with marks").arg(off).arg(on)));
}

void SceneViewTest::matchesTheReferencePicture() {
    const QImage reference(kReference);
    QVERIFY2(!reference.isNull(),
             "no reference picture; run once with ORBWEAVE_UPDATE_REFERENCE=1 and look at it");
    const double share =
        DifferingShare(scene_, reference.convertToFormat(QImage::Format_RGB32), 48);
    QVERIFY2(share < 0.01, qPrintable(QString("%1 % of the pixels differ").arg(share * 100)));
}

void SceneViewTest::slicePictureIsOrientedOnItsPlane() {
    // Four quadrants: pixel column 0 lies toward the plane's local -x, row 0 toward -y.
    TSlice& s = ws_->slices[0];
    const ArgbBitmap saved = s.Texture;
    const std::uint64_t saved_revision = s.texture_revision;
    ArgbBitmap q(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            q.at(x, y) =
                y < 4 ? (x < 4 ? 0xFFFF0000 : 0xFF00FF00) : (x < 4 ? 0xFF0000FF : 0xFFFFFFFF);
    s.Texture = q;
    s.texture_revision = NextDisplayRevision();
    const QImage image = Grab();
    const auto at = [&](double x, double y) {
        return image.pixel(view_->project(SlicePoint(s, x, y)).toPoint());
    };
    QCOMPARE(at(-6, -6), qRgb(255, 0, 0));
    QCOMPARE(at(6, -6), qRgb(0, 255, 0));
    QCOMPARE(at(-6, 6), qRgb(0, 0, 255));
    QCOMPARE(at(6, 6), qRgb(255, 255, 255));
    s.Texture = saved;
    s.texture_revision = saved_revision;
}

void SceneViewTest::uploadsOnlyWhatChanged() {
    Grab();
    const std::size_t uploads = view_->uploadCount();
    Grab();
    QCOMPARE(view_->uploadCount(), uploads);

    // A new colour rebuilds the tube: it is uploaded once and shows at once.
    const int selection[] = {0};
    SetConductorsColor(*ws_, selection, 0xFF0000FF);
    QImage image = Grab();
    QVERIFY(view_->uploadCount() > uploads);
    const std::size_t after_colour = view_->uploadCount();
    const QPointF p = view_->project(ToQt(ws_->conductors[0].elements[0].ppos));
    QVERIFY(AnyNear(image, p, 3, [](QRgb c) { return qBlue(c) > qRed(c) + 60; }));
    Grab();
    QCOMPARE(view_->uploadCount(), after_colour);

    // A new slice picture is one texture upload.
    Get_Image_Slice(*ws_, 0);
    Grab();
    QCOMPARE(view_->uploadCount(), after_colour + 1);

    // A conductor removed from the list: the caches follow and the rest still draws.
    const int added = AddConductor(*ws_, "Solenoid 12 3 1 0 0");
    SetPlacement(*ws_, added, {.tx = -20, .ty = 20});
    Grab();
    DeleteConductor(*ws_, 0);
    image = Grab();
    QVERIFY(!AnyNear(image, p, 3, [](QRgb c) { return qBlue(c) > qRed(c) + 60; }));
    const QPointF q = view_->project(ToQt(ws_->conductors[0].elements[0].ppos));
    QVERIFY(AnyNear(image, q, 3, Reddish) || AnyNear(image, q, 3, [](QRgb c) {
                return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 120; // yellow
            }));
    // Back to the scene of the other cases.
    DeleteConductor(*ws_, 0);
    const int c = AddConductor(*ws_, "Solenoid 72 10 5 0 2");
    const int again[] = {c};
    SetConductorsUseColor(*ws_, again, true);
    SetConductorsColor(*ws_, again, kTubeColour);
    SetConductorsDiameter(*ws_, again, 1.5);
    SetPlacement(*ws_, c, {.tx = 20, .ty = 14});
}

void SceneViewTest::hiddenConductorAndLightsOff() {
    const QPointF p = view_->project(ToQt(ws_->conductors[0].elements[3].ppos));
    QImage image = Grab();
    QVERIFY(AnyNear(image, p, 3, Reddish));
    // With the lights on, the white diffuse part lifts green and blue on the tube.
    QVERIFY(AnyNear(image, p, 3, [](QRgb c) { return Reddish(c) && qGreen(c) > 40; }));

    // Lights off: only the ambient part is left, pure red.
    for (int i = 0; i < 4; ++i) view_->setLightOn(i, false);
    image = Grab();
    QVERIFY(AnyNear(image, p, 3,
                    [](QRgb c) { return qRed(c) > 100 && qGreen(c) == 0 && qBlue(c) == 0; }));
    QVERIFY(!AnyNear(image, p, 3, [](QRgb c) { return Reddish(c) && qGreen(c) > 40; }));
    const gui::SceneLights defaults = gui::DefaultSceneLights();
    for (int i = 0; i < 4; ++i) view_->setLight(i, defaults[static_cast<std::size_t>(i)]);
    QCOMPARE(view_->light(2).colour, 0xFF6A5ACDu);
    QVERIFY(!view_->light(2).on);

    const int selection[] = {0};
    SetConductorsVisible(*ws_, selection, false);
    image = Grab();
    QVERIFY(!AnyNear(image, p, 3, Reddish));
    SetConductorsVisible(*ws_, selection, true);
    QVERIFY(AnyNear(Grab(), p, 3, Reddish));
}

void SceneViewTest::backgroundColour() {
    const QRgb corner = scene_.pixel(kWidth - 5, 5);
    QCOMPARE(corner, qRgb(0, 0, 0));
    ws_->settings.BackgroundColor = 0xFF204060;
    const QImage image = Grab();
    QCOMPARE(image.pixel(kWidth - 5, 5), qRgb(0x20, 0x40, 0x60));
    ws_->settings.BackgroundColor = 0xFF000000;
}

void SceneViewTest::labelsShowTheirTextFaceOn() {
    Workspace& ws = *ws_;
    const CameraRig camera = ws.camera;
    constexpr std::uint32_t kLabelColour = 0xFF00FFFF;
    const auto cyan = [](QRgb c) { return qGreen(c) > 150 && qBlue(c) > 150 && qRed(c) < 90; };
    // Cyan pixels in the four quarters around the label's projected centre, within
    // `half_width` and `half_height` pixels: upper left, upper right, lower left, lower right.
    const auto quarters = [&](const QImage& image, const QVector3D& centre, int half_width,
                              int half_height) {
        const QPoint c = view_->project(centre).toPoint();
        std::array<int, 4> n{};
        for (int y = c.y() - half_height; y <= c.y() + half_height; ++y)
            for (int x = c.x() - half_width; x <= c.x() + half_width; ++x) {
                if (x == c.x() || y == c.y() || !image.valid(x, y) || !cyan(image.pixel(x, y)))
                    continue;
                ++n[(y < c.y() ? 0 : 2) + (x < c.x() ? 0 : 1)];
            }
        return n;
    };

    // A word in the free lower left corner: its colour shows where it stands.
    const QVector3D at(24, -22, 0);
    const int label = AddLabel(ws, {24, -22, 0}, "Orbweave");
    SetLabelSize(ws, label, 6);
    SetLabelColour(ws, label, kLabelColour);
    QImage image = Grab();
    QVERIFY2(AnyNear(image, view_->project(at), 12, cyan), "no text at the label");
    QVERIFY(!AnyNear(scene_, view_->project(at), 12, cyan));

    // An apostrophe followed by blanks has its ink only in the upper left quarter of the
    // label, whenever the text faces the eye the right way round (not mirrored, not
    // upside down). 8 mm are some 75 pixels at this distance.
    SetLabelText(ws, label, "'      ");
    SetLabelSize(ws, label, 8);
    image = Grab();
    std::array<int, 4> n = quarters(image, at, 90, 45);
    QVERIFY2(
        n[0] > 10 && n[1] == 0 && n[2] == 0 && n[3] == 0,
        qPrintable(QString("fixed label: %1 %2 %3 %4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3])));

    // Facing the camera: the same from every side the camera orbits to, and the label
    // keeps its place.
    SetLabelViewMode(ws, label, 1);
    ws.camera.pivot = {24, -22, 0};
    for (const double yaw : {0.0, 100.0, 180.0, 250.0}) {
        for (const double tilt : {-40.0, 25.0}) {
            ws.camera.yaw = yaw;
            ws.camera.tilt = tilt;
            image = Grab();
            n = quarters(image, at, 90, 45);
            QVERIFY2(n[0] > 10 && n[1] == 0 && n[2] == 0 && n[3] == 0,
                     qPrintable(QString("yaw %1 tilt %2: %3 %4 %5 %6")
                                    .arg(yaw)
                                    .arg(tilt)
                                    .arg(n[0])
                                    .arg(n[1])
                                    .arg(n[2])
                                    .arg(n[3])));
            const LabelMatrix& w = ws.labels[0].world;
            QCOMPARE(QVector3D(float(w[3][0]), float(w[3][1]), float(w[3][2])), at);
        }
    }

    // A new text is one upload; an unchanged label none.
    const std::size_t uploads = view_->uploadCount();
    Grab();
    QCOMPARE(view_->uploadCount(), uploads);
    SetLabelText(ws, label, "x");
    Grab();
    QCOMPARE(view_->uploadCount(), uploads + 1);

    DeleteAllLabels(ws);
    ws.camera = camera;
    image = Grab();
    QVERIFY(!AnyNear(image, view_->project(at), 12, cyan));
}

void SceneViewTest::cleanupTestCase() {
    view_.reset();
    ws_.reset();
}

QTEST_MAIN(SceneViewTest)
#include "scene_view_xvfb_test.moc"
