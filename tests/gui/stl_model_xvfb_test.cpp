// STL models in the 3D view (virtual X server, software OpenGL) and the "3D" tab that
// loads them and fills an ensemble from them. The example phantom is loaded through the
// tab, drawn in its colour where the camera puts it, hidden and deleted again; the picture
// of the loaded phantom with its particles is written as stl_model.png in the build folder.
#include "app/host.h"
#include "geometry/stl_models.h"
#include "gui/decimal_spin_box.h"
#include "gui/scene/scene_view.h"
#include "gui/stl_tab.h"
#include "model/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace orbweave;
using orbweave::gui::SceneView;
using orbweave::gui::STLTab;

namespace {

const char* const kPhantom = ORBWEAVE_SOURCE_DIR "/examples/phantom.stl";
const char* const kOutput = ORBWEAVE_BINARY_DIR "/stl_model.png";

bool Bluish(QRgb c) {
    return qBlue(c) > 60 && qBlue(c) > qRed(c) + 30 && qBlue(c) > qGreen(c) + 30;
}

// Pixels of the picture that pass the test.
int Count(const QImage& image, bool (*test)(QRgb)) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

class STLModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tabLoadsTheModelAndGeneratesParticles();
    void modelIsDrawnInItsColourInTheMiddle();
    void modelIsLitByTheViewsLights();
    void hiddenAndDeletedModelsAreNotDrawn();

private:
    QImage Grab() { return view_->grabScene().convertToFormat(QImage::Format_RGB32); }

    RecordingHost host_;
    std::unique_ptr<Workspace> ws_;
    std::unique_ptr<STLTab> tab_;
    std::unique_ptr<SceneView> view_;
};

void STLModelTest::initTestCase() {
    ws_ = std::make_unique<Workspace>(host_);
    ws_->camera.yaw = 20;
    ws_->camera.tilt = 25;
    ws_->camera.distance = -110;
    tab_ = std::make_unique<STLTab>(*ws_);
    view_ = std::make_unique<SceneView>(*ws_);
    view_->resize(640, 480);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    QVERIFY2(view_->renderError().isEmpty(), qPrintable(view_->renderError()));
}

void STLModelTest::tabLoadsTheModelAndGeneratesParticles() {
    // "save nifti" before any grid only says so.
    QTest::mouseClick(tab_->save_nifti_button, Qt::LeftButton);
    QVERIFY(!host_.notices.empty());
    QCOMPARE(QString::fromStdString(host_.notices.back()),
             QString("no voxel grid yet: make particles with the MNP generator first"));
    host_.notices.clear();
    QVERIFY(!tab_->generate_button->isEnabled()); // nothing selected
    QVERIFY(tab_->LoadFile(kPhantom));
    QCOMPARE(ws_->stls.size(), std::size_t{1});
    QCOMPARE(tab_->recordList()->count(), 1);
    QCOMPARE(tab_->recordList()->item(0)->text(), QString("[0] phantom.stl"));
    QCOMPARE(tab_->vertices_label->text(), QString("#vertices=440"));
    QVERIFY(tab_->generate_button->isEnabled());

    // The placement boxes act on the selected model at once.
    tab_->scale->setValue(3);
    QCOMPARE(ws_->stls[0]._scale, 3.0);
    tab_->rotate[2]->setValue(30);
    QVERIFY(std::abs(ws_->stls[0]._rz - 30 * kPi / 180) < 1e-12);

    // The generator: 1 mm grid across the ellipsoid (10 × 6 × 4 mm semi-axes).
    for (int k = 0; k < 3; ++k) {
        tab_->count[k]->setValue(k == 2 ? 3 : 10);
        tab_->dist[k]->setValue(1);
    }
    QVERIFY(tab_->Generate());
    QCOMPARE(ws_->ensembles.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(ws_->ensembles[0].settings), QString("STL[0]"));
    QVERIFY(ws_->ensembles[0].mnps.size() > 200);
    QCOMPARE(ws_->ensembles[0]._3DData.sx, 3.0);
    QCOMPARE(ws_->stls[0]._gen_cx, 10);
    QVERIFY(tab_->size_label->text().startsWith("nifti-size: "));
    QCOMPARE(tab_->target->currentIndex(), 1); // the new ensemble is the next target

    // A zero direction is refused with a notice; the ensemble keeps its particles.
    const std::size_t particles = ws_->ensembles[0].mnps.size();
    for (int k = 0; k < 3; ++k) tab_->dir[k]->setValue(0);
    QVERIFY(!tab_->Generate());
    QVERIFY(!host_.notices.empty());
    QCOMPARE(ws_->ensembles[0].mnps.size(), particles);
    tab_->dir[2]->setValue(1);
}

void STLModelTest::modelIsDrawnInItsColourInTheMiddle() {
    // Unrotated again, with the particles made again for this placement: they stay inside.
    tab_->rotate[2]->setValue(0);
    QVERIFY(tab_->Generate());
    QCOMPARE(ws_->ensembles.size(), std::size_t{1});
    const QImage image = Grab();
    image.save(kOutput);
    // The blue phantom fills the middle of the view.
    int blue_near_middle = 0;
    for (int y = image.height() / 2 - 10; y <= image.height() / 2 + 10; ++y)
        for (int x = image.width() / 2 - 10; x <= image.width() / 2 + 10; ++x)
            blue_near_middle += Bluish(image.pixel(x, y)) ? 1 : 0;
    QVERIFY(blue_near_middle > 100);
    QVERIFY(Count(image, Bluish) > 5000);
}

// The lights of the view reach the models as they reach the conductors: with all of them
// off only the ambient part of the colour is left.
void STLModelTest::modelIsLitByTheViewsLights() {
    const auto blue = [](const QImage& image) {
        long long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += qBlue(image.pixel(x, y));
        return sum;
    };
    const long long lit = blue(Grab());
    for (int i = 0; i < 4; ++i) view_->setLightOn(i, false);
    const QImage dark = Grab();
    QVERIFY(Count(dark, Bluish) > 5000); // still there, in its ambient colour
    QVERIFY2(blue(dark) < lit * 9 / 10, qPrintable(QString("%1 %2").arg(blue(dark)).arg(lit)));
    const gui::SceneLights defaults = gui::DefaultSceneLights();
    for (int i = 0; i < 4; ++i) view_->setLight(i, defaults[static_cast<std::size_t>(i)]);
    QCOMPARE(blue(Grab()), lit);
}

void STLModelTest::hiddenAndDeletedModelsAreNotDrawn() {
    const int shown = Count(Grab(), Bluish);
    tab_->visible_box->setChecked(false);
    QVERIFY(!ws_->stls[0]._visible);
    QVERIFY(Count(Grab(), Bluish) < shown / 10);
    tab_->visible_box->setChecked(true);
    QVERIFY(Count(Grab(), Bluish) > shown / 2);
    host_.default_answer = true;
    tab_->findChild<QPushButton*>("delAll")->click();
    QVERIFY(ws_->stls.empty());
    QCOMPARE(tab_->recordList()->count(), 0);
    QVERIFY(Count(Grab(), Bluish) < shown / 10);
}

QTEST_MAIN(STLModelTest)
#include "stl_model_xvfb_test.moc"
