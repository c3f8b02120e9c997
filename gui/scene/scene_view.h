// The 3D view: an OpenGL 3.3 core widget that draws the workspace's scene every frame and
// turns mouse, wheel and pinch input into camera moves.
//
// What it draws and in which order: the field-arrow arrays (lines, then each array's
// cones or arrows), the particle crosses, the visible conductors (tube or lines, then the
// additional cube), the slices as pictures on their planes, the field marker, then the
// aids switched on in ws.settings: grid (show_grid), the indicator cube (show_indcube and
// the cube set by setIndicatorCube being visible) and the axes indicator (show_Origin).
// The background is ws.settings.BackgroundColor. Settings are read at every frame: change
// them, then call update().
//
// The camera is the workspace's camera rig; camera() holds the input rules. The signal
// cameraChanged() tells that the camera read-out should be refreshed (the end of a drag,
// a wheel turn, the steps of a yaw animation and the end of any animation).
#pragma once

#include "conductors/conductor_list.h"
#include "gui/scene/camera_control.h"
#include "gui/scene/scene_lights.h"
#include "model/workspace.h"
#include "visual/mfa_display.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace orbweave::gui {

class SceneRenderer;

class SceneView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit SceneView(orbweave::Workspace& ws, QWidget* parent = nullptr);
    ~SceneView() override;

    // The camera's input rules and buttons (ViewX, TiltUp, …). Animations started through
    // it run by themselves; the view repaints while they run.
    CameraControl& camera() { return camera_; }
    const CameraControl& camera() const { return camera_; }
    // "mouse sens" (0,1 … 10).
    void setMouseSensitivity(double s) { camera_.setSensitivity(s); }
    double mouseSensitivity() const { return camera_.sensitivity(); }

    // The wire-frame cube around the selected conductor (FitIndicatorCube) and its colour
    // (ARGB, white at first). Both repaint.
    void setIndicatorCube(const IndicatorCube& cube);
    const IndicatorCube& indicatorCube() const { return indicator_cube_; }
    void setIndicatorCubeColour(std::uint32_t argb);
    std::uint32_t indicatorCubeColour() const { return indicator_cube_colour_; }

    // The four lights (index 0 … 3; other indices are ignored / give light 0). Setters
    // repaint.
    const SceneLights& lights() const { return lights_; }
    SceneLight light(int index) const;
    void setLight(int index, const SceneLight& light);
    void setLightPosition(int index, const QVector3D& position);
    void setLightOn(int index, bool on);
    void setLightColour(int index, std::uint32_t argb);

    // Tubes that are small on the screen are drawn with fewer sides and rings (on at
    // first; see tube_levels.h). Off draws every tube in full.
    void setAdaptiveTubes(bool on);
    bool adaptiveTubes() const { return adaptive_tubes_; }

    // Display settings of the field-arrow arrays handed to Render_MFA every frame.
    MFADisplaySettings& mfaDisplaySettings() { return mfa_settings_; }

    // Draws the scene now and returns the picture (the size of the view in device pixels).
    QImage grabScene();

    // The camera matrices as the next frame uses them, and where a world point lands on the
    // view (logical pixels from the top left; behind the eye gives (-1, -1)).
    QMatrix4x4 viewMatrix() const { return camera_.ViewMatrix(); }
    QMatrix4x4 projectionMatrix() const;
    QPointF project(const QVector3D& world) const;

    // Measurement: frames drawn so far, and the seconds the last paintGL took to hand its
    // commands over (it does not wait for the rasteriser).
    std::uint64_t frameCount() const { return frame_count_; }
    double lastFrameSeconds() const { return last_frame_seconds_; }
    // Lit triangles the last frame drew, the unique vertices of the meshes they came from,
    // and the GPU uploads (meshes, line sets, pictures) since the view started.
    std::size_t lastFrameTriangles() const;
    std::size_t lastFrameMeshVertices() const;
    std::size_t uploadCount() const;
    // Empty unless the OpenGL programs could not be built (the view then shows only the
    // background).
    QString renderError() const { return render_error_; }

    QSize sizeHint() const override { return {714, 876}; }

signals:
    // The camera read-out should be refreshed (RefreshCameraLabels).
    void cameraChanged();
    // A mouse button went down on the view.
    void clicked();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CameraMoved();
    void StepAnimation();
    void ReleaseGL();

    orbweave::Workspace& ws_;
    CameraControl camera_;
    std::unique_ptr<SceneRenderer> renderer_;
    SceneLights lights_ = DefaultSceneLights();
    IndicatorCube indicator_cube_;
    std::uint32_t indicator_cube_colour_ = 0xFFFFFFFF;
    MFADisplaySettings mfa_settings_;
    bool adaptive_tubes_ = true;
    QTimer animation_timer_;
    QElapsedTimer animation_clock_;
    double pinch_distance_ = 0;
    std::uint64_t frame_count_ = 0;
    double last_frame_seconds_ = 0;
    QString render_error_;
};

} // namespace orbweave::gui
