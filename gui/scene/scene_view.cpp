/*
 * Shows the workspace in a Qt OpenGL widget. It asks for a 3.3 core context with a depth buffer,
 * owns a SceneRenderer and hands it each frame's camera matrices, size, lights, indicator cube and
 * tube setting in a SceneFrame. Each setter stores its value and calls update(), so the next
 * paintGL picks it up. Mouse, wheel and pinch input goes to the camera, whose changed callback
 * schedules a repaint and starts a timer that advances the camera's animation until it stops
 * animating. GPU objects are freed in ReleaseGL, with the context made current, when the context
 * is about to be destroyed or when the view is destroyed.
 */
#include "gui/scene/scene_view.h"

#include "gui/scene/scene_renderer.h"
#include "gui/startup_timing.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QVector4D>
#include <QWheelEvent>

#include <string>

namespace orbweave::gui {

namespace {

// About 60 steps per second while an animation runs.
constexpr int kAnimationIntervalMs = 16;

} // namespace

SceneView::SceneView(orbweave::Workspace& ws, QWidget* parent)
    : QOpenGLWidget(parent), ws_(ws), camera_(ws.camera),
      renderer_(std::make_unique<SceneRenderer>()) {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The renderer uses QOpenGLFunctions_3_3_Core, so the context must offer at least 3.3 core;
    // the depth buffer is needed for the meshes' depth tests.
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    setFormat(format);
    // With tracking off, Qt sends move events only while a button is held, so the camera's Move is
    // called only during drags.
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);

    // The changed callback repaints and may start the animation timer; the readout callback only
    // tells listeners through cameraChanged.
    camera_.setChangedCallback([this] { CameraMoved(); });
    camera_.setReadoutCallback([this] { emit cameraChanged(); });
    animation_timer_.setInterval(kAnimationIntervalMs);
    animation_timer_.setTimerType(Qt::PreciseTimer);
    connect(&animation_timer_, &QTimer::timeout, this, [this] { StepAnimation(); });
}

SceneView::~SceneView() {
    ReleaseGL();
    // The base class destroys the context after this destructor; its farewell signal must
    // not reach a SceneView that no longer exists.
    if (context()) disconnect(context(), nullptr, this, nullptr);
}

void SceneView::ReleaseGL() {
    if (!renderer_ || !renderer_->initialized()) return;
    if (!context()) return;
    makeCurrent();
    renderer_->Release();
    doneCurrent();
}

void SceneView::setIndicatorCube(const IndicatorCube& cube) {
    indicator_cube_ = cube;
    update();
}

void SceneView::setIndicatorCubeColour(std::uint32_t argb) {
    indicator_cube_colour_ = argb;
    update();
}

void SceneView::setAdaptiveTubes(bool on) {
    adaptive_tubes_ = on;
    update();
}

SceneLight SceneView::light(int index) const {
    // An out-of-range index reads light 0, while the setters below ignore such an index.
    if (index < 0 || index >= kSceneLightCount) return lights_[0];
    return lights_[static_cast<std::size_t>(index)];
}

void SceneView::setLight(int index, const SceneLight& light) {
    if (index < 0 || index >= kSceneLightCount) return;
    lights_[static_cast<std::size_t>(index)] = light;
    update();
}

void SceneView::setLightPosition(int index, const QVector3D& position) {
    if (index < 0 || index >= kSceneLightCount) return;
    lights_[static_cast<std::size_t>(index)].position = position;
    update();
}

void SceneView::setLightOn(int index, bool on) {
    if (index < 0 || index >= kSceneLightCount) return;
    lights_[static_cast<std::size_t>(index)].on = on;
    update();
}

void SceneView::setLightColour(int index, std::uint32_t argb) {
    if (index < 0 || index >= kSceneLightCount) return;
    lights_[static_cast<std::size_t>(index)].colour = argb;
    update();
}

QImage SceneView::grabScene() {
    return grabFramebuffer();
}

QMatrix4x4 SceneView::projectionMatrix() const {
    // The max(..., 1) keeps the aspect finite before layout: a view 800 wide and 0 high gets the
    // aspect 800 / 1.
    return CameraControl::ProjectionMatrix(static_cast<double>(std::max(width(), 1)) /
                                           std::max(height(), 1));
}

QPointF SceneView::project(const QVector3D& world) const {
    const QVector4D clip = projectionMatrix() * viewMatrix() * QVector4D(world, 1);
    // A point on or behind the eye plane has w <= 0 and cannot be projected, so (-1, -1), a point
    // outside the widget, is returned.
    if (clip.w() <= 0) return {-1, -1};
    const double x = clip.x() / clip.w(), y = clip.y() / clip.w();
    // Normalised x from -1 to 1 maps to 0 … width; y is flipped because widget y grows downwards.
    // For example, x = 0 and y = 0 give (width / 2, height / 2).
    return {(x + 1) / 2 * width(), (1 - y) / 2 * height()};
}

std::size_t SceneView::lastFrameTriangles() const {
    return renderer_->stats().mesh_triangles;
}

std::size_t SceneView::lastFrameMeshVertices() const {
    return renderer_->stats().mesh_vertices;
}

std::size_t SceneView::uploadCount() const {
    return renderer_->stats().uploads;
}

void SceneView::initializeGL() {
    // The context can be replaced (the view moved to another window): start afresh.
    if (renderer_->initialized()) renderer_->Release();
    startup_timing::Mark("3D view: OpenGL context made");
    std::string error;
    // On failure the renderer stays uninitialised, render_error_ keeps the message and paintGL
    // only clears to the background.
    if (!renderer_->Initialize(error)) {
        render_error_ = QString::fromStdString(error);
        qWarning("3D view: %s", error.c_str());
    } else {
        render_error_.clear();
    }
    // UniqueConnection keeps a second initializeGL on the same context from connecting ReleaseGL
    // twice.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &SceneView::ReleaseGL,
            Qt::UniqueConnection);
    startup_timing::Mark("3D view: programs built");
}

void SceneView::paintGL() {
    QElapsedTimer clock;
    clock.start();
    if (renderer_->initialized()) {
        SceneFrame frame;
        frame.view = camera_.ViewMatrix();
        frame.projection = projectionMatrix();
        frame.eye = camera_.eye();
        frame.width = width();
        frame.height = height();
        frame.pixel_ratio = devicePixelRatioF();
        frame.adaptive_tubes = adaptive_tubes_;
        frame.lights = lights_;
        frame.indicator_cube = indicator_cube_;
        frame.indicator_cube_colour = indicator_cube_colour_;
        frame.mfa_settings = &mfa_settings_;
        renderer_->Render(ws_, frame);
    } else {
        // Without programs the view still shows the background colour.
        QOpenGLFunctions* f = context()->functions();
        // BackgroundColor is read as 0xRRGGBB: 0x336699 gives the clear colour 0,2 / 0,4 / 0,6.
        const std::uint32_t bg = ws_.settings.BackgroundColor;
        f->glClearColor(static_cast<float>((bg >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(bg & 0xFF) / 255.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ++frame_count_;
    startup_timing::Mark("3D view: frame drawn");
    // The time covers the whole paintGL, the renderer's uploads and drawing included.
    last_frame_seconds_ = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

void SceneView::mousePressEvent(QMouseEvent* event) {
    camera_.Press(event->buttons(), event->position());
    emit clicked();
    event->accept();
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
    camera_.Move(event->position());
    event->accept();
}

void SceneView::mouseReleaseEvent(QMouseEvent* event) {
    // With a button still held the drag goes on with the buttons that are left.
    if (event->buttons() == Qt::NoButton)
        camera_.Release();
    else
        camera_.Press(event->buttons(), event->position());
    event->accept();
}

void SceneView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0) camera_.Wheel(delta);
    event->accept();
}

bool SceneView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Any pinch still open is closed first, then the camera starts a new one from a
            // distance of 0 that each zoom event adds to.
            camera_.EndPinch();
            pinch_distance_ = 0;
            camera_.Pinch(pinch_distance_);
            return true;
        case Qt::ZoomNativeGesture:
            // The gesture reports how much the fingers' distance grew since the last event.
            pinch_distance_ += gesture->value();
            camera_.Pinch(pinch_distance_);
            return true;
        case Qt::EndNativeGesture:
            camera_.EndPinch();
            return true;
        default:
            break;
        }
    }
    return QOpenGLWidget::event(event);
}

void SceneView::CameraMoved() {
    // The timer is started only once per animation, and the clock starts with it so that the first
    // step measures from now.
    if (camera_.animating() && !animation_timer_.isActive()) {
        animation_clock_.start();
        animation_timer_.start();
    }
    update();
}

void SceneView::StepAnimation() {
    // Each step advances the camera by the real time since the last step, so the speed of the
    // animation does not depend on timer jitter; the timer stops once the camera is no longer
    // animating.
    const double seconds = static_cast<double>(animation_clock_.nsecsElapsed()) * 1e-9;
    animation_clock_.restart();
    camera_.Advance(seconds);
    if (!camera_.animating()) animation_timer_.stop();
}

} // namespace orbweave::gui
